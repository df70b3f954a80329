#!/usr/bin/env python3
"""End-to-end tests of velmorax-probe, the reference host.

usage: test_probe.py PROBE MODULE PARTIAL_MODULE VERSION

Expected numbers are the case table's (probe/cases.def, read by
case_table.py), read back from the probe's shortest round-trip output.
"""
import csv
import io
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from case_table import expected
from host_process import run

PROBE = MODULE = PARTIAL = VERSION = None

AIR_300K = {
    "M_g_per_mol": expected("MolarMass", "air 0.79/0.21"),
    "H_kJ_per_mol": expected("Enthalpy", "air at 300 K"),
    "mu_Pa_s": expected("Viscosity", "air at 300 K"),
}


# Set when the probe is a Windows program run under Wine.
EMULATOR = shlex.split(os.environ.get("VELMORAX_TEST_EMULATOR", ""))


def probe(*args, cwd=None):
    status, stdout, stderr = run([*EMULATOR, PROBE, *args], cwd=cwd)
    return subprocess.CompletedProcess(args, status, stdout, stderr)


def fake_elf(machine):
    """The first bytes of a 64-bit little-endian ELF shared library for machine."""
    ident = b"\x7fELF" + bytes([2, 1, 1]) + bytes(9)
    return ident + struct.pack("<HHI", 3, machine, 1) + bytes(40)


def fake_pe(machine, dll=True):
    """The first bytes of a PE file: DOS header, PE signature, file header."""
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    dos[0x3C:0x40] = struct.pack("<I", 64)
    characteristics = 0x2022 if dll else 0x0022
    return (
        bytes(dos)
        + b"PE\0\0"
        + struct.pack("<HHIIIHH", machine, 0, 0, 0, 0, 0xF0, characteristics)
        + bytes(256)
    )


def pe_machine(path):
    """The machine field of a PE file's header (0x8664 x64, 0x14C 32-bit
    x86), or None for a file of another format."""
    data = Path(path).read_bytes()
    if data[:2] != b"MZ":
        return None
    at = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, at + 4)[0]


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
        self.assertEqual(
            [float(v) for v in row[:4]],
            [300.0, AIR_300K["M_g_per_mol"], AIR_300K["H_kJ_per_mol"], AIR_300K["mu_Pa_s"]],
        )
        self.assertAlmostEqual(float(row[4]), 26.232591248380525, places=12)
        # Aligned: every row of the table is as wide as the header.
        table = lines[lines.index(header) :]
        self.assertEqual({len(line) for line in table}, {len(header)})

    def test_csv_values_are_the_modules_bits(self):
        r = probe("--module", MODULE, "--csv", "-T", "300,273.15", "--x", "0.79,0.21")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = rows(r.stdout)
        self.assertEqual(len(out), 2)
        for key, want in AIR_300K.items():
            self.assertEqual(float(out[0][key]), want, key)
        # The double 273.15 lies above the single-precision reference temperature.
        self.assertEqual(
            float(out[1]["H_kJ_per_mol"]), expected("Enthalpy", "double 273.15 is above TREF")
        )

    def test_hex_prints_each_results_bit_pattern(self):
        for form in ([], ["--csv"]):
            with self.subTest(form=form):
                r = probe("--module", MODULE, "--hex", *form, "-T", "300")
                self.assertEqual(r.returncode, 0, r.stderr)
                last = r.stdout.splitlines()[-1].replace(",", " ").split()
                # T in decimal; the results' bits, in upper-case hex as a
                # host prints a 64-bit integer; no derived column.
                self.assertEqual(
                    last,
                    ["300"]
                    + [
                        f"0x{struct.unpack('<Q', struct.pack('<d', v))[0]:016X}"
                        for v in AIR_300K.values()
                    ],
                )

    def test_one_fraction_is_nitrogen_alone(self):
        r = probe("--module", MODULE, "--csv", "--x", "1", "-T", "300")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = rows(r.stdout)[0]
        self.assertEqual(float(out["M_g_per_mol"]), 28.013)
        self.assertEqual(float(out["mu_Pa_s"]), expected("Viscosity", "N2 alone at 300 K"))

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
        self.assertRegex(r.stdout, rf"^velmorax-probe {VERSION}\nmodule: .+, version {VERSION}\n$")


class Slips(unittest.TestCase):
    """Likely slips: the results are printed as given, with a warning each."""

    def test_warnings_keep_the_results_and_the_exit_status(self):
        cases = [
            (
                ["--x", "79,21"],
                ["x(N2) = 79 is above 1", "79 % is 0.79", "x(O2) = 21", "sum to 100, not 1"],
            ),
            (["--x", "0.79"], ["one mole fraction", "nitrogen alone"]),
            (["--x", "1"], ["one mole fraction"]),
            (["--x", "0.5,0.6"], ["sum to 1.1, not 1"]),
            (["--x", "-0.25,1.25"], ["x(N2) = -0.25 is negative", "x(O2) = 1.25 is above 1"]),
            # A decimal comma: read as a list, with a warning that says so.
            (["-T", "300,5"], ["-T 300,5 reads as 300 K, 5 K", "did you mean -T 300.5?"]),
            (["-T", "273,15,300"], ["did you mean -T 273.15,300?"]),
            (["--x", "0,79"], ["reads as x(N2) = 0, x(O2) = 79", "did you mean --x 0.79?"]),
            (["--x=1,5"], ["reads as x(N2) = 1, x(O2) = 5", "did you mean --x 1.5?"]),
            (["-T", "-10,0"], ["at or below 0 K", "-10 K, 0 K", "not physical"]),
            (["-T", "nan,inf"], ["at or below 0 K or not finite: nan, inf"]),
            # The page every package has, not a path of the source tree.
            (["-T", "1e6"], ["outside 250 to 1100 K", "1e+06 K", "page on the model, model.md"]),
            (
                ["--sweep", "100:2000:100"],
                ["outside 250 to 1100 K", "11 of 20, from 100 K to 2000 K"],
            ),
        ]
        for args, fragments in cases:
            with self.subTest(args=args):
                r = probe("--module", MODULE, "--csv", *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                warnings = r.stderr.splitlines()
                self.assertTrue(warnings)
                self.assertTrue(
                    all(w.startswith("velmorax-probe: warning: ") for w in warnings), r.stderr
                )
                for fragment in fragments:
                    self.assertIn(fragment, r.stderr)
                self.assertNotIn("docs/", r.stderr)
                self.assertGreater(len(rows(r.stdout)), 0)
                # A decimal comma is named as such, not taken for percentages.
                if "did you mean" in r.stderr:
                    self.assertNotIn("percentages", r.stderr)

    def test_the_values_are_the_modules_for_the_input_as_given(self):
        # Percentages are passed on: 79 and 21 times the molar masses.
        r = probe("--module", MODULE, "--csv", "--x", "79,21", "-T", "300")
        self.assertEqual(float(rows(r.stdout)[0]["M_g_per_mol"]), 79 * 28.013 + 21 * 31.999)

    def test_sensible_input_gives_no_warning(self):
        for args in (
            ["--x", "0.79,0.21", "-T", "250,300,1100"],
            ["--x", "1,0"],
            ["--x", "0,1"],
            ["-T", "250,300,1000"],
            ["--sweep", "300:1000:100"],
            ["--x", "0.3,0.7000001"],
        ):
            with self.subTest(args=args):
                r = probe("--module", MODULE, "--csv", *args)
                self.assertEqual((r.returncode, r.stderr), (0, ""))


class Options(unittest.TestCase):
    def test_every_option_takes_name_equals_value(self):
        r = probe(
            f"--module={MODULE}", "--x=1,0", "--temperature=300", "--sweep=400:500:100", "--csv"
        )
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([float(o["T_K"]) for o in rows(r.stdout)], [300.0, 400.0, 500.0])
        self.assertEqual(
            float(rows(r.stdout)[0]["mu_Pa_s"]), float.fromhex("0x1.725e0a4d6059fp-16")
        )

    def test_a_bare_file_name_is_the_file_in_the_current_folder(self):
        folder, name = os.path.split(os.path.abspath(MODULE))
        r = probe("--module", name, "--csv", cwd=folder)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(float(rows(r.stdout)[0]["mu_Pa_s"]), AIR_300K["mu_Pa_s"])


class Errors(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        folder = Path(cls.folder.name)
        cls.files = {
            "text": folder / "notes.txt",
            "elf_riscv": folder / "libriscv.so",
            "pe_x64": folder / "velmorax-x64.dll",
            "pe_x86": folder / "velmorax-x86.dll",
            "folder": folder / "modules",
            "empty": folder / "velmorax-empty.dll",
            "missing": folder / "absent" / "velmorax.dll",
        }
        cls.files["folder"].mkdir()
        cls.files["text"].write_text("not a module\n")
        cls.files["empty"].write_bytes(b"")
        cls.files["elf_riscv"].write_bytes(fake_elf(243))
        cls.files["pe_x64"].write_bytes(fake_pe(0x8664))
        cls.files["pe_x86"].write_bytes(fake_pe(0x14C))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def assert_fails(self, args, *fragments):
        r = probe(*args)
        self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
        self.assertEqual(r.stdout, "")
        self.assertEqual(len(r.stderr.splitlines()), 1, r.stderr)
        self.assertTrue(r.stderr.startswith("velmorax-probe: error: "), r.stderr)
        for fragment in fragments:
            self.assertIn(fragment, r.stderr)

    def test_version_says_what_a_file_that_is_no_module_is_and_fails(self):
        for name, says in (
            ("text", ": a text file, not a module for"),
            ("empty", ": an empty file, not a module for"),
            ("missing", ": cannot open it"),
        ):
            with self.subTest(file=name):
                r = probe("--version", "--module", str(self.files[name]))
                self.assertEqual(r.returncode, 2)
                self.assertIn(says, r.stdout)

    def test_bad_input(self):
        cases = [
            (["-T", "abc"], "'abc'"),
            (["-T", "300,"], "''"),
            (["--x", "0.5,0.3,0.2"], "two components", "3 mole fractions"),
            (["--x", "0,79,0,21"], "4 mole fractions", "did you mean --x 0.79,0.21?"),
            (["--module", str(self.files["folder"])], "is a folder", "--module "),
            (["--x", "0.79;0.21"], "'0.79;0.21'"),
            (["--sweep", "200:1000"], "START:STOP:STEP"),
            (["--sweep", "200:1000:0"], "STEP above zero"),
            (["--module", "/nonexistent/libvelmorax.so"], "/nonexistent/libvelmorax.so"),
            (["--module", PARTIAL], "VX27QD_PUGVISC"),
            (["--bogus"], "'--bogus'"),
            (["-T"], "needs a value"),
            (["--sweep", "300:200:10"], "START 300 is above STOP 200"),
            (["--module", ""], "--module needs a file name"),
            (["--module="], "--module needs a file name"),
            (["-T", "1e400"], "'1e400' is out of the range of a double"),
            (["--x", "1e-400"], "'1e-400' is out of the range of a double"),
            (["--csv=yes"], "--csv takes no value"),
            (["--verify", "--group", "nope"], "unknown group 'nope'"),
            (["--group", "counts"], "--group goes with --verify"),
            (["--time-limit", "2"], "--time-limit goes with --verify"),
            (["--verify", "--time-limit", "0"], "--time-limit takes seconds above 0"),
            (["--verify", "--time-limit", "-1"], "--time-limit takes seconds above 0"),
            (["--seed", "7"], "--seed goes with --verify"),
            (["--verify", "--seed", "x"], "--seed takes a whole number", "not 'x'"),
            (["--verify", "--seed", "-1"], "--seed takes a whole number", "not '-1'"),
            (["--verify", "--seed", "18446744073709551616"], "--seed takes a whole number"),
            (["--verify", "--seed="], "--seed takes a whole number", "not ''"),
            (["--total-limit", "60"], "--total-limit goes with --verify"),
            (["--verify", "--total-limit", "0"], "--total-limit takes seconds above 0"),
            (["--verify", "--total-limit", "1e9"], "--total-limit takes seconds above 0"),
            (["--module", str(self.files["text"])], "is a text file, not a module for"),
            (["--module", str(self.files["empty"])], "is an empty file, not a module for"),
            (
                ["--module", str(self.files["elf_riscv"])],
                "is an ELF shared library for RISC-V",
                "not a module for",
            ),
        ]
        # A Linux probe refuses both Windows DLLs, a Windows probe the one of
        # the other bitness.
        machine = pe_machine(PROBE)
        for fake, its_machine, words in (
            ("pe_x86", 0x14C, "32-bit x86"),
            ("pe_x64", 0x8664, "x64"),
        ):
            if its_machine != machine:
                cases.append(
                    (
                        ["--module", str(self.files[fake])],
                        f"is a Windows DLL for {words}, not a module for",
                    )
                )
        for args, *fragments in cases:
            with self.subTest(args=args):
                self.assert_fails(args, *fragments)


class Paths(unittest.TestCase):
    """Paths as a user's file system has them; on Windows the probe takes its
    command line in UTF-16 and loads by wide path."""

    def test_a_module_in_a_folder_with_a_non_latin_name(self):
        with tempfile.TemporaryDirectory() as scratch:
            folder = Path(scratch) / "Σίμα 中文"
            folder.mkdir()
            module = folder / Path(MODULE).name
            shutil.copy(MODULE, module)
            r = probe("--module", str(module), "-T", "300")
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn("Σίμα 中文", r.stdout)
            self.assertIn(repr(AIR_300K["mu_Pa_s"]), r.stdout)
            r = probe("--version", "--module", str(module))
            self.assertIn(f"Σίμα 中文{os.sep if not EMULATOR else '/'}", r.stdout)
            self.assertIn(f"version {VERSION}", r.stdout)

    def test_a_probe_without_a_module_says_to_use_module(self):
        with tempfile.TemporaryDirectory() as scratch:
            alone = Path(scratch) / Path(PROBE).name
            shutil.copy(PROBE, alone)
            status, out, err = run([*EMULATOR, str(alone)])
            self.assertEqual((status, out), (2, ""), err)
            self.assertIn("no module file beside the probe", err)
            self.assertIn("give its path with --module PATH", err)
            # The path as the platform writes it, and the platform's own layout.
            path = err.split("(", 1)[1].split(": ", 1)[0]
            if PROBE.endswith(".exe"):
                self.assertNotIn("/", path)
                self.assertNotIn("../lib", err)
            else:
                self.assertNotIn("\\", path)
                self.assertIn("nor in ../lib/ of an installed tree", err)

    def test_units_read_right_on_a_windows_console(self):
        """Under Wine with a terminal as its console: what the console shows,
        as the terminal receives it in UTF-8."""
        if not EMULATOR or not shutil.which("script"):
            self.skipTest("a Windows console: under Wine, with script(1) from util-linux")
        command = "stty cols 200 && " + shlex.join([*EMULATOR, PROBE, "--module", MODULE])
        shown = subprocess.run(
            ["script", "-qec", command, "/dev/null"],
            capture_output=True,
            env=dict(os.environ, LANG="C.UTF-8"),
            check=True,
        ).stdout
        # Less the console's cursor and colour sequences.
        text = re.sub(rb"\x1b\[[?0-9;]*[A-Za-z]", b"", shown).decode("utf-8", "replace")
        self.assertIn("mu [Pa·s]", text)
        self.assertIn("mu [µPa·s]", text)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    PROBE, MODULE, PARTIAL, VERSION = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0], "-v"])
