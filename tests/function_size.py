#!/usr/bin/env python3
"""No C or C++ function longer than MAX_LINES lines of body.

usage: function_size.py SOURCE_DIR
       function_size.py --self-test

Reads every tracked .c, .cpp and .h file of SOURCE_DIR (as lint.py lists
them) outside bindings/, whose examples are written as each language's
users write them, and lists each function whose body, from the line after
its opening brace to the line before its closing one, is longer than
MAX_LINES lines. Tables are exempt: a brace that opens an initialiser
(after '=' or as a member's default) is data, and preprocessor lines
(X-macro lists and the macros that expand them) are not read. A lambda
counts with the function it is written in. --self-test runs the reader on
small sources of its own, a function one line too long among them, and
fails unless it finds exactly that one.
"""

import re
import sys
from pathlib import Path

import lint

MAX_LINES = 80
SCOPES = re.compile(r"^(template\s*<.*>\s*)?(namespace|struct|class|union|extern\s+\"C\")\b")
CONTROL = re.compile(r"^(if|for|while|switch|catch|do|else|try)\b")


def code_only(text):
    """The text with comments, string and character literals and
    preprocessor lines blanked, newlines kept."""
    pattern = re.compile(
        r"//[^\n]*|/\*.*?\*/|\"(?:\\.|[^\"\\\n])*\"|'(?:\\.|[^'\\\n])*'"
        r"|^[ \t]*#(?:[^\n]*\\\n)*[^\n]*",
        re.DOTALL | re.MULTILINE,
    )
    return pattern.sub(lambda m: re.sub(r"[^\n]", " ", m.group(0)), text)


def head_kind(head):
    """What a brace opened after head (the code since the last ';', '{' or
    '}') at namespace or class scope opens: 'scope', 'function' or 'data'."""
    head = " ".join(head.split())
    if SCOPES.match(head) or re.match(r"^(typedef\s+)?(struct|class|union)\b", head):
        return "scope"
    if head.endswith("=") or re.search(r"=\s*$", head) or not head or head.startswith("enum"):
        return "data"
    if "(" in head and not CONTROL.match(head):
        # A declarator with parameters, maybe qualifiers, a trailing return
        # type or a constructor's initialisers: a function.
        return "function"
    return "data"


def long_functions(text, limit=MAX_LINES):
    """[(first line, body lines)] of each function of text longer than limit."""
    code = code_only(text)
    found = []
    stack = []  # per open brace: (kind, line)
    head_start = 0
    line = 1
    for i, c in enumerate(code):
        if c == "\n":
            line += 1
        elif c in ";{}":
            if c == "{":
                in_scope = all(kind == "scope" for kind, _ in stack)
                kind = head_kind(code[head_start:i]) if in_scope else "inner"
                stack.append((kind, line))
            elif c == "}" and stack:
                kind, opened = stack.pop()
                if kind == "function" and line - opened - 1 > limit:
                    found.append((opened, line - opened - 1))
            head_start = i + 1
    return found


def self_test():
    body = "".join(f"  x += {k};\n" for k in range(MAX_LINES - 1))
    sources = {
        "fits": f"int f(int x) {{\n{body}  return x;\n}}\n",
        "too long": f"int f(int x) {{\n{body}  x += 1;\n  return x;\n}}\n",
        "a table": "const int T[] = {\n" + "  1,\n" * 300 + "};\n",
        "a member": "namespace n {\nstruct S {\n  void m() const {\n" + body * 2 + "  }\n};\n}\n",
        "a lambda inside": "void f() {\n  auto g = [] {\n" + body + "  };\n" + body + "}\n",
        "a macro list": "#define LIST(X) \\\n" + "  X(a) \\\n" * 200 + "  X(b)\n",
    }
    expected = {"fits": [], "too long": [(1, MAX_LINES + 1)], "a table": [], "a macro list": []}
    expected["a member"] = [(3, 2 * MAX_LINES - 2)]
    expected["a lambda inside"] = [(1, 2 * MAX_LINES)]
    wrong = [
        f"{name}: found {long_functions(text)}, expected {expected[name]}"
        for name, text in sources.items()
        if long_functions(text) != expected[name]
    ]
    print("\n".join(wrong) or "function_size.py: the self-test finds what it must")
    return not wrong


def main():
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(0 if self_test() else 1)
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = Path(sys.argv[1]).resolve()
    chosen = [
        f
        for f in sorted(lint.files(root))
        if f.suffix in (".c", ".cpp", ".h") and f.relative_to(root).parts[0] != "bindings"
    ]
    over = []
    for path in chosen:
        for line, length in long_functions(path.read_text(encoding="utf-8")):
            over.append(f"{path.relative_to(root)}:{line}: a function of {length} lines")
    print("\n".join(over))
    print(
        f"function_size: {len(chosen)} files, "
        f"{'every function' if not over else f'{len(over)} function(s) not'} "
        f"within {MAX_LINES} lines"
    )
    sys.exit(1 if over else 0)


if __name__ == "__main__":
    main()
