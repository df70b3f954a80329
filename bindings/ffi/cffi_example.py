# velmorax from Python through cffi, with the declarations of velmorax_cdef.h
# (VELMORAX_CDEF names that file where it is not in the current folder), so
# that cffi checks every argument's type against them.
import os

import cffi

ffi = cffi.FFI()
with open(os.environ.get("VELMORAX_CDEF", "velmorax_cdef.h")) as declarations:
    ffi.cdef(declarations.read())
# The module file's path: VELMORAX_LIBRARY (velmorax.dll on Windows, of
# the interpreter's bitness).
vx = ffi.dlopen(os.environ["VELMORAX_LIBRARY"])

work = ffi.new("double[8]")  # positions 1 to 8
work[3] = 300.0  # position 4: temperature, K
work[6], work[7] = 0.79, 0.21  # positions 7, 8: mole fractions of N2, O2
ncomp = ffi.new("int64_t *", 2)  # counts and positions are 64-bit, never int
pos = ffi.new("int64_t[3]", [4, 2, 7])  # enthalpy, viscosity: T, state value, x1
first_fraction = ffi.new("int64_t *", 7)  # molar mass: the position of x1 only
result_pos = ffi.new("int64_t *", 3)
result = ffi.new("double[5]")

vx.VX27QD_PUAVMOLW(work, ncomp, result, ffi.NULL, first_fraction, result_pos, ffi.NULL)
print(f"molar mass of air: {result[2]!r} g/mol")
vx.VX27QD_PUGENTHM(work, ncomp, result, ffi.NULL, pos, result_pos, ffi.NULL)
print(f"enthalpy of air at 300 K: {result[2]!r} kJ/mol")
vx.VX27QD_PUGVISC(work, ncomp, result, ffi.NULL, pos, result_pos, ffi.NULL)
print(f"viscosity of air at 300 K: {result[2]!r} Pa s")
