// The table of cases every test host runs: inputs and the result the module
// must write, bit for bit.
//
// The expected values are hex-float literals derived independently of the
// module by tests/derive_expected.py (the same arithmetic in Python doubles,
// the power of ten correctly rounded through 60-digit decimals); its output
// lists the rows in this order. Each expected value is compared as a bit
// pattern, so the sign of a zero counts; a NaN expectation accepts any NaN.
#ifndef VELMORAX_TESTS_CASES_H
#define VELMORAX_TESTS_CASES_H

#include <cstdint>
#include <limits>

namespace velmorax_test {

enum class Routine { MolarMass, Enthalpy, Viscosity };

struct Case {
  const char *what;
  Routine routine;
  std::int64_t ncomp;
  double t;   // K; not used by the molar mass
  double x1;  // nitrogen
  double x2;  // oxygen
  double expected;
};

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t INT64_LOWEST = std::numeric_limits<std::int64_t>::min();
// 273.15 K rounded to single precision: the enthalpy's zero.
constexpr double TREF_K = static_cast<double>(273.15f);
constexpr double VISTO_N2_K = static_cast<double>(46.14f);

// Fractions of the table that are not used by a case hold NaN, so a read of
// them shows in the result.
// clang-format off
constexpr Case CASES[] = {
  // what                                        routine            n   T [K]        x1    x2    expected
  {"pure N2: MW of nitrogen",                    Routine::MolarMass, 2, 0.0,         1.0,  0.0,  0x1.c0353f7ced917p+4},
  {"pure O2: MW of oxygen",                      Routine::MolarMass, 2, 0.0,         0.0,  1.0,  0x1.fffbe76c8b439p+4},
  {"air 0.79/0.21",                              Routine::MolarMass, 2, 0.0,         0.79, 0.21, 0x1.cd99d883ba345p+4},
  {"fractions not normalised: (2, 0)",           Routine::MolarMass, 2, 0.0,         2.0,  0.0,  0x1.c0353f7ced917p+5},
  {"negative fraction used as given",            Routine::MolarMass, 2, 0.0,        -1.0,  2.0,  0x1.1fe147ae147aep+5},
  {"one component reads x1 only",                Routine::MolarMass, 1, 0.0,         0.5,  NaN,  0x1.c0353f7ced917p+3},
  {"enthalpy zero at TREF",                      Routine::Enthalpy,  2, TREF_K,      0.79, 0.21, 0x0.0p+0},
  {"double 273.15 is above TREF",                Routine::Enthalpy,  2, 273.15,      0.79, 0.21, 0x1.7ec60d8bb3218p-23},
  {"air at 250 K, below TREF",                   Routine::Enthalpy,  2, 250.0,       0.79, 0.21, -0x1.5a299ae141c29p-1},
  {"air at 300 K",                               Routine::Enthalpy,  2, 300.0,       0.79, 0.21, 0x1.91b8082b07bf9p-1},
  {"air at 1000 K",                              Routine::Enthalpy,  2, 1000.0,      0.79, 0.21, 0x1.81aa9d52f10acp+4},
  {"N2 at 0 K: Cp is CPA = 31.15f",              Routine::Enthalpy,  1, 0.0,         1.0,  NaN, -0x1.1046a2136cdf4p+3},
  {"O2 at 0 K: Cp is CPA = 28.106f",             Routine::Enthalpy,  2, 0.0,         0.0,  1.0, -0x1.eb567d9f8fb23p+2},
  {"N2 alone at 500 K",                          Routine::Enthalpy,  1, 500.0,       1.0,  NaN,  0x1.adda8134bc6a5p+2},
  {"empty mixture below TREF: -0.0",             Routine::Enthalpy,  0, 250.0,       NaN,  NaN, -0x0.0p+0},
  {"empty mixture above TREF: +0.0",             Routine::Enthalpy,  0, 300.0,       NaN,  NaN,  0x0.0p+0},
  {"negative count at TREF: +0.0",               Routine::Enthalpy, -7, TREF_K,      NaN,  NaN,  0x0.0p+0},
  {"T = +inf: inf - inf in Cp",                  Routine::Enthalpy,  2, INF,         0.79, 0.21, NaN},
  {"T = -inf",                                   Routine::Enthalpy,  2, -INF,        0.79, 0.21, -INF},
  {"pure N2 at VISTO: exactly 1 cP",             Routine::Viscosity, 2, VISTO_N2_K,  1.0,  0.0,  0x1.0624dd2f1a9fcp-10},
  {"pure O2 at VISTO: exactly 1 cP",             Routine::Viscosity, 2, 51.5,        0.0,  1.0,  0x1.0624dd2f1a9fcp-10},
  {"N2 alone at VISTO",                          Routine::Viscosity, 1, VISTO_N2_K,  1.0,  NaN,  0x1.0624dd2f1a9fcp-10},
  {"air at 300 K",                               Routine::Viscosity, 2, 300.0,       0.79, 0.21, 0x1.b81c1f1ab2b48p-16},
  {"air at 200 K",                               Routine::Viscosity, 2, 200.0,       0.79, 0.21, 0x1.355c5f83f0b6fp-15},
  {"air at 1000 K",                              Routine::Viscosity, 2, 1000.0,      0.79, 0.21, 0x1.113700a6308e9p-16},
  {"N2 alone at 300 K",                          Routine::Viscosity, 1, 300.0,       1.0,  NaN,  0x1.725e0a4d6059fp-16},
  {"pure O2 at 300 K",                           Routine::Viscosity, 2, 300.0,       0.0,  1.0,  0x1.5f3cbcc66810dp-15},
  {"T = +inf: 1/T is zero",                      Routine::Viscosity, 2, INF,         0.79, 0.21, 0x1.bd77299e1eea6p-17},
  {"T = +0: pow overflows to +inf",              Routine::Viscosity, 2, 0.0,         0.79, 0.21, INF},
  {"T = -0: pow gives zero",                     Routine::Viscosity, 2, -0.0,        0.79, 0.21, 0x0.0p+0},
  {"T = 0.05 K: pow overflows",                  Routine::Viscosity, 2, 0.05,        0.79, 0.21, INF},
  {"T = -0.01 K: pow underflows",                Routine::Viscosity, 2, -0.01,       0.79, 0.21, 0x0.0p+0},
  {"count 0: +0.0",                              Routine::MolarMass, 0, 0.0,         NaN,  NaN,  0x0.0p+0},
  {"count -1: +0.0",                             Routine::MolarMass,-1, 0.0,         NaN,  NaN,  0x0.0p+0},
  {"lowest count: +0.0",                         Routine::MolarMass, INT64_LOWEST, 0.0, NaN, NaN, 0x0.0p+0},
  {"count 3: NaN",                               Routine::MolarMass, 3, 0.0,         0.79, 0.21, NaN},
  {"count 3: NaN",                               Routine::Enthalpy,  3, 300.0,       0.79, 0.21, NaN},
  {"T = NaN",                                    Routine::Enthalpy,  2, NaN,         0.79, 0.21, NaN},
  {"empty mixture still reads T = NaN",          Routine::Enthalpy, -1, NaN,         NaN,  NaN,  NaN},
  {"count 3: NaN",                               Routine::Viscosity, 3, 300.0,       0.79, 0.21, NaN},
  {"T = NaN",                                    Routine::Viscosity, 2, NaN,         0.79, 0.21, NaN},
  {"count 0 does not read T",                    Routine::Viscosity, 0, NaN,         NaN,  NaN,  0x0.0p+0},
  {"lowest count: +0.0",                         Routine::Viscosity, INT64_LOWEST, 0.0, NaN, NaN, 0x0.0p+0},
};
// clang-format on

}  // namespace velmorax_test

#endif  // VELMORAX_TESTS_CASES_H
