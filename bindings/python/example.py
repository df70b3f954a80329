import velmorax

vx = velmorax.load()  # the built module; or load("/path/to/libvelmorax.so")
air = [0.79, 0.21]  # mole fractions: N2, O2
print(f"molar mass  {vx.molar_mass(air)} g/mol")
for t in (250.0, 300.0, 500.0):  # K
    print(f"T = {t} K: H = {vx.enthalpy(t, air)} kJ/mol, mu = {vx.viscosity(t, air)} Pa s")
