#!/usr/bin/env python3
"""Checks the built ELF module as a loader sees it.

usage: check_module_binary.py MODULE.so OBJECT.o [OBJECT.o ...]

- the dynamic symbol table defines exactly the three procedures, as global
  functions;
- the module needs the C library and its maths library, nothing else (no
  C++ runtime, no libgcc_s);
- none of the module's own objects registers code to run at load or unload
  (no constructor or destructor sections, no thread-local data), and the
  linked module holds no static-initialiser functions.
"""
import re
import subprocess
import sys
import unittest

EXPORTS = {"VX27QD_PUAVMOLW", "VX27QD_PUGENTHM", "VX27QD_PUGVISC"}
ALLOWED_NEEDED = {"libc.so.6", "libm.so.6"}
INITIALISER_SECTIONS = {".init_array", ".fini_array", ".ctors", ".dtors", ".preinit_array",
                        ".tdata", ".tbss"}

MODULE = None
OBJECTS = []


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def section_names(path):
    # "  [ 5] .text  PROGBITS ..." -> ".text"
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", run("readelf", "-W", "-S", path), re.M))


class ModuleBinary(unittest.TestCase):
    def test_exports_exactly_the_three_procedures(self):
        defined = {}
        for line in run("readelf", "-W", "--dyn-syms", MODULE).splitlines():
            # Num: Value Size Type Bind Vis Ndx Name
            f = line.split()
            if len(f) >= 8 and f[0][:-1].isdigit() and f[6] != "UND":
                defined[f[7].split("@")[0]] = (f[3], f[4], f[5])
        self.assertEqual(set(defined), EXPORTS)
        for name, kind in defined.items():
            self.assertEqual(kind, ("FUNC", "GLOBAL", "DEFAULT"), name)

    def test_needs_only_the_c_and_maths_libraries(self):
        needed = set(re.findall(r"\(NEEDED\).*\[(.+)\]", run("readelf", "-d", MODULE)))
        self.assertEqual(needed, ALLOWED_NEEDED)

    def test_nothing_of_ours_runs_at_load_or_unload(self):
        self.assertTrue(OBJECTS, "no object files given")
        for obj in OBJECTS:
            found = {s for s in section_names(obj)
                     if s in INITIALISER_SECTIONS or s.startswith((".init_array.", ".fini_array."))}
            self.assertEqual(found, set(), obj)
        symbols = run("nm", "-C", MODULE)
        self.assertNotRegex(symbols, r"_GLOBAL__sub_[ID]|global constructors")
        self.assertNotIn(".tdata", section_names(MODULE))
        self.assertNotIn(".tbss", section_names(MODULE))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    MODULE, OBJECTS = sys.argv[1], [o for o in sys.argv[2:] if o]
    unittest.main(argv=[sys.argv[0], "-v"])
