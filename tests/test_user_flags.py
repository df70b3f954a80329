#!/usr/bin/env python3
"""The module's sources compiled as a user might compile them into a project
of their own, with the flags such a user might add: what src/calculations.h
says holds under each flag, holds.

usage: test_user_flags.py SOURCE_DIR OBJDUMP

- GCC keeps contraction off whatever -ffp-contract says;
- Clang keeps it off under its default, and -ffp-contract=fast overrides the
  source (so the header says not to use it);
- -ffast-math and -Ofast refuse to compile, with a message that says why.
Counted in entry_points.cpp compiled at -O3 for a CPU with FMA (x86-64-v3).
"""

import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

from check_no_fma import fused_instructions

SOURCE = OBJDUMP = None
BASE = ["-std=c++17", "-O3", "-march=x86-64-v3", "-fPIC", "-c"]


def compile_module(compiler, flags, folder):
    """(exit status, fused multiply-adds in the object or None, diagnostics)."""
    obj = Path(folder) / "entry_points.o"
    r = subprocess.run(
        [
            compiler,
            *BASE,
            *flags,
            f"-I{SOURCE}/include",
            f"{SOURCE}/src/entry_points.cpp",
            "-o",
            str(obj),
        ],
        capture_output=True,
        text=True,
    )
    if r.returncode != 0:
        return r.returncode, None, r.stderr
    disassembly = subprocess.run(
        [OBJDUMP, "-d", str(obj)], check=True, capture_output=True, text=True
    ).stdout
    return 0, len(fused_instructions(disassembly)), r.stderr


class UserFlags(unittest.TestCase):
    def fused(self, compiler, *flags):
        if shutil.which(compiler) is None:
            self.skipTest(f"{compiler} not found")
        with tempfile.TemporaryDirectory() as folder:
            status, fused, errors = compile_module(compiler, list(flags), folder)
        self.assertEqual(status, 0, errors)
        return fused

    def test_gcc_keeps_contraction_off_under_any_contract_flag(self):
        for flags in ([], ["-ffp-contract=fast"], ["-ffp-contract=on"]):
            with self.subTest(flags=flags):
                self.assertEqual(self.fused("g++", *flags), 0)

    def test_clang_keeps_it_off_unless_told_to_ignore_the_pragmas(self):
        for flags in ([], ["-ffp-contract=on"]):
            with self.subTest(flags=flags):
                self.assertEqual(self.fused("clang++", *flags), 0)
        # What the header warns of: -ffp-contract=fast overrides the source.
        self.assertGreater(self.fused("clang++", "-ffp-contract=fast"), 0)

    def test_fast_math_refuses_to_compile(self):
        for compiler in ("g++", "clang++"):
            if shutil.which(compiler) is None:
                continue
            for flag in ("-ffast-math", "-Ofast"):
                with self.subTest(
                    compiler=compiler, flag=flag
                ), tempfile.TemporaryDirectory() as folder:
                    status, _, errors = compile_module(compiler, [flag], folder)
                    self.assertNotEqual(status, 0)
                    self.assertIn("compile without fast-math", errors)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    SOURCE, OBJDUMP = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0], "-v"])
