#!/usr/bin/env python3
"""The examples in the documentation are the files and the output they claim.

usage: check_doc_examples.py SOURCE_DIR PROBE

PROBE is a command line: an emulator may come first.

- every code block of the README and docs/languages.md listed below is that
  file, to the character; the files are built and run by other tests (all
  but the VBA module, which cannot run here), so an example that no longer
  compiles or runs fails the build instead of rotting;
- the README's sample output of the reference host is what the probe prints
  for the README's first command (apart from the module's path).
"""
import re
import shlex
import subprocess
import sys
from pathlib import Path

# (page, the line the block follows, language of the block, file it must
# equal[, which block of that language after the line, from 0])
BLOCKS = [
    ("README.md", "## Calling the module", "c", "bindings/c/example.c"),
    ("docs/languages.md", "## Fortran", "fortran", "bindings/fortran/example.f90"),
    (
        "docs/languages.md",
        "### Fixed-form code that cannot use the module",
        "fortran",
        "bindings/fortran/legacy_example.f",
    ),
    ("docs/languages.md", "## Python", "python", "bindings/python/example.py"),
    ("docs/languages.md", "## Python with cffi", "python", "bindings/ffi/cffi_example.py"),
    ("docs/languages.md", "## LuaJIT", "lua", "bindings/ffi/luajit_example.lua"),
    ("docs/languages.md", "## C# and .NET", "csharp", "bindings/dotnet/NativeMethods.cs"),
    (
        "docs/languages.md",
        "Using the wrapper, and the procedures themselves:",
        "csharp",
        "bindings/dotnet/Example.cs",
    ),
    ("docs/languages.md", "## Excel VBA", "vba", "bindings/vba/velmorax.bas"),
    ("docs/languages.md", "## Free Pascal and Delphi", "pascal", "bindings/pascal/velmorax.pas"),
    ("docs/languages.md", "## Free Pascal and Delphi", "pascal", "bindings/pascal/example.pas", 1),
    ("docs/languages.md", "## Octave and MATLAB", "c", "bindings/octave/velmorax_properties.c"),
    ("docs/languages.md", "## Octave and MATLAB", "matlab", "bindings/octave/example.m"),
    ("docs/languages.md", "## R", "c", "bindings/r/velmorax_r.c"),
    ("docs/languages.md", "## R", "r", "bindings/r/example.R"),
]
README_PROBE_ARGS = ["-T", "250,273.15,300,500,1000"]


def block_after(text, heading, language, nth=0):
    section = text.split("\n" + heading + "\n", 1)
    if len(section) != 2:
        sys.exit(f"no section '{heading}'")
    blocks = re.findall(r"^```" + re.escape(language) + r"\n(.*?)^```$", section[1], re.S | re.M)
    if len(blocks) <= nth:
        sys.exit(f"section '{heading}' has no {language} block number {nth + 1}")
    return blocks[nth]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root, probe = Path(sys.argv[1]), sys.argv[2]
    failed = False
    for page, heading, language, path, *nth in BLOCKS:
        text = (root / page).read_text(encoding="utf-8")
        shown = block_after(text, heading, language, *nth)
        same = shown == (root / path).read_text(encoding="utf-8")
        print(f"{page} '{heading}' {'is' if same else 'DIFFERS FROM'} {path}")
        failed |= not same

    readme = (root / "README.md").read_text(encoding="utf-8")
    shown = block_after(readme, "## The reference host", "text").splitlines()
    printed = subprocess.run(
        [*shlex.split(probe), *README_PROBE_ARGS], check=True, capture_output=True, text=True
    ).stdout.splitlines()
    same = (
        len(shown) == len(printed) and shown[0].startswith("module: ") and shown[1:] == printed[1:]
    )
    print(f"README's probe output {'is' if same else 'DIFFERS FROM'} what the probe prints")
    if not same:
        print("\n".join(printed))
    failed |= not same
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
