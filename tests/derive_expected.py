#!/usr/bin/env python3
"""Derives the expected results of the case table in probe/cases.h.

This is a second formulation of the module's arithmetic, written from the
model's definition and independent of the C++ code: Python floats are IEEE-754
doubles, so sums and products below round exactly as the module must; the
single-precision constants are obtained by rounding through a 32-bit float;
and the power 10**e is computed with the decimal module at 60 significant
digits (correctly rounded) and then rounded once to a double.

usage: derive_expected.py           print every row's derived result as the
                                    hex-float literal the table holds
       derive_expected.py --check   fail unless every row of the table holds
                                    the derived result and the right pow mark,
                                    and every constant of the module's table,
                                    one ulp up and one ulp down, changes some
                                    row's result by more than that row allows
"""

import decimal
import math
import sys

import case_table
from case_table import bits, f32, ulps

# The module's constants, from their definitions: (nitrogen, oxygen).
MODEL = {
    "MW": (28.013, 31.999),
    "CPA": (f32(31.15), f32(28.106)),
    "CPB": (-0.01356, -3.68e-06),
    "CPC": (2.679e-05, 1.745e-05),
    "CPD": (-1.168e-08, -1.065e-08),
    "VISB": (f32(90.3), f32(85.68)),
    "VISTO": (f32(46.14), 51.5),
    "TREF": f32(273.15),
    "SCALE": 0.001,
    "BASE": 10.0,
}
NAN = float("nan")

assert MODEL["CPA"][0] == 31.1499996185302734375 and MODEL["TREF"] == 273.149993896484375


def power(base, e):
    """base**e rounded once to the nearest double (inf on overflow, 0 on underflow)."""
    if math.isnan(e):
        return NAN
    if math.isinf(e):
        return math.inf if e > 0 else 0.0
    with decimal.localcontext() as ctx:
        ctx.prec = 60
        ctx.Emax = 10**6
        ctx.Emin = -(10**6)
        return float(decimal.Decimal(base) ** decimal.Decimal(e))


def pow10(e):
    return power(10.0, e)


def molar_mass(n, x, m=MODEL):
    if n <= 0:
        return 0.0
    if n > 2:
        return NAN
    s = 0.0
    for k in range(n):
        s += x[k] * m["MW"][k]
    return s


def enthalpy(n, t, x, m=MODEL):
    if n > 2:
        return NAN
    t2 = t * t
    t3 = t2 * t
    s = 0.0
    for k in range(max(n, 0)):
        cp = ((m["CPA"][k] + m["CPB"][k] * t) + m["CPC"][k] * t2) + m["CPD"][k] * t3
        s += x[k] * cp
    return (s * m["SCALE"]) * (t - m["TREF"])


def exponents(n, t, m=MODEL):
    u = math.copysign(math.inf, t) if t == 0.0 else 1.0 / t
    return [(u - 1.0 / m["VISTO"][k]) * m["VISB"][k] for k in range(n)]


def viscosity(n, t, x, m=MODEL):
    if n <= 0:
        return 0.0
    if n > 2:
        return NAN
    s = 0.0
    for k, e in enumerate(exponents(n, t, m)):
        s += x[k] * power(m["BASE"], e)
    return s * m["SCALE"]


def derive(c, m=MODEL):
    x = (c.x1, c.x2)
    if c.routine == "MolarMass":
        return molar_mass(c.ncomp, x, m)
    if c.routine == "Enthalpy":
        return enthalpy(c.ncomp, c.t, x, m)
    return viscosity(c.ncomp, c.t, x, m)


def through_pow(c):
    """Whether the result depends on how a pow rounds: a term with a fraction
    that is not zero and a power of ten that is neither exact (10^0) nor
    beyond the doubles (overflow, underflow)."""
    if c.routine != "Viscosity" or not 1 <= c.ncomp <= 2:
        return False
    x = (c.x1, c.x2)
    return any(
        x[k] != 0 and math.isfinite(e) and e != 0 and 0 < pow10(e) < math.inf
        for k, e in enumerate(exponents(c.ncomp, c.t))
    )


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or bits(a) == bits(b)


def literal(v):
    if v == 0.0:
        return "-0x0.0p+0" if math.copysign(1.0, v) < 0 else "0x0.0p+0"
    if math.isnan(v):
        return "NaN"
    if math.isinf(v):
        return "INF" if v > 0 else "-INF"
    return v.hex()


def shifted(name, index, up):
    """MODEL with one constant one ulp up or down."""
    m = dict(MODEL)
    value = m[name] if index is None else m[name][index]
    value = math.nextafter(value, math.inf if up else -math.inf)
    if index is None:
        m[name] = value
    else:
        m[name] = tuple(value if k == index else v for k, v in enumerate(m[name]))
    return m


def shows(c, m):
    """Whether the row's result under model m differs from the table's by
    more than the row allows (any bit; for rows through pow, the bound)."""
    got = derive(c, m)
    if same(got, c.expected):
        return False
    return not c.via_pow or math.isnan(got) or ulps(got, c.expected) > case_table.POW_ULP_BOUND


def check(cases):
    failed = False
    for c in cases:
        want = derive(c)
        if not same(want, c.expected):
            print(
                f"{c.routine}: {c.what}: the table holds {literal(c.expected)}, "
                f"the derivation gives {literal(want)}"
            )
            failed = True
        if through_pow(c) != c.via_pow:
            print(
                f"{c.routine}: {c.what}: marked {'POW' if c.via_pow else 'EXACT'}, but the "
                f"result {'does' if through_pow(c) else 'does not'} depend on pow's rounding"
            )
            failed = True
    constants = [
        (name, k) for name in ("MW", "CPA", "CPB", "CPC", "CPD", "VISB", "VISTO") for k in (0, 1)
    ] + [("TREF", None), ("SCALE", None), ("BASE", None)]
    for name, k in constants:
        label = name if k is None else f"{name} of {('N2', 'O2')[k]}"
        for up in (True, False):
            m = shifted(name, k, up)
            if name == "VISTO" and 1.0 / m[name][k] == 1.0 / MODEL[name][k]:
                continue  # only 1/VISTO enters the arithmetic, and it is the same double
            rows = [c for c in cases if shows(c, m)]
            if not rows:
                print(f"{label} one ulp {'up' if up else 'down'} changes no result of the table")
                failed = True
    print(
        f"{len(cases)} cases, {len(constants)} constants: "
        f"{'FAILED' if failed else 'every expected value derived, every last bit shown'}"
    )
    return not failed


def main():
    cases = case_table.load()
    if sys.argv[1:] == ["--check"]:
        sys.exit(0 if check(cases) else 1)
    if sys.argv[1:]:
        sys.exit(__doc__)
    for c in cases:
        v = derive(c)
        print(f"{c.routine:10} {c.what:44} {literal(v):24} {'POW' if through_pow(c) else 'EXACT'}")


if __name__ == "__main__":
    main()
