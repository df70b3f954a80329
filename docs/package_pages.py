#!/usr/bin/env python3
"""The pages a package ships, made from the repository's: each speaks of the
package it is in, with that package's paths and commands that work from it.

usage: package_pages.py KIND SOURCE_DIR OUT_DIR PAGE[=NAME]...

KIND is windows-x64 or windows-x86 (the .zip for 64-bit or 32-bit
Windows), linux (the .tar.gz and an installed tree) or debian (the .deb,
under /usr). Each PAGE (relative to SOURCE_DIR) is written to OUT_DIR under
the same relative path, or as NAME where one is given. A page is one source
for the repository and every package: what only some of them show stands
between the lines

    <!-- only: source, linux -->
    <!-- end only -->

(source is the repository; windows names both Windows packages) and is left
out of the other packages; what only packages have stands in a comment,
hidden where the repository shows the page,

    <!-- package: linux, debian
    ...
    -->

and is shown in the packages of the kinds named. A line that carries
<!-- row: windows-x64 --> (a table's row, where markers on lines of their
own would end the table) is kept, without the marker, in the packages of
the kinds named only. In the rest, the
repository's paths become the package's, in code spans and in ```sh
blocks: a file of the list of host examples (bindings/examples.json) is
where the list says the packages install it, the rest of bindings/X is
share/velmorax/X, the build's module and probe are the package's lib/
(bin\\ on Windows) and bin/ files, and other build/ outputs go to the
folder a command runs in; a path already absolute is left as it is. The
Debian package's commands set no rpath or LD_LIBRARY_PATH to /usr/lib,
where the loader looks by itself. The Windows packages get no ```sh or
```shell blocks, nor the paragraphs ending in ":" that lead into them
(their commands are in their own blocks), and their paths with
backslashes: those of the mapping, and every path of the package's own
folders in a code span or as a link's text; a version they write X.Y.Z,
never <version>, which a command prompt reads as a redirection.
"""
import json
import re
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# Each file of the list of host examples, where the packages install it.
EXAMPLES = [
    ("bindings/" + e["file"], f"@PREFIX@/{e['install']}/{Path(e['file']).name}")
    for e in json.loads((ROOT / "bindings" / "examples.json").read_text(encoding="utf-8"))[
        "examples"
    ]
    if "install" in e
]
# From the repository's paths to the package's; @PREFIX@ is the package's
# root, as a command (in a code block) or a text (in a code span) names it.
MAPPING = {
    "linux": [
        *EXAMPLES,
        ("$PWD/build/release", "@PREFIX@/lib"),
        ("build/release/velmorax-probe", "@PREFIX@/bin/velmorax-probe"),
        ("build/release/", "@PREFIX@/lib/"),
        ("build/release", "@PREFIX@/lib"),
        ("$PWD/include", "@PREFIX@/include"),
        ("-Iinclude", "-I@PREFIX@/include"),
        ("include/velmorax.h", "@PREFIX@/include/velmorax.h"),
        ("bindings/", "@PREFIX@/share/velmorax/"),
        ("build/", "./"),
    ],
    "windows": [
        *EXAMPLES,
        ("build/release/velmorax-probe", "bin/velmorax-probe.exe"),
        ("build/release/libvelmorax.so", "bin/velmorax.dll"),
        ("build/release", "bin"),
        ("bindings/", "share/velmorax/"),
    ],
}
MAPPING["debian"] = MAPPING["linux"]
MAPPING["windows-x64"] = MAPPING["windows-x86"] = MAPPING.pop("windows")
# The package's root: in commands (they run from the unpacked folder), in text.
PREFIX = {
    "linux": ("$PWD", ""),
    "debian": ("/usr", "/usr"),
    "windows-x64": ("", ""),
    "windows-x86": ("", ""),
}
ONLY = re.compile(r"<!-- only: ([a-z0-9, -]+) -->\n(.*?)<!-- end only -->\n", re.S)
PACKAGE_ONLY = re.compile(r"<!-- package: ([a-z0-9, -]+)\n(.*?)-->\n", re.S)
ROW = re.compile(r"^(.*?) ?<!-- row: ([a-z0-9, -]+) -->(.*\n)", re.M)
FENCE = re.compile(r"^(```(\w*)\n)(.*?)(^```$)", re.S | re.M)
SPAN = re.compile(r"`([^`\n]+)`")


# What the Debian package's commands leave out: the module is in /usr/lib,
# where the loader looks by itself, so no rpath and no LD_LIBRARY_PATH.
SYSTEM_LIBRARY = r'(?:"/usr/lib"|/usr/lib(?![\w/]))'
SYSTEM_LIBRARY_PATH = (
    rf"(?:(?:-C link-arg=)?-Wl,-rpath,|-k-rpath=|LD_LIBRARY_PATH=){SYSTEM_LIBRARY}"
)


def mapped(text, kind, in_code):
    for old, new in MAPPING[kind]:
        # A repository path starts a path: the tail of one already absolute
        # (include/velmorax.h in /usr/include/velmorax.h) is left alone.
        text = re.sub(r"(?<!/)" + re.escape(old), lambda _: new, text)
    prefix = PREFIX[kind][0 if in_code else 1]
    text = text.replace("@PREFIX@/", f"{prefix}/" if prefix else "")
    text = text.replace("@PREFIX@", prefix or ".")
    if kind == "debian" and in_code:
        # The option and the space after it, or at the end of a quoted list
        # or a line the space before it.
        text = re.sub(rf"{SYSTEM_LIBRARY_PATH} | {SYSTEM_LIBRARY_PATH}(?=[\"\n])", "", text)
    return text


# A path of a package's own folders, as a code span or a link's text names it.
PACKAGE_PATH = re.compile(r"(bin|lib|include|share|docs)/")
LINK_TEXT = re.compile(r"\[((?:bin|lib|include|share|docs)/[^]`\n]*)\]\(")


def span(match, kind):
    inner = match.group(1)
    new = mapped(inner, kind, in_code=False)
    if kind.startswith("windows") and (new != inner or PACKAGE_PATH.match(new)):
        new = new.replace("/", "\\")
    return f"`{new}`"


def in_prose(text, kind):
    """Prose between code blocks: its code spans, and on Windows the
    package's paths that links show as their text, with backslashes."""
    text = SPAN.sub(lambda s: span(s, kind), text)
    if kind.startswith("windows"):
        text = LINK_TEXT.sub(lambda m: "[" + m.group(1).replace("/", "\\") + "](", text)
    return text


def kinds(listed):
    named = {k.strip() for k in listed.split(",")}
    return named | ({"windows-x64", "windows-x86"} if "windows" in named else set())


def page(text, kind):
    if kind.startswith("windows"):
        text = text.replace("<version>", "X.Y.Z")
    text = ONLY.sub(lambda m: m.group(2) if kind in kinds(m.group(1)) else "", text)
    text = PACKAGE_ONLY.sub(lambda m: m.group(2) if kind in kinds(m.group(1)) else "", text)
    text = ROW.sub(lambda m: m.group(1) + m.group(3) if kind in kinds(m.group(2)) else "", text)
    out, at = [], 0
    for m in FENCE.finditer(text):
        # Prose between blocks: its code spans.
        out.append(in_prose(text[at : m.start()], kind))
        language = m.group(2)
        if language in ("sh", "shell"):
            if not kind.startswith("windows"):
                out.append(m.group(1) + mapped(m.group(3), kind, in_code=True) + m.group(4))
            elif out:
                # The block goes, and the paragraph that leads into it.
                prose = out[-1].rstrip("\n")
                start = prose.rfind("\n\n")
                if prose.endswith(":"):
                    prose = prose[: start + 1] if start >= 0 else ""
                out[-1] = prose + "\n"
        else:
            out.append(m.group(0))
        at = m.end()
    out.append(in_prose(text[at:], kind))
    return re.sub(r"\n{3,}", "\n\n", "".join(out))


def main():
    if len(sys.argv) < 5 or sys.argv[1] not in MAPPING:
        sys.exit(__doc__)
    kind, source, out = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3])
    for argument in sys.argv[4:]:
        name, _, target_name = argument.partition("=")
        target = out / (target_name or name)
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_text(page((source / name).read_text(encoding="utf-8"), kind), encoding="utf-8")


if __name__ == "__main__":
    main()
