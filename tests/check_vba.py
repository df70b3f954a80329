#!/usr/bin/env python3
"""The Excel VBA module as far as it can be checked without Excel, which
cannot run where the project is built.

usage: check_vba.py BAS HEADER

BAS is the module as users receive it (the file the Windows package ships);
HEADER is include/velmorax.h. The module must have:

- Windows line endings throughout, which the VBA editor's Import File needs;
- two branches, one for 64-bit Office ("#If Win64 Then" inside "#If VBA7
  Then") and one for 32-bit Office (its "#Else"), each declaring each
  procedure once, PtrSafe, from "velmorax.dll", with the header's seven
  parameters in order: a pointer to double passed ByRef as Double, a void
  pointer ByVal as LongPtr, and a pointer to int64_t ByRef as LongLong in
  64-bit Office and as Currency in 32-bit Office, which has no LongLong (a
  Currency holds a 64-bit integer scaled by 10,000);
- everything of VBA 7 (LongPtr, PtrSafe, StrPtr, the declarations) inside
  "#If VBA7 Then" and LongLong inside the 64-bit branch, so that every
  Office compiles the module, and a message for Office before VBA 7;
- every count and position passed as a 64-bit integer made by Int64, which
  in the 32-bit branch gives the Currency k / 10000 (held as the integer k),
  in variables of the branch's type; the DLL of the Office's bitness, from
  the folder x64 or x86;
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
# The branches, as the conditions of the #If lines around them: VBA 7, and
# in it 64-bit and 32-bit Office.
VBA7 = (("VBA7", True),)
BRANCHES = {"64-bit": VBA7 + (("Win64", True),), "32-bit": VBA7 + (("Win64", False),)}
# What each pointer of the header is in VBA, in each branch.
VBA_TYPE = {
    "double": ("ByRef", "Double"),
    "int64_t": ("ByRef", {"64-bit": "LongLong", "32-bit": "Currency"}),
    "void": ("ByVal", "LongPtr"),
}
# What Int64 gives in each branch, from a Long k, and the folder of its DLL.
INT64 = {"64-bit": "Int64 = k", "32-bit": "Int64 = CCur(k) / 10000"}
DLL_FOLDER = {"64-bit": "x64", "32-bit": "x86"}
# The variables Compute passes as 64-bit integers.
INTEGERS = {"ncomp", "pos", "firstFraction", "resultPos"}
# The routines that make the one way to the DLL.
COMPUTE, GATE, LOADER = "Compute", "WhatIsWrong", "LoadModule"
# What only LOADER calls: the functions that find and load the DLL.
LOADING = ("LoadLibraryW", "GetModuleHandleW", "GetProcAddress", "GetFileAttributesW")
PROCEDURE = re.compile(
    r"^(Public|Private) (Function|Sub) (\w+)\((.*?)\)(?: As (\w+))?\n(.*?)^End \2$", re.S | re.M
)


def header_parameters(text, branch):
    """{procedure: [(passing, VBA type)]} from the header's declarations, for
    the branch."""
    found = {}
    for name, params in re.findall(
        r"VELMORAX_API void (?:VELMORAX_CALL )?(\w+)\((.*?)\);", text, re.S
    ):
        found[name] = []
        for p in params.split(","):
            passing, vba = VBA_TYPE[next(w for w in p.split() if w in VBA_TYPE)]
            found[name].append((passing, vba[branch] if isinstance(vba, dict) else vba))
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


def conditions(lines):
    """For each line, the conditions of the #If lines around it, outermost
    first: ((condition, whether its branch is the one taken), ...)."""
    out, stack = [], []
    for line in lines:
        text = line.strip()
        if text.startswith("#If ") and text.endswith(" Then"):
            stack.append((text[4:-5], True))
        elif text == "#Else":
            stack[-1] = (stack[-1][0], False)
        elif text == "#End If":
            stack.pop()
        out.append(tuple(stack))
    return out


def branch_code(text, branch):
    """The module's code as the branch compiles it: the lines of other
    branches blanked (so that line numbers stay)."""
    lines = code_of(text).split("\n")
    wanted = dict(BRANCHES[branch])
    return "\n".join(
        line
        if all(wanted.get(c, taken) == taken for c, taken in where) and not line.startswith("#")
        else ""
        for line, where in zip(lines, conditions(lines))
    )


def declaration_problems(text, header):
    problems = []
    for branch in BRANCHES:
        code = branch_code(text, branch)
        for name, types in header_parameters(header, branch).items():
            declared = re.findall(
                rf'Private Declare PtrSafe Sub {name} Lib "velmorax\.dll" \((.*?)\)', code
            )
            if len(declared) != 1:
                problems.append(f"{branch}: {name} is declared {len(declared)} times, not once")
                continue
            params = [p.split() for p in declared[0].split(",")]
            if [(p[0], p[3]) for p in params] != types or any(p[2] != "As" for p in params):
                problems.append(
                    f"{branch}: {name} is declared ({declared[0]}), not as the header says: "
                    f"{types}"
                )
    return problems


def guard_problems(text):
    """What a branch cannot compile outside it: VBA 7's words outside #If
    VBA7, LongLong outside the 64-bit branch."""
    problems = []
    lines = code_of(text).split("\n")
    for line, where in zip(lines, conditions(lines)):
        line = re.sub(r'"[^"]*"', '""', line)
        if re.search(r"\b(LongPtr|PtrSafe|StrPtr|Declare)\b", line) and ("VBA7", True) not in where:
            problems.append(f"outside #If VBA7 Then: {line.strip()}")
        if re.search(r"\bLongLong\b", line) and not set(BRANCHES["64-bit"]) <= set(where):
            problems.append(f"outside the 64-bit branch: {line.strip()}")
    if "needs Office 2010 or later" not in text:
        problems.append("no message for Office before VBA 7")
    return problems


def integer_problems(text):
    """In each branch: Int64 of the branch's type and arithmetic, the
    variables Compute passes as 64-bit integers of that type, each set to
    an Int64, and the DLL's folder."""
    problems = []
    for branch in BRANCHES:
        code = branch_code(text, branch)
        found = procedures(code)
        int64_type = VBA_TYPE["int64_t"][1][branch]
        if "Int64" not in found:
            problems.append(f"{branch}: no Int64")
        else:
            _, _, returns, body = found["Int64"]
            if returns != int64_type or body.strip() != INT64[branch]:
                problems.append(
                    f"{branch}: Int64 gives {returns} by {body.strip()}, not {int64_type} by "
                    f"{INT64[branch]}"
                )
        compute = found.get(COMPUTE, ("", "", "", ""))[3]
        declared = {
            name
            for names in re.findall(r"^\s*Dim (.*)$", compute, re.M)
            for name, t in re.findall(r"(\w+)(?:\(.*?\))? As (\w+)", names)
            if t == int64_type
        }
        if declared != INTEGERS:
            problems.append(f"{branch}: Compute's {int64_type} variables are {sorted(declared)}")
        for name, value in re.findall(
            r"\b(ncomp|pos\(\d\)|firstFraction|resultPos) = ([^:\s]+)", compute
        ):
            if not re.fullmatch(r"Int64\(\d+\)", value):
                problems.append(f"{branch}: {name} is set to {value}, not by Int64")
        folder = re.findall(r'^Private Const DLL_FOLDER As String = "(\w+)"$', code, re.M)
        if folder != [DLL_FOLDER[branch]]:
            problems.append(f"{branch}: the DLL's folder is {folder}, not {DLL_FOLDER[branch]}")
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
        "the DLL in the folder of its bitness": (
            r'ModuleFile = folder & "\\" & DLL_FOLDER & "\\" & MODULE_FILE'
        ),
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
        lambda: integer_problems(text),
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
        self.assertEqual(len(header_parameters(self.header, "32-bit")), 3)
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
                "VBA 7 code unguarded",
                "#If VBA7 Then\r\n' The file",
                "#If 1 Then\r\n' The file",
                "outside #If VBA7",
            ),
            (
                "LongLong in 32-bit Office",
                "    Dim ncomp As Currency,",
                "    Dim ncomp As LongLong,",
                "outside the 64-bit branch",
            ),
            (
                "a 32-bit count in 32-bit Office",
                "ByRef ncomp As Currency, ByRef result As Double, ByVal reserved4 As LongPtr, _\r\n"
                "    ByRef pos As Currency, ByRef resultPos As Currency, ByVal reserved7 As "
                "LongPtr)\r\nPrivate Declare PtrSafe Sub VX27QD_PUGENTHM",
                "ByRef ncomp As Long, ByRef result As Double, ByVal reserved4 As LongPtr, _\r\n"
                "    ByRef pos As Currency, ByRef resultPos As Currency, ByVal reserved7 As "
                "LongPtr)\r\nPrivate Declare PtrSafe Sub VX27QD_PUGENTHM",
                "32-bit: VX27QD_PUAVMOLW is declared",
            ),
            (
                "a position not scaled to Currency",
                "    Int64 = CCur(k) / 10000\r\n",
                "    Int64 = CCur(k)\r\n",
                "32-bit: Int64 gives",
            ),
            (
                "a position set without Int64",
                "firstFraction = Int64(7)",
                "firstFraction = 7",
                "firstFraction is set to 7",
            ),
            (
                "the other bitness's DLL",
                'DLL_FOLDER As String = "x86"',
                'DLL_FOLDER As String = "x64"',
                "32-bit: the DLL's folder",
            ),
            (
                "no folder of its bitness",
                'ModuleFile = folder & "\\" & DLL_FOLDER & "\\" & MODULE_FILE',
                'ModuleFile = folder & "\\" & MODULE_FILE',
                "the DLL in the folder of its bitness",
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
