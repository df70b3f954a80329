#!/usr/bin/env python3
"""Tests of `velmorax-probe --verify` itself: it passes the built module,
every result exact, and rejects broken modules, naming what is wrong.

usage: test_verify.py PROBE MODULE MUTANTS

MUTANTS is the folder of the broken modules built from mutant_module.c, one
subfolder per fault of mutants.tsv, each holding a module file of the usual
name; the subfolder "none" holds the same file built without a fault, which
must pass. One more broken module is made here: a copy of MODULE with the
molar mass of nitrogen, 28.013, changed in its last bit wherever the file
holds it.
"""

import csv
import io
import os
import re
import shlex
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

import def_file
from host_process import run

PROBE = MODULE = MUTANTS = None
# Set when the probe is a Windows program run under Wine.
EMULATOR = shlex.split(os.environ.get("VELMORAX_TEST_EMULATOR", ""))

HERE = Path(__file__).resolve().parent
GROUPS = def_file.groups()
TITLE = {group: title for group, title, _ in GROUPS}


def faults():
    """The rows of mutants.tsv: {fault: (where it is built, group id, text)}."""
    rows = {}
    for line in (HERE / "mutants.tsv").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            fault, where, group, text = line.split("\t")
            rows[fault] = (where, group, text)
    return rows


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


def group_lines(report):
    """The report's group lines: [(title, "ok" or "FAIL")]."""
    width = max(len(title) for _, title, _ in GROUPS)
    return [
        (line[2 : 2 + width].rstrip(), line[4 + width :].split()[0])
        for line in report.splitlines()
        if line.startswith("  ") and not line.startswith("    ")
    ]


class TheBuiltModule(unittest.TestCase):
    def test_is_verified_with_every_result_exact(self):
        r = verify(MODULE)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(group_lines(r.stdout), [(title, "ok") for _, title, _ in GROUPS])
        self.assertIn("verdict:  VERIFIED: every result exact", r.stdout)
        self.assertRegex(r.stdout, r"platform: (Linux|Windows) \S+; C (library|runtime): ")

    def test_csv_has_a_row_per_case_and_placement_all_exact(self):
        r = verify(MODULE, "--csv")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        rows = csv_rows(r.stdout)
        cases = [row for row in rows if row["group"] == "case table" and row["check"]]
        # Every case of the table but those of the counts group, in 40 placements.
        self.assertEqual(len(cases), 49 * 40)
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
        self.assertEqual(group_lines(r.stdout), [("component counts", "ok")])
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
        for fault, (where, group, text) in faults().items():
            with self.subTest(fault=fault):
                if not Path(mutant(fault)).exists():
                    # Only a fault built on some platforms may be missing.
                    self.assertNotEqual(where, "everywhere", f"{fault} was not built")
                    continue
                r = verify(mutant(fault))
                # A verdict, not a crash: every group reported, the fault's
                # own among the failures, with what it must say.
                self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
                self.assertEqual(
                    [title for title, _ in group_lines(r.stdout)],
                    [title for _, title, _ in GROUPS],
                    r.stdout,
                )
                self.assertIn((TITLE[group], "FAIL"), group_lines(r.stdout), r.stdout)
                failures = re.split(r"\n  (?! )", r.stdout.split(f"  {TITLE[group]} ", 1)[1])[0]
                self.assertIn(text, failures)
                self.assertIn("verdict:  BROKEN", r.stdout)

    def test_the_verdict_names_what_is_wrong(self):
        for fault, says in (
            (
                "extra_export",
                "BROKEN: not as documented: its exports (2 checks failed, in exports;",
            ),
            ("cpd_o2_last_bit", "BROKEN: not as documented: its results ("),
            ("trap_on_count", "BROKEN: a call crashed ("),
        ):
            with self.subTest(fault=fault):
                self.assertIn(f"verdict:  {says}", verify(mutant(fault)).stdout)

    def test_the_faults_are_those_of_the_fixture(self):
        source = (HERE / "mutant_module.c").read_text(encoding="utf-8")
        in_fixture = set(re.findall(r"\bMUTATION_([A-Z0-9_]+)", source)) - {"NONE"}
        self.assertEqual(in_fixture, {fault.upper() for fault in faults()})
        for where, group, _ in faults().values():
            self.assertIn(where, ("everywhere", "glibc"))
            self.assertIn(group, TITLE)

    def test_a_constant_off_in_its_last_bit_is_named_with_expected_and_actual(self):
        r = verify(self.patched)
        self.assertEqual(r.returncode, 1, r.stdout + r.stderr)
        self.assertRegex(r.stdout, r"case table +FAIL")
        # The case, the expected value and the value the broken module gives,
        # in hex and decimal.
        self.assertIn(
            "molar mass: pure N2: MW of nitrogen [every position 1 or next; work at byte 0, "
            "result at byte 24 of a 64-byte line]: expected 0x1.c0353f7ced917p+4 "
            "(28.013000000000002), got 0x1.c0353f7ced918p+4 (28.013000000000005), 1 ulp; "
            "the same in all 40 placements",
            r.stdout,
        )
        self.assertIn("verdict:  BROKEN", r.stdout)

    def test_a_constant_off_in_its_last_bit_in_csv(self):
        r = verify(self.patched, "--csv")
        self.assertEqual(r.returncode, 1)
        wrong = [row for row in csv_rows(r.stdout) if row["status"] == "wrong"]
        self.assertIn(
            "molar mass: pure N2: MW of nitrogen [T 4, x1 7, result 3; work at byte 8, "
            "result at byte 0 of a 64-byte line]",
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
