#!/usr/bin/env python3
"""Tests of the Python binding (bindings/python/velmorax/).

usage: test_python_binding.py MODULE PARTIAL_MODULE VERSION

Expected values are the case table's (probe/cases.def, read by
case_table.py).
"""
import array
import ctypes
import importlib.util
import math
import os
import shutil
import struct
import sys
import tempfile
import threading
import time
import unittest
from pathlib import Path
from unittest import mock

TESTS = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(TESTS))
sys.path.insert(0, str(TESTS.parent / "bindings" / "python"))
import case_table  # noqa: E402
import velmorax  # noqa: E402
from case_table import bits, expected  # noqa: E402

try:
    import numpy
except ImportError:
    numpy = None

MODULE = PARTIAL = VERSION = None
AIR = [0.79, 0.21]


class Values(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vx = velmorax.load(MODULE)

    def test_friendly_calls_give_the_case_tables_results(self):
        # Every case of one or two components, through the friendly calls.
        cases = [c for c in case_table.load() if 1 <= c.ncomp <= 2]
        for c in cases:
            x = [c.x1, c.x2][: c.ncomp]
            with self.subTest(routine=c.routine, case=c.what):
                got = (
                    self.vx.molar_mass(x)
                    if c.routine == "MolarMass"
                    else self.vx.enthalpy(c.t, x)
                    if c.routine == "Enthalpy"
                    else self.vx.viscosity(c.t, x)
                )
                self.assertTrue(case_table.matches(c, got), f"got {got.hex()}")

    def test_friendly_calls_give_the_bits_of_a_direct_call_for_every_special_value(self):
        # The module's procedures called by the test itself, through ctypes
        # alone, in a host-style layout of its own: T at 4, x1 at 7, the
        # result at 3. The friendly calls must give their bits, NaN payloads
        # included, on the fast path (floats, two fractions in a list or
        # tuple) and the checked one (integers, one fraction, numpy scalars).
        lib = ctypes.CDLL(MODULE)
        work = (ctypes.c_double * 8)(*([math.nan] * 8))
        result = (ctypes.c_double * 5)()
        n = ctypes.c_int64()
        pos = (ctypes.c_int64 * 3)(4, 2, 7)
        first = ctypes.c_int64(7)
        rpos = ctypes.c_int64(3)

        def direct(name, t, x):
            work[3], n.value = t, len(x)
            work[6 : 6 + len(x)] = [float(v) for v in x]
            five = ctypes.byref(first) if name == "VX27QD_PUAVMOLW" else pos
            lib[name](work, ctypes.byref(n), result, None, five, ctypes.byref(rpos), None)
            return result[2]

        payload = struct.unpack("<d", struct.pack("<Q", 0x7FF8_0000_0000_0ABC))[0]
        largest_subnormal = float.fromhex("0x0.fffffffffffffp-1022")
        temperatures = [0.0, -0.0, -250.0, math.inf, -math.inf, math.nan, payload, 1e300, -1e300]
        temperatures += [1e-300, -1e-300, 5e-324, -5e-324, largest_subnormal, 300.0]
        temperatures += [300, -2, 0]  # integers take the checked path
        fractions = [[0.79, 0.21], (0.79, 0.21), [1.0], (0.0, 1.0), [-0.0, -0.0], [payload, 0.5]]
        fractions += [[1e300, 1e-300], [5e-324, -math.inf], [1, 0], [0.5, 1]]
        if numpy is not None:
            temperatures.append(numpy.float64(1e-310))
            fractions.append([numpy.float64(0.25), 0.75])
        for t in temperatures:
            for x in fractions:
                with self.subTest(t=t, x=x):
                    for name, got in (
                        ("VX27QD_PUAVMOLW", self.vx.molar_mass(x)),
                        ("VX27QD_PUGENTHM", self.vx.enthalpy(t, x)),
                        ("VX27QD_PUGVISC", self.vx.viscosity(t, x)),
                    ):
                        self.assertIs(type(got), float)
                        self.assertEqual(hex(bits(got)), hex(bits(direct(name, t, x))), name)

    def test_the_raw_procedures_take_standard_library_buffers(self):
        work = array.array("d", [300.0, math.nan, 0.79, 0.21])
        result = array.array("d", [-1.0, -1.0])
        self.vx.VX27QD_PUGENTHM(
            work,
            array.array("q", [2]),
            result,
            None,
            array.array("q", [1, 2, 3]),
            array.array("q", [2]),
            None,
        )
        self.assertEqual(bits(result[1]), bits(expected("Enthalpy", "air at 300 K")))
        self.assertEqual(result[0], -1.0)
        with self.assertRaises(ctypes.ArgumentError):  # 32-bit integers where int64 is read
            self.vx.VX27QD_PUGENTHM(
                work,
                array.array("i", [2]),
                result,
                None,
                array.array("q", [1, 2, 3]),
                array.array("q", [2]),
                None,
            )

    def test_temperature_sequences_give_one_result_each(self):
        want = [bits(self.vx.viscosity(t, AIR)) for t in (300.0, 200.0, 1000.0)]
        got = self.vx.viscosity((300.0, 200.0, 1000.0), AIR)
        self.assertEqual([bits(v) for v in got], want)
        self.assertEqual(
            bits(self.vx.viscosity(300.0, AIR)), bits(expected("Viscosity", "air at 300 K"))
        )
        self.assertEqual(
            bits(self.vx.enthalpy([250.0], AIR)[0]),
            bits(expected("Enthalpy", "air at 250 K, below TREF")),
        )
        self.assertEqual(len(self.vx.enthalpy([], AIR)), 0)

    def test_viscosity_falls_as_temperature_rises(self):
        mu = [self.vx.viscosity(t, AIR) for t in range(100, 2001, 25)]
        self.assertTrue(all(a > b for a, b in zip(mu, mu[1:])))


@unittest.skipUnless(numpy, "numpy is not installed for this Python")
class Numpy(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vx = velmorax.load(MODULE)

    def test_arrays_of_temperatures_give_arrays_of_the_same_shape(self):
        t = numpy.array([[300.0, 200.0], [1000.0, 300.0]])
        mu = self.vx.viscosity(t, AIR)
        self.assertIsInstance(mu, numpy.ndarray)
        self.assertEqual((mu.shape, mu.dtype), ((2, 2), numpy.float64))
        want = [expected("Viscosity", f"air at {t} K") for t in (300, 200, 1000, 300)]
        self.assertEqual([bits(v) for v in mu.ravel()], [bits(v) for v in want])
        h = self.vx.enthalpy(numpy.arange(250, 301, 50), AIR)  # integers are temperatures too
        self.assertEqual(
            [bits(v) for v in h],
            [
                bits(expected("Enthalpy", "air at 250 K, below TREF")),
                bits(expected("Enthalpy", "air at 300 K")),
            ],
        )
        # A numpy scalar is a temperature, and gives a float.
        self.assertIsInstance(self.vx.viscosity(numpy.float64(300.0), AIR), float)

    def test_the_raw_procedures_take_numpy_buffers(self):
        # T at position 4, x1 at 7, the result at position 3.
        work = numpy.full(8, numpy.nan)
        work[3], work[6], work[7] = 300.0, 0.79, 0.21
        result = numpy.full(5, -1.0)
        self.vx.VX27QD_PUGVISC(
            work, numpy.array([2]), result, None, numpy.array([4, 2, 7]), numpy.array([3]), None
        )
        self.assertEqual(bits(result[2]), bits(expected("Viscosity", "air at 300 K")))
        self.assertEqual(list(numpy.delete(result, 2)), [-1.0] * 4)

    def test_buffers_of_the_wrong_kind_are_refused(self):
        work = numpy.array([300.0, 0.0, 0.79, 0.21])
        ok = dict(
            ncomp=numpy.array([2]),
            result=numpy.zeros(1),
            pos=numpy.array([1, 2, 3]),
            result_pos=numpy.array([1]),
        )
        cases = [
            ("work as float32", dict(work=work.astype(numpy.float32))),
            ("work not contiguous", dict(work=numpy.repeat(work, 2)[::2])),
            ("count as int32", dict(ncomp=numpy.array([2], dtype=numpy.int32))),
            ("result read-only", dict(result=numpy.zeros(1).view())),
        ]
        cases[3][1]["result"].flags.writeable = False
        for what, change in cases:
            with self.subTest(what):
                args = {"work": work, **ok, **change}
                with self.assertRaises(ctypes.ArgumentError):
                    self.vx.VX27QD_PUGVISC(
                        args["work"],
                        args["ncomp"],
                        args["result"],
                        None,
                        args["pos"],
                        args["result_pos"],
                        None,
                    )


class ArrayLoop(unittest.TestCase):
    """Arrays of temperatures through the companion library's loop give the
    scalar path's bits, and the package without it gives them too."""

    # Temperatures where the arithmetic takes its special paths, and ordinary ones.
    T = [
        math.nan,
        math.inf,
        -math.inf,
        0.0,
        -0.0,
        5e-324,
        1e-300,
        0.05,
        0.29109144862665154,
        0.2910914486266516,
        -0.26,
        46.1399993896484375,
        51.5,
        250.0,
        273.149993896484375,
        273.15,
        300.0,
        1000.0,
        1e80,
        1e300,
    ]
    FRACTIONS = ([0.79, 0.21], [1.0], [0.0, 1.0], [-0.5, 1.5], [math.nan, 0.5])

    @classmethod
    def setUpClass(cls):
        cls.vx = velmorax.load(MODULE)
        # The module file alone, in a folder without the loop: the package
        # falls back to calling the procedure from Python.
        cls.folder = tempfile.TemporaryDirectory()
        alone = Path(cls.folder.name) / Path(MODULE).name
        shutil.copy(MODULE, alone)
        cls.without = velmorax.load(str(alone))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def scalar_bits(self, routine, temperatures, x):
        return [bits(getattr(self.vx, routine)(t, x)) for t in temperatures]

    def test_the_loop_is_beside_the_module_and_found(self):
        self.assertEqual(
            Path(self.vx.loop_path).parent, Path(MODULE).resolve().parent, self.vx.loop_path
        )
        self.assertIsNone(self.without.loop_path)

    def test_lists_give_the_scalar_paths_bits_with_and_without_the_loop(self):
        with mock.patch.object(velmorax, "numpy", None):
            for routine in ("enthalpy", "viscosity"):
                for x in self.FRACTIONS:
                    with self.subTest(routine=routine, x=x):
                        want = self.scalar_bits(routine, self.T, x)
                        for vx in (self.vx, self.without):
                            got = getattr(vx, routine)(self.T, x)
                            self.assertIsInstance(got, list)
                            self.assertEqual([bits(v) for v in got], want)

    @unittest.skipUnless(numpy, "numpy is not installed for this Python")
    def test_numpy_arrays_of_any_layout_give_the_scalar_paths_bits(self):
        t = numpy.array(self.T * 3)
        big_endian = t.astype(">f8")
        layouts = {
            "contiguous": t,
            "every third": t[::3],
            "reversed": t[::-1],
            "two-dimensional, Fortran order": numpy.asfortranarray(t.reshape(6, 10)),
            "a transposed view": t.reshape(6, 10).T,
            "broadcast, stride 0": numpy.broadcast_to(numpy.float64(300.0), (7,)),
            "big-endian": big_endian,
            "integers": numpy.arange(200, 1001, 100),
            "zero-dimensional": numpy.array(300.0),
            "empty": numpy.array([]),
        }
        for routine in ("enthalpy", "viscosity"):
            for x in self.FRACTIONS:
                for name, a in layouts.items():
                    with self.subTest(routine=routine, x=x, layout=name):
                        want = self.scalar_bits(routine, [float(v) for v in a.ravel()], x)
                        for vx in (self.vx, self.without):
                            got = getattr(vx, routine)(a, x)
                            self.assertEqual(got.shape, a.shape)
                            self.assertEqual([bits(v) for v in got.ravel()], want)

    @unittest.skipUnless(numpy, "numpy is not installed for this Python")
    def test_other_threads_run_while_the_loop_runs(self):
        # With a switch interval far longer than the test, the thread that
        # holds the interpreter lock keeps it until it lets it go: the main
        # thread counts only while the loop's thread is inside a call that
        # releases the lock.
        t = numpy.full(2_000_000, 300.0)
        progress = [0]
        marks = []
        loop = self.vx._loop

        def recorded(*args):
            marks.append(progress[0])
            loop(*args)
            marks.append(progress[0])

        interval = sys.getswitchinterval()
        sys.setswitchinterval(1000.0)
        try:
            with mock.patch.object(self.vx, "_loop", recorded):
                worker = threading.Thread(target=self.vx.viscosity, args=(t, AIR))
                worker.start()
                while worker.is_alive():
                    progress[0] += 1
                    time.sleep(0)  # lets the lock go, so that the worker can run
                worker.join()
        finally:
            sys.setswitchinterval(interval)
        self.assertEqual(len(marks), 2)
        self.assertGreater(marks[1], marks[0], "the main thread did not run during the loop")


class Threads(unittest.TestCase):
    def test_threads_calling_at_once_get_their_own_results(self):
        # Two threads call the three procedures with inputs of their own, on
        # the fast path and the checked one, switching as often as the
        # interpreter allows: each must get its own cases' results every time.
        vx = velmorax.load(MODULE)
        plans = [
            [
                (vx.viscosity, (300.0, AIR), "Viscosity", "air at 300 K"),
                (vx.enthalpy, (250.0, AIR), "Enthalpy", "air at 250 K, below TREF"),
                (vx.molar_mass, (AIR,), "MolarMass", "air 0.79/0.21"),
                (vx.viscosity, (1000, (0.79, 0.21)), "Viscosity", "air at 1000 K"),
            ],
            [
                (vx.viscosity, (200.0, AIR), "Viscosity", "air at 200 K"),
                (vx.enthalpy, (500, [1.0]), "Enthalpy", "N2 alone at 500 K"),
                (vx.molar_mass, ((0.0, 1.0),), "MolarMass", "pure O2: MW of oxygen"),
                (vx.enthalpy, (1000.0, AIR), "Enthalpy", "air at 1000 K"),
            ],
        ]
        start = threading.Barrier(len(plans))
        wrong = [[] for _ in plans]

        def run(plan, wrong):
            cases = [(fn, args, case_table.find(routine, what)) for fn, args, routine, what in plan]
            start.wait()
            for _ in range(5000):
                for fn, args, case in cases:
                    got = fn(*args)
                    if not case_table.matches(case, got):
                        wrong.append(f"{case.routine} {case.what}: {got.hex()}")
                        return

        interval = sys.getswitchinterval()
        sys.setswitchinterval(1e-6)
        try:
            threads = [threading.Thread(target=run, args=a) for a in zip(plans, wrong)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
        finally:
            sys.setswitchinterval(interval)
        self.assertEqual(wrong, [[], []])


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
            (TypeError, self.vx.viscosity, (["300", 200.0], AIR)),
            (TypeError, self.vx.enthalpy, ([True], AIR)),
            # Booleans are no fractions, in the fast path of each procedure.
            (TypeError, self.vx.molar_mass, ([True, False],)),
            (TypeError, self.vx.enthalpy, (300.0, [True, False])),
            (TypeError, self.vx.viscosity, (300.0, [True, False])),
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


class CallingConvention(unittest.TestCase):
    """The procedures are __stdcall in 32-bit Windows processes: the library
    is loaded as such (WinDLL) and the scalar calls' prototype lacks ctypes'
    flag for the C convention (ctypes calls a prototype without it as
    __stdcall there; its own stdcall flag is zero). No Windows Python runs
    here: the choice is checked for each kind of process."""

    def test_the_prototype_of_each_kind_of_process(self):
        for platform, pointer_size, stdcall in (
            ("win32", 4, True),
            ("win32", 8, False),
            ("linux", 4, False),
            ("linux", 8, False),
            ("darwin", 8, False),
        ):
            with self.subTest(platform=platform, pointer_size=pointer_size):
                self.assertEqual(velmorax._stdcall(platform, pointer_size), stdcall)
                flags = velmorax._prototype_holding_the_lock(stdcall)._flags_
                self.assertEqual(flags & ctypes._FUNCFLAG_CDECL == 0, stdcall)
                self.assertTrue(flags & ctypes._FUNCFLAG_PYTHONAPI)

    def test_the_library_is_loaded_as_each_kind_of_process_calls_it(self):
        # The package as each kind of process imports it (its platform and
        # pointer size), with ctypes' class for __stdcall libraries, which
        # only Windows has, stood in for by one that loads as CDLL does.
        class WinDLL(ctypes.CDLL):
            pass

        real_sizeof = ctypes.sizeof
        for platform, pointer_size, wanted in (
            ("win32", 4, WinDLL),
            ("win32", 8, ctypes.CDLL),
            ("linux", 8, ctypes.CDLL),
        ):
            with self.subTest(platform=platform, pointer_size=pointer_size), mock.patch.multiple(
                ctypes,
                WinDLL=WinDLL,
                sizeof=lambda t: pointer_size if t is ctypes.c_void_p else real_sizeof(t),
                create=True,
            ), mock.patch.object(sys, "platform", platform):
                found = importlib.util.spec_from_file_location(
                    f"velmorax_{platform}_{pointer_size}", velmorax.__file__
                )
                package = importlib.util.module_from_spec(found)
                found.loader.exec_module(package)
                library = package.load(MODULE)._lib
                self.assertIs(type(library), wanted)

    def test_the_scalar_calls_use_this_processs_prototype(self):
        vx = velmorax.load(MODULE)
        prototype = velmorax._prototype_holding_the_lock(
            velmorax._stdcall(sys.platform, ctypes.sizeof(ctypes.c_void_p))
        )
        for name in ("VX27QD_PUAVMOLW", "VX27QD_PUGENTHM", "VX27QD_PUGVISC"):
            with self.subTest(name=name):
                self.assertEqual(vx._now[name]._flags_, prototype._flags_)


class Package(unittest.TestCase):
    def test_version_is_the_projects(self):
        self.assertEqual(velmorax.__version__, VERSION)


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
            with mock.patch.object(
                velmorax, "_default_paths", lambda: iter([Path("/nonexistent/x.so")])
            ):
                with self.assertRaisesRegex(velmorax.ModuleLoadError, "VELMORAX_LIBRARY"):
                    velmorax.load()


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    MODULE, PARTIAL, VERSION = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"])
