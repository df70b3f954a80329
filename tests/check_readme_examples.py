#!/usr/bin/env python3
"""The README's binding examples are the example files, to the character.

usage: check_readme_examples.py README.md

The example files are built and run by other tests, so an example in the
README that no longer compiles or runs fails the build instead of rotting.
"""
import re
import sys
from pathlib import Path

EXAMPLES = {
    "## Calling from Fortran": ("fortran", "bindings/fortran/example.f90"),
    "## Calling from Python": ("python", "bindings/python/example.py"),
}


def block_after(text, heading, language):
    section = text.split(heading, 1)
    if len(section) != 2:
        sys.exit(f"README lacks the section '{heading}'")
    match = re.search(r"^```" + language + r"\n(.*?)^```$", section[1], re.S | re.M)
    if not match:
        sys.exit(f"README section '{heading}' has no {language} block")
    return match.group(1)


def main():
    readme = Path(sys.argv[1])
    text = readme.read_text(encoding="utf-8")
    failed = False
    for heading, (language, path) in EXAMPLES.items():
        example = (readme.parent / path).read_text(encoding="utf-8")
        if block_after(text, heading, language) != example:
            print(f"README '{heading}' differs from {path}")
            failed = True
        else:
            print(f"README '{heading}' is {path}")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
