"""The case table of probe/cases.h as Python data.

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
import re
import struct
from pathlib import Path
from typing import NamedTuple

CASES_H = Path(__file__).resolve().parent.parent / "probe" / "cases.h"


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


ROW = re.compile(
    r'\{"(?P<what>[^"]+)",\s*Routine::(?P<routine>\w+),'
    + "".join(rf"\s*(?P<{f}>[^,]+)," for f in ("ncomp", "t", "x1", "x2", "expected"))
    + r"\s*(?P<pow>POW|EXACT)\}"
)
DEFINITION = re.compile(r"^constexpr (?:double|int64_t) (\w+) = (.+);$", re.M)
FLOAT_CAST = re.compile(r"static_cast<double>\((.+)f\)")


def _value(token, names):
    token = token.strip()
    if token.startswith("-"):
        return -_value(token[1:], names)
    if token in names:
        return names[token]
    if token.startswith("0x"):
        return float.fromhex(token)
    if re.fullmatch(r"\d+", token):
        return int(token)
    return float(token)


def _names(text):
    """The named constants the table's rows use, evaluated."""
    names = {}
    for name, expression in DEFINITION.findall(text):
        if expression == "__builtin_huge_val()":
            names[name] = math.inf
        elif expression == '__builtin_nan("")':
            names[name] = math.nan
        elif expression in ("INT64_MIN", "INT64_MAX"):
            names[name] = -(2**63) if expression == "INT64_MIN" else 2**63 - 1
        elif FLOAT_CAST.fullmatch(expression):
            names[name] = f32(float(FLOAT_CAST.fullmatch(expression).group(1)))
    return names


@functools.lru_cache(maxsize=None)
def load(path=CASES_H):
    """Every row of the table, in its order."""
    text = Path(path).read_text(encoding="utf-8")
    names = _names(text)
    block = text[text.index("constexpr Case CASES[] = {") : text.index("};", text.index("CASES[]"))]
    cases = []
    for m in ROW.finditer(block):
        v = {f: _value(m[f], names) for f in ("ncomp", "t", "x1", "x2", "expected")}
        cases.append(
            Case(
                m["what"],
                m["routine"],
                int(v["ncomp"]),
                float(v["t"]),
                float(v["x1"]),
                float(v["x2"]),
                float(v["expected"]),
                m["pow"] == "POW",
            )
        )
    rows = sum(1 for line in block.splitlines() if line.strip().startswith('{"'))
    if rows != len(cases) or not cases:
        raise ValueError(f"{path}: read {len(cases)} of {rows} rows")
    keys = [(c.routine, c.what) for c in cases]
    if len(set(keys)) != len(keys):
        raise ValueError(f"{path}: a routine has two cases of the same name")
    return tuple(cases)


def find(routine, what):
    """The case named what of routine."""
    for c in load():
        if (c.routine, c.what) == (routine, what):
            return c
    raise KeyError(f"no case '{what}' of {routine} in {CASES_H}")


def expected(routine, what):
    """The expected result of the case named what of routine."""
    return find(routine, what).expected


def _pow_ulp_bound():
    """How far a result through pow may be from the correctly rounded one:
    POW_ULP_BOUND of probe/verify.h."""
    text = (CASES_H.parent / "verify.h").read_text(encoding="utf-8")
    return int(re.search(r"constexpr int POW_ULP_BOUND = (\d+);", text).group(1))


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
