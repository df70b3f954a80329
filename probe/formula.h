// The documented arithmetic of the three procedures, written out a second
// time straight from its definition (include/velmorax.h): the
// single-precision constants come from rounding the short decimals to
// float, and every sum and product is spelled out term by term, in the
// documented order. The verification compares the module with it over many
// states, taking the power of ten from the same C runtime's pow as the
// module, so that every result must match to the last bit.
//
// Must be compiled without floating-point contraction, as the module is.
// C headers only.
#ifndef VELMORAX_PROBE_FORMULA_H
#define VELMORAX_PROBE_FORMULA_H

#include <stdint.h>

#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif

namespace velmorax_probe::formula {

// A double-precision power function: pow(base, exponent).
using Pow = double (*)(double, double);

constexpr double TOO_MANY_COMPONENTS = __builtin_nan("");

inline double molar_mass(int64_t n, double x1, double x2) {
  if (n <= 0) {
    return 0.0;
  }
  if (n > 2) {
    return TOO_MANY_COMPONENTS;
  }
  double sum = 0.0 + x1 * 28.013;
  if (n == 2) {
    sum = sum + x2 * 31.999;
  }
  return sum;
}

inline double enthalpy(int64_t n, double t, double x1, double x2) {
  if (n > 2) {
    return TOO_MANY_COMPONENTS;
  }
  const double t2 = t * t;
  const double t3 = t2 * t;
  double sum = 0.0;
  if (n >= 1) {
    const double cp_n2 =
        ((static_cast<double>(31.15f) + -0.01356 * t) + 2.679e-05 * t2) + -1.168e-08 * t3;
    sum = sum + x1 * cp_n2;
  }
  if (n >= 2) {
    const double cp_o2 =
        ((static_cast<double>(28.106f) + -3.68e-06 * t) + 1.745e-05 * t2) + -1.065e-08 * t3;
    sum = sum + x2 * cp_o2;
  }
  return (sum * 0.001) * (t - static_cast<double>(273.15f));
}

inline double viscosity(Pow pow, int64_t n, double t, double x1, double x2) {
  if (n <= 0) {
    return 0.0;
  }
  if (n > 2) {
    return TOO_MANY_COMPONENTS;
  }
  const double u = 1.0 / t;
  double sum =
      0.0 + x1 * pow(10.0, (u - 1.0 / static_cast<double>(46.14f)) * static_cast<double>(90.3f));
  if (n == 2) {
    sum = sum + x2 * pow(10.0, (u - 1.0 / 51.5) * static_cast<double>(85.68f));
  }
  return sum * 0.001;
}

}  // namespace velmorax_probe::formula

#endif  // VELMORAX_PROBE_FORMULA_H
