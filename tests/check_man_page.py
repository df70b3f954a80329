#!/usr/bin/env python3
"""The probe's manual page says what its --help says: rendered by groff, the
page's text outside its headings, its NAME section and its own sections
(EXAMPLES, FILES, SEE ALSO) is the help text word for word, in order (the
"Usage:" line as the SYNOPSIS); the NAME section names the program, the
footer the version. Each command of EXAMPLES runs with the probe and exits
with status 0; with --prefix, each file FILES names is in PREFIX. A page
made from another help text, one that lost or reordered a word, a page
without its own sections, with an example that fails or a file that is
not there, or a page that groff cannot read fails.

usage: check_man_page.py [--prefix PREFIX] PAGE VERSION COMMAND...

COMMAND is the probe (with the emulator of a cross build before it); it is
run with --help. PAGE may be gzip-compressed (PAGE.gz), as the Debian
package holds it. PREFIX is the top of the installed tree or unpacked
folder that holds the page.
"""
import gzip
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

PAGE = VERSION = PREFIX = None
COMMAND = []
# The page's own sections, which are not the help's.
OWN = ("EXAMPLES", "FILES", "SEE ALSO")
# What groff's UTF-8 output may use for the page's ASCII characters.
TYPOGRAPHIC = str.maketrans({"\u2010": "-", "\u2212": "-", "\u2018": "`", "\u2019": "'"})


def rendered(page):
    """The page as groff renders it for a terminal: its lines, in plain text."""
    data = page.read_bytes()
    if page.suffix == ".gz":
        data = gzip.decompress(data)
    text = subprocess.run(
        ["groff", "-man", "-Tutf8", "-P-cbou"], input=data, capture_output=True, check=True
    ).stdout
    return text.decode("utf-8").translate(TYPOGRAPHIC).splitlines()


def section_lines(lines):
    """{heading: its lines, stripped} of a rendered page, with its header
    and footer lines (the first and the last that are not blank)."""
    lines = [line for line in lines if line.strip()]
    found = {"header": [lines[0]], "footer": [lines[-1]]}
    heading = None
    for line in lines[1:-1]:
        if not line[0].isspace():
            heading = line.strip()
            found[heading] = []
        else:
            found[heading].append(line.strip())
    return found


def sections(lines):
    """{heading: the words under it} of a rendered page."""
    return {h: " ".join(ls).split() for h, ls in section_lines(lines).items()}


class ManPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("groff"):
            raise unittest.SkipTest("groff not found (apt-get install groff-base)")
        cls.help = subprocess.run(
            [*COMMAND, "--help"], capture_output=True, check=True, text=True, encoding="utf-8"
        ).stdout
        cls.lines = section_lines(rendered(Path(PAGE)))
        cls.page = sections(rendered(Path(PAGE)))

    def test_its_text_is_the_help_text(self):
        words = [
            w
            for h, ws in self.page.items()
            if h not in ("header", "footer", "NAME", *OWN)
            for w in ws
        ]
        usage, *help_words = self.help.split()
        self.assertEqual(usage, "Usage:")
        self.assertEqual(words, help_words)

    def test_it_has_its_own_sections_last(self):
        self.assertEqual(list(self.page)[-len(OWN) :], list(OWN))

    def test_each_example_runs(self):
        commands = [c for c in self.lines["EXAMPLES"] if c.startswith("velmorax-probe ")]
        self.assertTrue(commands, self.lines["EXAMPLES"])
        for command in commands:
            with self.subTest(command=command):
                arguments = command.split()[1:]
                if len(COMMAND) > 1 and "--verify" in arguments:
                    # Under an emulator on a loaded machine a run's own work
                    # may outlast the default limits: the emulator's, as
                    # every verification there has.
                    arguments += ["--time-limit", "30"]
                r = subprocess.run([*COMMAND, *arguments], capture_output=True, text=True)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_each_file_is_there(self):
        if PREFIX is None:
            self.skipTest("no --prefix: the page is not in an installed tree")
        files = [f for f in self.lines["FILES"] if re.fullmatch(r"[\w.-]+(/[\w.-]+)+", f)]
        self.assertTrue(files, self.lines["FILES"])
        for name in files:
            self.assertTrue((Path(PREFIX) / name).is_file(), name)

    def test_it_names_the_program_and_the_version(self):
        self.assertEqual(self.page["header"][0], "VELMORAX-PROBE(1)")
        self.assertEqual(self.page["NAME"][:2], ["velmorax-probe", "-"])
        self.assertEqual(self.page["footer"][:2], ["velmorax", VERSION])


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments[:1] == ["--prefix"] and len(arguments) > 1:
        PREFIX, arguments = arguments[1], arguments[2:]
    if len(arguments) < 3:
        sys.exit(__doc__)
    PAGE, VERSION, *COMMAND = arguments
    unittest.main(argv=sys.argv[:1], verbosity=2)
