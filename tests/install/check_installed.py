#!/usr/bin/env python3
"""The installed tree works from where it was installed.

usage: check_installed.py [--time-limit S] probe PREFIX BINDIR LIBDIR VERSION
       check_installed.py python PREFIX DATADIR LIBDIR VERSION

probe:  the installed velmorax-probe finds the installed module, names its
        version and verifies it, every result exact (allowing S seconds per
        call where --time-limit gives it: under an emulator on a loaded
        machine the verification's default limits can run out);
python: the installed Python package, with no environment variable, finds
        the installed module and carries the project's version.
"""

import os
import shlex
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from host_process import run  # noqa: E402

EMULATOR = shlex.split(os.environ.get("VELMORAX_TEST_EMULATOR", ""))


def check_probe(prefix, bindir, libdir, version, time_limit):
    probe = [*EMULATOR, str(prefix / bindir / "velmorax-probe")]
    module = f"{prefix / bindir}/../{libdir}/libvelmorax.so"
    status, out, err = run([*probe, "--verify", *time_limit])
    wanted = [
        f"module:   {module}\n",
        f"version:  {version}\n",
        "verdict:  VERIFIED: every result exact\n",
    ]
    failures = [w.strip() for w in wanted if w not in out]
    status_v, out_v, _ = run([*probe, "--version"])
    if out_v != f"velmorax-probe {version}\nmodule: {module}, version {version}\n":
        failures.append(f"--version printed {out_v!r}")
    return failures + ([f"exit status {status}"] if status or status_v else []), out + err


def check_python(prefix, datadir, libdir, version):
    env = {k: v for k, v in os.environ.items() if k != "VELMORAX_LIBRARY"}
    env["PYTHONPATH"] = str(prefix / datadir / "velmorax" / "python")
    script = (
        "import velmorax; vx = velmorax.load(); "
        "print(vx.path); print(velmorax.__version__); print(vx.molar_mass([1])); "
        "print(vx.loop_path)"
    )
    r = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)
    lines = r.stdout.splitlines()
    failures = [] if r.returncode == 0 else [f"exit status {r.returncode}"]
    installed = (prefix / libdir).resolve()
    if len(lines) != 4 or not Path(lines[0]).resolve().is_relative_to(installed):
        failures.append("the package did not load the installed module")
    elif lines[1:3] != [version, "28.013"]:
        failures.append(f"version and molar mass of nitrogen: {lines[1:3]}")
    elif lines[3] == "None" or not Path(lines[3]).resolve().is_relative_to(installed):
        failures.append(f"the package did not find the installed loop: {lines[3]}")
    return failures, r.stdout + r.stderr


def main():
    arguments = sys.argv[1:]
    time_limit = []
    if arguments[:1] == ["--time-limit"] and len(arguments) > 1:
        time_limit, arguments = arguments[:2], arguments[2:]
    if len(arguments) != 5 or arguments[0] not in ("probe", "python"):
        sys.exit(__doc__)
    kind, prefix, folder, libdir, version = arguments
    if kind == "probe":
        failures, output = check_probe(Path(prefix), folder, libdir, version, time_limit)
    elif time_limit:
        sys.exit(__doc__)
    else:
        failures, output = check_python(Path(prefix), folder, libdir, version)
    print(output)
    for f in failures:
        print(f"FAILED: {f}")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
