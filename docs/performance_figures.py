#!/usr/bin/env python3
"""The table of docs/performance.md, from the benchmark.

usage: performance_figures.py --write BENCH   run the benchmark (its default
                                              repetitions, pinned to one core
                                              where taskset is installed) and
                                              rewrite the page's table and the
                                              line that says where it ran
       performance_figures.py --check BENCH   run the benchmark briefly and
                                              fail unless the page's table has
                                              its rows and columns, and each
                                              row's ratio and difference follow
                                              from its two times

BENCH is the benchmark program (cmake --workflow --preset bench makes
build/bench/bench/velmorax_bench). Times differ from run to run, so --check
cannot compare them; it shows that the table is the benchmark's, not typed
by hand. The block is marked as generated_blocks.py says.
"""

import os
import platform
import shutil
import subprocess
import sys
from pathlib import Path

import generated_blocks

PAGE = Path(__file__).resolve().parent / "performance.md"
QUICK = ["--benchmark_min_time=0.01"]


def run(bench, quick):
    pinned = shutil.which("taskset") is not None
    command = (["taskset", "-c", "1"] if pinned else []) + [bench] + (QUICK if quick else [])
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    table = [line for line in out.splitlines() if line.startswith("|")]
    built = [line for line in out.splitlines() if line.startswith("built with ")]
    if len(table) < 3 or len(built) != 1:
        sys.exit(f"{bench} printed no table:\n{out}")
    return table, built[0][len("built with ") :], pinned


def machine():
    """This machine's CPU and its count of logical CPUs, for a sentence."""
    cpu = "an unknown CPU"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return f"{cpu} ({os.cpu_count()} logical CPUs)"


def where(compiler, pinned):
    """The sentence that says where the figures were measured."""
    libc = " ".join(platform.libc_ver())
    return (
        f"Medians of 15 interleaved repetitions, on {machine()}"
        f"{', pinned to one core' if pinned else ''}; {compiler}, {libc}:"
    )


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def consistent(table):
    """The rows whose ratio or difference does not follow from their times."""
    wrong = []
    for line in table[2:]:
        routine, n, module, _, floor, ratio, difference = cells(line)
        m, f = float(module), float(floor)
        if ratio != f"{m / f:.2f}" or difference != f"{m - f:.2f}":
            wrong.append(line)
    return wrong


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("--check", "--write"):
        sys.exit(__doc__)
    write = sys.argv[1] == "--write"
    table, compiler, pinned = run(sys.argv[2], quick=not write)
    if write:
        block = where(compiler, pinned) + "\n\n" + "\n".join(table)
        sys.exit(0 if generated_blocks.update([PAGE], {"performance-table": block}, True) else 1)

    text = PAGE.read_text(encoding="utf-8")
    start = text.index("<!-- generated: performance-table -->")
    shown = [
        line
        for line in text[start : text.index("<!-- end: performance-table -->")].splitlines()
        if line.startswith("|")
    ]
    # The same header and the same rows (routine, count, floor) as the benchmark's.
    key = [cells(line)[:2] + cells(line)[3:4] for line in table[2:]]
    shown_key = [cells(line)[:2] + cells(line)[3:4] for line in shown[2:]]
    failed = False
    if shown[:2] != table[:2] or shown_key != key:
        print("docs/performance.md's table has other rows or columns than the benchmark prints:")
        print("\n".join(table))
        failed = True
    for line in consistent(shown):
        print(f"docs/performance.md: a ratio or difference does not follow from the times: {line}")
        failed = True
    if not failed:
        print(f"docs/performance.md: the table is the benchmark's ({len(shown) - 2} rows)")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
