-- velmorax from LuaJIT's FFI, with the declarations of velmorax_cdef.h
-- (VELMORAX_CDEF names that file where it is not in the current folder), so
-- that the FFI checks every argument's type against them.
local ffi = require("ffi")

local declarations = assert(io.open(os.getenv("VELMORAX_CDEF") or "velmorax_cdef.h"))
ffi.cdef(declarations:read("*a"))
declarations:close()
-- The module file's path: VELMORAX_LIBRARY (velmorax.dll on Windows, of
-- the interpreter's bitness).
local vx = ffi.load(assert(os.getenv("VELMORAX_LIBRARY"), "set VELMORAX_LIBRARY to the module file"))

local work = ffi.new("double[8]")          -- positions 1 to 8 are work[0] to work[7]
work[3] = 300.0                            -- position 4: temperature, K
work[6], work[7] = 0.79, 0.21              -- positions 7, 8: mole fractions of N2, O2
local ncomp = ffi.new("int64_t[1]", 2)     -- counts and positions are 64-bit, never int
local pos = ffi.new("int64_t[3]", 4, 2, 7) -- enthalpy, viscosity: T, state value, x1
local first = ffi.new("int64_t[1]", 7)     -- molar mass: the position of x1 only
local result_pos = ffi.new("int64_t[1]", 3)
local result = ffi.new("double[5]")

vx.VX27QD_PUAVMOLW(work, ncomp, result, nil, first, result_pos, nil)
print(string.format("molar mass of air: %.17g g/mol", result[2]))
vx.VX27QD_PUGENTHM(work, ncomp, result, nil, pos, result_pos, nil)
print(string.format("enthalpy of air at 300 K: %.17g kJ/mol", result[2]))
vx.VX27QD_PUGVISC(work, ncomp, result, nil, pos, result_pos, nil)
print(string.format("viscosity of air at 300 K: %.17g Pa s", result[2]))
