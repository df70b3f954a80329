"""The generated blocks of the project's pages: text between the lines
<!-- generated: NAME --> and <!-- end: NAME -->, written by a script from
what the module and the builds give (model_figures.py, measured_figures.py)
and checked by a test, so that no figure is typed by hand.

Each script owns the blocks it generates; a page may hold blocks of several.
"""

import re
import sys

MARKER = re.compile(r"(<!-- generated: ([a-z0-9-]+) -->\n)(.*?)(<!-- end: \2 -->)", re.S)


def update(pages, generated, write):
    """Checks (or with write, rewrites) the blocks named in generated, in
    pages; returns True if every one of them is up to date or was rewritten.
    Every block named in generated must stand in one of the pages."""
    ok = True
    found = set()
    for page in pages:
        text = page.read_text(encoding="utf-8")
        if len(MARKER.findall(text)) != text.count("<!-- generated:"):
            sys.exit(f"{page.name}: a generated block lacks its end marker or has a bad name")
        mine = [m for m in MARKER.finditer(text) if m.group(2) in generated]
        found |= {m.group(2) for m in mine}
        stale = [m.group(2) for m in mine if m.group(3) != generated[m.group(2)] + "\n"]
        if not stale:
            print(f"{page.name}: {len(mine)} generated blocks up to date")
        elif write:
            page.write_text(
                MARKER.sub(
                    lambda m: m.group(1) + generated[m.group(2)] + "\n" + m.group(4)
                    if m.group(2) in generated
                    else m.group(0),
                    text,
                ),
                encoding="utf-8",
            )
            print(f"{page.name}: rewrote {', '.join(stale)}")
        else:
            ok = False
            for name in stale:
                print(f"{page.name}: block '{name}' differs; it should read:\n{generated[name]}\n")
    for name in sorted(set(generated) - found):
        print(f"no page holds the generated block '{name}'")
        ok = False
    return ok
