#!/usr/bin/env python3
"""The measured cross-platform figures of docs/verifying.md, from the builds.

usage: measured_figures.py --check BUILD_ROOT   compare the builds and fail if a
                                                comparison fails or the page's
                                                figures differ from what it gives
       measured_figures.py --write BUILD_ROOT   compare the builds and rewrite
                                                the page's figures
       measured_figures.py --builds             the builds it compares, one
                                                per line (for .ci/run)

BUILD_ROOT holds the build folders of the presets default, windows-x64,
windows-msvc-x64, windows-x86, linux-aarch64, linux-s390x and linux-ppc64le
(cmake --workflow --preset NAME makes each; windows-x86's programs run
under 32-bit Wine, where the kernel runs 32-bit programs, or configured
with -DVELMORAX_WINE32_UNDER_QEMU=ON under 32-bit Wine run by qemu-i386).
Where windows-x86's programs cannot run, the page's figures for them are
left as they stand, and it says so; likewise the table where this machine
has one glibc pow. This is the one place that lists the pairs of builds
compared; tests/compare_builds.py compares each pair. The blocks it writes
are marked as generated_blocks.py says.
"""

import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import generated_blocks

ROOT = Path(__file__).resolve().parent.parent
COMPARE = ROOT / "tests" / "compare_builds.py"
PAGE = ROOT / "docs" / "verifying.md"
SKIPPED = 77

# glibc's x86-64 pow without its FMA path: the SSE2 one.
SSE2_POW = "GLIBC_TUNABLES=glibc.cpu.hwcaps=-FMA,-AVX2"
EVERY_KIND = "physical:200000,mixed:200000,wild:200000"
ARCHITECTURES = ("aarch64", "s390x", "ppc64le")
# The 32-bit DLL runs with the host's x87 control word: 53-bit precision, as
# MSVC-built hosts run, and 64-bit precision, where MinGW-built programs
# start (the state dump sets it).
X87 = {"53": "0x27F", "64": "0x37F"}

# name: (arguments of compare_builds.py, builds)
PAIRS = {
    "glibc": (
        [
            "--pow-bound",
            "--states",
            "physical:200000,mixed:200000",
            "--env-b",
            SSE2_POW,
            "--skip-if-identical",
            "this CPU or C library has one pow",
        ],
        ["default", "default"],
    ),
    "rounded-fma": (["--correctly-rounded", "--states", "physical:30000"], ["default"]),
    "rounded-sse2": (
        ["--correctly-rounded", "--states", "physical:30000", "--env-a", SSE2_POW],
        ["default"],
    ),
    "windows": (
        ["--pow-bound", "--states", EVERY_KIND, "--env-a", SSE2_POW],
        ["default", "windows-x64"],
    ),
    "msvc": (["--states", EVERY_KIND], ["windows-x64", "windows-msvc-x64"]),
    **{
        f"x86-{bits}": (
            [
                "--pow-bound",
                "--states",
                "cases:0,physical:200000,wild:200000",
                "--env-b",
                f"VELMORAX_X87_CONTROL_WORD={word}",
            ],
            ["windows-x64", "windows-x86"],
        )
        for bits, word in X87.items()
    },
    **{arch: (["--states", EVERY_KIND], ["default", f"linux-{arch}"]) for arch in ARCHITECTURES},
}


def compare(root, name):
    """The figures of one pair, or None where it cannot be measured here."""
    options, builds = PAIRS[name]
    with tempfile.TemporaryDirectory() as folder:
        out = Path(folder) / "figures.json"
        status = subprocess.run(
            [
                sys.executable,
                str(COMPARE),
                *options,
                "--json",
                str(out),
                *(str(root / b) for b in builds),
            ]
        ).returncode
        if status == SKIPPED:
            return None
        if status != 0:
            sys.exit(f"the comparison '{name}' failed")
        return json.loads(out.read_text())


# Which hosts run with each x87 precision.
X87_HOSTS = {
    "53": ", as MSVC-built hosts such as Excel run",
    "64": ", where MinGW-built programs start",
}


def count(n):
    return f"{n:,}"


def cell(figures, columns, kinds, physical=False):
    """What a column of the table says for some pairs' figures."""
    prefix = "physical_" if physical else ""
    differ = states = largest = nan_bits = nan_sign_only = 0
    for f in figures:
        for kind in kinds:
            for column in columns:
                c = f[kind][column]
                differ += c[prefix + "differ"]
                states += c[prefix + "states"]
                largest = max(largest, c[prefix + "largest_ulps"])
                nan_bits += 0 if physical else c["nan_bits"]
                nan_sign_only += 0 if physical else c["nan_sign_only"]
    text = (
        "identical"
        if differ == 0
        else (
            f"{count(differ)} of {count(states)}{'' if physical else ' ' + kinds[0]} differ, "
            f"by at most {largest} ulp"
        )
    )
    if nan_bits:
        text += (
            " but for NaN signs"
            if nan_bits == nan_sign_only
            else f" but for the bits of {count(nan_bits)} NaNs ({count(nan_sign_only)} in the "
            "sign only)"
        )
    return text


def nans(figures):
    """How many NaN results of each column differ in the sign bit (and in
    other bits), for a sentence."""

    def one(c):
        bits, sign = c["nan_bits"], c["nan_sign_only"]
        return count(sign) + ("" if bits == sign else f" (and {count(bits - sign)} in other bits)")

    return (
        f"{one(figures['molar mass'])} molar masses, {one(figures['enthalpy'])} enthalpies and "
        f"{one(figures['viscosity'])} viscosities"
    )


def rows_on_page(*words):
    """The rows of the page's measured table, as they stand, that hold every
    one of words."""
    text = PAGE.read_text(encoding="utf-8")
    table = next(
        m for m in generated_blocks.MARKER.finditer(text) if m.group(2) == "measured-table"
    )
    return [row for row in table.group(3).splitlines() if all(w in row for w in words)]


def versions(root):
    """This machine's glibc and Wine versions."""
    glibc = os.confstr("CS_GNU_LIBC_VERSION").split()[-1]
    emulator = json.loads((root / "windows-x64" / "velmorax-build.json").read_text())["emulator"]
    wine = subprocess.run([*emulator, "--version"], capture_output=True, text=True).stdout
    return glibc, re.search(r"wine-([0-9.]+)", wine).group(1)


def blocks(root):
    f = {name: compare(root, name) for name in PAIRS}
    glibc, wine = versions(root)
    both = ("molar mass", "enthalpy")
    rows = []
    if f["glibc"] is not None:
        rows.append(
            f"| glibc {glibc} on x86-64: its FMA `pow` (CPUs with FMA and AVX2) against "
            f"its SSE2 `pow` | {cell([f['glibc']], both, ['physical', 'mixed'])} | "
            f"{cell([f['glibc']], ['viscosity'], ['physical'], physical=True)} | "
            f"{cell([f['glibc']], ['viscosity'], ['mixed'])} |"
        )
    windows = [f["windows"], f["msvc"]]
    rows.append(
        f"| Wine {wine}'s msvcrt.dll and ucrtbase.dll (the MinGW-built and the MSVC-ABI "
        f"DLL) against glibc's SSE2 `pow` | {cell(windows, both, ['physical', 'wild'])} | "
        f"{cell(windows, ['viscosity'], ['physical'], physical=True)} | "
        f"{cell(windows, ['viscosity'], ['wild'])} |"
    )
    # The 32-bit DLL's rows: measured, or where its programs cannot run here
    # the page's as they stand.
    x86_measured = all(f[f"x86-{bits}"] is not None for bits in X87)
    emulated = json.loads((root / "windows-x86" / "velmorax-build.json").read_text())[
        "emulated_cpu"
    ]
    dll = f"the 32-bit DLL, run by {emulated}" if emulated else "the 32-bit DLL"
    for bits, word in X87.items():
        x86 = [f[f"x86-{bits}"]]
        if not x86_measured:
            kept = rows_on_page("(the 32-bit DLL", f"x87 control word {word}")
            if len(kept) != 1:
                sys.exit(f"verifying.md: {len(kept)} rows of the 32-bit DLL at {word}, not 1")
            rows += kept
            continue
        rows.append(
            f"| Wine {wine}'s msvcrt.dll in a 32-bit process ({dll}), x87 control word "
            f"{word} ({bits}-bit precision{X87_HOSTS[bits]}), against the 64-bit DLL | "
            f"{cell(x86, both, ['physical', 'wild'])} | "
            f"{cell(x86, ['viscosity'], ['physical'], physical=True)} | "
            f"{cell(x86, ['viscosity'], ['wild'])} |"
        )
    arches = [f[a] for a in ARCHITECTURES]
    rows.append(
        f"| {', '.join(ARCHITECTURES)} (glibc {glibc} under qemu-user) against x86-64 | "
        f"{cell(arches, both, ['physical', 'wild'])} | "
        f"{cell(arches, ['viscosity'], ['physical'], physical=True)} | "
        f"{cell(arches, ['viscosity'], ['wild'])} |"
    )
    rounded = [f["rounded-fma"]["physical"], f["rounded-sse2"]["physical"]]
    rows.append(
        f"| glibc's FMA and SSE2 `pow` against a correctly rounded `pow` "
        f"({count(rounded[0]['states'])} physical states) | – | "
        f"{' and '.join(count(r['differ']) for r in rounded)} differ, by at most "
        f"{max(r['largest_ulps'] for r in rounded)} ulp | – |"
    )
    table = (
        "| compared | molar mass, enthalpy | viscosity, fractions in [0, 1] | "
        "viscosity, any input |\n|---|---|---|---|\n" + "\n".join(rows)
    )

    groups = {}
    for a in ARCHITECTURES:
        groups.setdefault(nans(f[a]["wild"]), []).append(a)
    others = sum(f[a]["wild"][c]["differ"] for a in ARCHITECTURES for c in f[a]["wild"])
    msvc = f["msvc"]["wild"]
    notes = (
        f"In the {count(msvc['enthalpy']['states'])} any-bits states NaN results differed from "
        "x86-64's in the sign bit in "
        + "; ".join(f"{n} on {' and '.join(arches)}" for n, arches in groups.items())
        + ("; no other result differed" if others == 0 else "")
        + ". Between the two Windows DLLs (GCC and clang-cl code on one CPU), NaN results "
        "differed in the sign bit in "
        f"{nans(msvc)}: which input's NaN a sum of NaNs keeps follows the order of the operands "
        "a compiler chose."
    )
    generated = {"measured-nans": notes}
    if x86_measured:
        cases = [f[f"x86-{bits}"]["cases"] for bits in X87]
        run_by = f" (run by {emulated})" if emulated else ""
        generated["measured-x86"] = (
            f"Over the inputs of the {count(cases[0]['molar mass']['states'])} cases of the "
            f"case table, the 32-bit DLL's results{run_by} against the 64-bit DLL's, at "
            + "; at ".join(
                f"{word}: {cell([{'cases': c}], list(c), ['cases'])}"
                for c, word in zip(cases, X87.values())
            )
            + "."
        )
    else:
        print(
            "the 32-bit Windows programs cannot run here: the page's figures for the 32-bit DLL "
            "are left as they stand"
        )
    if f["glibc"] is None:
        # The table needs the glibc row, which this machine cannot measure.
        print("this CPU or C library has one pow: the table is left as it stands")
    else:
        generated["measured-table"] = table
    return generated


def main():
    if sys.argv[1:] == ["--builds"]:
        print("\n".join(dict.fromkeys(b for _, builds in PAIRS.values() for b in builds)))
        return
    if len(sys.argv) != 3 or sys.argv[1] not in ("--check", "--write"):
        sys.exit(__doc__)
    generated = blocks(Path(sys.argv[2]).resolve())
    sys.exit(0 if generated_blocks.update([PAGE], generated, sys.argv[1] == "--write") else 1)


if __name__ == "__main__":
    main()
