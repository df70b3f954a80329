#!/usr/bin/env python3
"""Compares the module's results from two builds or runs over the same states.

usage: compare_platforms.py [--states MODE:COUNT,...] [--pow-bound physical]
                            [--skip-if-identical REASON] DUMP_A... -- DUMP_B...

Each DUMP command is state_dump with its module (e.g. `state_dump module.so`,
or a Windows one under Wine); COUNT and MODE (physical, mixed or wild; see
random_states.h) are appended. Every state's three results are compared, NaNs
as NaNs (a NaN's sign and payload are counted apart), for physical
compositions (fractions in [0, 1], T above 0) and for all states.

Molar mass and enthalpy are plain arithmetic and must be identical. The
viscosity goes through each side's pow: without --pow-bound it must be
identical too; with --pow-bound physical it may differ by at most POW_BOUND
ulps for physical compositions, and any difference elsewhere is reported.
With --skip-if-identical, a comparison in which nothing differs exits with
status 77 (skipped) and the reason: the two sides ran the same code.
"""
import argparse
import math
import struct
import sys

from host_process import run

COLUMNS = ("molar mass", "enthalpy", "viscosity")
# The bound velmorax-probe --verify applies to results through pow
# (POW_ULP_BOUND in tools/verify.h).
POW_BOUND = 4
SKIPPED = 77


def as_double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def is_nan(bits):
    return (bits >> 52) & 0x7FF == 0x7FF and bits & ((1 << 52) - 1) != 0


def ulps(a, b):
    """Distance in units in the last place between two doubles given as bits."""
    def ordered(u):
        # Maps the bit patterns onto a line where adjacent doubles differ by 1.
        return u if u < 1 << 63 else (1 << 63) - u
    return abs(ordered(a) - ordered(b))


def dump(command, count, mode):
    status, out, err = run([*command, str(count), mode])
    if status != 0:
        sys.exit(f"{' '.join(command)} failed with status {status}: {err}")
    rows = []
    for line in out.splitlines():
        if line.strip():
            f = line.split()
            rows.append(([int(v, 16) for v in f[0:3]], int(f[3]),
                         [as_double(int(v, 16)) for v in f[4:7]]))
    return rows


def physical(ncomp, state):
    t, x1, x2 = state
    fractions = (x1,) if ncomp == 1 else (x1, x2)
    return ncomp in (1, 2) and t > 0 and math.isfinite(t) and all(0 <= x <= 1 for x in fractions)


def compare(a_rows, b_rows, bound_physical):
    """Prints the figures; returns (failed, anything_differs)."""
    failed = False
    anything = False
    for col, name in enumerate(COLUMNS):
        stats = {"physical": [0, 0, 0], "all": [0, 0, 0]}  # states, differing, largest ulps
        nan_bits = nan_sign_only = 0
        for (a, n, state), (b, _, _) in zip(a_rows, b_rows):
            x, y = a[col], b[col]
            groups = ("physical", "all") if physical(n, state) else ("all",)
            for g in groups:
                stats[g][0] += 1
            if x == y:
                continue
            anything = True
            if is_nan(x) and is_nan(y):
                nan_bits += 1
                nan_sign_only += (x ^ y) == 1 << 63
                continue
            d = ulps(x, y) if not (is_nan(x) or is_nan(y)) else float("inf")
            for g in groups:
                stats[g][1] += 1
                stats[g][2] = max(stats[g][2], d)
        allowed = POW_BOUND if (col == 2 and bound_physical) else 0
        phys, every = stats["physical"], stats["all"]
        print(f"  {name:10}: physical {phys[1]} of {phys[0]} differ (largest {phys[2]} ulp, "
              f"allowed {allowed}); all {every[1]} of {every[0]} differ (largest {every[2]} ulp"
              f"{'' if col == 2 and bound_physical else ', allowed 0'}); "
              f"NaN bits differ in {nan_bits} ({nan_sign_only} in the sign only)")
        failed |= phys[2] > allowed
        if not (col == 2 and bound_physical):
            failed |= every[2] > 0
    return failed, anything


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--states", default="mixed:10000")
    parser.add_argument("--pow-bound", choices=["physical"])
    parser.add_argument("--skip-if-identical")
    args, rest = parser.parse_known_args()
    split = rest.index("--")
    a_cmd, b_cmd = rest[:split], rest[split + 1:]
    failed = False
    anything = False
    for draw in args.states.split(","):
        mode, count = draw.split(":")
        a_rows, b_rows = dump(a_cmd, count, mode), dump(b_cmd, count, mode)
        if len(a_rows) != len(b_rows) or not a_rows:
            sys.exit(f"dumps differ in length: {len(a_rows)} and {len(b_rows)} states")
        print(f"{len(a_rows)} {mode} states:")
        f, a = compare(a_rows, b_rows, args.pow_bound == "physical")
        failed |= f
        anything |= a
    if args.skip_if_identical and not anything:
        print(f"skipped: {args.skip_if_identical}")
        sys.exit(SKIPPED)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
