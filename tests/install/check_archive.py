#!/usr/bin/env python3
"""Makes this build's packages with cpack and uses each one as a user who
has only the package would: unpacked into an empty folder, and from there
alone.

usage: check_archive.py BUILD_DIR OUTPUT_DIR C_COMPILER KIND...

KIND: the packages this build must make, each once: windows
(velmorax-<version>-windows-x64.zip, from the MinGW-w64 build),
windows-x86 (velmorax-<version>-windows-x86.zip, from the 32-bit MinGW-w64
build, which has no probe), linux
(velmorax-<version>-linux-<processor>.tar.gz) and debian
(velmorax_<version>_<arch>.deb, on this machine's own architecture; it is
unpacked with dpkg -x here, and CI also installs it with apt). For each:

- it holds exactly the files listed below, in one folder named like it;
- every relative link in its pages resolves inside it, headings included,
  and every path its pages name (in code spans and code blocks) is one of
  its files, none the source tree's;
- its probe, run from the unpacked folder, finds the module there and
  verifies it, every result exact (Windows programs under Wine, other
  architectures under qemu-user: VELMORAX_TEST_EMULATOR);
- a C host built against its header and import library alone runs and gets
  the right bits: on Windows with MinGW-w64 and velmorax.dll.a, and with
  clang-cl and lld-link and velmorax.lib (32-bit: velmorax.lib linked by
  LLVM's lld for a MinGW-w64 host), the DLL copied beside the host as the
  package's README says; on Linux through the compiler's -L/-l, through
  pkg-config and through find_package;
- its C example builds and runs with the commands its pages give (on
  Windows the README's, with MinGW-w64 for gcc and clang-cl and lld-link for
  cl and clang-cl, under Wine, 32-bit Wine for the 32-bit package; on Linux
  the language page's, for the .deb
  with its /usr read from where it is unpacked), and prints the case
  table's bits;
- no text file names the build or source folder;
- the Debian package passes lintian without errors and without a word on
  ldconfig or its changelog, which is in Debian's format.
"""
import gzip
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
from host_process import run  # noqa: E402

ROOT = Path(__file__).resolve().parents[2]
# Wine's import libraries for 64-bit Windows, as cmake/windows-msvc-x64.cmake has them.
WINE_LIBS = Path("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows")
CONSUMER = ROOT / "tests" / "install" / "consumer"
EMULATOR = shlex.split(os.environ.get("VELMORAX_TEST_EMULATOR", ""))
BUILD = OUTPUT = C_COMPILER = None

PAGES = {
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
# The examples of docs/languages.md, and the Pascal unit.
EXAMPLES = {
    "share/velmorax/" + f
    for f in (
        "c/example.c",
        "fortran/example.f90",
        "fortran/legacy_example.f",
        "python/example.py",
        "ffi/cffi_example.py",
        "ffi/luajit_example.lua",
        "dotnet/Example.cs",
        "pascal/velmorax.pas",
        "pascal/example.pas",
        "octave/velmorax_properties.c",
        "octave/example.m",
        "r/velmorax_r.c",
        "r/example.R",
        "java/Example.java",
        "java/ExampleForeign.java",
        "go/example.go",
        "rust/example.rs",
        "node/example.js",
    )
}
COMMON = EXAMPLES | {
    "share/velmorax/vba/velmorax.bas",
    "include/velmorax.h",
    "include/velmorax.f90",
    "share/velmorax/python/velmorax/__init__.py",
    "share/velmorax/python/velmorax/_version.py",
    "share/velmorax/dotnet/NativeMethods.cs",
    "share/velmorax/dotnet/Mixture.cs",
    "lib/libvelmorax_f77.a",
    "lib/cmake/velmorax/velmoraxConfig.cmake",
    "lib/cmake/velmorax/velmoraxConfigVersion.cmake",
    "lib/cmake/velmorax/velmoraxTargets.cmake",
    "lib/pkgconfig/velmorax.pc",
}
LINUX = COMMON | {"lib/libvelmorax.so", "lib/libvelmorax_loop.so", "bin/velmorax-probe"}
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
# kind: (file name pattern, files inside the package's folder)
KINDS = {
    "windows": (
        r"velmorax-\d+\.\d+\.\d+-windows-x64\.zip",
        WINDOWS | {"bin/velmorax-probe.exe"},
    ),
    "windows-x86": (r"velmorax-\d+\.\d+\.\d+-windows-x86\.zip", WINDOWS),
    "linux": (
        r"velmorax-\d+\.\d+\.\d+-linux-[a-z0-9_]+\.tar\.gz",
        LINUX | {LINUX_DOCS + p for p in PAGES},
    ),
    "debian": (
        r"velmorax_\d+\.\d+\.\d+_[a-z0-9]+\.deb",
        {"usr/" + p for p in LINUX | {LINUX_DOCS + p for p in PAGES}}
        | {"usr/share/doc/velmorax/copyright", "usr/share/doc/velmorax/changelog.gz"},
    ),
}
# One per build type, e.g. velmoraxTargets-release.cmake.
TARGETS_PER_CONFIG = re.compile(r"^(usr/)?lib/cmake/velmorax/velmoraxTargets-[a-z]+\.cmake$")
TEXT_SUFFIXES = (".h", ".f90", ".py", ".md", ".cmake", ".pc", ".cs", ".bas", ".def")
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
    if set(made) != set(wanted) or len(names) != len(wanted):
        sys.exit(f"cpack made {names}; wanted one package of each of {wanted}")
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
PATH_PREFIXES = re.compile(r"^(-Wl,-rpath,|-[ILJ]|-F[uUEl]|-out:|-o|\$PWD/|\./)+")


def named_paths(text):
    """The paths a page names in its code spans and code blocks, as they
    stand there ("/" for "\\"), with what a command puts before a path
    removed."""
    code = re.findall(r"^```\w*\n(.*?)^```$", text, re.S | re.M)
    prose = re.sub(r"^```\w*\n.*?^```$", "", text, flags=re.S | re.M)
    code += re.findall(r"`([^`\n]+)`", prose)
    paths = set()
    for part in code:
        for token in re.split(r"[\s\"'(),;=|<>&:*]+", part.replace("\\", "/")):
            token = PATH_PREFIXES.sub("", token)
            if "/" in token:
                paths.add(token)
    return paths


def misnamed_paths(folder, prefix, kind):
    """Every path the Markdown pages under folder name that is the source
    tree's, or that should be the package's and is not there."""
    wrong = []
    for page in folder.rglob("*.md"):
        if page.name == "CHANGELOG.md":
            continue  # the project's history names the files of its time
        for path in sorted(named_paths(page.read_text(encoding="utf-8"))):
            first = path.split("/")[0]
            where = f"{page.relative_to(folder)}: {path}"
            if path.startswith("/usr/"):
                inside = re.match(
                    r"/usr/(bin/velmorax|lib/|include/|share/velmorax/|share/doc/velmorax/)", path
                )
                if kind == "debian" and inside and not (folder / path[1:]).exists():
                    wrong.append(where + " (not in the package)")
            elif first in SOURCE_FOLDERS:
                wrong.append(where + " (the source tree's)")
            elif first in PACKAGE_FOLDERS:
                if not ((prefix / path).exists() or (page.parent / path).exists()):
                    wrong.append(where + " (not in the package)")
    return wrong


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
        if self.probe:
            names.append("bin/" + self.probe)
        for name in names:
            self.assertNotIn(b".debug_", (self.prefix() / name).read_bytes(), name)

    def test_its_probe_finds_its_module_and_verifies_it(self):
        if not self.probe:
            self.skipTest(
                "no 32-bit velmorax-probe.exe: its verification is made for 64-bit processes"
            )
        out = check_run(self, [*EMULATOR, str(self.prefix() / "bin" / self.probe), "--verify"])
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
        would run it, here with clang-cl and lld-link: the prompt's headers and
        libraries are Wine's, and the C runtime's start-up code is the
        project's stand-in (cmake/windows-msvc-x64-startup.c)."""
        clang_cl = shutil.which("clang-cl") or shutil.which("clang-cl-14")
        wine_headers, wine_libs = Path("/usr/include/wine/wine"), WINE_LIBS
        if not clang_cl or not wine_headers.is_dir():
            self.skipTest(
                "clang-cl or Wine's headers not found (apt-get install clang-tools-14 "
                "lld-14 libwine-dev)"
            )
        return [
            clang_cl,
            "--target=x86_64-pc-windows-msvc",
            *(f"/imsvc{wine_headers / d}" for d in ("msvcrt", "windows")),
            "-D_UCRT",
            "-DWINE_UNICODE_NATIVE",
            "/GS-",
            *args,
            *([] if "-fuse-ld=lld" in args else ["-fuse-ld=lld"]),
            str(ROOT / "cmake" / "windows-msvc-x64-startup.c"),
            "/link",
            "/nodefaultlib",
            "/manifest:no",
            "/alternatename:_fltused=__ImageBase",
            str(wine_libs / "libucrtbase.a"),
            str(wine_libs / "libkernel32.a"),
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
                self.assert_prints_air(check_run(self, [*EMULATOR, str(work / program)], cwd=work))

    def test_its_vba_module_passes_the_vba_checks(self):
        # tests/check_vba.py on the file the user imports: line endings,
        # declarations against the package's own header, the 64-bit guard.
        bas = self.root / "share/velmorax/vba/velmorax.bas"
        header = self.root / "include/velmorax.h"
        check_run(
            self, [sys.executable, str(ROOT / "tests" / "check_vba.py"), str(bas), str(header)]
        )

    def host(self, name, toolchain, options):
        """Builds the consumer with the toolchain and options, against the
        package's files alone, copies the DLL beside it as the package's
        README says and runs it."""
        work = self.scratch / name
        toolchain_file = ROOT / "cmake" / toolchain
        build_consumer(self, work, [f"-DCMAKE_TOOLCHAIN_FILE={toolchain_file}", *options])
        shutil.copy(self.root / "bin" / "velmorax.dll", work)
        out = check_run(self, [*EMULATOR, str(work / "consumer.exe")], cwd=work)
        self.assertIn("N2 at 46.14 K: M = 28.01", out)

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
    probe = None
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
        out = check_run(self, [*EMULATOR, str(work / "consumer.exe")], cwd=work)
        self.assertIn("N2 at 46.14 K: M = 28.01", out)


class Linux(Package, unittest.TestCase):
    kind = "linux"
    probe = "velmorax-probe"
    module = "libvelmorax.so"

    def test_its_c_example_builds_and_runs_with_the_pages_command(self):
        page = self.prefix() / "share" / "doc" / "velmorax" / "docs" / "languages.md"
        text = page.read_text(encoding="utf-8")
        section = text.split("\n## C and C++\n", 1)[1].split("\n## ", 1)[0]
        (block,) = re.findall(r"^```sh\n(.*?)^```$", section, re.S | re.M)
        if self.kind == "debian":
            block = block.replace("/usr/", f"{self.root}/usr/")  # unpacked, not installed
        # This build's compiler, and its programs under its emulator.
        block = re.sub(r"^cc ", f"{C_COMPILER} ", block, flags=re.M)
        block = re.sub(r"^\./", f"{' '.join(EMULATOR)} ./".lstrip(), block, flags=re.M)
        # From the unpacked folder, as the page says (the .deb's commands run
        # from any folder).
        work = self.root if self.kind == "linux" else self.scratch
        out = check_run(self, ["bash", "-euo", "pipefail", "-c", block], cwd=work)
        self.assert_prints_air(out)

    def run_host(self, program):
        out = check_run(self, [*EMULATOR, str(program)])
        self.assertIn("N2 at 46.14 K: M = 28.01", out)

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

    def test_lintian_reports_no_errors_nor_about_ldconfig_or_the_changelog(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian not found (apt-get install lintian)")
        r = subprocess.run(
            ["lintian", "--fail-on", "error", str(self.package)], capture_output=True, text=True
        )
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        for tag in ("ldconfig", "changelog"):
            self.assertNotIn(tag, r.stdout)

    def test_the_changelog_is_debians_for_this_version(self):
        with gzip.open(self.root / "usr/share/doc/velmorax/changelog.gz", "rt") as f:
            text = f.read()
        version = re.search(r"_(\d+\.\d+\.\d+)_", self.package.name).group(1)
        lines = text.splitlines()
        self.assertEqual(lines[0], f"velmorax ({version}) unstable; urgency=medium", text)
        self.assertTrue(lines[2].startswith("  * "), text)
        self.assertRegex(lines[-1], r"^ -- .+ <.+>  \w{3}, \d\d \w{3} \d{4} \d\d:\d\d:\d\d \+0000$")

    def test_control_fields(self):
        r = subprocess.run(
            ["dpkg-deb", "--field", str(self.package), "Package", "Version", "Depends"],
            capture_output=True,
            text=True,
            check=True,
        )
        self.assertRegex(r.stdout, r"^Package: velmorax\nVersion: \d+\.\d+\.\d+\nDepends: libc6")


if __name__ == "__main__":
    if len(sys.argv) < 5 or not set(sys.argv[4:]) <= set(KINDS):
        sys.exit(__doc__)
    BUILD, OUTPUT, C_COMPILER = sys.argv[1:4]
    MADE = make_packages(sys.argv[4:])
    print("made:", ", ".join(sorted(p.name for p in MADE.values())))
    unittest.main(argv=[sys.argv[0], "-v"])
