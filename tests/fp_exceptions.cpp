// Which floating-point exceptions each procedure raises, outside the range
// where it raises none that a host traps (the header's "Floating-point
// exceptions"; inside it, `velmorax-probe --verify`, group fp-exceptions,
// checks with the exceptions unmasked).
//
// Each row gives a state and the exceptions that ordinary IEEE arithmetic
// and the C library's special-value results of pow raise there, worked out
// by hand from the documented formula; the call is made with every exception
// masked, as the module expects, and the status flags it leaves are
// compared. Inexact is left out: nearly every call raises it.
//
// usage: fp_exceptions MODULE
#include <fenv.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "load_module.h"

using namespace velmorax_probe;

namespace {

constexpr int I = FE_INVALID;
constexpr int Z = FE_DIVBYZERO;
constexpr int O = FE_OVERFLOW;
constexpr int U = FE_UNDERFLOW;
constexpr int TRACKED = I | Z | O | U;

struct Row {
  const char *why;
  Routine routine;
  int64_t ncomp;
  double t, x1, x2;
  int raised;
  int maybe = 0;  // raised or not, as the C library's pow chooses
};

const double INF = HUGE_VAL;
const double QNAN = NAN;

// Viscosity: u = 1/T, e_k = (u - 1/VISTO_k) * VISB_k, 10^e_k, then the sum
// of x_k * 10^e_k, times 0.001. 10^e overflows for e above 308.25, that is
// for 0 < T up to about 0.2911 K (N2; 0.2765 K for O2), and is below the
// smallest normal double for e under -307.65, that is for about
// -0.30 K < T < 0 (N2; -0.28 K for O2).
// Enthalpy: T2 = T*T, T3 = T2*T, cp_k = ((a + b T) + c T2) + d T3, then
// (sum of x_k cp_k) * 0.001 * (T - TREF). The last product overflows from
// about 6e79 K; T3 from about 5.6e102 K, T2 from about 1.3e154 K, where
// c T2 = +inf meets d T3 = -inf.
const Row ROWS[] = {
    {"the stated range: air at 300 K", Routine::Viscosity, 2, 300.0, 0.79, 0.21, 0},
    {"the stated range: air at 300 K", Routine::Enthalpy, 2, 300.0, 0.79, 0.21, 0},
    {"the stated range: air", Routine::MolarMass, 2, 300.0, 0.79, 0.21, 0},
    {"T = 0: 1/T", Routine::Viscosity, 2, 0.0, 0.79, 0.21, Z},
    {"T = 0 with x1 = 0: 1/T, then 0 * inf", Routine::Viscosity, 2, 0.0, 0.0, 1.0, Z | I},
    {"T = -0: 1/T is -inf, 10^-inf is 0", Routine::Viscosity, 2, -0.0, 0.79, 0.21, Z},
    {"T = 0.1 K: 10^901 overflows", Routine::Viscosity, 2, 0.1, 0.79, 0.21, O},
    {"T = 0.1 K with x1 = 0: 0 * inf", Routine::Viscosity, 2, 0.1, 0.0, 1.0, O | I},
    {"T = 1e-300 K: 10^(9e301) overflows", Routine::Viscosity, 2, 1e-300, 0.79, 0.21, O},
    {"T = 0.35 K: 10^255, no overflow", Routine::Viscosity, 2, 0.35, 0.79, 0.21, 0},
    // glibc's pow raises underflow here; Wine's msvcrt.dll and ucrtbase.dll
    // return 0 without it.
    {"T = -0.1 K: 10^-905 underflows to 0", Routine::Viscosity, 2, -0.1, 0.79, 0.21, 0, U},
    {"T = -1 K: 10^-92", Routine::Viscosity, 2, -1.0, 0.79, 0.21, 0},
    {"T = +inf: 1/T is 0", Routine::Viscosity, 2, INF, 0.79, 0.21, 0},
    {"T = -inf: 1/T is -0", Routine::Viscosity, 2, -INF, 0.79, 0.21, 0},
    {"T = NaN: quiet NaN, compared quietly", Routine::Viscosity, 2, QNAN, 0.79, 0.21, 0},
    {"count 0: T not read", Routine::Viscosity, 0, 0.0, 0.79, 0.21, 0},
    {"T = 0: nothing divides by T", Routine::Enthalpy, 2, 0.0, 0.79, 0.21, 0},
    {"T = 1e79 K: -1.2e307 kJ/mol", Routine::Enthalpy, 2, 1e79, 0.79, 0.21, 0},
    {"T = 1e80 K: the last product overflows", Routine::Enthalpy, 2, 1e80, 0.79, 0.21, O},
    {"T = -1e80 K: likewise", Routine::Enthalpy, 2, -1e80, 0.79, 0.21, O},
    {"T = 1e155 K: T2 overflows, +inf - inf", Routine::Enthalpy, 2, 1e155, 0.79, 0.21, O | I},
    {"T = +inf: b T = -inf, c T2 = +inf", Routine::Enthalpy, 2, INF, 0.79, 0.21, I},
    {"T = -inf: every term +inf, H = -inf", Routine::Enthalpy, 2, -INF, 0.79, 0.21, 0},
    {"T = NaN: quiet NaN throughout", Routine::Enthalpy, 2, QNAN, 0.79, 0.21, 0},
    {"count 0, T = +inf: 0 * inf", Routine::Enthalpy, 0, INF, 0.79, 0.21, I},
    // T2 = T*T overflows, but no term uses it: an optimising compiler drops
    // it, an unoptimised build raises overflow.
    {"count 0, T = 1e308 K: 0 * (T - TREF)", Routine::Enthalpy, 0, 1e308, 0.79, 0.21, 0, O},
    {"subnormal x1: the product underflows", Routine::MolarMass, 1, 300.0, 1e-310, 0.0, U},
    {"x1 = 1e308: 28.013 x1 overflows", Routine::MolarMass, 1, 300.0, 1e308, 0.0, O},
    {"x1 = +inf, x2 = -inf: inf - inf", Routine::MolarMass, 2, 300.0, INF, -INF, I},
    {"x1 = NaN: quiet NaN", Routine::MolarMass, 2, 300.0, QNAN, 0.21, 0},
    {"count 3: the constant NaN", Routine::MolarMass, 3, 300.0, 0.79, 0.21, 0},
};

void names(int flags, char (&out)[64]) {
  snprintf(out, sizeof out, "%s%s%s%s%s", flags == 0 ? "none" : "",
           (flags & I) != 0 ? " invalid" : "", (flags & Z) != 0 ? " divide-by-zero" : "",
           (flags & O) != 0 ? " overflow" : "", (flags & U) != 0 ? " underflow" : "");
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fp_exceptions MODULE\n");
    return 2;
  }
  LoadedModule module(argv[1]);
  const Procedures procedures = module.procedures();
  if (procedures.missing() != nullptr) {
    fprintf(stderr, "%s\n", module.ok() ? "a procedure is missing" : module.error());
    return 2;
  }
  int failed = 0;
  for (const Row &row : ROWS) {
    const int raised = exceptions_raised(procedures[row.routine], row.routine, row.ncomp, row.t,
                                         row.x1, row.x2, TRACKED) &
                       ~row.maybe;
    char expected[64], got[64];
    names(row.raised, expected);
    names(raised, got);
    const bool ok = raised == row.raised;
    failed += !ok;
    printf("%-4s %-9s %-44s expected:%-26s raised:%s\n", ok ? "ok" : "FAIL",
           routine_name(row.routine), row.why, expected, got);
  }
  printf("%d of %d rows as documented\n", static_cast<int>(sizeof ROWS / sizeof ROWS[0]) - failed,
         static_cast<int>(sizeof ROWS / sizeof ROWS[0]));
  return failed == 0 ? 0 : 1;
}
