#!/usr/bin/env python3
"""No fused multiply-add in the module's machine code, on any architecture.

usage: check_no_fma.py OBJDUMP MODULE

A fused multiply-add rounds a*b + c once instead of twice, so a compiler that
contracts the module's products and sums changes its results. The module is
built so that no compiler may (flags on its target, pragmas in its source);
this test reads the disassembly of the built file (ELF or PE, with GNU or
LLVM objdump) and fails on any fused multiply-add instruction of x86 (FMA3,
FMA4), AArch64, s390x or POWER.
"""
import re
import subprocess
import sys
import unittest

# Fused multiply-add mnemonics: x86 FMA3 and FMA4 (vfmadd231sd, vfnmsubpd,
# vfmaddsubps, vfmaddsd), AArch64 and POWER scalar (fmadd, fnmsub, fmadds),
# AArch64 vector (fmla, fmls), POWER VSX (xsmaddadp, xvnmsubmdp), s390x.
FUSED = re.compile(
    r"v?fn?m(add|sub)\w*|vfm(addsub|subadd)\w*|fml[as]\w*" r"|x[sv]n?m(add|sub)[am][ds]p"
)
S390_FUSED = {
    "madbr",
    "madb",
    "msdbr",
    "msdb",
    "maebr",
    "maeb",
    "msebr",
    "mseb",
    "wfmadb",
    "wfmsdb",
    "wfnmadb",
    "wfnmsdb",
    "vfmadb",
    "vfmsdb",
    "vfnmadb",
    "vfnmsdb",
}
# An instruction line: address, colon, the instruction's bytes, then a tab
# and the mnemonic (GNU and LLVM objdump alike).
INSTRUCTION = re.compile(r"^\s*[0-9a-f]+:\s[^\t]*\t\s*([a-z][a-z0-9.]*)")

OBJDUMP = MODULE = None


def fused_instructions(disassembly):
    found = []
    for line in disassembly.splitlines():
        m = INSTRUCTION.match(line)
        if m and (FUSED.fullmatch(m.group(1)) or m.group(1) in S390_FUSED):
            found.append(line.strip())
    return found


class Pattern(unittest.TestCase):
    def test_finds_fused_instructions_of_every_architecture_and_nothing_else(self):
        lines = {
            "  401126:\tc4 e2 f1 a9 c2       \tvfmadd213sd %xmm2,%xmm1,%xmm0": True,
            "    1146: c4 e2 e9 b9 cb               \tvfmadd231sd\t%xmm3, %xmm2, %xmm1": True,
            "  4005d4:\t1f420c00 \tfmadd\td0, d0, d2, d3": True,
            "  4005d8:\t4e62cc20 \tfmla\tv0.2d, v1.2d, v2.2d": True,
            "     7e8:\tb3 1e 00 24 \tmadbr\t%f2,%f4,%f0": True,
            "     7e8:\te7 02 40 00 37 8f \twfmadb\t%f0,%f2,%f4,%f0": True,
            "     8a0:\t3a 08 22 fc \tfmadd   f1,f2,f0,f1": True,
            "     8a4:\t0c 11 00 f0 \txsmaddadp vs0,vs1,vs2": True,
            "  401120:\tf2 0f 59 c1          \tmulsd  %xmm1,%xmm0": False,
            "  401124:\tf2 0f 58 c2          \taddsd  %xmm2,%xmm0": False,
            "  4005dc:\t1e620800 \tfmul\td0, d0, d2": False,
            "     7f0:\tb3 1a 00 02 \tadbr\t%f0,%f2": False,
            "     7f4:\tb3 1c 00 24 \tmdbr\t%f2,%f4": False,
            "     7f8:\tfc 00 10 2a \tfadd    f0,f0,f2": False,
        }
        for line, fused in lines.items():
            with self.subTest(line=line):
                self.assertEqual(bool(fused_instructions(line)), fused)


class Module(unittest.TestCase):
    def test_has_no_fused_multiply_add(self):
        disassembly = subprocess.run(
            [OBJDUMP, "-d", MODULE], check=True, capture_output=True, text=True
        ).stdout
        instructions = sum(1 for line in disassembly.splitlines() if INSTRUCTION.match(line))
        self.assertGreater(instructions, 20, "nothing disassembled")
        found = fused_instructions(disassembly)
        self.assertEqual(found, [], f"{len(found)} fused multiply-add instructions")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    OBJDUMP, MODULE = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0], "-v"])
