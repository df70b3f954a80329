#!/usr/bin/env python3
"""A velmorax wheel says what it is, holds what it should, and works where
this machine can run it.

usage: test_python_wheel.py PYTHON WHEEL VERSION [PACKAGE_FOLDER]

WHEEL is the wheel, or a folder that holds one. PYTHON makes a fresh
virtual environment (it needs venv and ensurepip); nothing is downloaded.
PACKAGE_FOLDER, where given, is the unpacked package the wheel was made
beside: the wheel's files must be the same bytes as the package's. Expected
values are the case table's (probe/cases.def).

- The name is velmorax-VERSION-py3-none-PLATFORM.whl, as its WHEEL file
  says, and PLATFORM is true of its native files, read here with readelf
  (Linux: manylinux_A_B only where they need glibc's own libraries and
  GLIBC_x.y symbol versions up to A.B, one of them A.B itself) or from the
  PE header (Windows).
- It holds the package, the module and its loop, and its metadata, each file
  listed in RECORD with its hash and size.
- A Linux wheel for this machine installs with pip --no-index into a fresh
  virtual environment and, with no environment variable set, loads its own
  module and loop and gives the case table's bits. A Windows wheel is
  installed by pip for its platform (--platform, --target); no Windows
  Python runs here, so what is checked is that the package's Windows code
  looks for the DLLs where the wheel put them, under the names it gave them.
"""
import base64
import hashlib
import json
import os
import platform
import re
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from case_table import expected  # noqa: E402

PYTHON = WHEEL = VERSION = PACKAGE = None

GLIBC_LIBRARIES = {"libc.so.6", "libm.so.6", "libdl.so.2", "libpthread.so.0", "librt.so.1"}
# readelf's names of the machines the project builds for.
READELF_MACHINES = {
    "Advanced Micro Devices X86-64": "x86_64",
    "AArch64": "aarch64",
    "IBM S/390": "s390x",
    "PowerPC64": "ppc64",
}
WINDOWS_MACHINES = {0x8664: "win_amd64", 0x14C: "win32", 0xAA64: "win_arm64"}

CHECK = """
import sys, velmorax
vx = velmorax.load()
print(vx.path)
print(velmorax.__version__)
print(vx.molar_mass([0.79, 0.21]).hex())
print(vx.enthalpy(300.0, [0.79, 0.21]).hex())
print(vx.viscosity(300.0, [0.79, 0.21]).hex())
print([v.hex() for v in vx.viscosity([300.0, 200.0], [0.79, 0.21])])
print(vx.loop_path)
"""

# The package as Windows Python would run it, with the loading of DLLs
# recorded instead of done: which files load() and the loop's lookup open.
WINDOWS_LOOKUP = """
import ctypes, json, sys
sys.platform = "win32"
opened = []
class Library:
    def __init__(self, path):
        opened.append(path)
        self.velmorax_loop = type("Function", (), {})()
ctypes.CDLL = Library
import velmorax
try:
    velmorax.load()
except velmorax.ModuleLoadError as e:
    error = str(e)
loop_path, _ = velmorax._find_loop(opened[0])
print(json.dumps({"module": opened[0], "error": error, "loop": loop_path}))
"""


def without_velmorax_variables():
    return {k: v for k, v in os.environ.items() if k not in ("VELMORAX_LIBRARY", "PYTHONPATH")}


class Wheel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wheel = Path(WHEEL)
        if cls.wheel.is_dir():
            (cls.wheel,) = cls.wheel.glob("velmorax-*.whl")
        with zipfile.ZipFile(cls.wheel) as z:
            cls.files = {name: z.read(name) for name in z.namelist()}
        cls.info = f"velmorax-{VERSION}.dist-info"
        name = re.fullmatch(r"velmorax-(.+)-py3-none-(.+)\.whl", cls.wheel.name)
        assert name and name[1] == VERSION, cls.wheel.name
        cls.platform = name[2]
        cls.windows = cls.platform.startswith("win")
        names = ("velmorax.dll", "velmorax_loop.dll")
        cls.native = names if cls.windows else ("libvelmorax.so", "libvelmorax_loop.so")
        cls.scratch = tempfile.TemporaryDirectory()
        cls.unpacked = Path(cls.scratch.name) / "unpacked"
        zipfile.ZipFile(cls.wheel).extractall(cls.unpacked)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_its_wheel_file_gives_its_tag(self):
        wheel = self.files[f"{self.info}/WHEEL"].decode()
        self.assertIn(f"\nTag: py3-none-{self.platform}\n", wheel)
        self.assertIn("\nRoot-Is-Purelib: false\n", wheel)
        metadata = self.files[f"{self.info}/METADATA"].decode()
        self.assertRegex(
            metadata, rf"^Metadata-Version: 2\.1\nName: velmorax\nVersion: {VERSION}\n"
        )

    def test_its_platform_is_true_of_its_native_files(self):
        files = [self.unpacked / "velmorax" / n for n in self.native]
        if self.windows:
            for f in files:
                data = f.read_bytes()
                (pe,) = struct.unpack_from("<I", data, 0x3C)
                self.assertEqual(data[pe : pe + 4], b"PE\0\0", f)
                machine = struct.unpack_from("<H", data, pe + 4)[0]
                self.assertEqual(WINDOWS_MACHINES.get(machine), self.platform, f)
            return
        libraries, versions, arches = set(), set(), set()
        for f in files:
            out = subprocess.run(
                ["readelf", "-h", "-d", "-V", str(f)], capture_output=True, text=True, check=True
            ).stdout
            arch = READELF_MACHINES[re.search(r"Machine:\s+(.*)", out)[1].strip()]
            if arch == "ppc64" and "little endian" in out:
                arch = "ppc64le"
            arches.add(arch)
            libraries |= set(re.findall(r"\(NEEDED\)\s+Shared library: \[(.*)\]", out))
            libraries |= set(re.findall(r"File: (\S+)", out))
            versions |= set(re.findall(r"Name: (\S+)\s+Flags", out))
        self.assertEqual(len(arches), 1, arches)
        m = re.fullmatch(r"manylinux_(\d+)_(\d+)_(\w+)", self.platform)
        glibc = {re.fullmatch(r"GLIBC_(\d+)\.(\d+)(\.\d+)?", v) for v in versions}
        if m is None:
            # A plain linux tag where the files need more than glibc.
            self.assertEqual(self.platform, f"linux_{arches.pop()}")
            self.assertFalse(libraries <= GLIBC_LIBRARIES and all(glibc), (libraries, versions))
            return
        self.assertEqual(m[3], arches.pop())
        self.assertLessEqual(libraries, GLIBC_LIBRARIES)
        self.assertTrue(all(glibc), versions)
        needed = {(int(v[1]), int(v[2])) for v in glibc}
        self.assertEqual(max(needed), (int(m[1]), int(m[2])), versions)

    def test_holds_the_package_its_module_and_loop_each_in_its_record(self):
        names = {f"velmorax/{n}" for n in ("__init__.py", "_version.py", *self.native)}
        names |= {f"{self.info}/{n}" for n in ("LICENSE", "METADATA", "WHEEL", "RECORD")}
        self.assertEqual(set(self.files), names)
        record = self.files[f"{self.info}/RECORD"].decode().splitlines()
        listed = {}
        for line in record:
            name, digest, size = line.rsplit(",", 2)
            listed[name] = (digest, size)
        for name, data in self.files.items():
            want = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            if name.endswith("/RECORD"):
                self.assertEqual(listed[name], ("", ""))
            else:
                self.assertEqual(listed[name], (f"sha256={want}", str(len(data))), name)
        self.assertEqual(set(listed), names)

    def test_its_files_are_the_packages_files(self):
        if PACKAGE is None:
            self.skipTest("no package to compare with")
        package = Path(PACKAGE)
        python = package / "share" / "velmorax" / "python" / "velmorax"
        native = package / ("bin" if self.windows else "lib")
        for name in ("__init__.py", "_version.py"):
            self.assertEqual(self.files[f"velmorax/{name}"], (python / name).read_bytes(), name)
        for name in self.native:
            self.assertEqual(self.files[f"velmorax/{name}"], (native / name).read_bytes(), name)

    def venv(self, folder):
        if subprocess.run([PYTHON, "-c", "import venv, ensurepip"]).returncode != 0:
            self.skipTest(
                f"{PYTHON} cannot make a virtual environment (apt-get install python3-venv)"
            )
        env_dir = Path(folder) / "env"
        subprocess.run([PYTHON, "-m", "venv", str(env_dir)], check=True)
        return env_dir, env_dir / ("Scripts/python.exe" if os.name == "nt" else "bin/python")

    def test_installs_into_a_fresh_environment_and_finds_its_module(self):
        here = f"manylinux_\\d+_\\d+_{platform.machine()}|linux_{platform.machine()}"
        if not sys.platform.startswith("linux") or not re.fullmatch(here, self.platform):
            self.skipTest(f"a wheel for {self.platform} does not run on this machine")
        with tempfile.TemporaryDirectory() as folder:
            env_dir, python = self.venv(folder)
            subprocess.run(
                [str(python), "-m", "pip", "install", "--no-index", "--quiet", str(self.wheel)],
                check=True,
            )
            out = subprocess.run(
                [str(python), "-c", CHECK],
                check=True,
                capture_output=True,
                text=True,
                env=without_velmorax_variables(),
                cwd=folder,
            ).stdout.splitlines()
        self.assertTrue(out[0].startswith(str(env_dir)), out[0])
        air = [
            expected("MolarMass", "air 0.79/0.21"),
            expected("Enthalpy", "air at 300 K"),
            expected("Viscosity", "air at 300 K"),
            expected("Viscosity", "air at 200 K"),
        ]
        self.assertEqual(out[1:5], [VERSION] + [v.hex() for v in air[:3]])
        self.assertEqual(out[5], str([air[2].hex(), air[3].hex()]))
        # The array went through the wheel's own loop.
        self.assertEqual(Path(out[6]).parent, Path(out[0]).parent, out[6])

    def test_pip_installs_it_for_windows_where_the_package_looks_for_its_dlls(self):
        if not self.windows:
            self.skipTest("a Linux wheel")
        with tempfile.TemporaryDirectory() as folder:
            _, python = self.venv(folder)
            target = Path(folder) / "site-packages"
            pip = [str(python), "-m", "pip", "install", "--no-index", "--quiet", "--no-deps"]
            pip += ["--platform", self.platform, "--only-binary=:all:", "--target", str(target)]
            subprocess.run([*pip, str(self.wheel)], check=True)
            env = dict(without_velmorax_variables(), PYTHONPATH=str(target))
            out = subprocess.run(
                [str(python), "-c", WINDOWS_LOOKUP],
                check=True,
                capture_output=True,
                text=True,
                env=env,
                cwd=folder,
            ).stdout
            found = json.loads(out)
            package = target / "velmorax"
            self.assertEqual(Path(found["module"]), package / "velmorax.dll", found)
            self.assertTrue((package / "velmorax.dll").is_file())
            self.assertIn("lacks the procedure", found["error"])
            self.assertEqual(Path(found["loop"]), package / "velmorax_loop.dll", found)
            self.assertTrue((package / "velmorax_loop.dll").is_file())


if __name__ == "__main__":
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    PYTHON, WHEEL, VERSION = sys.argv[1:4]
    PACKAGE = sys.argv[4] if len(sys.argv) == 5 else None
    unittest.main(argv=[sys.argv[0], "-v"])
