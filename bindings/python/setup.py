"""Wheel tags of the velmorax package (the rest is in pyproject.toml).

A wheel that carries the module file is for that file's platform, and for
any Python 3 with no Python ABI, since the package calls the module through
ctypes only: velmorax-<version>-py3-none-<platform>.whl. Without the module
file it is a pure-Python wheel.
"""
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution
from wheel.bdist_wheel import bdist_wheel

MODULE_FILES = ("libvelmorax.so", "velmorax.dll", "libvelmorax.dylib")
CARRIES_MODULE = any((Path(__file__).parent / "velmorax" / name).is_file() for name in MODULE_FILES)


class ModuleDistribution(Distribution):
    """Platform-specific where it carries the module file, as a package with
    extension modules is, so that the files install as platform files."""

    def has_ext_modules(self):
        return CARRIES_MODULE


class PlatformWheel(bdist_wheel):
    def finalize_options(self):
        super().finalize_options()
        self.root_is_pure = not CARRIES_MODULE

    def get_tag(self):
        python, abi, platform = super().get_tag()
        return ("py3", "none", platform) if CARRIES_MODULE else (python, abi, platform)


class BuildWithVersion(build_py):
    """Writes velmorax/_version.py into the built package where the sources
    lack it (a build from the source tree, which reads the version from the
    project's CMakeLists.txt), so that the installed package carries it."""

    def run(self):
        super().run()
        target = Path(self.build_lib) / "velmorax" / "_version.py"
        if not target.exists():
            target.write_text(f'VERSION = "{self.distribution.get_version()}"\n')


setup(
    distclass=ModuleDistribution,
    cmdclass={"bdist_wheel": PlatformWheel, "build_py": BuildWithVersion},
)
