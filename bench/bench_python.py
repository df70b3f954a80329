#!/usr/bin/env python3
"""What a call through the Python package costs, against ctypes and C.

usage: bench_python.py [--quick] MODULE

MODULE is the module file; the companion library velmorax_loop beside it is
used (cmake --workflow --preset bench builds both, in build/bench/). For
each procedure, in one run:

- one state per call: the package's scalar path (vx.viscosity(300.0, air)),
  and a bare ctypes call of the same procedure, the function ctypes.CDLL
  gives, with its arguments laid out once (ctypes arrays made before the
  loop): what a caller who writes the arrays himself pays at the least;
- 100,000 temperatures in one call (enthalpy and viscosity; the molar mass
  takes no temperature): a numpy array (where numpy is installed) and a
  list, against the C loop alone (the companion library's velmorax_loop
  called on ready arrays: what a C host's loop over the procedure costs),
  and the numpy array without the companion library.

Every figure is the median of interleaved repetitions: each repetition
measures all of them once, so that a change in the machine's load touches
them alike. Run it pinned to one core (taskset -c 1) for steady figures;
docs/python_figures.py does, and writes its tables into docs/performance.md.
"""
import ctypes
import itertools
import math
import shutil
import statistics
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "bindings" / "python"))
import velmorax  # noqa: E402

numpy = velmorax.numpy
AIR = [0.79, 0.21]
STATES = 100_000
PROCEDURES = (
    ("molar mass", "VX27QD_PUAVMOLW", "molar_mass"),
    ("enthalpy", "VX27QD_PUGENTHM", "enthalpy"),
    ("viscosity", "VX27QD_PUGVISC", "viscosity"),
)


def per_item(fn, count):
    """Nanoseconds per item of a run of fn, which handles count items: the
    second of two runs in a row, so that the first has brought in what it
    touches (memory the last figure's run gave back included)."""
    fn()
    start = time.perf_counter()
    fn()
    return (time.perf_counter() - start) / count * 1e9


def measures(vx, without, calls):
    """name: (function, items it handles): everything measured, per procedure."""
    lib = ctypes.CDLL(vx.path)
    work = (ctypes.c_double * 4)(300.0, math.nan, *AIR)
    count, result = (ctypes.c_int64 * 1)(2), (ctypes.c_double * 1)()
    positions, first = (ctypes.c_int64 * 3)(1, 2, 3), (ctypes.c_int64 * 1)(3)
    result_pos = (ctypes.c_int64 * 1)(1)
    t_list = [200.0 + 0.008 * i for i in range(STATES)]
    t_array = numpy.array(t_list) if numpy is not None else None
    ready_t = (ctypes.c_double * STATES)(*t_list)
    ready_out = (ctypes.c_double * STATES)()
    fractions = (ctypes.c_double * 2)(*AIR)
    size = ctypes.sizeof(ctypes.c_double)

    # The scalar path as a caller writes it.
    def molar_mass():
        for _ in itertools.repeat(None, calls):
            vx.molar_mass(AIR)

    def enthalpy():
        for _ in itertools.repeat(None, calls):
            vx.enthalpy(300.0, AIR)

    def viscosity():
        for _ in itertools.repeat(None, calls):
            vx.viscosity(300.0, AIR)

    scalar = {"molar mass": molar_mass, "enthalpy": enthalpy, "viscosity": viscosity}
    m = {}
    for label, name, method in PROCEDURES:
        proc = lib[name]
        fifth = first if name == "VX27QD_PUAVMOLW" else positions

        def bare(proc=proc, fifth=fifth):
            for _ in itertools.repeat(None, calls):
                proc(work, count, result, None, fifth, result_pos, None)

        m[label, "bare"] = (bare, calls)
        m[label, "scalar"] = (scalar[label], calls)
        if name == "VX27QD_PUAVMOLW":
            continue
        address = ctypes.cast(vx._plain[name], ctypes.c_void_p)
        m[label, "C loop"] = (
            lambda a=address: vx._loop(a, STATES, ready_t, size, 2, fractions, ready_out, size),
            STATES,
        )
        m[label, "list"] = (lambda f=getattr(vx, method): f(t_list, AIR), STATES)
        if numpy is not None:
            m[label, "array"] = (lambda f=getattr(vx, method): f(t_array, AIR), STATES)
            m[label, "array, no loop"] = (
                lambda f=getattr(without, method): f(t_array[: STATES // 10], AIR),
                STATES // 10,
            )
    return m


def cell(value, digits):
    return "–" if value is None else f"{value:.{digits}f}"


def main():
    args = sys.argv[1:]
    quick = args[:1] == ["--quick"]
    if quick:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    vx = velmorax.load(args[0])
    if vx.loop_path is None:
        sys.exit(f"no companion library beside {args[0]}: build the target velmorax_loop")
    repetitions, calls = (3, 2_000) if quick else (15, 50_000)
    with tempfile.TemporaryDirectory() as folder:
        # The module file alone, without the loop beside it.
        alone = Path(folder) / Path(vx.path).name
        shutil.copy(vx.path, alone)
        without = velmorax.load(str(alone))
        m = measures(vx, without, calls)
        times = {key: [] for key in m}
        for _ in range(repetitions):
            for key, (fn, items) in m.items():
                times[key].append(per_item(fn, items))
    # Each figure as the tables give it, which their ratios are made from.
    median = {
        key: round(statistics.median(t), 0 if key[1] in ("bare", "scalar", "array, no loop") else 1)
        for key, t in times.items()
    }

    python = f"Python {sys.version.split()[0]}"
    python += f" with numpy {numpy.__version__}" if numpy is not None else " without numpy"
    print(f"Medians of {repetitions} interleaved repetitions; {python}")
    print()
    print("| procedure  | bare ctypes call ns | scalar path ns | scalar/bare |")
    print("|------------|--------------------:|---------------:|------------:|")
    for label, _, _ in PROCEDURES:
        bare, scalar = median[label, "bare"], median[label, "scalar"]
        print(f"| {label:10} | {bare:19.0f} | {scalar:14.0f} | {scalar / bare:11.2f} |")
    print()
    print(
        "| procedure | C loop ns | numpy array ns | array/C loop | list ns | list/C loop "
        "| array without the loop ns |"
    )
    print(
        "|-----------|----------:|---------------:|-------------:|--------:|------------:"
        "|--------------------------:|"
    )
    for label, name, _ in PROCEDURES[1:]:
        loop, listed = median[label, "C loop"], median[label, "list"]
        array, fallback = median.get((label, "array")), median.get((label, "array, no loop"))
        array_ratio = None if array is None else array / loop
        print(
            f"| {label:9} | {loop:9.1f} | {cell(array, 1):>14} | {cell(array_ratio, 2):>12} "
            f"| {listed:7.1f} | {listed / loop:11.2f} | {cell(fallback, 0):>25} |"
        )


if __name__ == "__main__":
    main()
