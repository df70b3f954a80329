#!/usr/bin/env python3
"""CHANGELOG.md says what is released: its first section is "Unreleased" or
this version's, every section after it is a released version, newest first,
and this version is among them.

usage: check_changelog.py VERSION
"""
import re
import sys
from pathlib import Path

CHANGELOG = Path(__file__).resolve().parent.parent / "CHANGELOG.md"
RELEASED = re.compile(r"(\d+)\.(\d+)\.(\d+)( \(\d{4}-\d\d-\d\d\))?")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    version = sys.argv[1]
    sections = re.findall(r"^## (.+)$", CHANGELOG.read_text(encoding="utf-8"), re.M)
    problems = []
    if not sections or sections[0] != "Unreleased" and not sections[0].startswith(version):
        problems.append(f"the first section is '{sections[:1]}', not Unreleased or {version}")
    released = [RELEASED.fullmatch(s) for s in sections if s != "Unreleased"]
    if "Unreleased" in sections[1:] or not all(released):
        problems.append(f"a section is neither Unreleased first nor a version: {sections}")
    else:
        numbers = [tuple(int(m.group(i)) for i in (1, 2, 3)) for m in released]
        if numbers != sorted(numbers, reverse=True) or len(set(numbers)) != len(numbers):
            problems.append(f"the versions are not newest first, each once: {sections}")
        if tuple(int(v) for v in version.split(".")) not in numbers:
            problems.append(f"version {version}, the project's, has no section")
    for p in problems:
        print(f"CHANGELOG.md: {p}")
    print("CHANGELOG.md: " + ("NOT as it must be" if problems else f"sections {sections}"))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
