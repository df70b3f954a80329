#!/usr/bin/env python3
"""Compares the results of two builds of the module over the same states.

usage: compare_builds.py [options] BUILD_A BUILD_B
       compare_builds.py [options] --correctly-rounded BUILD_A

A BUILD is a build folder; its velmorax-build.json (written when it is
configured) says how to run its programs, or why they cannot run here
(then the comparison is skipped, saying so). BUILD_A and BUILD_B may be
the same folder run under different environments (--env-a, --env-b).

- Results: each build's state_dump prints its module's three results for
  the same random states (random_states.h). Molar mass and enthalpy must be
  identical; so must the viscosity, unless --pow-bound, which lets it differ
  by the verification's bound for physical compositions (fractions in
  [0, 1], T above 0) and reports any difference elsewhere. NaNs are compared
  as NaNs; where their bits differ that is counted apart (sign only, or not).
- Probes: where two build folders both have one, they print the same for
  the same inputs, line for line (apart from the module's path and the
  sign of a NaN).
- Where both run on the same system, each build's verifier checks the other
  build's module: every result exact.
- With --correctly-rounded, BUILD_A's viscosities for physical states are
  compared with the correctly rounded formula (derive_expected.py).

options:
  --states KIND:COUNT,...   random states of each kind: physical, mixed or wild;
                            or cases, the inputs of every case of the case
                            table (COUNT is not used)
                            (default physical:20000,wild:20000)
  --pow-bound               see above
  --env-a NAME=VALUE        environment of BUILD_A's programs (repeatable)
  --env-b NAME=VALUE        environment of BUILD_B's programs (repeatable)
  --skip-if-identical REASON
                            if no result differs, exit 77 (skipped) with REASON:
                            the two sides ran the same code
  --json FILE               write the figures to FILE

Exit status 0 if everything agrees as required, 1 if not, 77 (skipped)
where a build's programs cannot run here or as --skip-if-identical says.
"""

import argparse
import json
import math
import os
import struct
import sys
from pathlib import Path

import case_table
import derive_expected
from host_process import run

COLUMNS = ("molar mass", "enthalpy", "viscosity")
SKIPPED = 77
PROBE_RUNS = [
    ["--csv", "--sweep", "100:2000:25"],
    ["--csv", "--x", "1", "-T", "46.14,77.35,273.15,300,1e4"],
    ["--csv", "--x", "0.5,0.5", "-T", "0,-0,inf,nan,1e-3"],
    ["-T", "250,273.15,300,500,1000"],
]


class Build:
    def __init__(self, folder, env):
        self.folder = Path(folder)
        self.manifest = json.loads((self.folder / "velmorax-build.json").read_text())
        self.env = dict(os.environ, **dict(e.split("=", 1) for e in env))

    def run(self, *command):
        return run([*self.manifest["emulator"], *command], env=self.env)

    def __str__(self):
        return f"{self.folder.name} ({self.manifest['system']})"


def as_double(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def is_nan(bits):
    return (bits >> 52) & 0x7FF == 0x7FF and bits & ((1 << 52) - 1) != 0


def dump(build, count, kind, module=None):
    module = module or build.manifest["module"]
    status, out, err = build.run(build.manifest["state_dump"], module, str(count), kind)
    if status != 0:
        sys.exit(f"{build}: state_dump failed with status {status}: {err}")
    rows = []
    for line in out.splitlines():
        f = line.split()
        rows.append(
            ([int(v, 16) for v in f[0:3]], int(f[3]), [as_double(int(v, 16)) for v in f[4:7]])
        )
    return rows


def physical(ncomp, state):
    t, x1, x2 = state
    fractions = (x1,) if ncomp == 1 else (x1, x2)
    return ncomp in (1, 2) and t > 0 and math.isfinite(t) and all(0 <= x <= 1 for x in fractions)


def compare_results(a_rows, b_rows, pow_bound):
    """{column: figures} and whether every column is within what it may differ by."""
    figures, ok = {}, True
    for col, name in enumerate(COLUMNS):
        f = {
            "states": 0,
            "differ": 0,
            "largest_ulps": 0,
            "physical_states": 0,
            "physical_differ": 0,
            "physical_largest_ulps": 0,
            "nan_bits": 0,
            "nan_sign_only": 0,
        }
        for (a, n, state), (b, _, _) in zip(a_rows, b_rows):
            x, y = a[col], b[col]
            is_physical = physical(n, state)
            f["states"] += 1
            f["physical_states"] += is_physical
            if x == y:
                continue
            if is_nan(x) and is_nan(y):
                f["nan_bits"] += 1
                f["nan_sign_only"] += (x ^ y) == 1 << 63
                continue
            d = math.inf if is_nan(x) or is_nan(y) else case_table.ulps(as_double(x), as_double(y))
            for prefix, counts in (("", True), ("physical_", is_physical)):
                if counts:
                    f[prefix + "differ"] += 1
                    f[prefix + "largest_ulps"] = max(f[prefix + "largest_ulps"], d)
        allowed = case_table.POW_ULP_BOUND if col == 2 and pow_bound else 0
        ok &= f["physical_largest_ulps"] <= allowed
        ok &= (col == 2 and pow_bound) or f["largest_ulps"] == 0
        print(
            f"  {name:10}: physical {f['physical_differ']} of {f['physical_states']} differ "
            f"(largest {f['physical_largest_ulps']} ulp, allowed {allowed}); all "
            f"{f['differ']} of {f['states']} (largest {f['largest_ulps']} ulp); NaN bits differ "
            f"in {f['nan_bits']} ({f['nan_sign_only']} in the sign only)"
        )
        figures[name] = f
    return figures, ok


def compare_with_correctly_rounded(rows):
    f = {"states": 0, "differ": 0, "largest_ulps": 0}
    for bits, n, (t, x1, x2) in rows:
        if not physical(n, (t, x1, x2)):
            continue
        want = derive_expected.viscosity(n, t, (x1, x2))
        f["states"] += 1
        d = case_table.ulps(as_double(bits[2]), want)
        f["differ"] += d != 0
        f["largest_ulps"] = max(f["largest_ulps"], d)
    ok = f["largest_ulps"] <= case_table.POW_ULP_BOUND
    print(
        f"  viscosity against the correctly rounded formula: {f['differ']} of {f['states']} "
        f"physical states differ (largest {f['largest_ulps']} ulp)"
    )
    return f, ok


def probe_lines(build, args):
    status, out, err = build.run(build.manifest["probe"], *args)
    if status != 0:
        sys.exit(f"{build}: the probe failed with status {status}: {err}")
    # A NaN's sign is the CPU's choice: "-nan" and "nan" are the same result.
    return [
        line.replace("-nan", "nan") for line in out.split("\n") if not line.startswith("module:")
    ]


def compare_probes(a, b):
    same = True
    for args in PROBE_RUNS:
        x, y = probe_lines(a, args), probe_lines(b, args)
        same &= x == y
        print(f"  probes {'print the same' if x == y else 'DIFFER'}: {' '.join(args)}")
        for p, q in zip(x, y):
            if p != q:
                print(f"    {a.folder.name}: {p}\n    {b.folder.name}: {q}")
    return same


def cross_verify(a, b):
    """Each build's verifier on the other's module."""
    ok = True
    for verifier, module in ((a, b), (b, a)):
        command = [*verifier.manifest["verifier"]]
        if "--module" in command:
            command[command.index("--module") + 1] = module.manifest["module"]
        else:
            command.append(module.manifest["module"])
        status, out, _ = verifier.run(*command)
        verified = status == 0 and "verdict:  VERIFIED: every result exact" in out
        ok &= verified
        print(
            f"  {verifier.folder.name}'s verifier on {module.folder.name}'s module: "
            f"{'every result exact' if verified else 'FAILED'}"
        )
        if not verified:
            print(out)
    return ok


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--states", default="physical:20000,wild:20000")
    parser.add_argument("--pow-bound", action="store_true")
    parser.add_argument("--env-a", action="append", default=[])
    parser.add_argument("--env-b", action="append", default=[])
    parser.add_argument("--skip-if-identical")
    parser.add_argument("--correctly-rounded", action="store_true")
    parser.add_argument("--json")
    parser.add_argument("builds", nargs="+")
    args = parser.parse_args()
    if len(args.builds) != (1 if args.correctly_rounded else 2):
        sys.exit(__doc__)
    a = Build(args.builds[0], args.env_a)
    b = None if args.correctly_rounded else Build(args.builds[1], args.env_b)
    for build in (a, b):
        if build is not None and build.manifest["cannot_run"]:
            print(f"skipped: {build}'s programs cannot run here: {build.manifest['cannot_run']}")
            sys.exit(SKIPPED)
    figures, ok, anything = {}, True, False
    print(
        f"{a} {' '.join(args.env_a)}"
        + ("" if b is None else f" against {b} {' '.join(args.env_b)}")
    )
    for draw in args.states.split(","):
        kind, count = draw.split(":")
        a_rows = dump(a, count, kind)
        print(f"{len(a_rows)} {kind} states:")
        if b is None:
            figures[kind], good = compare_with_correctly_rounded(a_rows)
            ok &= good
            continue
        b_rows = dump(b, count, kind)
        if len(a_rows) != len(b_rows) or not a_rows:
            sys.exit(f"dumps differ in length: {len(a_rows)} and {len(b_rows)} states")
        figures[kind], good = compare_results(a_rows, b_rows, args.pow_bound)
        ok &= good
        anything |= any(f["differ"] or f["nan_bits"] for f in figures[kind].values())
    if b is not None and a.manifest["probe"] and b.manifest["probe"] and a.folder != b.folder:
        ok &= compare_probes(a, b)
    if b is not None and a.manifest["system"] == b.manifest["system"] and a.folder != b.folder:
        ok &= cross_verify(a, b)
    if args.json:
        Path(args.json).write_text(json.dumps(figures, indent=1))
    if args.skip_if_identical and not anything:
        print(f"skipped: {args.skip_if_identical}")
        sys.exit(SKIPPED)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
