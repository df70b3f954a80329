#!/usr/bin/env python3
"""Runs the command blocks of a page as a reader would: on a fresh copy of
the repository's tracked files, after the README's first command, each
```sh block of the page in order, as written, from the copy's root.

usage: run_page_commands.py PAGE...
       run_page_commands.py --readme-command N

CI runs docs/languages.md and its language pages, docs/languages/*.md.

A block fails the run if any of its commands fails (bash -e). The page says
which commands to run first; blocks in other fences (bat, text) are not run.
With --readme-command, prints the README's N-th command (1: build the
module and run its main job; 2: build and run all tests), for .ci/run.
"""
import re
import shutil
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


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--readme-command" and len(sys.argv) == 3:
        print(readme_commands()[int(sys.argv[2]) - 1])
        return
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
