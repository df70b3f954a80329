#!/usr/bin/env python3
"""The probe's manual page says what its --help says: rendered by groff, the
page's text outside its headings and its NAME section is the help text word
for word, in order (the "Usage:" line as the SYNOPSIS); the NAME section
names the program, the footer the version. A page made from another help
text, one that lost or reordered a word, or a page that groff cannot read
fails.

usage: check_man_page.py PAGE VERSION COMMAND...

COMMAND is the probe (with the emulator of a cross build before it); it is
run with --help. PAGE may be gzip-compressed (PAGE.gz), as the Debian
package holds it.
"""
import gzip
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

PAGE = VERSION = None
COMMAND = []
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


def sections(lines):
    """{heading: the words under it} of a rendered page, without its header
    and footer lines (the first and the last that are not blank)."""
    lines = [line for line in lines if line.strip()]
    found = {"header": lines[0].split(), "footer": lines[-1].split()}
    heading = None
    for line in lines[1:-1]:
        if not line[0].isspace():
            heading = line.strip()
            found[heading] = []
        else:
            found[heading] += line.split()
    return found


class ManPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not shutil.which("groff"):
            raise unittest.SkipTest("groff not found (apt-get install groff-base)")
        cls.help = subprocess.run(
            [*COMMAND, "--help"], capture_output=True, check=True, text=True, encoding="utf-8"
        ).stdout
        cls.page = sections(rendered(Path(PAGE)))

    def test_its_text_is_the_help_text(self):
        words = [
            w for h, ws in self.page.items() if h not in ("header", "footer", "NAME") for w in ws
        ]
        usage, *help_words = self.help.split()
        self.assertEqual(usage, "Usage:")
        self.assertEqual(words, help_words)

    def test_it_names_the_program_and_the_version(self):
        self.assertEqual(self.page["header"][0], "VELMORAX-PROBE(1)")
        self.assertEqual(self.page["NAME"][:2], ["velmorax-probe", "-"])
        self.assertEqual(self.page["footer"][:2], ["velmorax", VERSION])


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    PAGE, VERSION, *COMMAND = sys.argv[1:]
    unittest.main(argv=sys.argv[:1], verbosity=2)
