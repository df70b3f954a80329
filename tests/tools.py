#!/usr/bin/env python3
"""The Debian packages the build and the tests use: the rows of
tests/tools.tsv, then one optional row for each host of the list of host
examples (bindings/examples.json) that has packages, in tools.tsv's format
(packages, required/optional/ci, what to hide for a build without them,
what they are for; separated by tabs).

usage: tools.py             the rows
       tools.py --packages  every package, one a line (what .ci/run's
                            install step installs)
"""
import json
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def rows():
    """(packages, needed, hide, what) of every row."""
    found = []
    for line in (ROOT / "tests" / "tools.tsv").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            packages, needed, hide, what = line.split("\t")
            found.append((packages.split(), needed, hide, what))
    hosts = json.loads((ROOT / "bindings" / "examples.json").read_text(encoding="utf-8"))["hosts"]
    found += [(h["debian"], "optional", h["hide"], h["for"]) for h in hosts if h.get("debian")]
    return found


def main():
    if sys.argv[1:] == ["--packages"]:
        for packages, *_ in rows():
            print("\n".join(packages))
    elif not sys.argv[1:]:
        for packages, needed, hide, what in rows():
            print("\t".join((" ".join(packages), needed, hide, what)))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
