#!/usr/bin/env python3
"""Compares the module's results on two platforms over the same random states.

usage: compare_platforms.py LINUX_DUMP_COMMAND... -- WINDOWS_DUMP_COMMAND...

Each command prints one line per state with the bit patterns of the molar
mass, the enthalpy and the viscosity (state_dump). Molar mass and enthalpy
are plain arithmetic and must be bit-identical; the viscosity goes through
each platform's C library pow and may differ by at most one unit in the last
place. The figures are printed either way.
"""
import struct
import sys

from host_process import run

COLUMNS = ("molar mass", "enthalpy", "viscosity")
ALLOWED_ULPS = (0, 0, 1)


def dump(command):
    status, out, err = run(command)
    if status != 0:
        sys.exit(f"{' '.join(command)} failed with status {status}: {err}")
    return [tuple(int(v, 16) for v in line.split()) for line in out.splitlines() if line.strip()]


def ulps(a, b):
    """Distance in units in the last place between two doubles given as bits."""
    def ordered(u):
        # Maps the bit patterns onto a line where adjacent doubles differ by 1.
        return u if u < 1 << 63 else (1 << 63) - u
    if a == b:
        return 0
    fa, fb = (struct.unpack("<d", struct.pack("<Q", x))[0] for x in (a, b))
    if fa != fa and fb != fb:
        return 0  # both NaN
    return abs(ordered(a) - ordered(b))


def main():
    split = sys.argv.index("--")
    linux, windows = dump(sys.argv[1:split]), dump(sys.argv[split + 1:])
    if len(linux) != len(windows) or not linux:
        sys.exit(f"dumps differ in length: {len(linux)} and {len(windows)} states")
    failed = False
    print(f"{len(linux)} random states, Linux against Windows:")
    for col, name in enumerate(COLUMNS):
        d = [ulps(a[col], b[col]) for a, b in zip(linux, windows)]
        differing = sum(1 for v in d if v)
        print(f"  {name:10}: {differing} differ, largest difference {max(d)} ulp "
              f"(allowed {ALLOWED_ULPS[col]})")
        failed |= max(d) > ALLOWED_ULPS[col]
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
