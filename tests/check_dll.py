#!/usr/bin/env python3
"""Reads velmorax.dll's headers and checks what the loader does not: the
export table is the verification's (velmorax-probe --verify, group exports),
and this script's only where there is no verification (--exports).

usage: check_dll.py [--exports] [--objdump OBJDUMP] MACHINE velmorax.dll VERSION [FILE...]

- an image for MACHINE: x64 (PE32+) or x86 (PE32), as every further FILE;
- the DLL imports from one C runtime DLL and at most KERNEL32.dll (no C++
  runtime, libgcc or winpthread DLL to ship beside it);
- the link timestamp is zero, so builds of one commit are identical;
- the version information resource names the product and gives VERSION as
  file and product version;
- each further FILE the project ships (velmorax-probe.exe, velmorax_loop.dll)
  has no link timestamp either, and its own version information;
- with --exports: the export directory names the module velmorax.dll and
  holds exactly the three procedures, undecorated, at ordinals 1, 2, 3;
- with --objdump, for x86: every return of the three procedures removes
  their 28 bytes of arguments (ret $0x1c): they are __stdcall, as the header
  declares them, not cdecl. OBJDUMP (GNU or LLVM) reads the function labels
  from the DLL's symbol table, which the build's DLL has.
"""
import argparse
import re
import struct
import subprocess
import sys
import unittest

DLL = VERSION = OBJDUMP = None
OTHERS = []
CHECK_EXPORTS = False
# machine: (COFF machine number, optional header magic)
MACHINES = {"x64": (0x8664, 0x20B), "x86": (0x14C, 0x10B)}
MACHINE = None
EXPORTS = {1: "VX27QD_PUAVMOLW", 2: "VX27QD_PUGENTHM", 3: "VX27QD_PUGVISC"}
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
        self.magic = struct.unpack_from("<H", data, opt)[0]
        # The data directories follow the fields whose width is the image's.
        if self.magic == 0x20B:
            self.image_base = struct.unpack_from("<Q", data, opt + 24)[0]
            dirs = opt + 108
        else:
            self.image_base = struct.unpack_from("<I", data, opt + 28)[0]
            dirs = opt + 92
        ndirs = struct.unpack_from("<I", data, dirs)[0]
        self.dirs = [struct.unpack_from("<II", data, dirs + 4 + 8 * i) for i in range(ndirs)]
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

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def exports(self):
        """(module name, {ordinal: name}, {ordinal: RVA} of the ordinals with an address)."""
        rva = self.dirs[0][0]
        name_rva, base, nfuncs, nnames, funcs, names, ordinals = struct.unpack_from(
            "<IIIIIII", self.data, self.offset(rva) + 12
        )
        table = {}
        for i in range(nnames):
            index = struct.unpack_from("<H", self.data, self.offset(ordinals + 2 * i))[0]
            table[base + index] = self.string(self.u32(names + 4 * i))
        addresses = {base + i: self.u32(funcs + 4 * i) for i in range(nfuncs)}
        return self.string(name_rva), table, {o: a for o, a in addresses.items() if a}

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

    def test_machine(self):
        self.assertEqual((self.pe.machine, self.pe.magic), MACHINES[MACHINE])

    def test_exports(self):
        if not CHECK_EXPORTS:
            self.skipTest("the verification checks the export table (group exports)")
        name, table, addresses = self.pe.exports()
        self.assertEqual(name, "velmorax.dll")
        self.assertEqual(table, EXPORTS)
        self.assertEqual(set(addresses), set(EXPORTS))

    def test_stdcall_returns(self):
        if MACHINE != "x86" or not OBJDUMP:
            self.skipTest("only 32-bit x86 has a choice of calling convention to check")
        _, _, addresses = self.pe.exports()
        disassembly = subprocess.run(
            [OBJDUMP, "-d", DLL], check=True, capture_output=True, text=True
        ).stdout
        returns = procedure_returns(
            disassembly, {self.pe.image_base + a for a in addresses.values()}
        )
        self.assertEqual(len(returns), len(EXPORTS), "a procedure without its label")
        for address, found in returns.items():
            self.assertTrue(found, f"no return in the procedure at {address:#x}")
            self.assertEqual(set(found), {28}, f"the procedure at {address:#x}")

    def test_imports_only_the_system_and_the_c_runtime(self):
        imports = {i.lower() for i in self.pe.imports()}
        self.assertLessEqual(imports, ALLOWED_IMPORTS, sorted(imports))
        self.assertEqual(len(imports & RUNTIME_IMPORTS), 1, sorted(imports))

    def test_no_link_timestamp(self):
        self.assertEqual(self.pe.timestamp, 0)

    def test_version_information(self):
        version_information(self, self.pe, "velmorax.dll")


# A function's label in objdump's disassembly ("100014b0 <_VX27QD_PUAVMOLW@28>:"),
# and a return instruction with what it removes ("ret $0x1c", LLVM's "retl $0x1c").
LABEL = re.compile(r"^([0-9a-f]+) <[^>]+>:$")
RETURN = re.compile(r"^\s*[0-9a-f]+:\s[^\t]*\t\s*ret[lq]?\b\s*(\S*)")


def procedure_returns(disassembly, starts):
    """{start address: [bytes each return removes]} of the functions labelled
    at the addresses starts, up to the next label (0 for a bare ret; GNU
    objdump writes $0x1c, LLVM's $28)."""
    found, current = {}, None
    for line in disassembly.splitlines():
        label = LABEL.match(line)
        if label:
            current = int(label[1], 16) if int(label[1], 16) in starts else None
            if current is not None:
                found[current] = []
            continue
        m = RETURN.match(line)
        if m and current is not None:
            found[current].append(int(m[1][1:], 0) if m[1] else 0)
    return found


class Parsing(unittest.TestCase):
    def test_returns_of_gnu_and_llvm_disassembly(self):
        text = """
100014b0 <_VX27QD_PUAVMOLW@28>:
10001521:\tc2 1c 00             \tret    $0x1c
10001530 <_other>:
10001531:\tc3                   \tret
10001540 <_VX27QD_PUGENTHM@28>:
10001541: c2 1c 00                     \tretl\t$28
10001550: c3                           \tretl
"""
        self.assertEqual(
            procedure_returns(text, {0x100014B0, 0x10001540}),
            {0x100014B0: [28], 0x10001540: [28, 0]},
        )


class OtherFiles(unittest.TestCase):
    def test_no_link_timestamp_and_their_own_version_information(self):
        for path in OTHERS:
            with self.subTest(file=path), open(path, "rb") as f:
                pe = PE(f.read())
                self.assertEqual((pe.machine, pe.magic), MACHINES[MACHINE])
                self.assertEqual(pe.timestamp, 0)
                version_information(self, pe, path.replace("\\", "/").rsplit("/", 1)[-1])


if __name__ == "__main__":
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--exports", action="store_true")
    parser.add_argument("--objdump")
    parser.add_argument("machine", choices=sorted(MACHINES))
    parser.add_argument("dll")
    parser.add_argument("version")
    parser.add_argument("others", nargs="*")
    args = parser.parse_args()
    MACHINE, DLL, VERSION, OTHERS = args.machine, args.dll, args.version, args.others
    CHECK_EXPORTS, OBJDUMP = args.exports, args.objdump
    unittest.main(argv=[sys.argv[0], "-v"])
