#!/usr/bin/env python3
"""Runs the command blocks of a page as a reader would: on a fresh copy of
the repository's tracked files, after the README's first command, each
```sh block of the page in order, as written, from the copy's root.

usage: run_page_commands.py PAGE...
       run_page_commands.py --readme-command N
       run_page_commands.py --windows BUILD_DIR MINGW_TRIPLET

CI runs docs/languages.md and its language pages, docs/languages/*.md.

A block fails the run if any of its commands fails (bash -e). The page says
which commands to run first; blocks in other fences (bat, text) are not run.
With --readme-command, prints the README's N-th command (1: build the
module and run its main job; 2: build and run all tests), for .ci/run.

With --windows, the ```bat blocks of a Windows package's README and
language pages, as that package has them: the MinGW-w64 build in BUILD_DIR
is installed into an empty folder (the package's tree, its pages made for
it), and each block whose compiler is one that builds for Windows here
runs, from a fresh copy of that folder, as a command prompt would: `set`
lines set the environment (%CD% the folder), `copy` copies, `rem` is
nothing, `gcc` is MINGW_TRIPLET-gcc, and `go` builds for Windows with that
gcc as cgo's (for amd64 unless the block sets GOARCH, as Go on 64-bit
Windows does). The programs they build are not run (the 32-bit package's
cannot run where the kernel runs no 32-bit programs; the package test runs
them where they can): each must be a Windows program of the build's
machine. The blocks of other languages' tools are named, not run.
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
BLOCK = re.compile(r"^```sh\n(.*?)^```$", re.S | re.M)


def fresh_copy(into):
    files = subprocess.run(
        ["git", "ls-files", "-z"], cwd=ROOT, check=True, capture_output=True
    ).stdout.split(b"\0")
    for name in filter(None, files):
        source = ROOT / name.decode()
        target = into / name.decode()
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(source, target)


def readme_commands():
    """The two commands of the README's first ```sh block, one per line."""
    block = BLOCK.search((ROOT / "README.md").read_text(encoding="utf-8")).group(1)
    commands = block.splitlines()
    if len(commands) != 2:
        sys.exit("the README's first block must hold exactly its two commands")
    return commands


def run(block, cwd):
    print(f"$ {block.rstrip()}", flush=True)
    return subprocess.run(["bash", "-euo", "pipefail", "-c", block], cwd=cwd).returncode


BAT = re.compile(r"^```bat\n(.*?)^```$", re.S | re.M)
# The machine field of a PE file's header, for each MinGW-w64 target.
PE_MACHINE = {"i686-w64-mingw32": 0x14C, "x86_64-w64-mingw32": 0x8664}


def pe_machine(path):
    """The machine a Windows program is built for, or None if it is none."""
    data = path.read_bytes()
    if data[:2] != b"MZ":
        return None
    at = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<H", data, at + 4)[0] if data[at : at + 4] == b"PE\0\0" else None


def build_bat_block(block, work, triplet, cache):
    """Runs the block's lines in work as a command prompt would, but the
    programs it builds; returns what went wrong, or None."""
    # Go as a 64-bit Windows installs it: a 32-bit program needs the page's GOARCH.
    env = dict(os.environ, GOOS="windows", GOARCH="amd64", CGO_ENABLED="1")
    env.update(CC=f"{triplet}-gcc", GOCACHE=str(cache / "build"), GOPATH=str(cache / "path"))
    built = []
    for line in block.replace("%CD%", str(work)).splitlines():
        words = line.replace("\\", "/").split()
        if line.startswith("set "):
            name, value = line[4:].split("=", 1)
            env[name] = value.replace("\\", "/")
        elif words[0] == "copy":
            shutil.copy(work / words[1], work / words[2])
        elif words[0] == "rem":
            continue
        elif words[0] in ("gcc", "go"):
            command = [f"{triplet}-gcc" if words[0] == "gcc" else "go", *words[1:]]
            print(f"$ {' '.join(command)}", flush=True)
            if subprocess.run(command, cwd=work, env=env).returncode != 0:
                return f"failed: {line}"
            built.append(work / words[words.index("-o") + 1])
        elif len(words) == 1 and words[0].endswith(".exe"):
            print(f"  (not run: {words[0]})")
        else:
            return f"a line this check cannot run: {line}"
    for program in built:
        if pe_machine(program) != PE_MACHINE[triplet]:
            return f"{program.name} is not a Windows program for {triplet}"
    return None if built else "built nothing"


def windows_blocks(build, triplet):
    """Builds the bat blocks of the Windows package's pages (--windows)."""
    if not shutil.which(f"{triplet}-gcc"):
        print(f"skipped: {triplet}-gcc not found")
        return 0
    failed = 0
    cache = Path(build).resolve() / "tests" / "page-commands-go"  # Go's library for Windows, kept
    with tempfile.TemporaryDirectory(prefix="velmorax-bat-") as scratch:
        tree = Path(scratch) / "package"
        subprocess.run(
            ["cmake", "--install", build, "--prefix", str(tree)],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        pages = [tree / "README.md", *sorted((tree / "docs" / "languages").glob("*.md"))]
        for n, (page, block) in enumerate(
            (page, block) for page in pages for block in BAT.findall(page.read_text("utf-8"))
        ):
            name = page.relative_to(tree)
            words = [line.split()[0] for line in block.splitlines() if line.strip()]
            tool = next((w for w in words if w not in ("set", "copy", "rem")), "set")
            if tool not in ("gcc", "go") or tool == "go" and not shutil.which("go"):
                print(f"{name}: a block of {tool}: not built here")
                continue
            work = Path(scratch) / f"block{n}"
            shutil.copytree(tree, work)
            problem = build_bat_block(block, work, triplet, cache)
            print(f"{name}: a block of {tool}: {problem or 'built'}", flush=True)
            failed += problem is not None
    print(f"{failed} block(s) failed" if failed else "every block of gcc and go built")
    return 1 if failed else 0


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--readme-command" and len(sys.argv) == 3:
        print(readme_commands()[int(sys.argv[2]) - 1])
        return
    if sys.argv[1] == "--windows" and len(sys.argv) == 4:
        sys.exit(windows_blocks(sys.argv[2], sys.argv[3]))
    failed = 0
    with tempfile.TemporaryDirectory(prefix="velmorax-pages-") as scratch:
        copy = Path(scratch)
        fresh_copy(copy)
        if run(readme_commands()[0] + "\n", copy) != 0:
            sys.exit("the README's first command failed")
        for page in sys.argv[1:]:
            for block in BLOCK.findall((ROOT / page).read_text(encoding="utf-8")):
                status = run(block, copy)
                if status != 0:
                    print(f"FAILED ({status}): the block above, from {page}", flush=True)
                    failed += 1
    print(f"{failed} block(s) failed" if failed else "every block ran")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
