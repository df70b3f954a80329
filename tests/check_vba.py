#!/usr/bin/env python3
"""The Excel VBA module as far as it can be checked without Excel, which
cannot run where the project is built.

usage: check_vba.py BAS HEADER

BAS is the module as users receive it (the file the Windows package ships);
HEADER is include/velmorax.h. The module must have:

- Windows line endings throughout, which the VBA editor's Import File needs;
- each procedure declared once, PtrSafe, from "velmorax.dll", with the
  header's seven parameters in order: a pointer to double or to int64_t
  passed ByRef as Double or LongLong, a void pointer ByVal as LongPtr;
- everything 64-bit (LongLong, LongPtr, PtrSafe, StrPtr, the declarations)
  inside the branches of "#If VBA7 And Win64 Then", so that 32-bit Office
  compiles the module, and a message for 32-bit Office;
- one way to the DLL: the procedures called only in Compute, after the one
  routine that says what is wrong (WhatIsWrong) has said nothing is, the
  DLL loaded only by LoadModule, which only WhatIsWrong and VelmoraxLoad
  call, and every public function going through Compute, WhatIsWrong or
  LoadModule;
- no state at module level (no "last error"): constants and declarations
  only, since Excel calculates cells in any order;
- error values, not text, in the cells of the worksheet functions: Compute
  gives a result or the error value WhatIsWrong made, and every branch that
  finds something wrong sets one (CVErr, or the input's own error value);
  VelmoraxMessage gives the words for the same arguments;
- the DLL loaded by its full Unicode path (LoadLibraryW with StrPtr, a file
  looked for with GetFileAttributesW, not the ANSI Dir), from ThisWorkbook's
  folder (the workbook or add-in that holds the module) or VelmoraxLoad's,
  with a message for each failure: an unsaved workbook, a OneDrive or
  SharePoint web address, a DLL that is not there, of the wrong bitness
  (Windows error 193), or without the three procedures.

Each check is shown to catch its fault by a table of faults made in the
module's text (test_each_fault_is_caught).
"""
import re
import sys
import unittest
from pathlib import Path

BAS = HEADER = None
GUARD = "#If VBA7 And Win64 Then"
# What each pointer of the header is in VBA.
VBA_TYPE = {
    "double": ("ByRef", "Double"),
    "int64_t": ("ByRef", "LongLong"),
    "void": ("ByVal", "LongPtr"),
}
# The routines that make the one way to the DLL.
COMPUTE, GATE, LOADER = "Compute", "WhatIsWrong", "LoadModule"
# What only LOADER calls: the functions that find and load the DLL.
LOADING = ("LoadLibraryW", "GetModuleHandleW", "GetProcAddress", "GetFileAttributesW")
PROCEDURE = re.compile(
    r"^(Public|Private) (Function|Sub) (\w+)\((.*?)\)(?: As (\w+))?\n(.*?)^End \2$", re.S | re.M
)


def header_parameters(text):
    """{procedure: [(passing, VBA type)]} from the header's declarations."""
    found = {}
    for name, params in re.findall(
        r"VELMORAX_API void (?:VELMORAX_CALL )?(\w+)\((.*?)\);", text, re.S
    ):
        found[name] = [
            VBA_TYPE[next(w for w in p.split() if w in VBA_TYPE)] for p in params.split(",")
        ]
    return found


def code_of(text):
    """The module with its continued lines joined, Unix line endings and
    comments removed (a ' outside a string starts one)."""
    text = re.sub(r" _\r?\n\s*", " ", text.replace("\r\n", "\n"))
    return "\n".join(
        re.sub(r"^((?:[^'\"]|\"[^\"]*\")*)'.*$", r"\1", line) for line in text.split("\n")
    )


def procedures(code):
    """{name: (scope, kind, type it returns, body)} of the module's procedures."""
    return {m[3]: (m[1], m[2], m[5], m[6]) for m in PROCEDURE.finditer(code)}


def calls(body, name):
    """Whether body calls (or names) name, outside strings."""
    return re.search(rf"\b{name}\b", re.sub(r'"[^"]*"', '""', body)) is not None


def guarded_lines(lines):
    """The lines inside a 64-bit branch of the guard, by index."""
    inside, depth_guarded = set(), []
    for i, line in enumerate(lines):
        text = line.strip()
        if text.startswith("#If "):
            depth_guarded.append(text == GUARD)
        elif text == "#Else":
            depth_guarded[-1] = False
        elif text == "#End If":
            depth_guarded.pop()
        elif depth_guarded and depth_guarded[-1]:
            inside.add(i)
    return inside


def declaration_problems(text, header):
    problems = []
    code = code_of(text)
    for name, types in header_parameters(header).items():
        declared = re.findall(
            rf'Private Declare PtrSafe Sub {name} Lib "velmorax\.dll" \((.*?)\)', code
        )
        if len(declared) != 1:
            problems.append(f"{name} is declared {len(declared)} times, not once")
            continue
        params = [p.split() for p in declared[0].split(",")]
        if [(p[0], p[3]) for p in params] != types or any(p[2] != "As" for p in params):
            problems.append(f"{name} is declared ({declared[0]}), not as the header says: {types}")
    return problems


def guard_problems(text):
    problems = []
    lines = code_of(text).split("\n")
    inside = guarded_lines(lines)
    for i, line in enumerate(lines):
        if re.search(r"\b(LongLong|LongPtr|PtrSafe|StrPtr|Declare)\b", line) and i not in inside:
            problems.append(f"outside {GUARD}: {line.strip()}")
    if "needs 64-bit Office" not in text:
        problems.append("no message for 32-bit Office")
    return problems


def state_problems(text):
    """Module-level lines other than constants, declarations and directives."""
    code = PROCEDURE.sub("", code_of(text))
    allowed = re.compile(
        r"^(|Attribute .*|Option Explicit|Private Const .*|Private Declare .*|#.*)$"
    )
    return [f"module-level state: {line}" for line in code.split("\n") if not allowed.match(line)]


def way_problems(text):
    """Every way to the DLL through the one routine that says what is wrong."""
    problems = []
    found = procedures(code_of(text))
    for routine in (COMPUTE, GATE, LOADER, "VelmoraxMessage", "VelmoraxLoad"):
        if routine not in found:
            problems.append(f"no {routine}")
    if problems:
        return problems
    velmorax = re.findall(r"Private Declare PtrSafe Sub (\w+)", code_of(text))
    for name, (scope, _, _, body) in found.items():
        for procedure in velmorax:
            if name != COMPUTE and calls(body, procedure):
                problems.append(f"{name} calls {procedure}, which only {COMPUTE} may")
        for function in LOADING:
            if name != LOADER and calls(body, function):
                problems.append(f"{name} calls {function}, which only {LOADER} may")
        if name not in (GATE, "VelmoraxLoad", LOADER) and calls(body, LOADER):
            problems.append(f"{name} calls {LOADER}, which only {GATE} and VelmoraxLoad may")
        if scope == "Public" and not any(calls(body, r) for r in (COMPUTE, GATE, LOADER)):
            problems.append(f"{name} goes neither through {COMPUTE}, {GATE} nor {LOADER}")
    if not calls(found[GATE][3], LOADER):
        problems.append(f"{GATE} does not load the DLL through {LOADER}")
    body = found[COMPUTE][3]
    first_call = min((body.find(p + " ") for p in velmorax if p + " " in body), default=-1)
    gate = re.search(
        rf'If {GATE}\(.*\) <> "" Then\n\s*{COMPUTE} = failure\n\s*Exit Function\n', body
    )
    if not gate or first_call >= 0 and gate.start() > first_call:
        problems.append(f"{COMPUTE} calls the DLL without returning {GATE}'s error value first")
    return problems


def error_value_problems(text):
    """Error values in the cells, and a branch that finds a fault sets one."""
    problems = []
    found = procedures(code_of(text))
    for name, (scope, kind, returns, body) in found.items():
        if scope == "Public" and name.startswith("Velmorax") and calls(body, COMPUTE):
            if returns != "Variant":
                problems.append(f"{name} returns {returns}, which cannot hold an error value")
            if body.strip() != f"{name} = {body.split('=', 1)[1].strip()}":
                problems.append(f"{name} does more than give {COMPUTE}'s answer")
        for value in re.findall(rf"^\s*{COMPUTE} = (.*)$", body, re.M) if name == COMPUTE else []:
            if value != "failure" and not value.startswith("result("):
                problems.append(f"{COMPUTE} gives {value}: neither a result nor an error value")
        for value in re.findall(r"^\s*failure = (.*)$", body, re.M):
            if not re.fullmatch(r"CVErr\(xlErr\w+\)|content", value):
                problems.append(f"{name} sets failure to {value}, not an error value")
        # Each branch (a Case, or the If of the load) that sets a message sets failure.
        if name in (GATE, "NotANumber"):
            for branch in re.split(
                r"^\s*(?:Case .*|If .* Then|End If|End Select)$", body, flags=re.M
            ):
                sets_message = re.search(r'^\s*message = (?!"")', branch, re.M)
                if sets_message and "failure =" not in branch and "failure)" not in branch:
                    problems.append(f"{name}: a branch sets a message and no error value:{branch}")
    if "VelmoraxMessage" in found and found["VelmoraxMessage"][2] != "String":
        problems.append("VelmoraxMessage does not give words")
    return problems


def loading_problems(text):
    """The DLL by its full Unicode path, and a message for each failure."""
    problems = []
    found = procedures(code_of(text))
    loader = found.get(LOADER, ("", "", "", ""))[3]
    whole = "\n".join(body for _, _, _, body in found.values())
    needed = {
        "LoadLibraryW with StrPtr": r"LoadLibraryW\(StrPtr\(",
        "the file looked for with GetFileAttributesW": r"GetFileAttributesW\(StrPtr\(",
        "the folder of the workbook or add-in that holds the module": r"= ThisWorkbook\.Path\b",
        "an unsaved workbook's empty folder": r'If folder = "" Then\n\s*message = ',
        "a OneDrive or SharePoint web address": r'"https://"',
        "Windows error 193, a DLL of the other bitness": r"Case 193\b",
        "the three procedures looked up": r"GetProcAddress\(handle, CStr\(procedure\)\)",
    }
    for what, pattern in needed.items():
        if not re.search(pattern, whole):
            problems.append(f"missing: {what}")
    for name in ("VX27QD_PUAVMOLW", "VX27QD_PUGENTHM", "VX27QD_PUGVISC"):
        if f'"{name}"' not in loader:
            problems.append(f"{LOADER} does not look {name} up")
    wrong = {
        r"\bDir\$?\(": "Dir, which takes ANSI file names",
        r"\bLoadLibraryA?\(": "LoadLibrary or LoadLibraryA, which take ANSI file names",
        r"\bActiveWorkbook\b": "ActiveWorkbook, not the workbook that holds the module",
    }
    for pattern, what in wrong.items():
        if re.search(pattern, whole):
            problems.append(f"uses {what}")
    return problems


def problems(data, header):
    """Everything wrong with the module's bytes, each check's findings."""
    text = data.decode("utf-8")
    found = []
    if not data.endswith(b"\r\n") or data.count(b"\n") != data.count(b"\r\n"):
        found.append("not Windows line endings throughout")
    for check in (
        lambda: declaration_problems(text, header),
        lambda: guard_problems(text),
        lambda: state_problems(text),
        lambda: way_problems(text),
        lambda: error_value_problems(text),
        lambda: loading_problems(text),
    ):
        found += check()
    return found


class VbaModule(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.data = Path(BAS).read_bytes()
        cls.header = Path(HEADER).read_text(encoding="utf-8")

    def test_nothing_is_wrong(self):
        self.assertEqual(len(header_parameters(self.header)), 3)
        self.assertEqual(problems(self.data, self.header), [])

    def test_each_fault_is_caught(self):
        # (what the fault is, text of the module, what replaces it, words of
        # the problem the checks must report)
        faults = [
            ("LF line endings", "\r\n", "\n", "line endings"),
            (
                "a 32-bit count",
                "ByRef ncomp As LongLong",
                "ByRef ncomp As Long",
                "not as the header",
            ),
            (
                "64-bit code unguarded",
                "#If VBA7 And Win64 Then\r\n' The file",
                "#If 1 Then\r\n' The file",
                "outside",
            ),
            (
                "a last error",
                "Option Explicit\r\n",
                "Option Explicit\r\nPrivate lastError As String\r\n",
                "state",
            ),
            (
                "a direct call",
                "    VelmoraxViscosity = Compute(",
                "    VX27QD_PUGVISC 0, 0, 0, 0, 0, 0, 0\r\n    VelmoraxViscosity = Compute(",
                "which only Compute may",
            ),
            (
                "no gate",
                '    If WhatIsWrong(routine, tK, xN2, xO2, failure) <> "" Then\r\n',
                "    If False Then\r\n",
                "without returning",
            ),
            (
                "loading elsewhere",
                "    VelmoraxLoad = message\r\n",
                "    VelmoraxLoad = message & LoadLibraryW(0)\r\n",
                "which only LoadModule may",
            ),
            (
                "text in a cell",
                "        Compute = failure\r\n",
                '        Compute = "velmorax.dll is missing"\r\n',
                "neither a result nor an error value",
            ),
            (
                "a fault without an error value",
                ' is empty"\r\n            failure = CVErr(xlErrValue)\r\n',
                ' is empty"\r\n',
                "no error value",
            ),
            (
                "words for an error value",
                "failure = CVErr(xlErrNA)",
                'failure = "not loaded"',
                "not an error value",
            ),
            (
                "ANSI Dir",
                "If GetFileAttributesW(StrPtr(file)) = INVALID_FILE_ATTRIBUTES Then",
                'If Dir(file) = "" Then',
                "uses Dir",
            ),
            (
                "the active workbook",
                "folder = ThisWorkbook.Path",
                "folder = ActiveWorkbook.Path",
                "uses ActiveWorkbook",
            ),
            ("no cloud address", '"https://"', '"ftp://"', "OneDrive"),
            ("no bitness", "Case 193 ", "Case 194 ", "193"),
            (
                "procedures not looked up",
                '"VX27QD_PUGVISC")',
                '"VX27QD_PUGENTHM")',
                "does not look VX27QD_PUGVISC up",
            ),
        ]
        text = self.data.decode("utf-8")
        before = set(problems(self.data, self.header))
        for what, old, new, words in faults:
            with self.subTest(fault=what):
                self.assertIn(old, text)
                found = set(problems(text.replace(old, new, 1).encode("utf-8"), self.header))
                self.assertTrue(any(words in p for p in found - before), found - before)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    BAS, HEADER = sys.argv[1:3]
    unittest.main(argv=[sys.argv[0], "-v"])
