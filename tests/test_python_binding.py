#!/usr/bin/env python3
"""Tests of the Python binding (bindings/python/velmorax.py).

usage: test_python_binding.py MODULE PARTIAL_MODULE

Expected values are the hex-float literals of the case table, derived
independently by derive_expected.py.
"""
import ctypes
import math
import os
import struct
import sys
import unittest
from pathlib import Path
from unittest import mock

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "bindings" / "python"))
import velmorax  # noqa: E402

MODULE = PARTIAL = None
AIR = [0.79, 0.21]


def bits(v):
    return struct.pack("<d", v)


class Values(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vx = velmorax.load(MODULE)

    def test_friendly_calls_give_the_derived_bits(self):
        cases = [
            (self.vx.molar_mass, (AIR,), "0x1.cd99d883ba345p+4"),
            (self.vx.molar_mass, ([1],), "0x1.c0353f7ced917p+4"),
            (self.vx.molar_mass, ((0.0, 1.0),), "0x1.fffbe76c8b439p+4"),
            (self.vx.enthalpy, (300.0, AIR), "0x1.91b8082b07bf9p-1"),
            (self.vx.enthalpy, (250, AIR), "-0x1.5a299ae141c29p-1"),
            (self.vx.enthalpy, (273.15, AIR), "0x1.7ec60d8bb3218p-23"),
            (self.vx.viscosity, (300.0, AIR), "0x1.b81c1f1ab2b48p-16"),
            (self.vx.viscosity, (300.0, [1.0]), "0x1.725e0a4d6059fp-16"),
            (self.vx.viscosity, (float.fromhex("0x1.711eb8p+5"), [1.0, 0.0]),
             "0x1.0624dd2f1a9fcp-10"),  # N2 at its reference temperature: 1 cP
        ]
        for fn, args, want in cases:
            with self.subTest(fn=fn.__name__, args=args):
                self.assertEqual(bits(fn(*args)), bits(float.fromhex(want)))

    def test_friendly_calls_agree_with_raw_calls(self):
        # A host-style layout of our own: T at 4, x1 at 7, result at 3.
        work = (ctypes.c_double * 8)(*([math.nan] * 8))
        result = (ctypes.c_double * 5)()
        n = ctypes.c_int64(2)
        pos = (ctypes.c_int64 * 3)(4, 2, 7)
        first = ctypes.c_int64(7)
        rpos = ctypes.c_int64(3)
        for t in (60.0, 273.15, 300.0, 1234.5):
            for x in ([0.79, 0.21], [0.5, 0.5], [1.0, -0.25]):
                work[3], work[6], work[7] = t, x[0], x[1]
                self.vx.VX27QD_PUAVMOLW(work, ctypes.byref(n), result, None, ctypes.byref(first),
                                        ctypes.byref(rpos), None)
                self.assertEqual(bits(result[2]), bits(self.vx.molar_mass(x)))
                self.vx.VX27QD_PUGENTHM(work, ctypes.byref(n), result, None, pos,
                                        ctypes.byref(rpos), None)
                self.assertEqual(bits(result[2]), bits(self.vx.enthalpy(t, x)))
                self.vx.VX27QD_PUGVISC(work, ctypes.byref(n), result, None, pos,
                                       ctypes.byref(rpos), None)
                self.assertEqual(bits(result[2]), bits(self.vx.viscosity(t, x)))

    def test_viscosity_falls_as_temperature_rises(self):
        mu = [self.vx.viscosity(t, AIR) for t in range(100, 2001, 25)]
        self.assertTrue(all(a > b for a, b in zip(mu, mu[1:])))


class Errors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vx = velmorax.load(MODULE)

    def test_inputs(self):
        cases = [
            (ValueError, self.vx.molar_mass, ([0.5, 0.3, 0.2],)),
            (ValueError, self.vx.viscosity, (300.0, [])),
            (TypeError, self.vx.molar_mass, ("0.79",)),
            (TypeError, self.vx.molar_mass, ([0.79, "0.21"],)),
            (TypeError, self.vx.enthalpy, ("300", AIR)),
            (TypeError, self.vx.viscosity, (None, AIR)),
            (TypeError, self.vx.viscosity, (300.0, 0.79)),
        ]
        for error, fn, args in cases:
            with self.subTest(fn=fn.__name__, args=args):
                with self.assertRaises(error):
                    fn(*args)

    def test_unloadable_file(self):
        with self.assertRaisesRegex(velmorax.ModuleLoadError, "cannot load .*nonexistent"):
            velmorax.load("/nonexistent/libvelmorax.so")

    def test_missing_procedure_is_named(self):
        with self.assertRaisesRegex(velmorax.ModuleLoadError, "lacks the procedure VX27QD_PUGVISC"):
            velmorax.load(PARTIAL)


class Lookup(unittest.TestCase):
    def test_explicit_path_beats_the_environment(self):
        with mock.patch.dict(os.environ, {velmorax.LIBRARY_ENV: PARTIAL}):
            self.assertEqual(velmorax.load(MODULE).path, MODULE)

    def test_environment_is_used_without_a_path(self):
        with mock.patch.dict(os.environ, {velmorax.LIBRARY_ENV: MODULE}):
            self.assertEqual(velmorax.load().path, MODULE)
        with mock.patch.dict(os.environ, {velmorax.LIBRARY_ENV: PARTIAL}):
            with self.assertRaises(velmorax.ModuleLoadError):
                velmorax.load()

    def test_default_location_when_nothing_else_is_given(self):
        env = {k: v for k, v in os.environ.items() if k != velmorax.LIBRARY_ENV}
        with mock.patch.dict(os.environ, env, clear=True):
            with mock.patch.object(velmorax, "_default_paths", lambda: iter([Path(MODULE)])):
                self.assertEqual(velmorax.load().path, MODULE)
            with mock.patch.object(velmorax, "_default_paths",
                                   lambda: iter([Path("/nonexistent/x.so")])):
                with self.assertRaisesRegex(velmorax.ModuleLoadError, "VELMORAX_LIBRARY"):
                    velmorax.load()


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    MODULE, PARTIAL = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0], "-v"])
