#!/usr/bin/env python3
"""CHANGELOG.md says what is released, and the build carries the newest
release: its sections ("## " headings) are an optional "Unreleased" first,
then the released versions, newest first, each once, each heading
"X.Y.Z - YYYY-MM-DD" with the day it was released; the newest of them is
VERSION, the version the build carries. 1.0.0, released before headings
carried dates, is the one heading without one.

usage: check_changelog.py VERSION

It first runs its rules over a table of changelogs made up for them, then
checks the project's CHANGELOG.md.
"""
import datetime
import re
import sys
import unittest
from pathlib import Path

CHANGELOG = Path(__file__).resolve().parent.parent / "CHANGELOG.md"
RELEASED = re.compile(r"(\d+)\.(\d+)\.(\d+)(?: - (\d{4}-\d\d-\d\d))?")
# Released before headings carried their date.
UNDATED = {(1, 0, 0)}
VERSION = None


def text_of(numbers):
    return ".".join(map(str, numbers))


def problems(text, version):
    """What is wrong with the changelog text for a build of version
    ("X.Y.Z"); empty where nothing is."""
    sections = re.findall(r"^## (.*)$", text, re.M)
    if sections[:1] == ["Unreleased"]:
        sections = sections[1:]
    found, releases = [], []
    for heading in sections:
        m = RELEASED.fullmatch(heading)
        if not m:
            found.append(f"'{heading}' is not a released version's heading, X.Y.Z - YYYY-MM-DD")
            continue
        numbers = tuple(int(m[i]) for i in (1, 2, 3))
        date = None
        if m[4]:
            try:
                date = datetime.date.fromisoformat(m[4])
            except ValueError:
                found.append(f"'{heading}': {m[4]} is no date")
        elif numbers not in UNDATED:
            found.append(f"'{heading}' has no date: write '{heading} - YYYY-MM-DD'")
        releases.append((numbers, date))
    for (newer, newer_date), (older, older_date) in zip(releases, releases[1:]):
        if newer <= older:
            found.append(f"{text_of(newer)} stands above {text_of(older)}: newest first, each once")
        elif newer_date and older_date and newer_date < older_date:
            found.append(f"{text_of(newer)} is dated before {text_of(older)}")
    if not releases:
        found.append("no released version")
    elif text_of(releases[0][0]) != version:
        found.append(
            f"the newest released section is {text_of(releases[0][0])}, but the build carries "
            f"{version}: the build's version gets its dated section when it is released"
        )
    return found


class Rules(unittest.TestCase):
    """The rules, on changelogs made up for them."""

    def test_a_table_of_changelogs(self):
        top = "# Changelog\n\nIntroduction.\n\n"
        cases = [
            # headings, the build's version, a phrase of the problem (None: none)
            (["Unreleased", "1.0.0"], "1.0.0", None),
            (["Unreleased", "1.1.0 - 2026-12-15", "1.0.0"], "1.1.0", None),
            (["1.1.0 - 2026-12-15", "1.0.0"], "1.1.0", None),
            (["1.2.0 - 2027-03-01", "1.1.0 - 2026-12-15", "1.0.0"], "1.2.0", None),
            # Two releases on one day: a fix released the day of its release.
            (["1.1.1 - 2026-12-15", "1.1.0 - 2026-12-15", "1.0.0"], "1.1.1", None),
            (["1.1.0 - 2026-12-15", "1.1.0 - 2026-12-15"], "1.1.0", "newest first, each once"),
            # The version raised, the changelog not yet.
            (["Unreleased", "1.0.0"], "1.1.0", "newest released section is 1.0.0"),
            (["Unreleased", "1.1.0", "1.0.0"], "1.1.0", "'1.1.0' has no date"),
            (["1.1.0 (2026-12-15)", "1.0.0"], "1.1.0", "not a released version's heading"),
            (["1.1.0 - 15.12.2026", "1.0.0"], "1.1.0", "not a released version's heading"),
            (["1.1.0 - 2026-13-15", "1.0.0"], "1.1.0", "2026-13-15 is no date"),
            (["1.0.0", "1.1.0 - 2026-12-15"], "1.0.0", "1.0.0 stands above 1.1.0"),
            (["1.2.0 - 2026-01-01", "1.1.0 - 2026-12-15"], "1.2.0", "1.2.0 is dated before"),
            (["1.1.0 - 2026-12-15", "Unreleased", "1.0.0"], "1.1.0", "'Unreleased' is not"),
            # The changelog ahead of the build.
            (["1.1.0 - 2026-12-15", "1.0.0"], "1.0.0", "but the build carries 1.0.0"),
            ([], "1.0.0", "no released version"),
            (["Unreleased"], "1.0.0", "no released version"),
        ]
        for headings, version, wanted in cases:
            with self.subTest(headings=headings, version=version):
                text = top + "".join(f"## {h}\n\n- A change.\n\n" for h in headings)
                found = problems(text, version)
                if wanted is None:
                    self.assertEqual(found, [])
                else:
                    self.assertTrue(any(wanted in f for f in found), found)

    def test_subsections_are_not_sections(self):
        text = "## Unreleased\n\n### Packages\n\n## 1.0.0\n\n### The module\n"
        self.assertEqual(problems(text, "1.0.0"), [])


class TheChangelog(unittest.TestCase):
    def test_says_the_build_carries_the_newest_release(self):
        found = problems(CHANGELOG.read_text(encoding="utf-8"), VERSION)
        self.assertFalse(found, "\nCHANGELOG.md: " + "\nCHANGELOG.md: ".join(found))


if __name__ == "__main__":
    if len(sys.argv) != 2 or not re.fullmatch(r"\d+\.\d+\.\d+", sys.argv[1]):
        sys.exit(__doc__)
    VERSION = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
