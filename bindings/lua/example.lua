-- velmorax from Lua 5.4 through the C module velmorax_lua (velmorax_lua.c,
-- beside this file), built as a shared library that links the module; the
-- folder that holds it is the first argument:  lua5.4 example.lua FOLDER
-- A host that keeps T at position 4, an unused pressure at position 2, the
-- mole fractions at positions 7 and 8, and wants each result at position 3.
local folder = assert(arg[1], "give the folder of velmorax_lua")
-- Its file there: velmorax_lua.so, or velmorax_lua.dll on Windows.
local separator = package.config:sub(1, 1)
local suffix = separator == "\\" and ".dll" or ".so"
package.cpath = folder .. separator .. "?" .. suffix .. ";" .. package.cpath
local vx = require("velmorax_lua")

local work = {0, 101325, 0, 300, 0, 0, 0.79, 0.21} -- positions 1 to 8
local pos = {4, 2, 7}      -- enthalpy, viscosity: T, second state value, x1
local first_fraction = 7   -- molar mass: the position of x1 only
local result_pos = 3

print(string.format("molar mass of air: %.17g g/mol", vx.molar_mass(work, 2, first_fraction, result_pos)))
print(string.format("enthalpy of air at 300 K: %.17g kJ/mol", vx.enthalpy(work, 2, pos, result_pos)))
print(string.format("viscosity of air at 300 K: %.17g Pa s", vx.viscosity(work, 2, pos, result_pos)))
