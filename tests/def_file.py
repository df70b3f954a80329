"""Reads the project's tables: the .def files, which C++ includes as X-macros
and the tests and pages read as data, probe/cases.def (the case table) and
probe/verify_groups.def (the groups of checks of --verify); and the faults
of the mutant modules, tests/mutants.tsv. CMake reads them through this
file too, at configure time:

    usage: def_file.py groups               the ids of the groups of checks
           def_file.py needs                what each group needs (its
                                            needs column)
           def_file.py places SYSTEM POINTER_BYTES PROCESSOR
                                            the words of PLACES that hold
                                            for a build (CMake's
                                            CMAKE_SYSTEM_NAME,
                                            CMAKE_SIZEOF_VOID_P and
                                            CMAKE_SYSTEM_PROCESSOR)
           def_file.py mutants WORD...      the faults built where any of
                                            the WORDs of PLACES holds

each printed as one CMake list, in the file's order.

The format, which each file's opening comment states for its entries: one
entry per line, NAME(field, field, ...); every other line is blank or a //
comment. A field is a text in double quotes (without a double quote,
backslash or semicolon in it) or a bare token (a number or a name, without
spaces, commas or quotes). Anything else is an error, so that what C++
compiles and what is read here are the same rows.

    import def_file
    for fields in def_file.entries(path, "GROUP"):
        ...
"""

import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


class Text(str):
    """A field that was written in double quotes."""


def fields(arguments, where):
    """The fields of an entry's argument list, in order."""
    out = []
    rest = arguments.strip()
    while True:
        if rest.startswith('"'):
            end = rest.find('"', 1)
            if end < 0:
                raise ValueError(f"{where}: a text without its closing quote")
            text = rest[1:end]
            if "\\" in text or ";" in text:
                raise ValueError(f"{where}: a backslash or semicolon in a text")
            out.append(Text(text))
            rest = rest[end + 1 :].lstrip()
        else:
            comma = rest.find(",")
            token = (rest if comma < 0 else rest[:comma]).strip()
            if not token or any(c in token for c in ' \t"'):
                raise ValueError(f"{where}: cannot read the field '{token}'")
            out.append(token)
            rest = "" if comma < 0 else rest[comma:]
        if not rest:
            return out
        if not rest.startswith(","):
            raise ValueError(f"{where}: expected a comma before '{rest}'")
        rest = rest[1:].lstrip()


def entries(path, name):
    """The fields of every entry NAME(...) of the .def file at path (relative
    to the project's root), in order. Entries of other names are skipped."""
    path = ROOT / path
    found = []
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        text = line.strip()
        if not text or text.startswith("//"):
            continue
        where = f"{path.name}:{number}"
        macro, paren, rest = text.partition("(")
        if not paren or not rest.endswith(")") or not macro.isidentifier():
            raise ValueError(f"{where}: not an entry NAME(...): {text}")
        if macro == name:
            found.append(fields(rest[:-1], where))
    return found


def group_entries():
    """The GROUP entries of verify_groups.def, each checked: (id, title,
    function, kind, compares, needs, what)."""
    out = []
    for f in entries("probe/verify_groups.def", "GROUP"):
        texts = all(isinstance(f[i], Text) for i in (0, 1, 3, 6)) if len(f) == 7 else False
        if not texts or f[4] not in ("baselines", "alone") or f[5] not in PLACES:
            raise ValueError(
                "verify_groups.def: GROUP needs 4 texts, a name, baselines or alone, and "
                f"a word of {', '.join(PLACES)}: {f}"
            )
        out.append(tuple(f))
    return out


def groups():
    """The groups of checks of --verify, in the order they run: (id, title, what)."""
    return [(f[0], f[1], f[6]) for f in group_entries()]


# The words the tables use for where a thing is built or runs: a mutant
# module (the second column of tests/mutants.tsv) and a group of checks
# (the needs column of verify_groups.def). Each holds for a build by what
# CMake says of it: the system, the size of a pointer, the processor.
PLACES = {
    "everywhere": lambda system, pointer_bytes, processor: True,
    # It calls glibc's exp10.
    "glibc": lambda system, pointer_bytes, processor: system != "Windows",
    # A position read as 32 bits names another element only in a 64-bit
    # process.
    "64-bit": lambda system, pointer_bytes, processor: pointer_bytes == 8,
    # The procedures are __stdcall there only.
    "windows-x86": lambda system, pointer_bytes, processor: (
        system == "Windows" and pointer_bytes == 4
    ),
    # An x86 process, 64-bit or 32-bit, whose preserved registers every
    # call checks.
    "x86": lambda system, pointer_bytes, processor: re.search("x86|AMD64|i.86", processor)
    is not None,
    # A Linux build, which has gfortran (no MinGW gfortran is among the
    # packages the Windows builds use).
    "linux": lambda system, pointer_bytes, processor: system == "Linux",
    # A 64-bit x86 Linux process, whose threads' system calls the
    # verification watches within calls.
    "linux-x86-64": lambda system, pointer_bytes, processor: system == "Linux"
    and re.search("x86_64|AMD64", processor) is not None
    and pointer_bytes == 8,
    # The CPU has an x87 unit.
    "x87": lambda system, pointer_bytes, processor: re.search("x86|AMD64|i.86", processor)
    is not None,
    # The CPU has a flush-to-zero mode (x86's MXCSR, AArch64's FPCR) that
    # start-up code can set.
    "flush-to-zero": lambda system, pointer_bytes, processor: re.search(
        "x86|AMD64|i.86|aarch64|arm64", processor, re.IGNORECASE
    )
    is not None,
}


def mutants():
    """The faults of the mutant modules, in the order of tests/mutants.tsv:
    {fault: (where it is built, the id of the group that catches it, a text
    of that failure)}. Its lines are tab-separated columns; those starting
    with # are comments."""
    rows = {}
    path = ROOT / "tests" / "mutants.tsv"
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        if line and not line.startswith("#"):
            columns = line.split("\t")
            if len(columns) != 4 or not all(columns):
                raise ValueError(f"mutants.tsv:{number}: not four columns: {line}")
            fault, where, group, text = columns
            if where not in PLACES:
                raise ValueError(f"mutants.tsv:{number}: built where? {where}")
            rows[fault] = (where, group, text)
    return rows


def main():
    command, *words = sys.argv[1:] or [""]
    if command == "groups" and not words:
        print(";".join(group for group, _, _ in groups()))
    elif command == "needs" and not words:
        print(";".join(f[5] for f in group_entries()))
    elif command == "places" and len(words) == 3 and words[1].isdigit():
        system, pointer_bytes, processor = words[0], int(words[1]), words[2]
        holds = [w for w, test in PLACES.items() if test(system, pointer_bytes, processor)]
        print(";".join(holds))
    elif command == "mutants" and words and set(words) <= set(PLACES):
        print(";".join(fault for fault, row in mutants().items() if row[0] in words))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
