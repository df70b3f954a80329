#!/usr/bin/env python3
"""The pages show what their sources hold.

usage: check_doc_examples.py [--write] SOURCE_DIR PROBE

PROBE is a command line: an emulator may come first.

- every code block of a page that shows a file of the list of host
  examples (bindings/examples.json) is that file, to the character; the
  files are built and run by other tests (all but the VBA module, which
  cannot run here), so an example that no longer compiles or runs fails the
  build instead of rotting;
- the README's sample output of the reference host is what the probe prints
  for the README's first command (apart from the module's path);
- the table of the groups of checks in docs/verifying.md is
  probe/verify_groups.def's, the list of optional packages in
  docs/testing.md is tests/tools.py's, the reference bits in
  docs/languages.md are the case table's (with the %.17g form where it is
  not the shortest), and the lists of languages in
  docs/languages.md and the README are the hosts of the list of host
  examples, each linking its page (blocks marked as
  docs/generated_blocks.py says).

A block that differs is shown as a diff against what it should be. With
--write the pages are rewritten from their sources instead.
"""
import difflib
import json
import re
import shlex
import subprocess
import sys
from pathlib import Path

import case_table
import def_file
import tools

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "docs"))
import generated_blocks  # noqa: E402

README_PROBE_ARGS = ["-T", "250,273.15,300,500,1000"]


def block_span(text, heading, language, nth=0):
    """Where the nth block of the language after the heading stands in text."""
    start = ("\n" + text).find("\n" + heading + "\n")
    if start < 0:
        sys.exit(f"no section '{heading}'")
    fence = re.compile(r"^```" + re.escape(language) + r"\n(.*?)^```$", re.S | re.M)
    blocks = list(fence.finditer(text, start))
    if len(blocks) <= nth:
        sys.exit(f"section '{heading}' has no {language} block number {nth + 1}")
    return blocks[nth].span(1)


def compare(page, what, shown, wanted, write):
    """Reports whether the shown text is the wanted one, with a diff where not."""
    same = shown == wanted
    print(f"{page} {what}: {'up to date' if same else 'rewritten' if write else 'DIFFERS'}")
    if not same and not write:
        diff = difflib.unified_diff(
            shown.splitlines(), wanted.splitlines(), "on the page", "its source", lineterm=""
        )
        print("\n".join(diff))
    return same


def examples(root):
    """The entries of the list of host examples."""
    text = (root / "bindings" / "examples.json").read_text(encoding="utf-8")
    return json.loads(text)["examples"]


def shown_blocks(root):
    """(page, the line the block follows, language of the block, file it must
    equal, which block of that language after the line from 0) for every
    example a page shows."""
    return [
        (e["page"], e["section"], e["fence"], "bindings/" + e["file"], e["block"] - 1)
        for e in examples(root)
        if "page" in e
    ]


def optional_tools():
    """(packages, what they add) of every optional row of tests/tools.py."""
    return [(packages, what) for packages, needed, _, what in tools.rows() if needed == "optional"]


def language_pages(root, folder):
    """The hosts of the list of host examples, each a line linking its page
    (relative to folder), with what it says about the host."""
    text = (root / "bindings" / "examples.json").read_text(encoding="utf-8")
    lines = []
    for host in json.loads(text)["hosts"]:
        about = f": {host['about']}" if "about" in host else ""
        link = Path(host["page"]).relative_to(folder).as_posix()
        lines.append(f"- [{host['title']}]({link}){about}")
    return "\n".join(lines)


def groups_table():
    rows = ["| group | report line | what it checks |", "|---|---|---|"]
    rows += [f"| `{group}` | {title} | {what} |" for group, title, what in def_file.groups()]
    return "\n".join(rows)


def tools_table():
    rows = ["| Debian packages | what they add |", "|---|---|"]
    for packages, what in optional_tools():
        names = ", ".join(f"`{p}`" for p in packages)
        rows.append(f"| {names} | {what} |")
    return "\n".join(rows)


def reference_bits():
    """Air's three results at 300 K and 1000 K, as bit patterns and decimals:
    the shortest that reads back as the double, and the %.17g form that
    examples print where it differs."""

    def cell(routine, what):
        v = case_table.expected(routine, what)
        digits17 = "%.17g" % v
        also = "" if digits17 == repr(v) else f"; `%.17g`: {digits17}"
        return f"`0x{case_table.bits(v):016X}` ({v!r}{also})"

    rows = ["| T | molar mass, g/mol | enthalpy, kJ/mol | viscosity, Pa·s |", "|---|---|---|---|"]
    for t in (300, 1000):
        rows.append(
            f"| {t} K | {cell('MolarMass', 'air 0.79/0.21')} | "
            f"{cell('Enthalpy', f'air at {t} K')} | {cell('Viscosity', f'air at {t} K')} |"
        )
    return "\n".join(rows)


def main():
    args = [a for a in sys.argv[1:] if a != "--write"]
    write = len(args) != len(sys.argv) - 1
    if len(args) != 2:
        sys.exit(__doc__)
    root, probe = Path(args[0]), args[1]
    failed = False
    texts = {}
    for page, heading, language, path, nth in shown_blocks(root):
        text = texts.setdefault(page, (root / page).read_text(encoding="utf-8"))
        start, end = block_span(text, heading, language, nth)
        wanted = (root / path).read_text(encoding="utf-8")
        failed |= not compare(page, f"'{heading}' against {path}", text[start:end], wanted, write)
        texts[page] = text[:start] + wanted + text[end:]

    readme = texts["README.md"]
    start, end = block_span(readme, "## The reference host", "text")
    shown = readme[start:end].splitlines(keepends=True)
    printed = subprocess.run(
        [*shlex.split(probe), *README_PROBE_ARGS], check=True, capture_output=True, text=True
    ).stdout.splitlines(keepends=True)
    # The first line names the module's path, which differs from machine to machine.
    first = shown[:1] if shown and shown[0].startswith("module: ") else printed[:1]
    wanted = "".join(first + printed[1:])
    failed |= not compare("README.md", "probe output", "".join(shown), wanted, write)
    texts["README.md"] = readme[:start] + wanted + readme[end:]

    if write:
        for page, text in texts.items():
            (root / page).write_text(text, encoding="utf-8")
    generated = {
        "verify-groups": groups_table(),
        "optional-tools": tools_table(),
        "reference-bits": reference_bits(),
        "language-pages": language_pages(root, "docs"),
        "languages": language_pages(root, "."),
    }
    pages = [root / "docs" / p for p in ("verifying.md", "testing.md", "languages.md")]
    pages.append(root / "README.md")
    failed |= not generated_blocks.update(pages, generated, write)
    sys.exit(1 if failed and not write else 0)


if __name__ == "__main__":
    main()
