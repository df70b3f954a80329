#!/usr/bin/env python3
"""The Python tables of docs/performance.md, from the Python benchmark.

usage: python_figures.py --write MODULE   run bench/bench_python.py (pinned
                                          to one core where taskset is
                                          installed) and rewrite the page's
                                          Python tables and the line that
                                          says where they ran
       python_figures.py --check MODULE   run the benchmark briefly and fail
                                          unless the page's tables have its
                                          rows and columns, each ratio follows
                                          from its two times, and every
                                          scalar call costs at most twice the
                                          bare ctypes call, as the page says

MODULE is the module file with the companion library beside it (cmake
--workflow --preset bench makes build/bench/libvelmorax.so). The benchmark
runs with this interpreter: run this script with the Python whose figures
the page should give (Debian's /usr/bin/python3, with numpy). Times differ
from run to run, so --check cannot compare them. The block is marked as
generated_blocks.py says.
"""

import platform
import shutil
import subprocess
import sys
from pathlib import Path

import generated_blocks
from performance_figures import cells, machine

ROOT = Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "performance.md"
BENCH = ROOT / "bench" / "bench_python.py"
BLOCK = "python-tables"
# The page's promise: a scalar call costs at most this many bare ctypes calls.
SCALAR_BOUND = 2.0


def run(module, quick):
    pinned = shutil.which("taskset") is not None
    command = (["taskset", "-c", "1"] if pinned else []) + [sys.executable, str(BENCH)]
    out = subprocess.run(
        command + (["--quick"] if quick else []) + [module],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    lines = out.splitlines()
    tables = [t.strip().splitlines() for t in "\n".join(lines[1:]).split("\n\n")]
    if not lines[0].startswith("Medians of ") or len(tables) != 2:
        sys.exit(f"{BENCH} printed no tables:\n{out}")
    return lines[0], tables, pinned


def where(first, pinned):
    """The sentence that says where the figures were measured."""
    repetitions, python = first.split("; ", 1)
    libc = " ".join(platform.libc_ver())
    return (
        f"{repetitions}, on {machine()}{', pinned to one core' if pinned else ''}; "
        f"{python}, {libc}:"
    )


def shown_tables(text):
    start = text.index(f"<!-- generated: {BLOCK} -->")
    block = text[start : text.index(f"<!-- end: {BLOCK} -->")]
    return [
        [line for line in t.splitlines() if line.startswith("|")]
        for t in block.split("\n\n")
        if t.startswith("|")
    ]


def layout(tables):
    """What a table's figures do not change: its header and its rows' names."""
    return [t[:2] + [cells(line)[0] for line in t[2:]] for t in tables]


def wrong_ratios(tables):
    """The rows whose ratios do not follow from their times, or that show a
    scalar call above the bound."""
    wrong = []
    for line in tables[0][2:]:
        _, bare, scalar, ratio = cells(line)
        if ratio != f"{float(scalar) / float(bare):.2f}" or float(ratio) > SCALAR_BOUND:
            wrong.append(line)
    for line in tables[1][2:]:
        _, loop, array, array_ratio, listed, list_ratio, _ = cells(line)
        if list_ratio != f"{float(listed) / float(loop):.2f}":
            wrong.append(line)
        if array != "–" and array_ratio != f"{float(array) / float(loop):.2f}":
            wrong.append(line)
    return wrong


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("--check", "--write"):
        sys.exit(__doc__)
    write = sys.argv[1] == "--write"
    first, tables, pinned = run(sys.argv[2], quick=not write)
    if write:
        block = where(first, pinned) + "\n\n" + "\n\n".join("\n".join(t) for t in tables)
        if wrong_ratios(tables):
            print(f"a scalar call above {SCALAR_BOUND} bare ctypes calls: {wrong_ratios(tables)}")
        sys.exit(0 if generated_blocks.update([PAGE], {BLOCK: block}, True) else 1)

    shown = shown_tables(PAGE.read_text(encoding="utf-8"))
    failed = False
    if layout(shown) != layout(tables):
        print(
            "docs/performance.md's Python tables have other rows or columns than the benchmark's:"
        )
        print("\n\n".join("\n".join(t) for t in tables))
        failed = True
    for line in wrong_ratios(shown):
        print(
            "docs/performance.md: a ratio does not follow from the times, or a scalar call "
            f"costs more than {SCALAR_BOUND} bare ctypes calls: {line}"
        )
        failed = True
    if not failed:
        print("docs/performance.md: the Python tables are the benchmark's")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
