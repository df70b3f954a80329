#!/usr/bin/env python3
"""The lines of docs/languages.md that print a double's bits print them.

usage: check_bits_lines.py SOURCE_DIR

Each row of the table under "### Printing a result's bits" is a language
and a line that prints the bits of the double v. For each language whose
interpreter is installed here, the line runs after an assignment of v,
once for each double below, and must print its bits as 0x and 16
upper-case hex digits: the reference table's enthalpy (its bits from the
case table), a negative double (whose top bit a signed 64-bit integer
shows as a sign) and the smallest subnormal. The expected bits come from
Python's struct, a second formulation. A language not installed is named
and left out; with none installed the check is reported as skipped.
"""
import re
import shutil
import struct
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import case_table  # noqa: E402
from host_process import run  # noqa: E402

HEADING = "### Printing a result's bits"
ROW = re.compile(r"^\| ([^|`]+) \| `(.+)` \|$", re.M)


# How each language runs a script: (program, the script's file suffix, the
# assignment of v, the command line after the program's path).
def ruby(v):
    return f"v = {v!r}\n"


def perl(v):
    return f"my $v = {v!r};\n"


def php(v):
    return f"<?php\n$v = {v!r};\n"


def tcl(v):
    return f"set v {v!r}\n"


def lua(v):
    return f"local v = {v!r}\n"


def scilab(v):
    return f"v = {v!r};\n"


LANGUAGES = {
    "Ruby": ("ruby", ".rb", ruby, []),
    "Perl": ("perl", ".pl", perl, []),
    "PHP": ("php", ".php", php, []),
    "Tcl": ("tclsh", ".tcl", tcl, []),
    "Lua 5.4": ("lua5.4", ".lua", lua, []),
    "Scilab": ("scilab-cli", ".sce", scilab, ["-nb", "-quit", "-f"]),
}


def doubles():
    return [case_table.expected("Enthalpy", "air at 300 K"), -2.5, 5e-324]


def expected(v):
    return f"0x{struct.unpack('<Q', struct.pack('<d', v))[0]:016X}"


def lines(root):
    text = (root / "docs" / "languages.md").read_text(encoding="utf-8")
    start = text.index("\n" + HEADING + "\n")
    section = text[start : text.find("\n#", start + 1)]
    return {language.strip(): line for language, line in ROW.findall(section)}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    shown = lines(Path(sys.argv[1]))
    failures, ran = [], []
    if set(shown) != set(LANGUAGES):
        failures.append(f"the page's languages {sorted(shown)}, this check's {sorted(LANGUAGES)}")
    with tempfile.TemporaryDirectory(prefix="velmorax-bits-") as scratch:
        for language, line in shown.items():
            if language not in LANGUAGES:
                continue
            program, suffix, assign, options = LANGUAGES[language]
            path = shutil.which(program)
            if not path:
                print(f"{language}: {program} not installed, not run")
                continue
            ran.append(language)
            for i, v in enumerate(doubles()):
                script = Path(scratch) / f"bits{i}{suffix}"
                script.write_text(assign(v) + line + "\n", encoding="utf-8")
                status, out, err = run([path, *options, str(script)], cwd=scratch)
                wanted = expected(v)
                if status != 0 or out.strip() != wanted:
                    failures.append(
                        f"{language}, v = {v!r}: printed {out.strip()!r}, wanted "
                        f"{wanted} (status {status}) {err.strip()}"
                    )
    for f in failures:
        print(f"FAILED: {f}")
    if not ran and not failures:
        print("skipped: none of the languages is installed")
        return
    print(f"ran the lines of {', '.join(ran)}: {len(failures)} failure(s)")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
