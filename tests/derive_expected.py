#!/usr/bin/env python3
"""Derives the expected results of the case table in tests/cases.h.

This is a second formulation of the module's arithmetic, written from the
model's definition and independent of the C++ code: Python floats are IEEE-754
doubles, so sums and products below round exactly as the module must; the
single-precision constants are obtained by rounding through a 32-bit float;
and the power 10**e is computed with the decimal module at 60 significant
digits (correctly rounded) and then rounded once to a double.

Run it to print the table's expected values as hex-float literals:
    python3 tests/derive_expected.py
"""
import decimal
import math
import struct


def f32(v):
    """The single-precision number nearest to v, widened back to double."""
    return struct.unpack("f", struct.pack("f", v))[0]


MW = (28.013, 31.999)
CPA = (f32(31.15), f32(28.106))
CPB = (-0.01356, -3.68e-06)
CPC = (2.679e-05, 1.745e-05)
CPD = (-1.168e-08, -1.065e-08)
VISB = (f32(90.3), f32(85.68))
VISTO = (f32(46.14), 51.5)
TREF = f32(273.15)
NAN = float("nan")

assert CPA[0] == 31.1499996185302734375 and TREF == 273.149993896484375


def pow10(e):
    """10**e rounded once to the nearest double (inf on overflow, 0 on underflow)."""
    if math.isnan(e):
        return NAN
    if math.isinf(e):
        return math.inf if e > 0 else 0.0
    with decimal.localcontext() as ctx:
        ctx.prec = 60
        ctx.Emax = 10**6
        ctx.Emin = -(10**6)
        return float(decimal.Decimal(10) ** decimal.Decimal(e))


def molar_mass(n, x):
    if n <= 0:
        return 0.0
    if n > 2:
        return NAN
    s = 0.0
    for k in range(n):
        s += x[k] * MW[k]
    return s


def enthalpy(n, t, x):
    if n > 2:
        return NAN
    t2 = t * t
    t3 = t2 * t
    s = 0.0
    for k in range(max(n, 0)):
        s += x[k] * (((CPA[k] + CPB[k] * t) + CPC[k] * t2) + CPD[k] * t3)
    return (s * 0.001) * (t - TREF)


def viscosity(n, t, x):
    if n <= 0:
        return 0.0
    if n > 2:
        return NAN
    if t == 0.0:
        u = math.copysign(math.inf, t)
    else:
        u = 1.0 / t
    s = 0.0
    for k in range(n):
        s += x[k] * pow10((u - 1.0 / VISTO[k]) * VISB[k])
    return s * 0.001


# (routine, n, T, x1, x2): the rows of tests/cases.h, in the same order.
AIR = (0.79, 0.21)
CASES = [
    ("molar_mass", 2, 0.0, 1.0, 0.0),
    ("molar_mass", 2, 0.0, 0.0, 1.0),
    ("molar_mass", 2, 0.0, *AIR),
    ("molar_mass", 2, 0.0, 2.0, 0.0),
    ("molar_mass", 2, 0.0, -1.0, 2.0),
    ("molar_mass", 1, 0.0, 0.5, NAN),
    ("molar_mass", 2, 0.0, -0.0, -0.0),
    ("molar_mass", 1, 0.0, -0.0, NAN),
    ("enthalpy", 2, TREF, *AIR),
    ("enthalpy", 2, 273.15, *AIR),
    ("enthalpy", 2, 250.0, *AIR),
    ("enthalpy", 2, 300.0, *AIR),
    ("enthalpy", 2, 1000.0, *AIR),
    ("enthalpy", 1, 0.0, 1.0, NAN),
    ("enthalpy", 2, 0.0, 0.0, 1.0),
    ("enthalpy", 1, 500.0, 1.0, NAN),
    ("enthalpy", 2, 300.0, -0.0, -0.0),
    ("enthalpy", 2, 250.0, -0.0, -0.0),
    ("enthalpy", 0, 250.0, NAN, NAN),
    ("enthalpy", 0, 300.0, NAN, NAN),
    ("enthalpy", -7, TREF, NAN, NAN),
    ("enthalpy", 2, math.inf, *AIR),
    ("enthalpy", 2, -math.inf, *AIR),
    ("viscosity", 2, VISTO[0], 1.0, 0.0),
    ("viscosity", 2, VISTO[1], 0.0, 1.0),
    ("viscosity", 1, VISTO[0], 1.0, NAN),
    ("viscosity", 2, 300.0, *AIR),
    ("viscosity", 2, 200.0, *AIR),
    ("viscosity", 2, 1000.0, *AIR),
    ("viscosity", 1, 300.0, 1.0, NAN),
    ("viscosity", 2, 300.0, 0.0, 1.0),
    ("viscosity", 2, math.inf, *AIR),
    ("viscosity", 2, 0.0, *AIR),
    ("viscosity", 2, -0.0, *AIR),
    ("viscosity", 2, 0.05, *AIR),
    ("viscosity", 2, -0.01, *AIR),
    ("viscosity", 2, 0.25, *AIR),
    ("viscosity", 2, -0.26, *AIR),
    ("viscosity", 2, 300.0, -0.0, -0.0),
    ("molar_mass", 0, 0.0, NAN, NAN),
    ("molar_mass", -1, 0.0, NAN, NAN),
    ("molar_mass", -(2**63), 0.0, NAN, NAN),
    ("molar_mass", 3, 0.0, *AIR),
    ("enthalpy", 3, 300.0, *AIR),
    ("enthalpy", 2, NAN, *AIR),
    ("enthalpy", -1, NAN, NAN, NAN),
    ("viscosity", 3, 300.0, *AIR),
    ("viscosity", 2, NAN, *AIR),
    ("viscosity", 0, NAN, NAN, NAN),
    ("viscosity", -(2**63), 0.0, NAN, NAN),
]


def literal(v):
    if v == 0.0:
        return "-0x0.0p+0" if math.copysign(1.0, v) < 0 else "0x0.0p+0"
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "INF" if v > 0 else "-INF"
    return v.hex()


def main():
    fns = {"molar_mass": molar_mass, "enthalpy": enthalpy, "viscosity": viscosity}
    for routine, n, t, x1, x2 in CASES:
        x = (x1, x2)
        v = molar_mass(n, x) if routine == "molar_mass" else fns[routine](n, t, x)
        print(f"{routine:10} n={n:3} T={t!r:24} x=({x1!r}, {x2!r})  ->  {literal(v):24} ({v!r})")


if __name__ == "__main__":
    main()
