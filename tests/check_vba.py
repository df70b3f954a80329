#!/usr/bin/env python3
"""The Excel VBA module as far as it can be checked without Excel, which
cannot run where the project is built.

usage: check_vba.py BAS HEADER

BAS is the module as users receive it (the file the Windows package ships);
HEADER is include/velmorax.h.

- Windows line endings throughout, which the VBA editor's Import File needs;
- each procedure declared once, PtrSafe, from "velmorax.dll", with the
  header's seven parameters in order: a pointer to double or to int64_t
  passed ByRef as Double or LongLong, a void pointer ByVal as LongPtr;
- everything 64-bit (LongLong, PtrSafe, the declarations) inside the
  branches of "#If VBA7 And Win64 Then", so that 32-bit Office compiles the
  module and gets the functions' message instead of a compile error.
"""
import re
import sys
import unittest
from pathlib import Path

BAS = HEADER = None
GUARD = "#If VBA7 And Win64 Then"
# What each pointer of the header is in VBA.
VBA_TYPE = {
    "double": ("ByRef", "Double"),
    "int64_t": ("ByRef", "LongLong"),
    "void": ("ByVal", "LongPtr"),
}


def header_parameters(text):
    """{procedure: [(passing, VBA type)]} from the header's declarations."""
    found = {}
    for name, params in re.findall(
        r"VELMORAX_API void (?:VELMORAX_CALL )?(\w+)\((.*?)\);", text, re.S
    ):
        found[name] = [
            VBA_TYPE[next(w for w in p.split() if w in VBA_TYPE)] for p in params.split(",")
        ]
    return found


def guarded_lines(lines):
    """The lines inside a 64-bit branch of the guard, by index."""
    inside, depth_guarded = set(), []
    for i, line in enumerate(lines):
        text = line.strip()
        if text.startswith("#If "):
            depth_guarded.append(text == GUARD)
        elif text == "#Else":
            depth_guarded[-1] = False
        elif text == "#End If":
            depth_guarded.pop()
        elif depth_guarded and depth_guarded[-1]:
            inside.add(i)
    return inside


class VbaModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = Path(BAS).read_bytes()
        cls.lines = cls.data.decode("utf-8").splitlines()
        # A declaration over several lines, joined.
        cls.text = re.sub(r" _\r?\n\s*", " ", cls.data.decode("utf-8"))

    def test_windows_line_endings(self):
        self.assertTrue(self.data.endswith(b"\r\n"))
        self.assertEqual(self.data.count(b"\n"), self.data.count(b"\r\n"))

    def test_declarations_follow_the_header(self):
        wanted = header_parameters(Path(HEADER).read_text(encoding="utf-8"))
        self.assertEqual(len(wanted), 3)
        for name, types in wanted.items():
            with self.subTest(procedure=name):
                declared = re.findall(
                    rf'Private Declare PtrSafe Sub {name} Lib "velmorax\.dll" \((.*?)\)', self.text
                )
                self.assertEqual(len(declared), 1, declared)
                params = [p.split() for p in declared[0].split(",")]
                self.assertEqual([(p[0], p[3]) for p in params], types)
                self.assertTrue(all(p[2] == "As" for p in params), params)

    def test_everything_64_bit_is_guarded(self):
        inside = guarded_lines(self.lines)
        for i, line in enumerate(self.lines):
            code = line.split("'", 1)[0]
            if re.search(r"\b(LongLong|PtrSafe|StrPtr|Declare)\b", code):
                self.assertIn(i, inside, f"line {i + 1} outside {GUARD}: {line}")
        self.assertIn('"velmorax needs 64-bit Office"', self.text)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    BAS, HEADER = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0], "-v"])
