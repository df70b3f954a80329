// A second, straight-line formulation of the three calculations, written from
// the model's definition: the single-precision constants are produced by
// rounding the short decimals to float, every sum and product is spelled out
// term by term. Tests compare the module with it over many random states.
// It must be compiled without floating-point contraction, as the module is.
#ifndef VELMORAX_TESTS_REFERENCE_H
#define VELMORAX_TESTS_REFERENCE_H

#include <cmath>
#include <cstdint>
#include <limits>

namespace velmorax_test::reference {

constexpr double NOT_A_NUMBER = std::numeric_limits<double>::quiet_NaN();

inline double molar_mass(std::int64_t n, double x1, double x2) {
  if (n <= 0) {
    return 0.0;
  }
  if (n > 2) {
    return NOT_A_NUMBER;
  }
  double sum = 0.0 + x1 * 28.013;
  if (n == 2) {
    sum = sum + x2 * 31.999;
  }
  return sum;
}

inline double enthalpy(std::int64_t n, double t, double x1, double x2) {
  if (n > 2) {
    return NOT_A_NUMBER;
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

inline double viscosity(std::int64_t n, double t, double x1, double x2) {
  if (n <= 0) {
    return 0.0;
  }
  if (n > 2) {
    return NOT_A_NUMBER;
  }
  const double u = 1.0 / t;
  double sum = 0.0 + x1 * std::pow(10.0, (u - 1.0 / static_cast<double>(46.14f)) *
                                             static_cast<double>(90.3f));
  if (n == 2) {
    sum = sum + x2 * std::pow(10.0, (u - 1.0 / 51.5) * static_cast<double>(85.68f));
  }
  return sum * 0.001;
}

}  // namespace velmorax_test::reference

#endif  // VELMORAX_TESTS_REFERENCE_H
