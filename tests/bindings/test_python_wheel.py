#!/usr/bin/env python3
"""The wheel that python_wheel builds installs into a fresh virtual
environment and works there with no environment variable.

usage: test_python_wheel.py PYTHON WHEEL_FOLDER VERSION

PYTHON makes the virtual environment (it needs venv and ensurepip); nothing
is downloaded. Expected values are the case table's (probe/cases.h).
"""
import os
import subprocess
import sys
import sysconfig
import tempfile
import unittest
import zipfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from case_table import expected  # noqa: E402

PYTHON = WHEELS = VERSION = None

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


class Wheel(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        wheels = sorted(Path(WHEELS).glob("velmorax-*.whl"))
        assert len(wheels) == 1, wheels
        cls.wheel = wheels[0]

    def test_is_for_this_platform_and_any_python_3(self):
        platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
        self.assertEqual(self.wheel.name, f"velmorax-{VERSION}-py3-none-{platform}.whl")

    def test_carries_the_package_the_module_and_its_loop(self):
        names = zipfile.ZipFile(self.wheel).namelist()
        self.assertLessEqual({"velmorax/__init__.py", "velmorax/_version.py"}, set(names))
        self.assertTrue({"velmorax/libvelmorax.so", "velmorax/velmorax.dll"} & set(names), names)
        self.assertTrue(
            {"velmorax/libvelmorax_loop.so", "velmorax/velmorax_loop.dll"} & set(names), names
        )

    def test_installs_into_a_fresh_environment_and_finds_its_module(self):
        with tempfile.TemporaryDirectory() as folder:
            env_dir = Path(folder) / "env"
            subprocess.run([PYTHON, "-m", "venv", str(env_dir)], check=True)
            python = env_dir / ("Scripts/python.exe" if os.name == "nt" else "bin/python")
            subprocess.run(
                [
                    str(python),
                    "-m",
                    "pip",
                    "install",
                    "--no-index",
                    "--no-deps",
                    "--quiet",
                    str(self.wheel),
                ],
                check=True,
            )
            env = {
                k: v for k, v in os.environ.items() if k not in ("VELMORAX_LIBRARY", "PYTHONPATH")
            }
            out = subprocess.run(
                [str(python), "-c", CHECK],
                check=True,
                capture_output=True,
                text=True,
                env=env,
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


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    PYTHON, WHEELS, VERSION = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0], "-v"])
