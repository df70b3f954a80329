"""Python access to the velmorax property module (standard library only).

    import velmorax
    vx = velmorax.load()                  # or velmorax.load("/path/to/libvelmorax.so")
    vx.molar_mass([0.79, 0.21])           # g/mol
    vx.enthalpy(300.0, [0.79, 0.21])      # kJ/mol, zero at 273.15 K
    vx.viscosity(300.0, [0.79, 0.21])     # Pa s

Temperatures are in kelvin. Mole fractions are given nitrogen first, then
oxygen; one fraction means nitrogen alone. They are passed to the module as
given: not normalised, not checked.

The exported procedures are also available unwrapped, with their exact
argument types, for callers who lay out their own arrays:
``vx.VX27QD_PUAVMOLW``, ``vx.VX27QD_PUGENTHM``, ``vx.VX27QD_PUGVISC``.
"""
import ctypes
import math
import numbers
import os
import sys
from pathlib import Path

__all__ = ["load", "Module", "ModuleLoadError", "LIBRARY_ENV", "PROCEDURE_ARGTYPES"]

#: Environment variable naming the module file, used when load() gets no path.
LIBRARY_ENV = "VELMORAX_LIBRARY"

#: Argument types of every exported procedure: work array, component count,
#: result array, reserved, position(s), result position, reserved. All by
#: address; positions are 1-based.
PROCEDURE_ARGTYPES = (
    ctypes.POINTER(ctypes.c_double),  # work (read only)
    ctypes.POINTER(ctypes.c_int64),   # component count
    ctypes.POINTER(ctypes.c_double),  # result array (one element written)
    ctypes.c_void_p,                  # reserved, never read (None is fine)
    ctypes.POINTER(ctypes.c_int64),   # position of x1, or {T, second state, x1}
    ctypes.POINTER(ctypes.c_int64),   # position of the result
    ctypes.c_void_p,                  # reserved, never read (None is fine)
)

_NAMES = ("VX27QD_PUAVMOLW", "VX27QD_PUGENTHM", "VX27QD_PUGVISC")

if sys.platform == "win32":
    _FILE_NAME = "velmorax.dll"
elif sys.platform == "darwin":
    _FILE_NAME = "libvelmorax.dylib"
else:
    _FILE_NAME = "libvelmorax.so"


class ModuleLoadError(OSError):
    """The module file cannot be loaded, or it lacks one of the procedures."""


def _default_paths():
    here = Path(__file__).resolve().parent
    # The source tree's default build, then an installed prefix
    # (<prefix>/share/velmorax/python/ beside <prefix>/lib and <prefix>/bin).
    yield here.parent.parent / "build" / "default" / _FILE_NAME
    prefix = here.parent.parent.parent
    yield prefix / ("bin" if sys.platform == "win32" else "lib") / _FILE_NAME


def load(path=None):
    """Loads the module and returns a Module.

    The file is, in this order: path if given; the file named by the
    environment variable VELMORAX_LIBRARY; the module of the source tree's
    default build (build/default) or of the install prefix this file is in.
    Raises ModuleLoadError if the file cannot be loaded or lacks a procedure.
    """
    if path is None:
        path = os.environ.get(LIBRARY_ENV) or None
    if path is None:
        candidates = list(_default_paths())
        path = next((p for p in candidates if p.is_file()), None)
        if path is None:
            raise ModuleLoadError(
                f"no velmorax module found: pass a path, set {LIBRARY_ENV}, or build it "
                f"(looked for {', '.join(str(c) for c in candidates)})")
    return Module(os.fspath(path))


def _temperature(t):
    if isinstance(t, bool) or not isinstance(t, numbers.Real):
        raise TypeError(f"temperature must be a real number in kelvin, not {type(t).__name__}")
    return float(t)


def _fractions(x):
    if isinstance(x, (str, bytes)) or not hasattr(x, "__len__"):
        raise TypeError(f"mole fractions must be a sequence of numbers, not {type(x).__name__}")
    if not 1 <= len(x) <= 2:
        raise ValueError(
            f"the module knows two components (N2, O2): give one or two mole fractions, "
            f"not {len(x)}")
    for v in x:
        if isinstance(v, bool) or not isinstance(v, numbers.Real):
            raise TypeError(f"mole fraction must be a real number, not {type(v).__name__}")
    return [float(v) for v in x]


class Module:
    """A loaded velmorax module. Create it with load()."""

    def __init__(self, path):
        self.path = path
        try:
            self._lib = ctypes.CDLL(path)
        except OSError as e:
            raise ModuleLoadError(f"cannot load {path}: {e}") from e
        for name in _NAMES:
            try:
                proc = getattr(self._lib, name)
            except AttributeError:
                raise ModuleLoadError(f"{path} lacks the procedure {name}") from None
            proc.argtypes = PROCEDURE_ARGTYPES
            proc.restype = None
            setattr(self, name, proc)

    def _call(self, proc, work, pos, n):
        work_array = (ctypes.c_double * max(len(work), 1))(*work)
        pos_array = (ctypes.c_int64 * len(pos))(*pos)
        result = (ctypes.c_double * 1)()
        proc(work_array, ctypes.byref(ctypes.c_int64(n)), result, None, pos_array,
             ctypes.byref(ctypes.c_int64(1)), None)
        return result[0]

    def molar_mass(self, x):
        """Mean molar mass of the mixture, in g/mol. x: mole fractions (N2[, O2])."""
        x = _fractions(x)
        return self._call(self.VX27QD_PUAVMOLW, x, [1], len(x))

    def enthalpy(self, t, x):
        """Molar enthalpy at temperature t (K) relative to 273.15 K, in kJ/mol.

        x: mole fractions (N2[, O2]).
        """
        t, x = _temperature(t), _fractions(x)
        return self._call(self.VX27QD_PUGENTHM, [t, math.nan, *x], [1, 2, 3], len(x))

    def viscosity(self, t, x):
        """Viscosity at temperature t (K), in Pa s. x: mole fractions (N2[, O2])."""
        t, x = _temperature(t), _fractions(x)
        return self._call(self.VX27QD_PUGVISC, [t, math.nan, *x], [1, 2, 3], len(x))
