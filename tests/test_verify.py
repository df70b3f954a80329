#!/usr/bin/env python3
"""Tests of `velmorax-probe --verify` itself: it passes the built module,
every result exact, and rejects broken modules, naming what is wrong.

usage: test_verify.py PROBE MODULE MUTANTS

MUTANTS is the folder of the broken modules built from mutant_module.c, one
subfolder per fault, each holding a module file of the usual name; the
subfolder "none" holds the same file built without a fault, which must pass.
One more broken module is made here: a copy of MODULE with the molar mass of
nitrogen, 28.013, changed in its last bit wherever the file holds it.
"""

import csv
import io
import os
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from host_process import run

PROBE = MODULE = MUTANTS = None
# Set when the probe is a Windows program run under Wine.
EMULATOR = shlex.split(os.environ.get("VELMORAX_TEST_EMULATOR", ""))

# Each fault of mutant_module.c, and the group of checks that must catch it.
FAULTS = {
    "one_slot_off": ("case table", "an element other than the result slot changed"),
    "exp_ln10": ("documented formula", "the formula gives"),
    "exp10": ("documented formula", "the formula gives"),
    "divide_1000": ("documented formula", "the formula gives"),
    "scale_each_term": ("documented formula", "the formula gives"),
    "cpd_o2_last_bit": ("case table", "pure O2 at 1146 K: last bit of CPD"),
}


def n2_molar_mass_patterns(data):
    """The bytes of 28.013 and of the next double up, in the file's byte order."""
    order = ">" if data[:4] == b"\x7fELF" and data[5] == 2 else "<"
    value = struct.pack(order + "d", 28.013)
    return value, struct.pack(order + "Q", struct.unpack(order + "Q", value)[0] + 1)


def verify(module, *args):
    status, out, err = run([*EMULATOR, PROBE, "--verify", "--module", module, *args])
    return subprocess.CompletedProcess(args, status, out, err)


def csv_rows(text):
    return list(csv.DictReader(io.StringIO(text)))


def mutant(fault):
    return str(Path(MUTANTS) / fault / Path(MODULE).name)


class TheBuiltModule(unittest.TestCase):
    def test_is_verified_with_every_result_exact(self):
        r = verify(MODULE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        groups = [line.split()[0:2] for line in r.stdout.splitlines() if line.startswith("  ")]
        self.assertGreaterEqual(len(groups), 10, r.stdout)
        self.assertNotIn("FAIL", r.stdout)
        self.assertIn("verdict:  VERIFIED: every result exact", r.stdout)
        self.assertRegex(r.stdout, r"platform: (Linux|Windows) \S+; C (library|runtime): ")

    def test_csv_has_a_row_per_case_and_layout_all_exact(self):
        r = verify(MODULE, "--csv")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        rows = csv_rows(r.stdout)
        cases = [row for row in rows if row["group"] == "case table" and row["check"]]
        self.assertGreater(len(cases), 100)
        self.assertEqual({row["status"] for row in cases}, {"exact"})
        self.assertTrue(all(row["expected"] == row["got"] for row in cases))
        groups = [row for row in rows if row["group"] not in ("case table", "summary")]
        self.assertEqual({row["status"] for row in groups}, {"ok", "exact"})
        verdict = [row for row in rows if row["check"] == "verdict"]
        self.assertEqual(
            [(v["status"], v["detail"]) for v in verdict], [("verified", "every result exact")]
        )

    def test_one_group(self):
        r = verify(MODULE, "--group", "counts")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(
            [line.split()[0] for line in r.stdout.splitlines() if line.startswith("  ")],
            ["component"],
        )
        self.assertIn("every result exact (group counts only)", r.stdout)

    def test_takes_no_inputs_of_its_own(self):
        r = verify(MODULE, "-T", "300")
        self.assertEqual(r.returncode, 2)
        self.assertIn("--verify runs its own cases", r.stderr)


class BrokenModules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        data = Path(MODULE).read_bytes()
        value, next_up = n2_molar_mass_patterns(data)
        assert data.count(value) >= 1, "the module file does not hold 28.013"
        cls.patched = str(Path(cls.folder.name) / Path(MODULE).name)
        Path(cls.patched).write_bytes(data.replace(value, next_up))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_the_fixture_without_a_fault_passes(self):
        r = verify(mutant("none"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertIn("verdict:  VERIFIED", r.stdout)

    def test_each_fault_is_rejected_by_the_group_that_must_catch_it(self):
        for fault, (group, message) in FAULTS.items():
            if not Path(mutant(fault)).exists():
                continue  # not built for this platform (exp10 is glibc's)
            with self.subTest(fault=fault):
                r = verify(mutant(fault))
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertRegex(r.stdout, rf"  {group} +FAIL")
                self.assertIn(message, r.stdout)
                self.assertIn("verdict:  BROKEN", r.stdout)

    def test_a_constant_off_in_its_last_bit_is_named_with_expected_and_actual(self):
        r = verify(self.patched)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"case table +FAIL")
        # The case, the expected value and the value the broken module gives,
        # in hex and decimal.
        self.assertIn(
            "molar mass: pure N2: MW of nitrogen [every position 1 or next]: "
            "expected 0x1.c0353f7ced917p+4 (28.013000000000002), "
            "got 0x1.c0353f7ced918p+4 (28.013000000000005), 1 ulp",
            r.stdout,
        )
        self.assertIn("verdict:  BROKEN", r.stdout)

    def test_a_constant_off_in_its_last_bit_in_csv(self):
        r = verify(self.patched, "--csv")
        self.assertEqual(r.returncode, 1)
        wrong = [row for row in csv_rows(r.stdout) if row["status"] == "wrong"]
        self.assertIn(
            "molar mass: pure N2: MW of nitrogen [T 4, x1 7, result 3]",
            [row["check"] for row in wrong],
        )
        self.assertEqual(
            [row["status"] for row in csv_rows(r.stdout) if row["check"] == "verdict"], ["broken"]
        )

    def test_a_file_that_cannot_be_loaded_is_bad_input(self):
        r = verify(str(Path(self.folder.name) / "missing" / Path(MODULE).name))
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    PROBE, MODULE, MUTANTS = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"])
