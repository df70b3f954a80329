#!/usr/bin/env python3
"""Reads velmorax.dll's headers and checks what the loader does not: the
export table is the verification's (velmorax-probe --verify, group exports).

usage: check_dll.py velmorax.dll VERSION [FILE...]

- a 64-bit x64 image;
- the DLL imports from one C runtime DLL and at most KERNEL32.dll (no C++
  runtime, libgcc or winpthread DLL to ship beside it);
- the link timestamp is zero, so builds of one commit are identical;
- the version information resource names the product and gives VERSION as
  file and product version;
- each further FILE the project ships (velmorax-probe.exe, velmorax_loop.dll)
  has no link timestamp either, and its own version information.
"""
import re
import struct
import sys
import unittest

DLL = VERSION = None
OTHERS = []
ALLOWED_IMPORTS = {"kernel32.dll", "msvcrt.dll", "ucrtbase.dll"}
RUNTIME_IMPORTS = {"msvcrt.dll", "ucrtbase.dll"}


class PE:
    def __init__(self, data):
        self.data = data
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[pe : pe + 4] == b"PE\0\0", "not a PE file"
        self.machine, nsections, self.timestamp = struct.unpack_from("<HHI", data, pe + 4)
        opt_size = struct.unpack_from("<H", data, pe + 20)[0]
        opt = pe + 24
        assert struct.unpack_from("<H", data, opt)[0] == 0x20B, "not PE32+ (64-bit)"
        ndirs = struct.unpack_from("<I", data, opt + 108)[0]
        self.dirs = [struct.unpack_from("<II", data, opt + 112 + 8 * i) for i in range(ndirs)]
        self.sections = []
        for i in range(nsections):
            s = opt + opt_size + 40 * i
            vsize, vaddr, rsize, raddr = struct.unpack_from("<IIII", data, s + 8)
            self.sections.append((vaddr, max(vsize, rsize), raddr))

    def offset(self, rva):
        for vaddr, size, raddr in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + raddr
        raise ValueError(f"RVA {rva:#x} is in no section")

    def string(self, rva):
        o = self.offset(rva)
        return self.data[o : self.data.index(b"\0", o)].decode("ascii")

    def imports(self):
        rva, found = self.dirs[1][0], []
        while True:
            fields = struct.unpack_from("<IIIII", self.data, self.offset(rva))
            if not any(fields):
                return found
            found.append(self.string(fields[3]))
            rva += 20


def version_information(test, pe, file_name):
    """Checks the version information resource of the file pe was read from."""
    test.assertGreater(pe.dirs[2][1], 0, "no resource directory")
    # Resource strings are UTF-16; a value follows its key after padding.
    strings = pe.data.decode("utf-16-le", errors="replace")
    test.assertIn("VS_VERSION_INFO", strings)
    for key in ("FileVersion", "ProductVersion"):
        test.assertRegex(strings, key + "\0+" + re.escape(VERSION) + "\0")
    test.assertRegex(strings, "ProductName\0+velmorax\0")
    test.assertRegex(strings, "OriginalFilename\0+" + re.escape(file_name) + "\0")


class Dll(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(DLL, "rb") as f:
            cls.pe = PE(f.read())

    def test_x64(self):
        self.assertEqual(self.pe.machine, 0x8664)

    def test_imports_only_the_system_and_the_c_runtime(self):
        imports = {i.lower() for i in self.pe.imports()}
        self.assertLessEqual(imports, ALLOWED_IMPORTS, sorted(imports))
        self.assertEqual(len(imports & RUNTIME_IMPORTS), 1, sorted(imports))

    def test_no_link_timestamp(self):
        self.assertEqual(self.pe.timestamp, 0)

    def test_version_information(self):
        version_information(self, self.pe, "velmorax.dll")


class OtherFiles(unittest.TestCase):
    def test_no_link_timestamp_and_their_own_version_information(self):
        for path in OTHERS:
            with self.subTest(file=path), open(path, "rb") as f:
                pe = PE(f.read())
                self.assertEqual(pe.timestamp, 0)
                version_information(self, pe, path.replace("\\", "/").rsplit("/", 1)[-1])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    DLL, VERSION = sys.argv[1:3]
    OTHERS = sys.argv[3:]
    unittest.main(argv=[sys.argv[0], "-v"])
