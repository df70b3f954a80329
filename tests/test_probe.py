#!/usr/bin/env python3
"""End-to-end tests of velmorax-probe, the reference host.

usage: test_probe.py PROBE MODULE PARTIAL_MODULE

Expected numbers are the hex-float values of the case table (derived by
derive_expected.py), read back from the probe's shortest round-trip output.
"""
import csv
import io
import os
import shlex
import subprocess
import sys
import unittest

from host_process import run

PROBE = MODULE = PARTIAL = None

AIR_300K = {
    "M_g_per_mol": float.fromhex("0x1.cd99d883ba345p+4"),
    "H_kJ_per_mol": float.fromhex("0x1.91b8082b07bf9p-1"),
    "mu_Pa_s": float.fromhex("0x1.b81c1f1ab2b48p-16"),
}


# Set when the probe is a Windows program run under Wine.
EMULATOR = shlex.split(os.environ.get("VELMORAX_TEST_EMULATOR", ""))


def probe(*args):
    status, stdout, stderr = run([*EMULATOR, PROBE, *args])
    return subprocess.CompletedProcess(args, status, stdout, stderr)


def rows(output):
    return list(csv.DictReader(io.StringIO(output)))


class Output(unittest.TestCase):
    def test_default_run_loads_the_module_beside_it_and_prints_air_at_300_k(self):
        r = probe()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("x(N2) = 0.79, x(O2) = 0.21", r.stdout)
        lines = r.stdout.splitlines()
        header = next(line for line in lines if "T [K]" in line)
        for unit in ("M [g/mol]", "H [kJ/mol]", "mu [Pa·s]", "mu [µPa·s]"):
            self.assertIn(unit, header)
        row = lines[lines.index(header) + 1].split()
        self.assertEqual([float(v) for v in row[:4]],
                         [300.0, AIR_300K["M_g_per_mol"], AIR_300K["H_kJ_per_mol"],
                          AIR_300K["mu_Pa_s"]])
        self.assertAlmostEqual(float(row[4]), 26.232591248380525, places=12)
        # Aligned: every row of the table is as wide as the header.
        table = lines[lines.index(header):]
        self.assertEqual({len(line) for line in table}, {len(header)})

    def test_csv_values_are_the_modules_bits(self):
        r = probe("--module", MODULE, "--csv", "-T", "300,273.15", "--x", "0.79,0.21")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = rows(r.stdout)
        self.assertEqual(len(out), 2)
        for key, want in AIR_300K.items():
            self.assertEqual(float(out[0][key]), want, key)
        # The double 273.15 lies above the single-precision reference temperature.
        self.assertEqual(float(out[1]["H_kJ_per_mol"]), float.fromhex("0x1.7ec60d8bb3218p-23"))

    def test_one_fraction_is_nitrogen_alone(self):
        r = probe("--module", MODULE, "--csv", "--x", "1", "-T", "300")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = rows(r.stdout)[0]
        self.assertEqual(float(out["M_g_per_mol"]), 28.013)
        self.assertEqual(float(out["mu_Pa_s"]), float.fromhex("0x1.725e0a4d6059fp-16"))

    def test_sweep_covers_the_range_and_viscosity_falls(self):
        r = probe("--module", MODULE, "--csv", "--sweep", "200:1000:50")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = rows(r.stdout)
        self.assertEqual([float(o["T_K"]) for o in out], [200.0 + 50 * i for i in range(17)])
        mu = [float(o["mu_Pa_s"]) for o in out]
        self.assertTrue(all(a > b for a, b in zip(mu, mu[1:])), mu)

    def test_help_and_version(self):
        r = probe("--help")
        self.assertEqual(r.returncode, 0)
        for option in ("--module", "--x", "--temperature", "--sweep", "--csv"):
            self.assertIn(option, r.stdout)
        r = probe("--version")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout, r"^velmorax-probe \d+\.\d+\.\d+\n$")


class Errors(unittest.TestCase):
    def assert_fails(self, args, *fragments):
        r = probe(*args)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertTrue(r.stderr.startswith("velmorax-probe: error: "), r.stderr)
        for fragment in fragments:
            self.assertIn(fragment, r.stderr)

    def test_bad_input(self):
        cases = [
            (["-T", "abc"], "'abc'"),
            (["-T", "300,"], "''"),
            (["--x", "0.5,0.3,0.2"], "two components", "3 mole fractions"),
            (["--x", "0.79;0.21"], "'0.79;0.21'"),
            (["--sweep", "200:1000"], "START:STOP:STEP"),
            (["--sweep", "200:1000:0"], "STEP above zero"),
            (["--module", "/nonexistent/libvelmorax.so"], "/nonexistent/libvelmorax.so"),
            (["--module", PARTIAL], "VX27QD_PUGVISC"),
            (["--bogus"], "'--bogus'"),
            (["-T"], "needs a value"),
        ]
        for args, *fragments in cases:
            with self.subTest(args=args):
                self.assert_fails(args, *fragments)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    PROBE, MODULE, PARTIAL = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"])
