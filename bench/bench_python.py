#!/usr/bin/env python3
"""Cost per state of the Python binding: one temperature per call (the scalar
path) against an array of temperatures in one call (the array path).

usage: bench_python.py [MODULE]      (default: velmorax.load()'s choice)

Run it pinned to one core (taskset -c 1 python3 bench/bench_python.py) for
steady figures; medians of 7 runs.
"""
import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "bindings" / "python"))
import velmorax  # noqa: E402

AIR = [0.79, 0.21]


def median_seconds(fn, repeat=7):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    vx = velmorax.load(sys.argv[1] if len(sys.argv) > 1 else None)
    scalar_calls = 20000
    temperatures = [200.0 + 0.008 * i for i in range(100000)]
    if velmorax.numpy is not None:
        temperatures = velmorax.numpy.array(temperatures)

    def scalar():
        for i in range(scalar_calls):
            vx.viscosity(300.0, AIR)

    def array():
        vx.viscosity(temperatures, AIR)

    scalar_us = median_seconds(scalar) / scalar_calls * 1e6
    array_us = median_seconds(array) / len(temperatures) * 1e6
    kind = "numpy array" if velmorax.numpy is not None else "list"
    print(f"Python {sys.version.split()[0]}, module {vx.path}")
    print(f"viscosity, scalar path: {scalar_us:.2f} us per call")
    print(f"viscosity, array path ({kind} of {len(temperatures)}): {array_us:.2f} us per state")


if __name__ == "__main__":
    main()
