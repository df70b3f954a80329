#!/usr/bin/env python3
"""The manual page of velmorax-probe, made from its --help text, so that
the two say the same.

usage: man_page.py VERSION SUMMARY OUTPUT COMMAND...

COMMAND (the probe, with the emulator of a cross build before it) is run
with --help. OUTPUT gets the page in man(7) format: NAME from SUMMARY,
SYNOPSIS from the "Usage:" line, then every paragraph and list of the help
text in its order, word for word: those before the first labelled one
under DESCRIPTION, the rest under the section of their label (LABELS
below). The page's own sections follow, which the help has no room for:
EXAMPLES, FILES (the files of the installed tree or unpacked folder the
probe uses or points to) and SEE ALSO. A list's lines (indented by two
spaces, the text of each entry starting in one column) become tagged
paragraphs, the options in bold.
The page carries VERSION and no date, so that one version's page is the
same file whenever it is made; it is ASCII, other characters written as
groff's \\[uXXXX].
"""
import re
import subprocess
import sys
from collections import Counter

# The labels of the help text's sections, as their paragraphs begin, and
# the page's section for each. Every one must be in the help text.
LABELS = {
    "Options": "OPTIONS",
    "Output columns": "OUTPUT",
    "Warnings": "WARNINGS",
    "Exit status": "EXIT STATUS",
    "Groups of checks": "GROUPS OF CHECKS",
}

# The page's own sections: commands and what each does; files of the
# installed tree (relative to its top) and what each is for.
EXAMPLES = [
    ("velmorax-probe --verify", "checks the module the probe finds, and ends with the verdict"),
    ("velmorax-probe -T 250,300,500", "air's properties at three temperatures"),
    (
        "velmorax-probe --x 1 --sweep 250:1100:50 --csv",
        "nitrogen alone from 250 to 1100 K, as comma-separated values",
    ),
    ("velmorax-probe --hex -T 300", "the bits of each result, to compare a host's with"),
    ("velmorax-probe --version", "the probe's version and the module file's"),
]
FILES_INTRO = (
    "Relative to the top of the installed tree: /usr for the Debian package, "
    "the unpacked folder for the .tar.gz."
)
FILES = [
    ("lib/libvelmorax.so", "the module the probe loads unless --module names another"),
    ("include/velmorax.h", "the header: each argument of the three procedures, and their results"),
    ("share/doc/velmorax/README.md", "the package's files, and how a host loads the module"),
    (
        "share/doc/velmorax/docs/verifying.md",
        "what --verify checks, and what to do with a BROKEN verdict",
    ),
    ("share/doc/velmorax/docs/model.md", "the model, and the temperatures where it holds"),
]
SEE_ALSO = "ld.so(8), dlopen(3); the pages under FILES above."


def escaped(text):
    """text as roff text: backslashes and hyphens escaped, other characters
    than ASCII as \\[uXXXX], a line never starting with a control character."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    text = "".join(c if ord(c) < 128 else f"\\[u{ord(c):04X}]" for c in text)
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def term(words):
    """A list entry's term: the options (words starting with '-') and plain
    names in bold, an option's value in italics."""
    if not words.startswith("-"):
        return f"\\fB{escaped(words)}\\fR"
    parts = []
    for word in words.split(" "):
        option = word.startswith("-")
        parts.append(f"\\f{'B' if option else 'I'}{escaped(word.rstrip(','))}\\fR")
        parts[-1] += "," if word.endswith(",") else ""
    return " ".join(parts)


def entries(lines):
    """[(term, [text lines])] of a list: each entry's text starts in the
    column where most of the list's text lines start (an entry's term may
    take all but one space of the room before it)."""
    starts = Counter()
    for line in lines:
        m = re.match(r"  \S.*?\s{2,}(?=\S)|\s+(?=\S)", line)
        starts[len(m.group(0))] += 1
    column = starts.most_common(1)[0][0]
    found = []
    for line in lines:
        head, text = line[:column], line[column:]
        if not head.strip():
            found[-1][1].append(text)
        elif head.startswith("  ") and head.endswith(" ") and not head[2].isspace():
            found.append((head.strip(), [text]))
        else:
            sys.exit(f"man_page.py: a list line not in its columns: {line!r}")
    return found


def page(help_text, version, summary):
    blocks = [b.splitlines() for b in help_text.strip("\n").split("\n\n")]
    usage = blocks.pop(0)
    if len(usage) != 1 or not usage[0].startswith("Usage: "):
        sys.exit("man_page.py: the help text does not begin with one 'Usage:' line")
    program, _, arguments = usage[0][len("Usage: ") :].partition(" ")
    out = [
        f'.\\" The manual page of {program}, made from its --help text by docs/man_page.py.',
        f'.TH {program.upper()} 1 "" "velmorax {version}" "User Commands"',
        ".nh",
        ".ad l",
        ".SH NAME",
        f"{escaped(program)} \\- {escaped(summary)}",
        ".SH SYNOPSIS",
        f".B {escaped(program)}",
        escaped(arguments),
        ".SH DESCRIPTION",
    ]
    labels = set()
    for block in blocks:
        indented = [i for i, line in enumerate(block) if line.startswith(" ")]
        paragraph = block[: indented[0]] if indented else block
        if paragraph:
            for label, section in LABELS.items():
                if re.match(rf"{label}\b", paragraph[0]):
                    out.append(f".SH {section}")
                    labels.add(label)
            out += [".PP", *map(escaped, paragraph)]
        if indented:
            listed = entries(block[indented[0] :])
            # Short terms share their line with the text, one line each, as
            # in the help.
            width = max(len(name) for name, _ in listed) + 2
            short = width <= 16
            out += [".PD 0"] if short else []
            for name, text in listed:
                out += [f".TP {width}n" if short else ".TP", term(name), *map(escaped, text)]
            out += [".PD"] if short else []
    out += [".SH EXAMPLES"]
    for command, text in EXAMPLES:
        out += [".TP", f"\\fB{escaped(command)}\\fR", escaped(text)]
    out += [".SH FILES", ".PP", escaped(FILES_INTRO)]
    for name, text in FILES:
        out += [".TP", f"\\fI{escaped(name)}\\fR", escaped(text)]
    out += [".SH SEE ALSO", escaped(SEE_ALSO)]
    missing = set(LABELS) - labels
    if missing:
        sys.exit(f"man_page.py: no paragraph of the help text begins with {sorted(missing)}")
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    version, summary, output = sys.argv[1:4]
    help_text = subprocess.run(
        [*sys.argv[4:], "--help"], check=True, capture_output=True, text=True, encoding="utf-8"
    ).stdout
    with open(output, "w", encoding="ascii", newline="\n") as f:
        f.write(page(help_text, version, summary))


if __name__ == "__main__":
    main()
