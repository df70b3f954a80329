#!/usr/bin/env python3
"""Runs a host written in another language and checks what it prints
against the case table (probe/cases.h), the one copy of the expected values.

usage: check_output.py [--in DIR [--step JSON]...] --cases -- COMMAND...
       check_output.py [--in DIR [--step JSON]...] --expect REGEX=ROUTINE:WHAT
                       [--expect ...] -- COMMAND...

--in      the folder (made where missing) the steps run in.
--step    a command, as a JSON array of its arguments, that builds the host
          before it runs: each must exit with status 0, in the order given.

--cases   feeds the host every case of one or two components on standard
          input, one per line:  ROUTINE NCOMP T X1 X2  (ROUTINE 0 molar mass,
          1 enthalpy, 2 viscosity; NCOMP a digit; the doubles as 16 hex
          digits of their bits). The host prints one line per case: the
          result of each of its routes as 16 hex digits, then OK, or
          WRITTEN if it saw an element of its result array written other
          than the slot. Every result must match the case.
--expect  the number that REGEX captures (one group) in the host's output
          is the result of the case WHAT of ROUTINE (MolarMass, Enthalpy,
          Viscosity); for the documentation's examples, which print
          decimals. Where it is the case's double exactly, the text printed
          is one that docs/languages.md's "Reference bits" shows, so that
          a reader finds there what the example printed.
"""

import argparse
import json
import re
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import case_table  # noqa: E402
from host_process import run  # noqa: E402

ROUTINES = ("MolarMass", "Enthalpy", "Viscosity")
PAGE = Path(__file__).resolve().parents[2] / "docs" / "languages.md"
SECTION = "### Reference bits"


def shown_forms():
    """The section of the page that shows the examples' printed forms."""
    text = PAGE.read_text(encoding="utf-8")
    start = text.index("\n" + SECTION + "\n")
    return text[start : text.index("\n#", start + 1)]


def shown(printed):
    """Whether the page's section writes the printed number as it is."""
    number = r"(?<![\w.+-])" + re.escape(printed) + r"(?![\w.])"
    return re.search(number, shown_forms()) is not None


def hex_bits(v):
    return f"{struct.unpack('<Q', struct.pack('<d', v))[0]:016X}"


def double(text):
    return struct.unpack("<d", struct.pack("<Q", int(text, 16)))[0]


def check_cases(command):
    cases = [c for c in case_table.load() if 1 <= c.ncomp <= 2]
    lines = [
        f"{ROUTINES.index(c.routine)} {c.ncomp} {hex_bits(c.t)} {hex_bits(c.x1)} "
        f"{hex_bits(c.x2)}"
        for c in cases
    ]
    status, out, err = run(command, stdin="\n".join(lines) + "\n")
    printed = out.splitlines()
    failures = [] if status == 0 else [f"exit status {status}: {err.strip()}"]
    if len(printed) != len(cases):
        failures.append(f"{len(printed)} lines for {len(cases)} cases:\n{out}")
    for c, line in zip(cases, printed):
        *results, verdict = line.split()
        for route, text in enumerate(results, 1):
            if not case_table.matches(c, double(text)):
                failures.append(
                    f"{c.routine}: {c.what}: route {route} gave {double(text)!r} "
                    f"({text}), the table {c.expected!r}"
                )
        if verdict != "OK":
            failures.append(f"{c.routine}: {c.what}: {verdict}")
    return failures, f"{len(cases)} cases"


def check_expectations(command, expectations):
    status, out, err = run(command)
    failures = [] if status == 0 else [f"exit status {status}: {err.strip()}"]
    for pattern, name in expectations:
        routine, what = name.split(":", 1)
        try:
            c = case_table.find(routine, what)
        except KeyError as e:
            failures.append(str(e))
            continue
        m = re.search(pattern, out)
        if m is None:
            failures.append(f"nothing in the output matches {pattern!r}:\n{out}")
        elif not case_table.matches(c, float(m.group(1))):
            failures.append(f"{name}: printed {m.group(1)}, the table {c.expected!r}")
        elif float(m.group(1)) == c.expected and not shown(m.group(1)):
            failures.append(f"{name}: printed {m.group(1)}, which {PAGE.name} does not show")
    return failures, f"{len(expectations)} printed values"


def build(folder, steps):
    """Runs the steps in the folder; the failures of the first that fails."""
    Path(folder).mkdir(parents=True, exist_ok=True)
    for step in steps:
        status, out, err = run(step, cwd=folder)
        if status != 0:
            return [f"exit status {status} building the host: {' '.join(step)}\n{out}{err}"]
    return []


def main():
    parser = argparse.ArgumentParser(usage=__doc__)
    parser.add_argument("--in", dest="folder", default=".")
    parser.add_argument("--step", action="append", default=[], type=json.loads)
    parser.add_argument("--cases", action="store_true")
    parser.add_argument("--expect", action="append", default=[])
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    failures = build(args.folder, args.step)
    if failures:
        what = "not built"
    elif args.cases:
        failures, what = check_cases(args.command)
    else:
        failures, what = check_expectations(args.command, [e.rsplit("=", 1) for e in args.expect])
    for f in failures:
        print(f"FAILED: {f}")
    print(f"{' '.join(args.command)}: {what}, {len(failures)} failure(s)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
