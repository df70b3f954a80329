#!/usr/bin/env python3
"""The quick checks of the source tree, one tool at a time, as tests.

usage: lint.py TOOL SOURCE_DIR

TOOL is the command line of one of: clang-format (the C and C++ sources'
layout), black (the Python files' layout), flake8 (the Python files'
lint) or shellcheck (the shell scripts), with the project's settings
(.clang-format, pyproject.toml, .flake8). The files are the repository's
tracked files (every file of SOURCE_DIR outside build folders where it is
not a git checkout).
"""

import os
import shlex
import subprocess
import sys
from pathlib import Path

SHELLS = (b"#!/bin/sh", b"#!/bin/bash", b"#!/usr/bin/env bash", b"#!/usr/bin/env sh")


def files(root):
    listed = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        cwd=root,
        capture_output=True,
        check=False,
    )
    if listed.returncode == 0:
        return [root / name.decode() for name in listed.stdout.split(b"\0") if name]
    found = []
    for folder, subfolders, names in os.walk(root):
        subfolders[:] = [s for s in subfolders if not s.startswith((".", "build"))]
        found += [Path(folder) / name for name in names]
    return found


def is_shell_script(path):
    if path.suffix == ".sh":
        return True
    with open(path, "rb") as f:
        return f.readline().rstrip() in SHELLS


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tool, root = shlex.split(sys.argv[1]), Path(sys.argv[2]).resolve()
    everything = sorted(files(root))
    name = Path(tool[0]).name
    if name.startswith("clang-format"):
        chosen = [f for f in everything if f.suffix in (".c", ".h", ".cpp")]
        command = [*tool, "--dry-run", "--Werror"]
    elif name == "black":
        chosen = [f for f in everything if f.suffix == ".py"]
        command = [*tool, "--check", "--diff", "--quiet", "--config", str(root / "pyproject.toml")]
    elif name == "flake8":
        chosen = [f for f in everything if f.suffix == ".py"]
        command = [*tool, "--config", str(root / ".flake8")]
    elif name == "shellcheck":
        chosen = [f for f in everything if f.is_file() and is_shell_script(f)]
        command = list(tool)
    else:
        sys.exit(f"no check with {tool[0]}")
    if not chosen:
        sys.exit(f"no files for {name} under {root}")
    status = subprocess.run([*command, *map(str, chosen)], cwd=root).returncode
    print(f"{name}: {len(chosen)} files, {'clean' if status == 0 else 'NOT CLEAN (see above)'}")
    sys.exit(status)


if __name__ == "__main__":
    main()
