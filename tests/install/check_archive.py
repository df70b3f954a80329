#!/usr/bin/env python3
"""Makes this build's packages with cpack and uses each one as a user who
has only the package would: unpacked into an empty folder, and from there
alone.

usage: check_archive.py [--time-limit S] [--not-run REASON] BUILD_DIR OUTPUT_DIR
                        C_COMPILER KIND...

KIND: the packages this build must make, each once: windows
(velmorax-<version>-windows-x64.zip, from the MinGW-w64 build),
windows-x86 (velmorax-<version>-windows-x86.zip, from the 32-bit MinGW-w64
build), linux
(velmorax-<version>-linux-<processor>.tar.gz) and debian
(velmorax_<version>_<arch>.deb, on this machine's own architecture; it is
unpacked with dpkg -x here, and CI also installs it with apt). For each:

- it holds exactly the files listed below, in one folder named like it;
- every relative link in its pages resolves inside it, headings included,
  and every path its pages name (in code spans and code blocks) is one of
  its files, none the source tree's;
- its probe, run from the unpacked folder, finds the module there and
  verifies it, every result exact (Windows programs under Wine, other
  architectures under qemu-user: VELMORAX_TEST_EMULATOR; with the time
  limit --time-limit gives, where programs are slow to start);
- a C host built against its header and import library alone runs, reads
  the package's version from the header's macros and gets the right bits:
  on Windows with MinGW-w64 and velmorax.dll.a, and with clang-cl and
  lld-link and velmorax.lib (32-bit: velmorax.lib linked by LLVM's lld for
  a MinGW-w64 host), the DLL copied beside the host as the package's README
  says; on Linux through the compiler's -L/-l, through
  pkg-config and through find_package;
- its C example builds and runs with the commands its pages give (on
  Windows the README's, with MinGW-w64 for gcc and clang-cl and lld-link for
  cl and clang-cl, under Wine, 32-bit Wine for the 32-bit package; on Linux
  the language page's, for the .deb
  with its /usr read from where it is unpacked), and prints the case
  table's bits;
- the Linux README's commands for the unpacked .tar.gz work from a folder
  whose path holds a space, and it states the newest glibc and libstdc++
  symbol versions that the module and the probe ask for, as read from them;
- the Windows packages' pages name its paths with backslashes and its
  version as X.Y.Z, and the README's Excel steps name the folders the VBA
  module loads the DLL from, the .xlsm and enabling macros;
- no text file names the build or source folder;
- the Linux packages' manual page of the probe (gzip'd in the .deb) is
  what their probe's --help says (tests/check_man_page.py);
- the Debian package passes lintian without a warning that its overrides
  do not name, each override with the comment that gives its reason and
  each used; nothing on ldconfig, its maintainer scripts, its manual page
  or its changelog, which is in Debian's format; its path file
  makes Debian's Python find the Python package, and its prerm removes the
  byte code an import leaves;
- beside the .zip and the .tar.gz is the Python wheel of their platform,
  whose files are the package's (tests/bindings/test_python_wheel.py checks
  it, and installs it where it runs here);
- every file made has its checksum file, in the format of sha256sum.

With --not-run (the 32-bit Windows build where the kernel runs no 32-bit
programs), every check runs but the programs: a host is built with the
package's commands and not run, and the test that would run it is
reported as skipped with REASON.
"""
import gzip
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
import case_table  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "bindings" / "python"))
import make_wheel  # noqa: E402
from host_process import run  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
# What stands in for a Visual Studio developer prompt, as the MSVC-ABI build has it.
MSVC = json.loads((ROOT / "cmake" / "windows-msvc-x64.json").read_text(encoding="utf-8"))
CONSUMER = ROOT / "tests" / "install" / "consumer"
EMULATOR = shlex.split(os.environ.get("VELMORAX_TEST_EMULATOR", ""))
TIME_LIMIT = []  # --time-limit S for the probe's verification
NOT_RUN = ""  # --not-run REASON: why the package's programs cannot run here
BUILD = OUTPUT = C_COMPILER = None

# The list of host examples: its files, and its hosts with their pages.
LIST = json.loads((ROOT / "bindings" / "examples.json").read_text(encoding="utf-8"))
LANGUAGE_PAGES = [h["page"] for h in LIST["hosts"]]
PAGES = {
    *LANGUAGE_PAGES,
    "README.md",
    "CHANGELOG.md",
    "LICENSE",
    "docs/languages.md",
    "docs/verifying.md",
    "docs/model.md",
    "docs/performance.md",
    "docs/heat_capacity.svg",
    "docs/enthalpy.svg",
    "docs/viscosity.svg",
}
# The host examples and the files they are built with, where the list of
# host examples says the packages install them.
EXAMPLES = {f"{e['install']}/{Path(e['file']).name}" for e in LIST["examples"] if "install" in e}
COMMON = EXAMPLES | {
    "include/velmorax.h",
    "share/velmorax/python/velmorax/__init__.py",
    "share/velmorax/python/velmorax/_version.py",
    "lib/libvelmorax_f77.a",
    "lib/cmake/velmorax/velmoraxConfig.cmake",
    "lib/cmake/velmorax/velmoraxConfigVersion.cmake",
    "lib/cmake/velmorax/velmoraxTargets.cmake",
    "lib/pkgconfig/velmorax.pc",
}
LINUX = COMMON | {
    "lib/libvelmorax.so",
    "lib/libvelmorax.so.1",
    "lib/libvelmorax_loop.so",
    "bin/velmorax-probe",
}
MAN_PAGE = "share/man/man1/velmorax-probe.1"
WINDOWS = (
    COMMON
    | PAGES
    | {
        "bin/velmorax.dll",
        "bin/velmorax_loop.dll",
        "lib/velmorax.dll.a",
        "lib/velmorax.lib",
        "lib/velmorax.def",
    }
)
LINUX_DOCS = "share/doc/velmorax/"
LINTIAN_OVERRIDES = "usr/share/lintian/overrides/velmorax"
# kind: (file name pattern, files inside the package's folder)
KINDS = {
    "windows": (
        r"velmorax-\d+\.\d+\.\d+-windows-x64\.zip",
        WINDOWS | {"bin/velmorax-probe.exe"},
    ),
    "windows-x86": (
        r"velmorax-\d+\.\d+\.\d+-windows-x86\.zip",
        WINDOWS | {"bin/velmorax-probe.exe"},
    ),
    "linux": (
        r"velmorax-\d+\.\d+\.\d+-linux-[a-z0-9_]+\.tar\.gz",
        LINUX | {LINUX_DOCS + p for p in PAGES} | {MAN_PAGE, "README.md"},
    ),
    "debian": (
        r"velmorax_\d+\.\d+\.\d+_[a-z0-9]+\.deb",
        {"usr/" + p for p in LINUX | {LINUX_DOCS + p for p in PAGES}}
        | {"usr/share/doc/velmorax/copyright", "usr/share/doc/velmorax/changelog.gz"}
        | {f"usr/{MAN_PAGE}.gz"}
        | {"usr/lib/python3/dist-packages/velmorax.pth", LINTIAN_OVERRIDES},
    ),
}
# One per build type, e.g. velmoraxTargets-release.cmake.
TARGETS_PER_CONFIG = re.compile(r"^(usr/)?lib/cmake/velmorax/velmoraxTargets-[a-z]+\.cmake$")
TEXT_SUFFIXES = (".h", ".f90", ".py", ".md", ".cmake", ".pc", ".cs", ".bas", ".def", ".pth")
# The packages made beside the wheel of their platform.
WHEEL_KINDS = {"windows", "linux"}
WHEEL_TEST = ROOT / "tests" / "bindings" / "test_python_wheel.py"
LINK = re.compile(r"\]\(([^)\s]+)\)")


def make_packages(wanted):
    shutil.rmtree(OUTPUT, ignore_errors=True)
    subprocess.run(
        ["cpack", "--config", str(Path(BUILD) / "CPackConfig.cmake"), "-B", OUTPUT],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    made = {}
    for path in Path(OUTPUT).iterdir():
        for kind, (pattern, _) in KINDS.items():
            if re.fullmatch(pattern, path.name):
                made[kind] = path
    names = sorted(
        p.name for p in Path(OUTPUT).iterdir() if p.is_file() and not p.name.endswith(".sha256")
    )
    wheels = [n for n in names if n.endswith(".whl")]
    if (
        set(made) != set(wanted)
        or len(names) != len(wanted) + len(wheels)
        or len(wheels) != len(WHEEL_KINDS & set(wanted))
    ):
        sys.exit(
            f"cpack made {names}; wanted one package of each of {wanted}, and a wheel beside "
            f"each of {sorted(WHEEL_KINDS & set(wanted))}"
        )
    return made


def unpack(package, into):
    """Unpacks package into the empty folder into; returns the folder that
    holds its files."""
    if package.suffix == ".zip":
        with zipfile.ZipFile(package) as z:
            z.extractall(into)
    elif package.suffix == ".deb":
        subprocess.run(["dpkg-deb", "-x", str(package), str(into)], check=True)
        return into
    else:
        with tarfile.open(package) as t:
            t.extractall(into, filter="tar")
    (top,) = into.iterdir()
    return top


def files_in(folder):
    return {p.relative_to(folder).as_posix() for p in folder.rglob("*") if not p.is_dir()}


def anchor(heading):
    """The fragment a Markdown renderer gives a heading: lower case, spaces
    to hyphens, punctuation dropped."""
    text = re.sub(r"[`*_]", "", heading.strip().lower())
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def broken_links(folder):
    """Every relative link in the Markdown pages under folder that does not
    resolve to a file (and heading) under folder."""
    broken = []
    for page in folder.rglob("*.md"):
        text = page.read_text(encoding="utf-8")
        text = re.sub(r"```.*?```", "", text, flags=re.S)
        for target in LINK.findall(text):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, fragment = target.partition("#")
            resolved = (page.parent / path).resolve() if path else page.resolve()
            where = f"{page.relative_to(folder)}: {target}"
            if not resolved.is_relative_to(folder.resolve()) or not resolved.exists():
                broken.append(where)
            elif fragment and resolved.suffix == ".md":
                headings = re.findall(r"^#+ (.*)$", resolved.read_text(encoding="utf-8"), re.M)
                if fragment not in {anchor(h) for h in headings}:
                    broken.append(where + " (no such heading)")
    return broken


# A page's paths: the first folders of the source tree, which no package
# holds, and of a package; and what a token of a command may carry before
# its path.
SOURCE_FOLDERS = {"bindings", "build", "tests", "probe", "src", "bench", "cmake", "fuzz", "package"}
PACKAGE_FOLDERS = {"bin", "lib", "include", "share", "docs"}
# A path in a package's folders, as a page shows it.
PACKAGE_PATH = re.compile(r"(bin|lib|include|share|docs)/")
PATH_PREFIXES = re.compile(r"^(-Wl,-rpath,|-[ILJ]|-F[uUEl]|-out:|-o|\$PWD/|\./)+")
# The module file of each kind of package; a page that names a path to
# another's speaks of the wrong platform.
MODULE_FILES = {
    "windows": "velmorax.dll",
    "windows-x86": "velmorax.dll",
    "linux": "libvelmorax.so",
    "debian": "libvelmorax.so",
}
# A Linux path, which no Windows page names: a shared object, a folder of a
# Linux system, a command's $PWD.
LINUX_PATH = re.compile(r"\.so(\.\d+)*$|^/(usr|opt|home|tmp|path)/|\$PWD")


def named_paths(text):
    """The paths a page names in its code spans and code blocks, as
    (token, path): the token as it stands there ("/" for "\\", without a
    drive letter), the path without what a command puts before it."""
    blocks = re.findall(r"^```(\w*)\n(.*?)^```$", text, re.S | re.M)
    # The VBA module's code names folders of a user's Windows machine.
    code = [block for fence, block in blocks if fence != "vba"]
    prose = re.sub(r"^```\w*\n.*?^```$", "", text, flags=re.S | re.M)
    code += re.findall(r"`([^`\n]+)`", prose)
    paths = set()
    for part in code:
        part = re.sub(r"\b[A-Za-z]:\\", "", part).replace("\\", "/")
        for token in re.split(r"[\s\"'(),;=|<>&:*]+", part):
            path = PATH_PREFIXES.sub("", token)
            if "/" in path:
                paths.add((token, path))
    return paths


def path_problem(token, path, exists, kind):
    """What is wrong with a path a page of a package of the kind names, or
    None; exists(path) says whether the package holds it."""
    first = path.split("/")[0]
    folder, _, name = path.rpartition("/")
    if re.search(r"[^/]//", path) or kind == "debian" and "/usr/" in path[4:]:
        return "a doubled separator or prefix"
    if folder and name in MODULE_FILES.values() and name != MODULE_FILES[kind]:
        return "another platform's module file"
    if kind.startswith("windows") and LINUX_PATH.search(token):
        return "a Linux path"
    if path.startswith("/usr/"):
        # The Debian package's own files, which it must hold; the rest are
        # other packages' (a JDK's jna.jar, Debian's Python).
        own = "velmorax" in path or re.match(r"/usr/(lib|include)/", path)
        if kind == "debian" and own and not exists(path[1:]):
            return "not in the package"
    elif first in SOURCE_FOLDERS:
        return "the source tree's"
    elif first in PACKAGE_FOLDERS and not exists(path):
        return "not in the package"
    return None


def misnamed_paths(folder, prefix, kind):
    """Every path the Markdown pages under folder name that is wrong for the
    package (path_problem), with what is wrong."""
    wrong = []
    for page in folder.rglob("*.md"):
        if page.name == "CHANGELOG.md":
            continue  # the project's history names the files of its time

        def exists(path, page=page):
            return (
                (folder / path).exists()
                if path.startswith("usr/")
                else ((prefix / path).exists() or (page.parent / path).exists())
            )

        for token, path in sorted(named_paths(page.read_text(encoding="utf-8"))):
            problem = path_problem(token, path, exists, kind)
            if problem:
                wrong.append(f"{page.relative_to(folder)}: {path} ({problem})")
    return wrong


def sections(text):
    """{heading line: the text up to the next heading} of a Markdown page
    (a line of a code block that starts with # is no heading)."""
    found, heading, fenced = {}, None, False
    for line in text.splitlines(keepends=True):
        fenced ^= line.startswith("```")
        if not fenced and re.match(r"#{1,3} ", line):
            heading = line.rstrip("\n")
            found[heading] = ""
        elif heading:
            found[heading] += line
    return found


def overrides_without_reasons(path):
    """The lintian overrides in the file at path that no comment of their
    own stands just above."""
    found, reason = [], False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("#"):
            reason = True
            continue
        if line.strip() and not reason:
            found.append(line)
        reason = False
    return found


class PathProblems(unittest.TestCase):
    """What path_problem finds, on paths of the kinds it was written for."""

    def test_each_kind_of_wrong_path(self):
        packaged = {"usr/include/velmorax.h", "lib/libvelmorax.so", "bin/velmorax.dll"}
        cases = [
            # kind, token as the page has it, what is wrong (None: nothing)
            ("debian", "/usr/include/velmorax.h", None),
            ("debian", "/usr//usr/include/velmorax.h", "a doubled separator or prefix"),
            ("debian", "/usr/usr/include/velmorax.h", "a doubled separator or prefix"),
            ("debian", "/usr/include/velmorax.f90", "not in the package"),
            ("debian", "/usr/share/java/jna.jar", None),
            ("linux", "/path/to/velmorax.dll", "another platform's module file"),
            ("linux", "lib/libvelmorax.so", None),
            ("windows", "/path/to/libvelmorax.so", "another platform's module file"),
            ("windows", "bin/velmorax.dll", None),
            ("windows", "$PWD/lib", "a Linux path"),
            ("windows", "/usr/share/java/jna.jar", "a Linux path"),
            ("windows", "x/velmorax_r.so", "a Linux path"),
            ("windows", "build/release/velmorax.dll", "the source tree's"),
            ("windows", "lib/velmorax.lib", "not in the package"),
        ]
        for kind, token, wanted in cases:
            with self.subTest(kind=kind, token=token):
                path = PATH_PREFIXES.sub("", token)
                found = path_problem(token, path, lambda p: p in packaged, kind)
                self.assertEqual(found, wanted)

    def test_windows_paths_keep_their_folders(self):
        paths = named_paths("`bin\\velmorax-probe.exe --module D:\\path\\to\\velmorax.dll`")
        self.assertEqual({p for _, p in paths}, {"bin/velmorax-probe.exe", "path/to/velmorax.dll"})


def check_run(test, command, cwd=None, env=None):
    status, out, err = run(command, cwd=cwd, env=env)
    test.assertEqual(status, 0, f"{command}\n{out}{err}")
    return out


def build_consumer(test, work, options):
    """Configures and builds the consumer project in work with options."""
    check_run(test, ["cmake", "-S", str(CONSUMER), "-B", str(work), "-G", "Ninja", *options])
    check_run(test, ["cmake", "--build", str(work)])


class Package:
    """What every package must do; the kinds below say where its files are."""

    kind = None

    @classmethod
    def setUpClass(cls):
        if cls.kind not in MADE:
            raise unittest.SkipTest(f"this build makes no {cls.kind} package")
        cls.package = MADE[cls.kind]
        cls.scratch = Path(tempfile.mkdtemp(prefix="velmorax-package-"))
        cls.unpacked = cls.scratch / "unpacked"
        cls.unpacked.mkdir()
        cls.root = unpack(cls.package, cls.unpacked)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def prefix(self):
        """The folder that holds bin/, lib/ and include/."""
        return self.root

    def test_holds_exactly_the_listed_files(self):
        inside = files_in(self.root)
        per_config = {n for n in inside if TARGETS_PER_CONFIG.match(n)}
        self.assertEqual(len(per_config), 1, sorted(inside))
        self.assertEqual(inside - per_config, KINDS[self.kind][1])

    def test_every_link_in_its_pages_resolves_inside_it(self):
        self.assertEqual(broken_links(self.root), [])

    def test_every_path_its_pages_name_is_in_it(self):
        self.assertEqual(misnamed_paths(self.root, self.prefix(), self.kind), [])

    def run_program(self, command, cwd=None):
        """What a program of the package prints, run here (under the
        emulator); the test is skipped where its programs cannot run."""
        if NOT_RUN:
            self.skipTest(f"built, not run: {NOT_RUN}")
        return check_run(self, [*EMULATOR, *command], cwd=cwd)

    def assert_prints_air(self, out):
        """The C example's three lines, with the case table's bits."""
        for routine, what, line in (
            ("MolarMass", "air 0.79/0.21", r"molar mass of air: (\S+) g/mol"),
            ("Enthalpy", "air at 300 K", r"enthalpy of air at 300 K: (\S+) kJ/mol"),
            ("Viscosity", "air at 300 K", r"viscosity of air at 300 K: (\S+) Pa s"),
        ):
            m = re.search(line, out)
            self.assertIsNotNone(m, out)
            self.assertTrue(case_table.matches(case_table.find(routine, what), float(m[1])), out)

    def version(self):
        """The version in the package's name."""
        return re.search(r"(\d+\.\d+\.\d+)", self.package.name)[1]

    def assert_host_ran(self, out):
        """The consumer's lines: the version of the package's header, the
        package's own, and pure nitrogen's molar mass."""
        self.assertIn(f"velmorax.h {self.version()}\n", out)
        self.assertIn("N2 at 46.14 K: M = 28.01", out)

    def test_no_text_file_names_the_build_or_source_folder(self):
        folders = [str(Path(BUILD).resolve()), str(ROOT)]
        for path in self.root.rglob("*"):
            if path.name.endswith(TEXT_SUFFIXES):
                text = path.read_text(encoding="utf-8")
                for folder in folders:
                    self.assertNotIn(folder, text, path)

    def test_its_binaries_carry_no_debug_information(self):
        # DWARF sections are named .debug_*, in an ELF file's section names
        # and in a PE file's string table alike; stripping removes both.
        names = [("bin/" if self.kind.startswith("windows") else "lib/") + self.module]
        names.append("bin/" + self.probe)
        for name in names:
            self.assertNotIn(b".debug_", (self.prefix() / name).read_bytes(), name)

    def test_it_and_its_wheel_have_their_checksums(self):
        made = [self.package] + ([self.wheel()] if self.kind in WHEEL_KINDS else [])
        for path in made:
            digest = hashlib.sha256(path.read_bytes()).hexdigest()
            checksum = Path(f"{path}.sha256").read_text(encoding="utf-8")
            self.assertEqual(checksum, f"{digest}  {path.name}\n", path.name)

    def wheel(self):
        """The wheel beside this package: the one of its platform."""
        platform = "win_*" if self.kind == "windows" else "*linux_*"
        (wheel,) = self.package.parent.glob(f"velmorax-*-py3-none-{platform}.whl")
        return wheel

    def test_the_wheel_beside_it_holds_its_files_and_works_here(self):
        if self.kind not in WHEEL_KINDS:
            self.skipTest(f"no wheel beside the {self.kind} package")
        version = re.search(r"velmorax-(\d+\.\d+\.\d+)-", self.package.name)[1]
        check_run(
            self,
            [sys.executable, str(WHEEL_TEST), sys.executable, str(self.wheel()), version]
            + [str(self.root)],
        )

    def test_its_probe_finds_its_module_and_verifies_it(self):
        probe = str(self.prefix() / "bin" / self.probe)
        out = self.run_program([probe, "--verify", *TIME_LIMIT])
        self.assertIn("verdict:  VERIFIED: every result exact\n", out)
        module = re.search(r"^module: +(.*)$", out, re.M).group(1)
        self.assertIn(self.module, module)


class Windows(Package, unittest.TestCase):
    kind = "windows"
    probe = "velmorax-probe.exe"
    module = "velmorax.dll"
    # The compilers of the README's commands, and the MinGW-w64 toolchain.
    readme_compilers = ["cl", "clang-cl", "gcc"]
    mingw = "x86_64-w64-mingw32"
    toolchain = "mingw-w64-x86_64.cmake"

    def developer_prompt(self, compiler, args):
        """The README's cl or clang-cl command as a developer command prompt
        would run it, here with clang-cl and lld-link and the settings the
        MSVC-ABI build takes (cmake/windows-msvc-x64.json): Wine's headers
        and import libraries, the options that stand in for Visual Studio's
        C runtime libraries and the project's start-up code."""
        clang_cl = shutil.which("clang-cl") or shutil.which("clang-cl-14")
        headers = [Path(MSVC["wine_include"]) / d for d in MSVC["include"]]
        libraries = [Path(MSVC["wine_lib"]) / f for f in MSVC["libraries"]]
        if not clang_cl or not all(p.exists() for p in headers + libraries):
            self.skipTest(
                "clang-cl or Wine's headers not found (apt-get install clang-tools-14 "
                "lld-14 libwine-dev)"
            )
        return [
            clang_cl,
            f"--target={MSVC['target']}",
            *(f"/imsvc{h}" for h in headers),
            *(o["option"] for o in MSVC["compile"]),
            *args,
            *([] if "-fuse-ld=lld" in args else ["-fuse-ld=lld"]),
            str(ROOT / "cmake" / MSVC["startup"]),
            "/link",
            *(o["option"] for o in MSVC["link"]),
            *map(str, libraries),
        ]

    def test_its_c_example_builds_and_runs_with_the_readmes_commands(self):
        readme = (self.root / "README.md").read_text(encoding="utf-8")
        section = readme.split("\n## Linking a host to the DLL\n", 1)[1].split("\n## ", 1)[0]
        blocks = re.findall(r"^```bat\n(.*?)^```$", section, re.S | re.M)
        compilers = [block.split(maxsplit=1)[0] for block in blocks]
        self.assertEqual(compilers, self.readme_compilers, section)
        for block in blocks:
            build, copy, program = block.splitlines()
            compiler, *args = build.replace("\\", "/").split()
            with self.subTest(compiler=compiler):
                work = self.scratch / f"readme-{compiler}"
                shutil.copytree(self.root, work)
                if compiler == "gcc":
                    command = [f"{self.mingw}-gcc", *args]
                else:
                    command = self.developer_prompt(compiler, args)
                check_run(self, command, cwd=work)
                self.assertEqual(copy, "copy bin\\velmorax.dll .")
                shutil.copy(work / "bin" / "velmorax.dll", work)
                self.assert_prints_air(self.run_program([str(work / program)], cwd=work))

    def test_its_go_example_builds_and_runs_with_the_pages_commands(self):
        # The Go section's Windows commands, as a command prompt would run
        # them from the unpacked folder: Go cross-building for Windows here,
        # with the package's MinGW-w64 gcc as the one cgo finds on a Windows
        # PATH, and Go for amd64 unless the page sets GOARCH, as Go on 64-bit
        # Windows is.
        go, gcc = shutil.which("go"), shutil.which(f"{self.mingw}-gcc")
        if not go or not gcc:
            self.skipTest(f"Go or {self.mingw}-gcc not found (apt-get install golang-go)")
        page = (self.root / "docs" / "languages" / "go.md").read_text(encoding="utf-8")
        (block,) = re.findall(r"^```bat\n(.*?)^```$", sections(page)["# Go"], re.S | re.M)
        work = self.scratch / "go"
        shutil.copytree(self.root, work)
        cache = Path(OUTPUT).with_name("go-cache")  # kept between runs: Go's library for Windows
        env = dict(
            os.environ,
            GOOS="windows",
            GOARCH="amd64",
            CGO_ENABLED="1",
            CC=gcc,
            GOCACHE=str(cache / "build"),
            GOPATH=str(cache / "path"),
        )
        out = ""
        for line in block.replace("%CD%", str(work)).splitlines():
            if line.startswith("set "):
                name, value = line[4:].split("=", 1)
                env[name] = value.replace("\\", "/")
            elif line == "copy bin\\velmorax.dll .":
                shutil.copy(work / "bin" / "velmorax.dll", work)
            elif line.startswith("go "):
                check_run(self, [go, *line.replace("\\", "/").split()[1:]], cwd=work, env=env)
            else:
                out = self.run_program([str(work / line)], cwd=work)
        self.assert_prints_air(out)

    def test_its_vba_modules_pass_the_vba_checks(self):
        # tests/check_vba.py on each file the user imports: line endings,
        # declarations against the package's own header, the 64-bit guard.
        modules = sorted(self.root.rglob("*.bas"))
        self.assertTrue(modules, "no VBA module in the package")
        header = self.root / "include/velmorax.h"
        for bas in modules:
            check_run(
                self, [sys.executable, str(ROOT / "tests" / "check_vba.py"), str(bas), str(header)]
            )

    def test_its_pages_write_windows_paths_and_one_kind_of_version(self):
        # No package path with "/" in a code span or a link's text, and no
        # "<version>", which a command prompt reads as a redirection (the
        # changelog aside, which tells the project's history).
        for page in self.root.rglob("*.md"):
            if page.name == "CHANGELOG.md":
                continue
            text = page.read_text(encoding="utf-8")
            with self.subTest(page=page.name):
                self.assertEqual(re.findall(r".{0,30}<version>", text), [])
            text = re.sub(r"^```\w*\n.*?^```$", "", text, flags=re.S | re.M)
            shown = re.findall(r"`([^`\n]+)`", text) + re.findall(r"\[([^]`\n]+)\]\(", text)
            with self.subTest(page=page.name):
                self.assertEqual([s for s in shown if PACKAGE_PATH.match(s)], [])

    def test_its_excel_steps_name_the_folders_the_vba_module_loads_from(self):
        # The README's steps: the folders of the module's DLL_FOLDER, beside
        # the workbook, the workbook saved as .xlsm, its macros enabled.
        (bas,) = self.root.rglob("velmorax.bas")
        folders = re.findall(r'DLL_FOLDER As String = "(\w+)"', bas.read_text(encoding="utf-8"))
        self.assertEqual(sorted(folders), ["x64", "x86"])
        steps = sections((self.root / "README.md").read_text(encoding="utf-8"))["## Excel"]
        for phrase in [f"`{folder}\\`" for folder in folders] + ["`.xlsm`", "Enable Content"]:
            self.assertIn(phrase, steps)

    def test_every_section_with_commands_has_windows_ones(self):
        # The sections of the repository's pages that give commands (which a
        # Windows page leaves out) give Windows commands, or say that they
        # are for Linux only, or what holds on 32-bit Windows.
        for name in ("docs/languages.md", "docs/verifying.md", *LANGUAGE_PAGES):
            shipped = sections((self.root / name).read_text(encoding="utf-8"))
            for heading, text in sections((ROOT / name).read_text(encoding="utf-8")).items():
                if re.search(r"^```(sh|shell)$", text, re.M):
                    with self.subTest(page=name, section=heading):
                        self.assertRegex(
                            shipped[heading], r"```bat\n|On (32-bit )?Windows|for Linux only"
                        )

    def host(self, name, toolchain, options):
        """Builds the consumer with the toolchain and options, against the
        package's files alone, copies the DLL beside it as the package's
        README says and runs it."""
        work = self.scratch / name
        toolchain_file = ROOT / "cmake" / toolchain
        build_consumer(self, work, [f"-DCMAKE_TOOLCHAIN_FILE={toolchain_file}", *options])
        shutil.copy(self.root / "bin" / "velmorax.dll", work)
        out = self.run_program([str(work / "consumer.exe")], cwd=work)
        self.assert_host_ran(out)

    def linking(self, import_library):
        return [
            f"-DVELMORAX_INCLUDE_DIR={self.root / 'include'}",
            f"-DVELMORAX_IMPORT_LIBRARY={self.root / 'lib' / import_library}",
        ]

    def test_a_mingw_host_links_velmorax_dll_a(self):
        self.host("mingw-host", self.toolchain, self.linking("velmorax.dll.a"))

    def test_a_mingw_host_finds_it_through_find_package(self):
        config = self.root / "lib" / "cmake" / "velmorax"
        self.host("mingw-find-package", self.toolchain, [f"-Dvelmorax_DIR={config}"])

    def test_an_msvc_abi_host_links_velmorax_lib(self):
        if not any(shutil.which(n) for n in ("clang-cl", "clang-cl-14")):
            self.skipTest("clang-cl not found (apt-get install clang-tools-14 lld-14 llvm-14)")
        self.host("msvc-host", "windows-msvc-x64.cmake", self.linking("velmorax.lib"))


class WindowsX86(Windows):
    kind = "windows-x86"
    readme_compilers = ["gcc"]
    mingw = "i686-w64-mingw32"
    toolchain = "mingw-w64-i686.cmake"

    def test_an_msvc_abi_host_links_velmorax_lib(self):
        self.skipTest("no MSVC-ABI build for 32-bit Windows here: see the next test")

    def test_lld_links_velmorax_lib_for_a_host(self):
        # LLVM's linker, which lld-link is, resolves the stdcall names a
        # 32-bit host asks for (_VX27QD_PUAVMOLW@28) through velmorax.lib;
        # the host is compiled for MinGW-w64, whose C runtime start-up
        # code this machine has.
        clang = shutil.which("clang") or shutil.which("clang-14")
        if not clang or not (shutil.which("ld.lld") or shutil.which("ld.lld-14")):
            self.skipTest("clang or lld not found (apt-get install clang lld-14)")
        libgcc = check_run(self, [f"{self.mingw}-gcc", "-print-libgcc-file-name"]).strip()
        work = self.scratch / "lld-host"
        work.mkdir()
        check_run(
            self,
            [
                clang,
                f"--target={self.mingw}",
                "-fuse-ld=lld",
                f"-L{Path(libgcc).parent}",
                f"-I{self.root / 'include'}",
                str(CONSUMER / "consumer.c"),
                str(self.root / "lib" / "velmorax.lib"),
                "-o",
                str(work / "consumer.exe"),
            ],
        )
        shutil.copy(self.root / "bin" / "velmorax.dll", work)
        out = self.run_program([str(work / "consumer.exe")], cwd=work)
        self.assert_host_ran(out)


class Linux(Package, unittest.TestCase):
    kind = "linux"
    probe = "velmorax-probe"
    module = "libvelmorax.so"

    def test_its_c_example_builds_and_runs_with_the_pages_command(self):
        page = self.prefix() / "share" / "doc" / "velmorax" / "docs" / "languages" / "c.md"
        text = page.read_text(encoding="utf-8")
        section = sections(text)["# C and C++"]
        (block,) = re.findall(r"^```sh\n(.*?)^```$", section, re.S | re.M)
        env = None
        if self.kind == "debian":
            # Unpacked, not installed: the loader, which finds an installed
            # module in /usr/lib by itself, is told where it is.
            block = block.replace("/usr/", f"{self.root}/usr/")
            env = dict(os.environ, LD_LIBRARY_PATH=str(self.root / "usr" / "lib"))
        # This build's compiler, and its programs under its emulator.
        block = re.sub(r"^cc ", f"{C_COMPILER} ", block, flags=re.M)
        block = re.sub(r"^\./", f"{' '.join(EMULATOR)} ./".lstrip(), block, flags=re.M)
        # From the unpacked folder, as the page says (the .deb's commands run
        # from any folder).
        work = self.root if self.kind == "linux" else self.scratch
        out = check_run(self, ["bash", "-euo", "pipefail", "-c", block], cwd=work, env=env)
        self.assert_prints_air(out)

    def readme(self):
        return (self.prefix() / LINUX_DOCS / "README.md").read_text(encoding="utf-8")

    def test_its_readmes_commands_work_where_its_path_holds_a_space(self):
        # The README's commands for the unpacked .tar.gz (its blocks that
        # do not name /usr), run from a copy of the folder in a folder whose
        # name holds a space.
        if self.kind != "linux":
            self.skipTest("the .deb's commands run from any folder")
        section = sections(self.readme())["## Using the module in a host"]
        blocks = re.findall(r"^```sh\n(.*?)^```$", section, re.S | re.M)
        (block,) = [b for b in blocks if "/usr/" not in b]
        block = re.sub(r"^cc ", f"{C_COMPILER} ", block, flags=re.M)
        block = re.sub(r"^\./", f"{' '.join(EMULATOR)} ./".lstrip(), block, flags=re.M)
        work = self.scratch / "a folder" / self.root.name
        shutil.copytree(self.root, work, symlinks=True)
        out = check_run(self, ["bash", "-euo", "pipefail", "-c", block], cwd=work)
        self.assert_prints_air(out)

    def test_its_readme_states_what_its_binaries_need(self):
        # The newest symbol version of the C library (GLIBC_x.y) that the
        # module and the probe ask for, and of the C++ runtime (GLIBCXX_)
        # that the probe does, read from the files.
        readme = " ".join(self.readme().split())
        for name, what in (("lib/libvelmorax.so", "module"), ("bin/" + self.probe, "probe")):
            _, libraries, versions = make_wheel.elf_needs((self.prefix() / name).read_bytes())
            for prefix, text in (("GLIBC_", f"{what} needs glibc "), ("GLIBCXX_", "`GLIBCXX_")):
                numbers = [
                    tuple(map(int, v[len(prefix) :].split(".")))
                    for v in versions
                    if v.startswith(prefix)
                ]
                if numbers:
                    newest = ".".join(map(str, max(numbers)))
                    with self.subTest(file=name, library=prefix):
                        self.assertTrue(text + newest in readme, f"README: no '{text}{newest}'")
            if "libstdc++.so.6" in libraries:
                self.assertIn(f"the {what} needs", readme)
                self.assertIn("libstdc++", readme)

    def test_its_manual_page_is_its_probes_help(self):
        if not shutil.which("groff"):
            self.skipTest("groff not found (apt-get install groff-base)")
        page = self.prefix() / MAN_PAGE
        page = page if page.exists() else page.with_name(page.name + ".gz")
        probe = self.prefix() / "bin" / self.probe
        check_run(
            self,
            [sys.executable, str(ROOT / "tests" / "check_man_page.py")]
            + ["--prefix", str(self.prefix()), str(page)]
            + [self.version(), *EMULATOR, str(probe)],
        )

    def run_host(self, program):
        out = check_run(self, [*EMULATOR, str(program)])
        self.assert_host_ran(out)

    def test_a_host_links_it_with_the_compiler(self):
        prefix, host = self.prefix(), self.scratch / "host-cc"
        check_run(
            self,
            [C_COMPILER, str(CONSUMER / "consumer.c"), f"-I{prefix / 'include'}"]
            + [
                f"-L{prefix / 'lib'}",
                "-lvelmorax",
                f"-Wl,-rpath,{prefix / 'lib'}",
                "-o",
                str(host),
            ],
        )
        self.run_host(host)

    def test_a_host_links_it_through_pkg_config(self):
        if EMULATOR or not shutil.which("pkg-config"):
            self.skipTest("pkg-config for this machine's own builds only")
        env = dict(os.environ, PKG_CONFIG_PATH=str(self.prefix() / "lib" / "pkgconfig"))
        flags = check_run(self, ["pkg-config", "--cflags", "--libs", "velmorax"], env=env)
        host = self.scratch / "host-pkg-config"
        rpath = f"-Wl,-rpath,{self.prefix() / 'lib'}"
        command = [C_COMPILER, str(CONSUMER / "consumer.c"), *flags.split(), rpath, "-o", str(host)]
        check_run(self, command)
        self.run_host(host)

    def test_a_host_links_it_through_find_package(self):
        if EMULATOR:
            self.skipTest("find_package for this machine's own builds only")
        work = self.scratch / "host-find-package"
        build_consumer(
            self, work, [f"-DCMAKE_C_COMPILER={C_COMPILER}", f"-DCMAKE_PREFIX_PATH={self.prefix()}"]
        )
        self.run_host(work / "consumer")


class Debian(Linux):
    kind = "debian"

    def prefix(self):
        return self.root / "usr"

    def test_lintian_warns_of_nothing_but_what_it_overrides_with_reasons(self):
        # Nothing on ldconfig (the trigger refreshes the loader's cache), the
        # maintainer scripts (the package has one, prerm, which does work),
        # the manual page or the changelog, even at lintian's level of
        # information; every override used.
        if not shutil.which("lintian"):
            self.skipTest("lintian not found (apt-get install lintian)")
        r = subprocess.run(
            ["lintian", "--fail-on", "warning", "--info", str(self.package)],
            capture_output=True,
            text=True,
        )
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for tag in ("ldconfig", "maintainer-script", "manual-page", "manpage", "changelog"):
            self.assertNotIn(tag, r.stdout)
        self.assertNotRegex(r.stdout, r"(unused|mismatched)-override")
        self.assertEqual(overrides_without_reasons(self.root / LINTIAN_OVERRIDES), [])

    def test_the_changelog_is_debians_for_this_version(self):
        with gzip.open(self.root / "usr/share/doc/velmorax/changelog.gz", "rt") as f:
            text = f.read()
        version = re.search(r"_(\d+\.\d+\.\d+)_", self.package.name).group(1)
        lines = text.splitlines()
        self.assertEqual(lines[0], f"velmorax ({version}) unstable; urgency=medium", text)
        self.assertTrue(lines[2].startswith("  * "), text)
        self.assertRegex(lines[-1], r"^ -- .+ <.+>  \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d \+0000$")

    def test_debians_python_finds_the_python_package_through_its_path_file(self):
        # Debian's Python reads the path files in /usr/lib/python3/dist-packages;
        # the package's names the folder that holds the Python package.
        pth = self.root / "usr/lib/python3/dist-packages/velmorax.pth"
        (folder,) = pth.read_text(encoding="utf-8").splitlines()
        self.assertEqual(folder, "/usr/share/velmorax/python")
        self.assertTrue((self.root / folder[1:] / "velmorax" / "__init__.py").is_file())
        if not Path("/usr/bin/python3").is_file():
            self.skipTest("no /usr/bin/python3 to ask where it looks")
        path = run(["/usr/bin/python3", "-c", "import sys; print(sys.path)"])[1]
        self.assertIn("'/usr/lib/python3/dist-packages'", path)

    def test_prerm_removes_the_byte_code_an_import_leaves(self):
        # An import, as root's would on the installed package, writes
        # __pycache__ beside the package's files; prerm, given DPKG_ROOT as
        # dpkg gives it, must remove it and nothing else.
        python = self.root / "usr/share/velmorax/python"
        env = dict(os.environ, PYTHONPATH=str(python), VELMORAX_LIBRARY="none")
        env.pop("PYTHONDONTWRITEBYTECODE", None)
        check_run(self, [sys.executable, "-c", "import velmorax"], env=env)
        cache = python / "velmorax" / "__pycache__"
        self.assertTrue(cache.is_dir())
        before = files_in(self.root)
        control = self.scratch / "control"
        subprocess.run(["dpkg-deb", "-e", str(self.package), str(control)], check=True)
        check_run(
            self, [str(control / "prerm"), "remove"], env=dict(os.environ, DPKG_ROOT=str(self.root))
        )
        self.assertFalse(cache.exists())
        self.assertEqual(files_in(self.root), {f for f in before if "__pycache__" not in f})

    def test_its_pages_commands_set_no_library_path(self):
        # The loader finds /usr/lib by itself: the commands of the pages made
        # for the package need no rpath and no LD_LIBRARY_PATH. (Its README,
        # shared with the .tar.gz, has the .tar.gz's commands too.)
        for page in (self.root / "usr/share/doc/velmorax/docs").rglob("*.md"):
            text = page.read_text(encoding="utf-8")
            for block in re.findall(r"^```sh\n(.*?)^```$", text, re.S | re.M):
                for word in ("rpath", "LD_LIBRARY_PATH"):
                    self.assertNotIn(word, block, f"{page.name}:\n{block}")

    def test_control_fields(self):
        r = subprocess.run(
            ["dpkg-deb", "--field", str(self.package), "Package", "Version", "Depends"],
            capture_output=True,
            text=True,
            check=True,
        )
        self.assertRegex(r.stdout, r"^Package: velmorax\nVersion: \d+\.\d+\.\d+\nDepends: libc6")


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if arguments[:1] == ["--time-limit"] and len(arguments) > 1:
        TIME_LIMIT, arguments = arguments[:2], arguments[2:]
    if arguments[:1] == ["--not-run"] and len(arguments) > 1:
        NOT_RUN, arguments = arguments[1], arguments[2:]
    if len(arguments) < 4 or not set(arguments[3:]) <= set(KINDS):
        sys.exit(__doc__)
    BUILD, OUTPUT, C_COMPILER = arguments[:3]
    MADE = make_packages(arguments[3:])
    print("made:", ", ".join(sorted(p.name for p in MADE.values())))
    unittest.main(argv=[sys.argv[0], "-v"])
