#!/usr/bin/env python3
"""The probe built for Linux and the probe built for Windows print the same.

usage: compare_probes.py LINUX_PROBE... -- WINDOWS_PROBE_COMMAND...

Both load their own platform's module (the default, beside the probe) and
run the same inputs; their outputs must match line for line, apart from the
line ending and the module file's path.
"""
import sys

from host_process import run

RUNS = [
    ["--csv", "--sweep", "100:2000:25"],
    ["--csv", "--x", "1", "-T", "46.14,77.35,273.15,300,1e4"],
    ["--csv", "--x", "0.5,0.5", "-T", "0,-0,inf,nan,1e-3"],
    ["-T", "250,273.15,300,500,1000"],
]


def lines(command):
    status, out, err = run(command)
    if status != 0:
        sys.exit(f"{' '.join(command)} failed with status {status}: {err}")
    return [line for line in out.split("\n") if not line.startswith("module:")]


def main():
    split = sys.argv.index("--")
    linux, windows = sys.argv[1:split], sys.argv[split + 1:]
    failed = False
    for args in RUNS:
        a, b = lines(linux + args), lines(windows + args)
        same = a == b
        failed |= not same
        print(f"{'same' if same else 'DIFFERENT'}: {' '.join(args)} ({len(a)} lines)")
        if not same:
            for x, y in zip(a, b):
                if x != y:
                    print(f"  linux:   {x}\n  windows: {y}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
