#!/usr/bin/env python3
"""A new version takes one line in the header and the changelog's heading:
on a copy of the source tree (its tracked files, and the new ones not
ignored), the header's VELMORAX_VERSION_MINOR is raised by one (the version
MAJOR.MINOR+1.0; PATCH set to 0 where it is not); the release command
(cmake/release.cmake) must then refuse, as the changelog's newest released
section is the old version, and after "## Unreleased" becomes
"## NEW - today" it must make every release file of the new version, each
saying so where it carries a version: the file names and SHA256SUMS; the
header's macros, the probe's --version, its manual page, the ELF note of
the module, the package files for CMake and pkg-config and the Python
package in the .tar.gz; the .deb's control fields, its changelog and
manual page; the DLLs' version resources in the .zip files; the wheels'
metadata.

usage: check_version_bump.py WORK_FOLDER

WORK_FOLDER (removed first) gets the copy, its builds and release files.
It takes as long as the release command (about a minute on 8 cores).
"""
import datetime
import gzip
import hashlib
import re
import shutil
import subprocess
import sys
import tarfile
import unittest
import zipfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
WORK = None
DEFINE = re.compile(r"^#define VELMORAX_VERSION_(MAJOR|MINOR|PATCH) (\d+)$", re.M)


def copy_tree(into):
    listed = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        cwd=ROOT,
        capture_output=True,
        check=True,
    ).stdout
    for name in filter(None, listed.decode("utf-8").split("\0")):
        if (ROOT / name).is_file():
            (into / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, into / name)


def release(source):
    """Runs the release command in source: (status, its output)."""
    r = subprocess.run(
        ["cmake", "-P", "cmake/release.cmake"],
        cwd=source,
        stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT,
        text=True,
    )
    return r.returncode, r.stdout


class VersionBump(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        cls.source = WORK / "source"
        cls.source.mkdir(parents=True)
        copy_tree(cls.source)
        header = cls.source / "include" / "velmorax.h"
        text = header.read_text(encoding="utf-8")
        old = dict(DEFINE.findall(text))
        cls.old = f"{old['MAJOR']}.{old['MINOR']}.{old['PATCH']}"
        cls.new = f"{old['MAJOR']}.{int(old['MINOR']) + 1}.0"
        raised = {"MAJOR": old["MAJOR"], "MINOR": str(int(old["MINOR"]) + 1), "PATCH": "0"}
        cls.header_before = text
        header.write_text(
            DEFINE.sub(lambda m: f"#define VELMORAX_VERSION_{m[1]} {raised[m[1]]}", text),
            encoding="utf-8",
        )
        cls.refused = release(cls.source)
        cls.built_when_refused = (cls.source / "build" / "release-builds").exists()
        changelog = cls.source / "CHANGELOG.md"
        text = changelog.read_text(encoding="utf-8")
        heading = f"## {cls.new} - {datetime.date.today().isoformat()}"
        if "\n## Unreleased\n" in text:
            text = text.replace("\n## Unreleased\n", f"\n{heading}\n", 1)
        else:
            text = re.sub(r"^## ", f"{heading}\n\n- The version raised.\n\n## ", text, 1, re.M)
        changelog.write_text(text, encoding="utf-8")
        cls.status, cls.output = release(cls.source)
        cls.files = cls.source / "build" / "release-files"

    def test_the_header_changes_in_one_line_where_the_patch_number_is_0(self):
        after = (self.source / "include" / "velmorax.h").read_text(encoding="utf-8")
        changed = [
            (a, b) for a, b in zip(self.header_before.splitlines(), after.splitlines()) if a != b
        ]
        self.assertEqual(len(changed), 1 if self.old.endswith(".0") else 2, changed)

    def test_the_release_command_refuses_a_changelog_of_the_old_version(self):
        status, output = self.refused
        self.assertNotEqual(status, 0, output)
        self.assertIn(f"the newest released section is {self.old}", output)
        self.assertFalse(self.built_when_refused, output)

    def test_it_makes_every_release_file_of_the_new_version(self):
        self.assertEqual(self.status, 0, self.output)
        names = sorted(p.name for p in self.files.iterdir())
        self.assertIn("SHA256SUMS", names)
        made = [n for n in names if n != "SHA256SUMS"]
        kinds = {re.sub(r"^velmorax[-_][\d.]+[-_]", "", n) for n in made}
        self.assertTrue({"amd64.deb", "linux-x86_64.tar.gz", "windows-x64.zip"} <= kinds, made)
        self.assertEqual(len([n for n in made if n.endswith(".whl")]), 2, made)
        for name in made:
            self.assertRegex(name, rf"^velmorax[-_]{re.escape(self.new)}[-_]")
        lines = (self.files / "SHA256SUMS").read_text(encoding="utf-8").splitlines()
        self.assertEqual(
            lines,
            [f"{hashlib.sha256((self.files / n).read_bytes()).hexdigest()}  {n}" for n in made],
        )

    def member(self, suffix):
        (path,) = self.files.glob(f"*{suffix}")
        return path

    def test_the_tar_gz_carries_the_new_version(self):
        self.assertEqual(self.status, 0, self.output)
        unpacked = WORK / "tar"
        with tarfile.open(self.member(".tar.gz")) as t:
            t.extractall(unpacked, filter="tar")
        (top,) = unpacked.iterdir()
        major, minor, patch = self.new.split(".")
        header = (top / "include" / "velmorax.h").read_text(encoding="utf-8")
        self.assertEqual(
            DEFINE.findall(header), [("MAJOR", major), ("MINOR", minor), ("PATCH", patch)]
        )
        r = subprocess.run(
            [top / "bin" / "velmorax-probe", "--version"], capture_output=True, text=True
        )
        self.assertEqual(
            r.stdout.splitlines(),
            [
                f"velmorax-probe {self.new}",
                f"module: {top}/bin/../lib/libvelmorax.so, version {self.new}",
            ],
        )
        page = (top / "share/man/man1/velmorax-probe.1").read_text(encoding="ascii")
        self.assertIn(f'"velmorax {self.new}"', page.splitlines()[1])
        note = (top / "lib/libvelmorax.so").read_bytes()
        self.assertIn(b"velmorax\0\0\0\0" + self.new.encode() + b"\0", note)
        pc = (top / "lib/pkgconfig/velmorax.pc").read_text(encoding="utf-8")
        self.assertIn(f"\nVersion: {self.new}\n", pc)
        config = (top / "lib/cmake/velmorax/velmoraxConfigVersion.cmake").read_text(
            encoding="utf-8"
        )
        self.assertIn(f'set(PACKAGE_VERSION "{self.new}")', config)
        python = (top / "share/velmorax/python/velmorax/_version.py").read_text(encoding="utf-8")
        self.assertIn(f'VERSION = "{self.new}"', python)

    def test_the_deb_carries_the_new_version(self):
        self.assertEqual(self.status, 0, self.output)
        deb = self.member(".deb")
        fields = subprocess.run(
            ["dpkg-deb", "--field", str(deb), "Version"], capture_output=True, text=True, check=True
        ).stdout
        self.assertEqual(fields, f"{self.new}\n")
        unpacked = WORK / "deb"
        subprocess.run(["dpkg-deb", "-x", str(deb), str(unpacked)], check=True)
        with gzip.open(unpacked / "usr/share/doc/velmorax/changelog.gz", "rt") as f:
            self.assertTrue(f.readline().startswith(f"velmorax ({self.new}) "))
        with gzip.open(unpacked / "usr/share/man/man1/velmorax-probe.1.gz", "rt") as f:
            self.assertIn(f'"velmorax {self.new}"', f.read())

    def test_the_dlls_and_the_wheels_carry_the_new_version(self):
        self.assertEqual(self.status, 0, self.output)
        # The version resource's FileVersion and ProductVersion, in UTF-16.
        resource = self.new.encode("utf-16-le") + b"\0\0"
        for archive in self.files.glob("*.zip"):
            with zipfile.ZipFile(archive) as z:
                (dll,) = [n for n in z.namelist() if n.endswith("/bin/velmorax.dll")]
                self.assertIn(resource, z.read(dll), archive.name)
        for wheel in self.files.glob("*.whl"):
            with zipfile.ZipFile(wheel) as z:
                metadata = z.read(f"velmorax-{self.new}.dist-info/METADATA").decode("utf-8")
                self.assertIn(f"\nVersion: {self.new}\n", metadata)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    WORK = Path(sys.argv[1]).resolve()
    unittest.main(argv=sys.argv[:1], verbosity=2)
