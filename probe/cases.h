// The case table of `velmorax-probe --verify` and of every test host, as
// C++ data: the rows of cases.def, which says what each field is and how the
// expected values are derived, and how a result is compared with a case.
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

// The names cases.def uses besides numeric literals.
constexpr double INF = __builtin_huge_val();
constexpr double NaN = __builtin_nan("");

constexpr bool POW = true;
constexpr bool EXACT = false;

#define POW_ULP_BOUND(n) constexpr int POW_ULP_BOUND = n;
#define CASE(what, routine, count, t, x1, x2, expected, pow)
#include "cases.def"
#undef CASE
#undef POW_ULP_BOUND

constexpr Case CASES[] = {
#define POW_ULP_BOUND(n)
#define CASE(what, routine, count, t, x1, x2, expected, pow) \
  {what, Routine::routine, count, t, x1, x2, expected, pow},
#include "cases.def"
#undef CASE
#undef POW_ULP_BOUND
};
constexpr int CASE_COUNT = static_cast<int>(sizeof CASES / sizeof CASES[0]);

// Whether a case tests the component count (anything but one or two).
inline bool tests_count(const Case &c) { return c.ncomp < 1 || c.ncomp > 2; }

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
