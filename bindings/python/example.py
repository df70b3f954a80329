import array

import velmorax

vx = velmorax.load()  # the module it finds; velmorax.load(path) loads the file at path
air = [0.79, 0.21]  # mole fractions: N2, O2
print(f"molar mass  {vx.molar_mass(air)} g/mol")
for t in (250.0, 300.0, 500.0):  # K
    print(f"T = {t} K: H = {vx.enthalpy(t, air)} kJ/mol, mu = {vx.viscosity(t, air)} Pa s")

# The procedures themselves: the molar mass takes the position of x1 alone,
# the enthalpy and the viscosity the vector (T, second state value, x1).
work = array.array("d", [300.0, 101325.0, 0.79, 0.21])  # positions 1 to 4
result = array.array("d", [0.0])
ncomp, first_fraction, result_pos = (array.array("q", [v]) for v in (2, 3, 1))  # int64
pos = array.array("q", [1, 2, 3])
vx.VX27QD_PUAVMOLW(work, ncomp, result, None, first_fraction, result_pos, None)
print(f"molar mass of air: {result[0]!r} g/mol")
vx.VX27QD_PUGENTHM(work, ncomp, result, None, pos, result_pos, None)
print(f"enthalpy of air at 300 K: {result[0]!r} kJ/mol")
vx.VX27QD_PUGVISC(work, ncomp, result, None, pos, result_pos, None)
print(f"viscosity of air at 300 K: {result[0]!r} Pa s")
