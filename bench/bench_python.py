#!/usr/bin/env python3
"""Cost per state of the Python binding, against the same loop in C.

usage: bench_python.py [MODULE]      (default: velmorax.load()'s choice)

Prints, for the viscosity of air over 100,000 temperatures: the scalar path
(one temperature per call), the array path (one call for the array), the
C loop alone (the companion library's velmorax_loop called directly on
ready arrays: what a C host's loop over the procedure costs), their ratio,
and the array path without the companion library. Run it pinned to one
core (taskset -c 1 python3 bench/bench_python.py) for steady figures;
medians of 7 runs.
"""
import ctypes
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "bindings" / "python"))
import velmorax  # noqa: E402

AIR = [0.79, 0.21]
STATES = 100_000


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
    temperatures = [200.0 + 0.008 * i for i in range(STATES)]
    kind = "list"
    if velmorax.numpy is not None:
        temperatures = velmorax.numpy.array(temperatures)
        kind = "numpy array"

    def scalar():
        for _ in range(scalar_calls):
            vx.viscosity(300.0, AIR)

    print(f"Python {sys.version.split()[0]}, module {vx.path}")
    scalar_ns = median_seconds(scalar) / scalar_calls * 1e9
    print(f"viscosity, scalar path: {scalar_ns:.0f} ns per call")
    array_ns = median_seconds(lambda: vx.viscosity(temperatures, AIR)) / STATES * 1e9
    print(f"viscosity, array path ({kind} of {STATES}): {array_ns:.1f} ns per state")

    if vx.loop_path is None:
        print("no companion library (velmorax_loop): the array path calls from Python")
        return
    # The C loop alone: one call on ready ctypes arrays.
    procedure = ctypes.cast(vx.VX27QD_PUGVISC, ctypes.c_void_p)
    t = (ctypes.c_double * STATES)(*[200.0 + 0.008 * i for i in range(STATES)])
    out = (ctypes.c_double * STATES)()
    x = (ctypes.c_double * 2)(*AIR)
    size = ctypes.sizeof(ctypes.c_double)
    loop_ns = (
        median_seconds(lambda: vx._loop(procedure, STATES, t, size, 2, x, out, size)) / STATES * 1e9
    )
    print(f"viscosity, the C loop alone ({vx.loop_path}): {loop_ns:.1f} ns per state")
    print(f"array path / C loop: {array_ns / loop_ns:.2f}")

    # The same array without the companion library: the module file alone.
    with tempfile.TemporaryDirectory() as folder:
        alone = Path(folder) / Path(vx.path).name
        shutil.copy(vx.path, alone)
        without = velmorax.load(str(alone))
        fallback_ns = (
            median_seconds(lambda: without.viscosity(temperatures, AIR), repeat=3) / STATES * 1e9
        )
    print(f"viscosity, array path without the companion library: {fallback_ns:.0f} ns per state")


if __name__ == "__main__":
    main()
