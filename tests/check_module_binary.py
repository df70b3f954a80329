#!/usr/bin/env python3
"""Checks the built ELF module as a loader sees it, on any ELF architecture.

usage: check_module_binary.py MODULE.so VERSION OBJECT.o [OBJECT.o ...]

- the dynamic symbol table defines exactly the three procedures, as global
  functions;
- the module names itself (its SONAME) libvelmorax.so.MAJOR, the name of
  the file that MODULE (libvelmorax.so) links to;
- the module needs the C library and its maths library, nothing else (no
  C++ runtime, no libgcc_s);
- none of the module's own objects registers code to run at load or unload
  (no constructor or destructor sections, no thread-local data), and the
  linked module holds no static-initialiser functions;
- the note "velmorax" (type 1) carries VERSION, in a PT_NOTE segment where
  velmorax-probe --version reads it;
- the stack is not executable (PT_GNU_STACK without execute permission).

Only readelf is used; it reads every ELF architecture.
"""
import re
import subprocess
import sys
import unittest
from pathlib import Path

EXPORTS = {"VX27QD_PUAVMOLW", "VX27QD_PUGENTHM", "VX27QD_PUGVISC"}
ALLOWED_NEEDED = {"libc.so.6", "libm.so.6"}
# Some architectures name their C library and loader differently.
NEEDED_ALIASES = {"libc.so.6.1": "libc.so.6", "libm.so.6.1": "libm.so.6"}
INITIALISER_SECTIONS = {
    ".init_array",
    ".fini_array",
    ".ctors",
    ".dtors",
    ".preinit_array",
    ".tdata",
    ".tbss",
}

# One row of readelf -W --dyn-syms or -s:
#   Num: Value Size Type Bind Vis [<localentry>: N] Ndx Name
# ppc64le adds the bracketed column after the visibility.
SYMBOL = re.compile(
    r"^\s*\d+:\s+[0-9a-fA-F]+\s+\S+\s+(?P<type>\S+)\s+(?P<bind>\S+)\s+(?P<vis>\S+)"
    r"(?:\s+\[[^\]]*\])?\s+(?P<ndx>\S+)\s+(?P<name>\S+)"
)

MODULE = VERSION = None
OBJECTS = []


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def symbols(path, table):
    """[(name, type, bind, vis, ndx)] of the dynamic (--dyn-syms) or full (-s) table."""
    rows = []
    for line in run("readelf", "-W", table, path).splitlines():
        m = SYMBOL.match(line)
        if m:
            rows.append((m["name"].split("@")[0], m["type"], m["bind"], m["vis"], m["ndx"]))
    return rows


def section_names(path):
    # "  [ 5] .text  PROGBITS ..." -> ".text"
    return set(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", run("readelf", "-W", "-S", path), re.M))


def exported(rows):
    """{name: (type, bind, vis)} of the symbols a loader can bind to: defined, not local."""
    return {
        name: (typ, bind, vis)
        for name, typ, bind, vis, ndx in rows
        if ndx != "UND" and bind != "LOCAL" and typ != "SECTION"
    }


class ModuleBinary(unittest.TestCase):
    def test_exports_exactly_the_three_procedures(self):
        defined = exported(symbols(MODULE, "--dyn-syms"))
        self.assertEqual(set(defined), EXPORTS)
        for name, kind in defined.items():
            self.assertEqual(kind, ("FUNC", "GLOBAL", "DEFAULT"), name)

    def test_needs_only_the_c_and_maths_libraries(self):
        needed = set(re.findall(r"\(NEEDED\).*\[(.+)\]", run("readelf", "-W", "-d", MODULE)))
        self.assertEqual({NEEDED_ALIASES.get(n, n) for n in needed}, ALLOWED_NEEDED)

    def test_names_itself_with_its_major_version(self):
        # What a host linked against it records, and finds as the file's name.
        (soname,) = re.findall(r"\(SONAME\).*\[(.+)\]", run("readelf", "-W", "-d", MODULE))
        self.assertEqual(soname, f"libvelmorax.so.{VERSION.split('.')[0]}")
        self.assertEqual(Path(MODULE).resolve().name, soname)

    def test_nothing_of_ours_runs_at_load_or_unload(self):
        self.assertTrue(OBJECTS, "no object files given")
        for obj in OBJECTS:
            found = {
                s
                for s in section_names(obj)
                if s in INITIALISER_SECTIONS or s.startswith((".init_array.", ".fini_array."))
            }
            self.assertEqual(found, set(), obj)
        names = [row[0] for row in symbols(MODULE, "-s")]
        self.assertEqual(
            [n for n in names if n.startswith(("_GLOBAL__sub_I", "_GLOBAL__sub_D"))], []
        )
        self.assertNotIn(".tdata", section_names(MODULE))
        self.assertNotIn(".tbss", section_names(MODULE))

    def test_asks_for_no_executable_stack(self):
        # "  GNU_STACK  0x000000 ... RW  0x10": the flags before the alignment.
        stack = re.search(
            r"^\s*GNU_STACK\s.*\s(R?W?E?)\s+0x[0-9a-f]+$", run("readelf", "-W", "-l", MODULE), re.M
        )
        self.assertIsNotNone(stack, "no PT_GNU_STACK: the loader may give an executable stack")
        self.assertNotIn("E", stack[1], "the module asks for an executable stack")

    def test_carries_its_version_in_a_note(self):
        notes = run("readelf", "-W", "-n", MODULE)
        section = notes.split("Displaying notes found in: .note.velmorax", 1)
        self.assertEqual(len(section), 2, notes)
        data = VERSION.encode("ascii").hex(" ") + " 00"
        self.assertRegex(
            section[1],
            rf"velmorax\s+0x0*{len(VERSION) + 1:x}\s+NT_VERSION "
            rf"\(version\)\s+description data: {data}",
        )
        self.assertIn("NOTE", run("readelf", "-W", "-l", MODULE))


class Parsing(unittest.TestCase):
    """The symbol rows of readelf as it prints them on different architectures."""

    def test_rows(self):
        rows = [
            (
                "     7: 0000000000001120    63 FUNC    GLOBAL DEFAULT   11 VX27QD_PUGVISC",
                ("VX27QD_PUGVISC", "FUNC", "GLOBAL", "DEFAULT", "11"),
            ),
            # aarch64: local section symbols in the dynamic table.
            (
                "     1: 0000000000000578     0 SECTION LOCAL  DEFAULT    9 .init",
                (".init", "SECTION", "LOCAL", "DEFAULT", "9"),
            ),
            # ppc64le: the local entry point column.
            (
                "     5: 0000000000000740    72 FUNC    GLOBAL DEFAULT [<localentry>: 8]    10 "
                "VX27QD_PUAVMOLW",
                ("VX27QD_PUAVMOLW", "FUNC", "GLOBAL", "DEFAULT", "10"),
            ),
            (
                "     2: 0000000000000000     0 FUNC    GLOBAL DEFAULT  UND pow@GLIBC_2.29 (2)",
                ("pow", "FUNC", "GLOBAL", "DEFAULT", "UND"),
            ),
        ]
        for line, want in rows:
            m = SYMBOL.match(line)
            self.assertIsNotNone(m, line)
            self.assertEqual(
                (m["name"].split("@")[0], m["type"], m["bind"], m["vis"], m["ndx"]), want
            )
        self.assertEqual(
            set(exported([want for _, want in rows])), {"VX27QD_PUGVISC", "VX27QD_PUAVMOLW"}
        )


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    # The objects may come as one argument, separated by semicolons (a CMake list).
    MODULE, VERSION = sys.argv[1:3]
    OBJECTS = [o for arg in sys.argv[3:] for o in arg.split(";") if o]
    unittest.main(argv=[sys.argv[0], "-v"])
