"""Builds the velmorax package from this folder alone (pip install
bindings/python): the package without a module file, which then comes from
the environment variable VELMORAX_LIBRARY or a path given to load(). The
rest is in pyproject.toml; the wheels that carry the module are made by
make_wheel.py.
"""
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py


class BuildWithVersion(build_py):
    """Writes velmorax/_version.py into the built package where the sources
    lack it (a build from the source tree, which reads the version from the
    project's header), so that the installed package carries it."""

    def run(self):
        super().run()
        target = Path(self.build_lib) / "velmorax" / "_version.py"
        if not target.exists():
            target.write_text(f'VERSION = "{self.distribution.get_version()}"\n')


setup(cmdclass={"build_py": BuildWithVersion})
