"""The case table of probe/cases.def as Python data.

The table is the one copy of the cases and their expected bits; tests
written in other languages (Python, Fortran, C#, the documentation's
examples) take their expected values from it through this module:

    import case_table
    case_table.expected("Viscosity", "air at 300 K")   # a float

A case is named by its routine (MolarMass, Enthalpy, Viscosity) and its
"what" text, which together are unique.
"""

import functools
import math
import struct
from typing import NamedTuple

import def_file

CASES_DEF = "probe/cases.def"


class Case(NamedTuple):
    what: str
    routine: str
    ncomp: int
    t: float
    x1: float
    x2: float
    expected: float
    via_pow: bool


def f32(v):
    """The single-precision number nearest to v, widened back to double."""
    return struct.unpack("f", struct.pack("f", v))[0]


# The names cases.def uses besides numeric literals.
NAMES = {
    "INF": math.inf,
    "-INF": -math.inf,
    "NaN": math.nan,
    "INT64_MIN": -(2**63),
    "INT64_MAX": 2**63 - 1,
}
ROUTINES = ("MolarMass", "Enthalpy", "Viscosity")


def number(token):
    """A numeric field of cases.def: a C literal (decimal or hexadecimal) or a name."""
    if token in NAMES:
        return NAMES[token]
    if "0x" in token:
        return float.fromhex(token)
    if token.lstrip("-").isdigit():
        return int(token)
    return float(token)


@functools.lru_cache(maxsize=None)
def load():
    """Every row of the table, in its order."""
    cases = []
    for f in def_file.entries(CASES_DEF, "CASE"):
        if len(f) != 8 or not isinstance(f[0], def_file.Text):
            raise ValueError(f"{CASES_DEF}: a CASE needs 8 fields, the first a text: {f}")
        what, routine, ncomp, t, x1, x2, want, mark = f
        if (
            routine not in ROUTINES
            or mark not in ("POW", "EXACT")
            or not ncomp.lstrip("-").isdigit()
            and ncomp not in NAMES
        ):
            raise ValueError(f"{CASES_DEF}: case '{what}': bad routine, count or pow mark")
        cases.append(
            Case(
                str(what),
                routine,
                int(number(ncomp)),
                float(number(t)),
                float(number(x1)),
                float(number(x2)),
                float(number(want)),
                mark == "POW",
            )
        )
    keys = [(c.routine, c.what) for c in cases]
    if not cases or len(set(keys)) != len(keys):
        raise ValueError(f"{CASES_DEF}: no cases, or a routine with two cases of the same name")
    return tuple(cases)


def _pow_ulp_bound():
    """How far a result through pow may be from the correctly rounded one."""
    (bound,) = def_file.entries(CASES_DEF, "POW_ULP_BOUND")
    return int(bound[0])


def find(routine, what):
    """The case named what of routine."""
    for c in load():
        if (c.routine, c.what) == (routine, what):
            return c
    raise KeyError(f"no case '{what}' of {routine} in {CASES_DEF}")


def expected(routine, what):
    """The expected result of the case named what of routine."""
    return find(routine, what).expected


POW_ULP_BOUND = _pow_ulp_bound()
TOO_MANY_COMPONENTS_BITS = 0x7FF8000000000000


def bits(v):
    return struct.unpack("<Q", struct.pack("<d", v))[0]


def ulps(a, b):
    """Distance in units in the last place; doubles of opposite sign count through zero."""

    def ordered(u):
        return u if u < 1 << 63 else (1 << 63) - u

    return abs(ordered(bits(a)) - ordered(bits(b)))


def matches(c, got):
    """Whether got is an acceptable result for case c, as the verification
    judges it: the expected bits (any NaN for a NaN, exactly the quiet NaN
    for a count above two), or for a row through pow within the bound."""
    if c.ncomp > 2:
        return bits(got) == TOO_MANY_COMPONENTS_BITS
    if math.isnan(c.expected) or math.isnan(got):
        return math.isnan(c.expected) and math.isnan(got)
    if bits(got) == bits(c.expected):
        return True
    return (
        c.via_pow
        and math.isfinite(got)
        and math.copysign(1, got) == math.copysign(1, c.expected)
        and ulps(got, c.expected) <= POW_ULP_BOUND
    )
