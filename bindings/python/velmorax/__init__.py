"""Python access to the velmorax property module (standard library only;
numpy is used when it is installed).

    import velmorax
    vx = velmorax.load()                        # or velmorax.load("/path/to/libvelmorax.so")
    vx.molar_mass([0.79, 0.21])                 # g/mol
    vx.enthalpy(300.0, [0.79, 0.21])            # kJ/mol, zero at 273.15 K
    vx.viscosity([250.0, 300.0], [0.79, 0.21])  # Pa s, one per temperature

Temperatures are in kelvin: one number gives a float, an array-like of them
gives a numpy array of the same shape (a list without numpy). Mole fractions
are given nitrogen first, then oxygen; one fraction means nitrogen alone.
They are passed to the module as given: not normalised, not checked.

A call with one temperature passes it, and the fractions, to the procedure
in arrays that each thread lays out once, and keeps the interpreter lock for
the call itself (a few to a few tens of nanoseconds of arithmetic): it costs
little more than a bare ctypes call of the procedure, and threads that call
at once each get their own result.

An array of temperatures is computed in one call of the companion library
velmorax_loop, which calls the procedure once per temperature in C (at the
cost of the same loop in a C host) and lets other Python threads run
meanwhile; a wheel carries it beside the package, a build or an installed
tree beside the module. Without it the package calls the procedure once per
temperature from Python, with the same results to the last bit.
``Module.loop_path`` names the file in use, or is None.

The exported procedures are also available unwrapped, for callers who lay
out their own arrays: ``vx.VX27QD_PUAVMOLW``, ``vx.VX27QD_PUGENTHM``,
``vx.VX27QD_PUGVISC``. Their arguments are ctypes arrays or pointers, or
C-contiguous buffers (numpy arrays) of float64 for the work and result arrays
and of int64 for the count and the positions.
"""
import array
import ctypes
import math
import numbers
import os
import re
import sys
import threading
from pathlib import Path

try:
    import numpy
except ImportError:  # numpy is optional
    numpy = None

__all__ = ["load", "Module", "ModuleLoadError", "LIBRARY_ENV", "PROCEDURE_ARGTYPES"]


def _project_version():
    """The project's version: from _version.py, which the build writes into
    the installed package and the wheel; in the source tree, from the
    header's VELMORAX_VERSION_MAJOR, _MINOR and _PATCH, where it is written."""
    try:
        from ._version import VERSION

        return VERSION
    except ImportError:
        header = Path(__file__).resolve().parents[3] / "include" / "velmorax.h"
        text = header.read_text(encoding="utf-8")
        return ".".join(
            re.search(rf"^#define VELMORAX_VERSION_{part} (\d+)$", text, re.M).group(1)
            for part in ("MAJOR", "MINOR", "PATCH")
        )


__version__ = _project_version()

#: Environment variable naming the module file, used when load() gets no path.
LIBRARY_ENV = "VELMORAX_LIBRARY"

if sys.platform == "win32":
    _FILE_NAME, _LOOP_FILE_NAME = "velmorax.dll", "velmorax_loop.dll"
elif sys.platform == "darwin":
    _FILE_NAME, _LOOP_FILE_NAME = "libvelmorax.dylib", "libvelmorax_loop.so"
else:
    _FILE_NAME, _LOOP_FILE_NAME = "libvelmorax.so", "libvelmorax_loop.so"

_NAMES = ("VX27QD_PUAVMOLW", "VX27QD_PUGENTHM", "VX27QD_PUGVISC")


def _stdcall(platform, pointer_size):
    """Whether the procedures are __stdcall in a process of this platform
    (sys.platform) and pointer size: in 32-bit Windows processes; elsewhere
    they use the platform's C convention."""
    return platform == "win32" and pointer_size == 4


_STDCALL = _stdcall(sys.platform, ctypes.sizeof(ctypes.c_void_p))
_LIBRARY = ctypes.WinDLL if _STDCALL else ctypes.CDLL
_DOUBLE_TYPESTR = "<f8" if sys.byteorder == "little" else ">f8"
_INT64_TYPESTR = "<i8" if sys.byteorder == "little" else ">i8"


class ModuleLoadError(OSError):
    """The module file cannot be loaded, or it lacks one of the procedures."""


def _buffer_type(ctype, typestr, fmt, writable):
    """An argtypes entry: ctypes arrays and pointers of ctype as ctypes takes
    them, or a C-contiguous buffer of that type by address."""

    class Buffer:
        _pointer = ctypes.POINTER(ctype)

        @classmethod
        def from_param(cls, obj):
            if (
                obj is None
                or type(obj).__name__ == "CArgObject"
                or isinstance(obj, (ctypes.Array, ctypes._Pointer, ctypes._SimpleCData))
            ):
                return cls._pointer.from_param(obj)
            interface = getattr(obj, "__array_interface__", None)
            if interface is not None:
                address, readonly = interface["data"]
                contiguous = interface.get("strides") is None
                if interface["typestr"] != typestr or not contiguous:
                    raise TypeError(
                        f"needs a C-contiguous {typestr} array, not "
                        f"{interface['typestr']} with strides {interface.get('strides')}"
                    )
                if writable and readonly:
                    raise TypeError("the result array is read-only")
                return ctypes.c_void_p(address)
            try:
                view = memoryview(obj)
            except TypeError:
                raise TypeError(
                    f"needs a ctypes array or pointer or a buffer of {typestr}, "
                    f"not {type(obj).__name__}"
                ) from None
            if view.format != fmt or not view.c_contiguous:
                raise TypeError(
                    f"needs a C-contiguous buffer of format '{fmt}', " f"not '{view.format}'"
                )
            if writable:
                if view.readonly:
                    raise TypeError("the result array is read-only")
                return (ctype * (view.nbytes // ctypes.sizeof(ctype))).from_buffer(obj)
            return (ctype * (view.nbytes // ctypes.sizeof(ctype))).from_buffer_copy(view)

    Buffer.__name__ = f"{ctype.__name__}_buffer"
    return Buffer


#: Argument types of every exported procedure: work array, component count,
#: result array, reserved, position(s), result position, reserved. All by
#: address; positions are 1-based.
PROCEDURE_ARGTYPES = (
    _buffer_type(ctypes.c_double, _DOUBLE_TYPESTR, "d", False),  # work (read only)
    _buffer_type(ctypes.c_int64, _INT64_TYPESTR, "q", False),  # component count
    _buffer_type(ctypes.c_double, _DOUBLE_TYPESTR, "d", True),  # result array (one element written)
    ctypes.c_void_p,  # reserved, never read (None is fine)
    _buffer_type(
        ctypes.c_int64, _INT64_TYPESTR, "q", False
    ),  # position of x1, or {T, second state, x1}
    _buffer_type(ctypes.c_int64, _INT64_TYPESTR, "q", False),  # position of the result
    ctypes.c_void_p,  # reserved, never read (None is fine)
)


def _default_paths():
    here = Path(__file__).resolve().parent
    # Inside an installed wheel, the module file is beside this one.
    yield here / _FILE_NAME
    # The source tree's builds: the first command's, then the test command's.
    for build in ("release", "default"):
        yield here.parents[2] / "build" / build / _FILE_NAME
    # An installed prefix: <prefix>/share/velmorax/python/velmorax/ beside
    # <prefix>/lib (and <prefix>/bin on Windows).
    yield here.parents[3] / ("bin" if sys.platform == "win32" else "lib") / _FILE_NAME


def load(path=None):
    """Loads the module and returns a Module.

    The file is, in this order: path if given; the file named by the
    environment variable VELMORAX_LIBRARY; the module inside this package (a
    wheel carries one); the module of the source tree's builds (build/release,
    build/default) or of the install prefix this package is in.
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
                f"(looked for {', '.join(str(c) for c in candidates)})"
            )
    return Module(os.fspath(path))


def _find_loop(module_path):
    """(path, function) of the companion library's loop: in this package's
    folder (a wheel carries it there), else beside the module file; (None,
    None) where there is none."""
    for folder in (Path(__file__).resolve().parent, Path(module_path).resolve().parent):
        path = folder / _LOOP_FILE_NAME
        if not path.is_file():
            continue
        try:
            loop = ctypes.CDLL(str(path)).velmorax_loop
        except (OSError, AttributeError):
            continue
        # procedure, n, t, t stride (bytes), ncomp, x, result, result stride
        loop.argtypes = (
            ctypes.c_void_p,
            ctypes.c_int64,
            ctypes.c_void_p,
            ctypes.c_int64,
            ctypes.c_int64,
            ctypes.POINTER(ctypes.c_double),
            ctypes.c_void_p,
            ctypes.c_int64,
        )
        loop.restype = None
        return str(path), loop
    return None, None


def _is_number(v):
    return not isinstance(v, bool) and isinstance(v, numbers.Real)


def _temperatures(t):
    """(the temperatures, shape or None for a single temperature): a list of
    floats, or with numpy a float64 array of t's shape (t itself where it is
    one, so that the loop reads the caller's memory)."""
    if _is_number(t):
        return [float(t)], None
    if isinstance(t, (str, bytes)):
        raise TypeError(f"temperature must be a real number in kelvin, not {type(t).__name__}")
    if numpy is not None:
        a = numpy.asarray(t)
        if a.dtype.kind not in "iuf":
            raise TypeError(f"temperatures must be real numbers in kelvin, not {a.dtype}")
        return a.astype(numpy.float64, copy=False), a.shape
    try:
        values = list(t)
    except TypeError:
        raise TypeError(
            f"temperature must be a real number in kelvin or a sequence of them, "
            f"not {type(t).__name__}"
        ) from None
    if all(type(v) is float for v in values):  # the common case, checked quickly
        return values, (len(values),)
    if not all(_is_number(v) for v in values):
        raise TypeError("temperatures must be real numbers in kelvin")
    return [float(v) for v in values], (len(values),)


def _fractions(x):
    if isinstance(x, (str, bytes)) or not hasattr(x, "__len__"):
        raise TypeError(f"mole fractions must be a sequence of numbers, not {type(x).__name__}")
    if not 1 <= len(x) <= 2:
        raise ValueError(
            f"the module knows two components (N2, O2): give one or two mole fractions, "
            f"not {len(x)}"
        )
    for v in x:
        if not _is_number(v):
            raise TypeError(f"mole fraction must be a real number, not {type(v).__name__}")
    return [float(v) for v in x]


class _Scratch(threading.local):
    """The arrays a call lays out, made once per thread (a thread's first call
    makes its own, so that threads calling at once never share them): the work
    array {T, second state value (NaN, never read), x1, x2} and the result
    slot, with the seven arguments by address of the molar mass (x1 at
    position 3) and of the other two procedures (positions {1, 2, 3}), the
    result at position 1. ``layout`` has them for two fractions, the common
    call; ``any_count`` has the arguments with a count of its own."""

    def __init__(self):
        work = (ctypes.c_double * 4)(0.0, math.nan, 0.0, 0.0)
        result = ctypes.c_double()
        first, positions, one = ctypes.c_int64(3), (ctypes.c_int64 * 3)(1, 2, 3), ctypes.c_int64(1)

        def arguments(count):
            common = ctypes.byref(work), ctypes.byref(count), ctypes.byref(result), None
            return (
                (*common, ctypes.byref(first), ctypes.byref(one), None),
                (*common, ctypes.byref(positions), ctypes.byref(one), None),
            )

        self.layout = (work, result, *arguments(ctypes.c_int64(2)))
        count = ctypes.c_int64()
        self.any_count = (count, *arguments(count))


#: What the fast path of a call takes for the two fractions.
_PAIR_TYPES = (list, tuple)


def _prototype_holding_the_lock(stdcall):
    """The ctypes prototype of a procedure called as it is, its arguments the
    addresses _Scratch makes, with the interpreter lock kept: the call is a
    few to a few tens of nanoseconds of arithmetic, less than letting the
    lock go and taking it back would cost. ctypes.PYFUNCTYPE makes such
    prototypes for the C convention only; for __stdcall, the same without
    the C convention's flag, which on 32-bit Windows ctypes calls as
    __stdcall (its _FUNCFLAG_STDCALL, which it names on Windows only, is
    zero: the flag's absence)."""
    if not stdcall:
        return ctypes.PYFUNCTYPE(None)

    class Stdcall(ctypes._CFuncPtr):
        _argtypes_ = ()
        _restype_ = None
        _flags_ = getattr(ctypes, "_FUNCFLAG_STDCALL", 0) | ctypes._FUNCFLAG_PYTHONAPI

    return Stdcall


_HOLDING_THE_LOCK = _prototype_holding_the_lock(_STDCALL)


class Module:
    """A loaded velmorax module. Create it with load()."""

    def __init__(self, path):
        self.path = path
        try:
            self._lib = _LIBRARY(path)
        except OSError as e:
            raise ModuleLoadError(f"cannot load {path}: {e}") from e
        self._plain = {}
        self._now = {}
        for name in _NAMES:
            try:
                proc = getattr(self._lib, name)
            except AttributeError:
                raise ModuleLoadError(f"{path} lacks the procedure {name}") from None
            proc.argtypes = PROCEDURE_ARGTYPES
            proc.restype = None
            setattr(self, name, proc)
            # The same procedure without argument conversion: its address for
            # the companion library's loop, and the scalar calls below.
            plain = self._lib[name]
            plain.restype = None
            self._plain[name] = plain
            self._now[name] = _HOLDING_THE_LOCK(ctypes.cast(plain, ctypes.c_void_p).value)
        self._molar_mass_now = self._now["VX27QD_PUAVMOLW"]
        self._enthalpy_now = self._now["VX27QD_PUGENTHM"]
        self._viscosity_now = self._now["VX27QD_PUGVISC"]
        self._scratch = _Scratch()
        #: The companion library that loops over arrays of temperatures, or None.
        self.loop_path, self._loop = _find_loop(path)

    # The three properties first try the common call, one float temperature
    # and two float fractions in a list or tuple, written straight into this
    # thread's arrays; anything else takes _call, which checks and converts
    # it. The fast path is repeated in each, as a call more would cost a good
    # part of what it saves.

    def molar_mass(self, x):
        """Mean molar mass of the mixture, in g/mol. x: mole fractions (N2[, O2])."""
        work, result, args, _ = self._scratch.layout
        if type(x) in _PAIR_TYPES and len(x) == 2:
            x1, x2 = x
            if type(x1) is float and type(x2) is float:
                work[2] = x1
                work[3] = x2
                self._molar_mass_now(*args)
                return result.value
        return self._call("VX27QD_PUAVMOLW", 0.0, x)

    def enthalpy(self, t, x):
        """Molar enthalpy at temperature t (K) relative to 273.15 K, in kJ/mol.

        t: a temperature (gives a float) or an array-like of them (gives a
        numpy array of the same shape; a list without numpy).
        x: mole fractions (N2[, O2]).
        """
        work, result, _, args = self._scratch.layout
        if type(t) is float and type(x) in _PAIR_TYPES and len(x) == 2:
            x1, x2 = x
            if type(x1) is float and type(x2) is float:
                work[0] = t
                work[2] = x1
                work[3] = x2
                self._enthalpy_now(*args)
                return result.value
        return self._call("VX27QD_PUGENTHM", t, x)

    def viscosity(self, t, x):
        """Viscosity at temperature t (K), in Pa s.

        t: a temperature (gives a float) or an array-like of them (gives a
        numpy array of the same shape; a list without numpy).
        x: mole fractions (N2[, O2]).
        """
        work, result, _, args = self._scratch.layout
        if type(t) is float and type(x) in _PAIR_TYPES and len(x) == 2:
            x1, x2 = x
            if type(x1) is float and type(x2) is float:
                work[0] = t
                work[2] = x1
                work[3] = x2
                self._viscosity_now(*args)
                return result.value
        return self._call("VX27QD_PUGVISC", t, x)

    def _call(self, name, t, x):
        """The procedure at every temperature of t (ignored for the molar mass),
        for the fractions x, checked and converted."""
        temperatures, shape = _temperatures(t)
        x = _fractions(x)
        if self._loop is not None and shape is not None and name != "VX27QD_PUAVMOLW":
            return self._looped(name, temperatures, shape, x)
        if not isinstance(temperatures, list):
            temperatures = temperatures.ravel().tolist()
        # This thread's arrays, one temperature after the other.
        work, result, _, _ = self._scratch.layout
        count, molar_mass_args, args = self._scratch.any_count
        work[2:4] = [*x, 0.0] if len(x) == 1 else x
        count.value = len(x)
        procedure = self._now[name]
        if name == "VX27QD_PUAVMOLW":
            procedure(*molar_mass_args)
            return result.value
        values = []
        for temperature in temperatures:
            work[0] = temperature
            procedure(*args)
            values.append(result.value)
        if shape is None:
            return values[0]
        if numpy is not None:
            return numpy.array(values, dtype=numpy.float64).reshape(shape)
        return values

    def _looped(self, name, temperatures, shape, x):
        """The procedure at every temperature, in one call of the companion
        library's loop (temperatures: a float64 numpy array or a list)."""
        procedure = ctypes.cast(self._plain[name], ctypes.c_void_p)
        fractions = (ctypes.c_double * len(x))(*x)
        if numpy is not None:
            # A view of the caller's array where its memory allows, with its
            # stride; a copy otherwise.
            flat = temperatures.reshape(-1)
            out = numpy.empty(flat.size)
            if flat.size:
                self._loop(
                    procedure,
                    flat.size,
                    flat.ctypes.data,
                    flat.strides[0],
                    len(x),
                    fractions,
                    out.ctypes.data,
                    out.strides[0],
                )
            return out.reshape(shape)
        # A list: through array.array, which converts it at the speed of C.
        t = array.array("d", temperatures)
        out = array.array("d", bytes(len(t) * t.itemsize))
        if len(t):
            self._loop(
                procedure,
                len(t),
                t.buffer_info()[0],
                t.itemsize,
                len(x),
                fractions,
                out.buffer_info()[0],
                out.itemsize,
            )
        return out.tolist()
