#!/usr/bin/env python3
"""Builds the distribution archive with CPack and checks what it holds.

usage: check_archive.py BUILD_DIR OUTPUT_DIR linux|windows

The archive is named velmorax-<version>-linux-<processor>.tar.gz or
velmorax-<version>-win64.zip and holds one top-level folder with exactly the
installed files listed below: the module (and on Windows its import library),
the header, the bindings, the probe, the package files, README and licence.
Nothing from the build tree may leak in: no other file, and no text file that
names the build or source folder.
"""
import re
import shutil
import subprocess
import sys
import tarfile
import unittest
import zipfile
from pathlib import Path

BUILD = OUTPUT = PLATFORM = None

COMMON = {
    "include/velmorax.h",
    "include/velmorax.f90",
    "share/velmorax/python/velmorax/__init__.py",
    "share/velmorax/python/velmorax/_version.py",
    "share/velmorax/dotnet/NativeMethods.cs",
    "share/velmorax/dotnet/Mixture.cs",
    "lib/libvelmorax_f77.a",
    "share/doc/velmorax/README.md",
    "share/doc/velmorax/CHANGELOG.md",
    "share/doc/velmorax/LICENSE",
    "lib/cmake/velmorax/velmoraxConfig.cmake",
    "lib/cmake/velmorax/velmoraxConfigVersion.cmake",
    "lib/cmake/velmorax/velmoraxTargets.cmake",
    "lib/pkgconfig/velmorax.pc",
}
EXPECTED = {
    "linux": COMMON | {"lib/libvelmorax.so", "bin/velmorax-probe"},
    "windows": COMMON | {"bin/velmorax.dll", "lib/velmorax.dll.a", "bin/velmorax-probe.exe"},
}
# One per build type, e.g. velmoraxTargets-release.cmake.
TARGETS_PER_CONFIG = re.compile(r"^lib/cmake/velmorax/velmoraxTargets-[a-z]+\.cmake$")
NAME = {
    "linux": r"velmorax-\d+\.\d+\.\d+-linux-[a-z0-9_]+\.tar\.gz",
    "windows": r"velmorax-\d+\.\d+\.\d+-win64\.zip",
}
TEXT_SUFFIXES = (".h", ".f90", ".py", ".md", ".cmake", ".pc", ".cs")


def build_archive():
    shutil.rmtree(OUTPUT, ignore_errors=True)
    subprocess.run(
        ["cpack", "--config", str(Path(BUILD) / "CPackConfig.cmake"), "-B", OUTPUT],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    archives = [p for p in Path(OUTPUT).iterdir() if re.fullmatch(NAME[PLATFORM], p.name)]
    assert len(archives) == 1, sorted(p.name for p in Path(OUTPUT).iterdir())
    return archives[0]


def members(archive):
    """{path inside the top-level folder: bytes} for every file."""
    files = {}
    if archive.suffix == ".zip":
        with zipfile.ZipFile(archive) as z:
            for info in z.infolist():
                if not info.is_dir():
                    files[info.filename] = z.read(info)
    else:
        with tarfile.open(archive) as t:
            for m in t.getmembers():
                if m.isfile() or m.issym():
                    files[m.name] = t.extractfile(m).read() if m.isfile() else b""
    return files


class Archive(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.archive = build_archive()
        cls.files = members(cls.archive)

    def test_one_top_level_folder_named_like_the_archive(self):
        top = {name.split("/", 1)[0] for name in self.files}
        stem = self.archive.name.removesuffix(".tar.gz").removesuffix(".zip")
        self.assertEqual(top, {stem})

    def test_holds_exactly_the_installed_files(self):
        inside = {name.split("/", 1)[1] for name in self.files}
        per_config = {n for n in inside if TARGETS_PER_CONFIG.match(n)}
        self.assertEqual(len(per_config), 1, sorted(inside))
        self.assertEqual(inside - per_config, EXPECTED[PLATFORM])

    def test_no_text_file_names_the_build_or_source_folder(self):
        folders = [str(Path(BUILD).resolve()), str(Path(__file__).resolve().parents[2])]
        for name, data in self.files.items():
            if name.endswith(TEXT_SUFFIXES):
                text = data.decode("utf-8")
                for folder in folders:
                    self.assertNotIn(folder, text, name)


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[3] not in EXPECTED:
        sys.exit(__doc__)
    BUILD, OUTPUT, PLATFORM = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"])
