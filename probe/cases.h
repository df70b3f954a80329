// The table of cases that `velmorax-probe --verify` runs, and with it every
// test host: inputs and the result the module must write, bit for bit. This
// is the one copy of the table; tests in other languages read it from here
// (tests/case_table.py).
//
// The expected values are hex-float literals derived independently of the
// module by tests/derive_expected.py (the same arithmetic in Python doubles,
// the power of ten correctly rounded through 60-digit decimals), which the
// test `case_table` runs against this file: every expected value, every
// pow mark, and that each constant of the module's table shows its last bit
// (one ulp up and one down) in some row.
//
// Rows marked as going through pow expect pow(10, e) correctly rounded; a C
// library whose pow is off by an ulp there gives a result a few ulps away.
// Every other row is exact arithmetic or a value pow must give exactly
// (10^0 = 1, overflow to infinity, underflow to zero).
//
// Only C headers: the table is also compiled by hosts built without a C++
// standard library.
#ifndef VELMORAX_PROBE_CASES_H
#define VELMORAX_PROBE_CASES_H

#include <stdint.h>
#include <string.h>

namespace velmorax_probe {

enum class Routine { MolarMass, Enthalpy, Viscosity };

struct Case {
  const char *what;
  Routine routine;
  int64_t ncomp;
  double t;   // K; not used by the molar mass
  double x1;  // nitrogen
  double x2;  // oxygen
  double expected;
  bool via_pow;  // the expected bits depend on the C library's pow
};

constexpr double INF = __builtin_huge_val();
constexpr double NaN = __builtin_nan("");
constexpr int64_t INT64_LOWEST = INT64_MIN;
constexpr int64_t INT64_HIGHEST = INT64_MAX;
// 273.15 K rounded to single precision: the enthalpy's zero.
constexpr double TREF_K = static_cast<double>(273.15f);
constexpr double VISTO_N2_K = static_cast<double>(46.14f);

// Fractions of the table that are not used by a case hold NaN, so a read of
// them shows in the result.
constexpr bool POW = true;     // the row goes through pow(10, e) with e not 0
constexpr bool EXACT = false;  // exact arithmetic, or a value every pow gives exactly
// clang-format off
constexpr Case CASES[] = {
  // what                                           routine             n   T [K]        x1    x2    expected                 pow?
  {"pure N2: MW of nitrogen",                       Routine::MolarMass, 2, 0.0,         1.0,  0.0,  0x1.c0353f7ced917p+4,  EXACT},
  {"pure O2: MW of oxygen",                         Routine::MolarMass, 2, 0.0,         0.0,  1.0,  0x1.fffbe76c8b439p+4,  EXACT},
  {"air 0.79/0.21",                                 Routine::MolarMass, 2, 0.0,         0.79, 0.21, 0x1.cd99d883ba345p+4,  EXACT},
  {"fractions not normalised: (2, 0)",              Routine::MolarMass, 2, 0.0,         2.0,  0.0,  0x1.c0353f7ced917p+5,  EXACT},
  {"negative fraction used as given",               Routine::MolarMass, 2, 0.0,        -1.0,  2.0,  0x1.1fe147ae147aep+5,  EXACT},
  {"one component reads x1 only",                   Routine::MolarMass, 1, 0.0,         0.5,  NaN,  0x1.c0353f7ced917p+3,  EXACT},
  {"fractions -0.0: the sum starts from +0.0",      Routine::MolarMass, 2, 0.0,        -0.0, -0.0,  0x0.0p+0,              EXACT},
  {"one fraction -0.0: +0.0",                       Routine::MolarMass, 1, 0.0,        -0.0,  NaN,  0x0.0p+0,              EXACT},
  {"enthalpy zero at TREF",                         Routine::Enthalpy,  2, TREF_K,      0.79, 0.21, 0x0.0p+0,              EXACT},
  {"double 273.15 is above TREF",                   Routine::Enthalpy,  2, 273.15,      0.79, 0.21, 0x1.7ec60d8bb3218p-23, EXACT},
  {"air at 250 K, below TREF",                      Routine::Enthalpy,  2, 250.0,       0.79, 0.21, -0x1.5a299ae141c29p-1, EXACT},
  {"air at 300 K",                                  Routine::Enthalpy,  2, 300.0,       0.79, 0.21, 0x1.91b8082b07bf9p-1,  EXACT},
  {"air at 1000 K",                                 Routine::Enthalpy,  2, 1000.0,      0.79, 0.21, 0x1.81aa9d52f10acp+4,  EXACT},
  {"N2 at 0 K: Cp is CPA = 31.15f",                 Routine::Enthalpy,  1, 0.0,         1.0,  NaN, -0x1.1046a2136cdf4p+3,  EXACT},
  {"O2 at 0 K: Cp is CPA = 28.106f",                Routine::Enthalpy,  2, 0.0,         0.0,  1.0, -0x1.eb567d9f8fb23p+2,  EXACT},
  {"N2 alone at 500 K",                             Routine::Enthalpy,  1, 500.0,       1.0,  NaN,  0x1.adda8134bc6a5p+2,  EXACT},
  {"fractions -0.0 above TREF: +0.0",               Routine::Enthalpy,  2, 300.0,      -0.0, -0.0,  0x0.0p+0,              EXACT},
  {"fractions -0.0 below TREF: -0.0",               Routine::Enthalpy,  2, 250.0,      -0.0, -0.0, -0x0.0p+0,              EXACT},
  {"T = +inf: inf - inf in Cp",                     Routine::Enthalpy,  2, INF,         0.79, 0.21, NaN,                   EXACT},
  {"T = -inf",                                      Routine::Enthalpy,  2, -INF,        0.79, 0.21, -INF,                  EXACT},
  {"T = NaN",                                       Routine::Enthalpy,  2, NaN,         0.79, 0.21, NaN,                   EXACT},
  // Each constant of the module's heat-capacity table, one ulp up or down,
  // changes the result of one of these rows.
  {"N2 alone at 252 K: last bit of CPA",            Routine::Enthalpy,  1, 252.0,       1.0,  NaN, -0x1.3cb65ed9689f4p-1,  EXACT},
  {"pure O2 at 254 K: last bit of CPA",             Routine::Enthalpy,  2, 254.0,       0.0,  1.0, -0x1.1ce43f57a1c25p-1,  EXACT},
  {"N2 alone at 733 K: last bit of CPB",            Routine::Enthalpy,  1, 733.0,       1.0,  NaN,  0x1.c83cdf5f5d86fp+3,  EXACT},
  {"pure O2 at 823.34375 K: CPB one ulp up",        Routine::Enthalpy,  2, 823.34375,   0.0,  1.0,  0x1.2b333b504fa41p+4,  EXACT},
  {"pure O2 at 248.125 K: CPB one ulp down",        Routine::Enthalpy,  2, 248.125,     0.0,  1.0, -0x1.73c90fe7e0ae2p-1,  EXACT},
  {"N2 alone at 555 K: last bit of CPC",            Routine::Enthalpy,  1, 555.0,       1.0,  NaN,  0x1.0d7d1d07bdb62p+3,  EXACT},
  {"pure O2 at 955 K: last bit of CPC",             Routine::Enthalpy,  2, 955.0,       0.0,  1.0,  0x1.7b03a0fb864c0p+4,  EXACT},
  {"N2 alone at 1113 K: last bit of CPD",           Routine::Enthalpy,  1, 1113.0,      1.0,  NaN,  0x1.bd545099d01c0p+4,  EXACT},
  {"pure O2 at 1146 K: last bit of CPD",            Routine::Enthalpy,  2, 1146.0,      0.0,  1.0,  0x1.e8a8f1f19da1bp+4,  EXACT},
  {"pure N2 at VISTO: exactly 1 cP",                Routine::Viscosity, 2, VISTO_N2_K,  1.0,  0.0,  0x1.0624dd2f1a9fcp-10, EXACT},
  {"pure O2 at VISTO: exactly 1 cP",                Routine::Viscosity, 2, 51.5,        0.0,  1.0,  0x1.0624dd2f1a9fcp-10, EXACT},
  {"N2 alone at VISTO",                             Routine::Viscosity, 1, VISTO_N2_K,  1.0,  NaN,  0x1.0624dd2f1a9fcp-10, EXACT},
  {"air at 300 K",                                  Routine::Viscosity, 2, 300.0,       0.79, 0.21, 0x1.b81c1f1ab2b48p-16, POW},
  {"air at 200 K",                                  Routine::Viscosity, 2, 200.0,       0.79, 0.21, 0x1.355c5f83f0b6fp-15, POW},
  {"air at 1000 K",                                 Routine::Viscosity, 2, 1000.0,      0.79, 0.21, 0x1.113700a6308e9p-16, POW},
  {"N2 alone at 300 K",                             Routine::Viscosity, 1, 300.0,       1.0,  NaN,  0x1.725e0a4d6059fp-16, POW},
  {"pure O2 at 300 K",                              Routine::Viscosity, 2, 300.0,       0.0,  1.0,  0x1.5f3cbcc66810dp-15, POW},
  // Large exponents: one ulp of VISB, or of the base 10, moves these
  // results by more than the bound for pow.
  {"N2 alone at 10 K: last bits of VISB and 10",    Routine::Viscosity, 1, 10.0,        1.0,  NaN,  0x1.71a062ca4e27fp+13, POW},
  {"pure O2 at 20 K: last bit of VISB",             Routine::Viscosity, 2, 20.0,        0.0,  1.0,  0x1.ab2e0358326b4p-2,  POW},
  {"T = +inf: 1/T is zero",                         Routine::Viscosity, 2, INF,         0.79, 0.21, 0x1.bd77299e1eea6p-17, POW},
  {"T = +0: pow overflows to +inf",                 Routine::Viscosity, 2, 0.0,         0.79, 0.21, INF,                   EXACT},
  {"T = -0: pow gives zero",                        Routine::Viscosity, 2, -0.0,        0.79, 0.21, 0x0.0p+0,              EXACT},
  {"T = 0.05 K: pow overflows",                     Routine::Viscosity, 2, 0.05,        0.79, 0.21, INF,                   EXACT},
  {"T = -0.01 K: pow underflows",                   Routine::Viscosity, 2, -0.01,       0.79, 0.21, 0x0.0p+0,              EXACT},
  {"T = 0.25 K: exponents 359, 341 overflow",       Routine::Viscosity, 2, 0.25,        0.79, 0.21, INF,                   EXACT},
  {"T = -0.26 K: exponents -349, -331 underflow",   Routine::Viscosity, 2, -0.26,       0.79, 0.21, 0x0.0p+0,              EXACT},
  {"fractions -0.0: +0.0",                          Routine::Viscosity, 2, 300.0,      -0.0, -0.0,  0x0.0p+0,              EXACT},
  {"T = NaN",                                       Routine::Viscosity, 2, NaN,         0.79, 0.21, NaN,                   EXACT},
  // Component counts other than two: <= 0 reads no fraction (the enthalpy
  // still reads T), 1 reads x1 only (rows above), > 2 reads nothing and
  // writes the quiet NaN 0x7FF8000000000000.
  {"count 0: +0.0",                                 Routine::MolarMass, 0, 0.0,         NaN,  NaN,  0x0.0p+0,              EXACT},
  {"count -1: +0.0",                                Routine::MolarMass,-1, 0.0,         NaN,  NaN,  0x0.0p+0,              EXACT},
  {"lowest count: +0.0",                            Routine::MolarMass, INT64_LOWEST, 0.0, NaN, NaN, 0x0.0p+0,           EXACT},
  {"empty mixture below TREF: -0.0",                Routine::Enthalpy,  0, 250.0,       NaN,  NaN, -0x0.0p+0,              EXACT},
  {"count -1 below TREF: -0.0",                     Routine::Enthalpy, -1, 250.0,       NaN,  NaN, -0x0.0p+0,              EXACT},
  {"empty mixture above TREF: +0.0",                Routine::Enthalpy,  0, 300.0,       NaN,  NaN,  0x0.0p+0,              EXACT},
  {"negative count at TREF: +0.0",                  Routine::Enthalpy, -7, TREF_K,      NaN,  NaN,  0x0.0p+0,              EXACT},
  {"lowest count: +0.0",                            Routine::Enthalpy,  INT64_LOWEST, 300.0, NaN, NaN, 0x0.0p+0,         EXACT},
  {"empty mixture still reads T = NaN",             Routine::Enthalpy, -1, NaN,         NaN,  NaN,  NaN,                   EXACT},
  {"count 0 does not read T",                       Routine::Viscosity, 0, NaN,         NaN,  NaN,  0x0.0p+0,              EXACT},
  {"count -1: +0.0",                                Routine::Viscosity,-1, 300.0,       NaN,  NaN,  0x0.0p+0,              EXACT},
  {"lowest count: +0.0",                            Routine::Viscosity, INT64_LOWEST, 0.0, NaN, NaN, 0x0.0p+0,           EXACT},
  {"count 3: NaN",                                  Routine::MolarMass, 3, 0.0,         0.79, 0.21, NaN,                   EXACT},
  {"count 4: NaN",                                  Routine::MolarMass, 4, 0.0,         0.79, 0.21, NaN,                   EXACT},
  {"highest count: NaN",                            Routine::MolarMass, INT64_HIGHEST, 0.0, 0.79, 0.21, NaN,           EXACT},
  {"count 3: NaN",                                  Routine::Enthalpy,  3, 300.0,       0.79, 0.21, NaN,                   EXACT},
  {"count 4: NaN",                                  Routine::Enthalpy,  4, 300.0,       0.79, 0.21, NaN,                   EXACT},
  {"highest count: NaN",                            Routine::Enthalpy,  INT64_HIGHEST, 300.0, 0.79, 0.21, NaN,         EXACT},
  {"count 3: NaN",                                  Routine::Viscosity, 3, 300.0,       0.79, 0.21, NaN,                   EXACT},
  {"count 4: NaN",                                  Routine::Viscosity, 4, 300.0,       0.79, 0.21, NaN,                   EXACT},
  {"highest count: NaN",                            Routine::Viscosity, INT64_HIGHEST, 300.0, 0.79, 0.21, NaN,         EXACT},
};
// clang-format on
constexpr int CASE_COUNT = static_cast<int>(sizeof CASES / sizeof CASES[0]);

// Whether a case tests the component count (anything but one or two).
inline bool tests_count(const Case &c) { return c.ncomp < 1 || c.ncomp > 2; }

// Where a host keeps its inputs and its result (1-based positions).
struct Layout {
  const char *name;
  int64_t t_pos;
  int64_t state2_pos;
  int64_t x_pos;
  int64_t result_pos;
  int work_size;
  int result_size;
};

// Layouts a host might choose: the compact one, the inputs spread out with
// the result in the middle of its array, and the fractions before T.
constexpr Layout LAYOUTS[] = {
    // name                       T  state2  x1  result  work  results
    {"every position 1 or next", 1, 2, 3, 1, 4, 1},
    {"T 4, x1 7, result 3", 4, 2, 7, 3, 10, 5},
    {"x1 first, T last, result 6", 9, 5, 1, 6, 11, 8},
};
constexpr int LAYOUT_COUNT = static_cast<int>(sizeof LAYOUTS / sizeof LAYOUTS[0]);
constexpr int MAX_WORK_SIZE = 11;
constexpr int MAX_RESULT_SIZE = 8;

// Filler for every element the module must neither read nor write: a
// signalling NaN with a recognisable payload. Read into any sum it turns the
// result into NaN; overwritten, its bit pattern changes.
constexpr uint64_t GUARD_BITS = 0x7FF40000DEADBEEFull;

// The quiet NaN written for a component count above two.
constexpr uint64_t TOO_MANY_COMPONENTS_BITS = 0x7FF8000000000000ull;

inline uint64_t bits(double v) {
  uint64_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

inline double from_bits(uint64_t b) {
  double v;
  memcpy(&v, &b, sizeof v);
  return v;
}

// Whether got is what a host must see where expected is the documented
// result: the same bits, or any NaN where a NaN is expected (a NaN's sign
// and payload are the CPU's and the compiler's choice).
inline bool same_result(double got, double expected) {
  return expected != expected ? got != got : bits(got) == bits(expected);
}

// Whether got is the case's result: as same_result, except that a count
// above two writes exactly the quiet NaN TOO_MANY_COMPONENTS_BITS.
inline bool case_result(const Case &c, double got) {
  return c.ncomp > 2 ? bits(got) == TOO_MANY_COMPONENTS_BITS : same_result(got, c.expected);
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_CASES_H
