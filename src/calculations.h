// The three property calculations. They take addresses (the entry points
// resolve the host's positions) and write one double to the result slot.
//
// The evaluation order is part of the result: sums start from 0.0 and add the
// components in table order, and every product and sum is written in the
// order it must be rounded. The build compiles the module without
// floating-point contraction and without fast-math so that the compiler keeps
// that order. For a user who compiles these sources into a project of their
// own, the source carries the no-contraction rule as well, for the rest of
// the translation unit, and this is what holds:
// - GCC: contraction stays off whatever -ffp-contract says (the pragma
//   GCC optimize below; GCC's own default is fast);
// - Clang: the pragma below keeps it off under the default -ffp-contract=on,
//   but -ffp-contract=fast overrides it: do not compile these sources with
//   -ffp-contract=fast;
// - MSVC and clang-cl: #pragma fp_contract(off), for MSVC versions that
//   contract by default (before Visual Studio 2022 17.0);
// - fast-math (-ffast-math, -Ofast, /fp:fast) reorders and approximates
//   arithmetic: these sources refuse to compile under it.
// The test user_flags compiles them with these flags and counts the fused
// multiply-adds.
//
// C headers only: the module needs no C++ standard library, so it builds
// wherever a C library's headers are all there is.
#ifndef VELMORAX_CALCULATIONS_H
#define VELMORAX_CALCULATIONS_H

#include <errno.h>
#include <math.h>
#include <stdint.h>

#include "components.h"

#if defined(__FAST_MATH__) || defined(_M_FP_FAST)
#error "velmorax: compile without fast-math (-ffast-math, -Ofast, /fp:fast)"
#endif
// Every operation rounded to double as it is written. On 32-bit x86 that
// takes SSE2 arithmetic: the x87 unit keeps intermediate results wider (and
// rounds them as the host's x87 control word says), so the same source would
// give other bits.
#if (defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0) || \
    (defined(_M_IX86_FP) && _M_IX86_FP < 2)
#error "velmorax: on 32-bit x86 compile with SSE2 arithmetic (-msse2 -mfpmath=sse, /arch:SSE2)"
#endif
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#elif defined(_MSC_VER)
#pragma fp_contract(off)
#endif

namespace velmorax {

// The C library's double-precision power function.
#if defined(_WIN32) && defined(__MINGW32__)
// MinGW's static maths library computes pow with x87 instructions, whose
// precision follows the x87 control word of whatever host loaded the module
// (53 bits in MSVC-built hosts, 64 bits in MinGW-built ones), so the same
// call could give different bits in different hosts. The module calls the C
// runtime DLL's pow instead, through its import slot, which the import
// library provides under this name (with the leading underscore that C
// names take on 32-bit x86). On x64 that pow uses SSE2 only; on 32-bit
// Windows the C runtime's own pow computes with the x87 unit, so there the
// viscosity follows the host's x87 precision (the header says so).
#if defined(__i386__)
extern "C" double (*_imp__pow)(double, double);
inline double power(double base, double exponent) { return _imp__pow(base, exponent); }
#else
extern "C" double (*__imp_pow)(double, double);
inline double power(double base, double exponent) { return __imp_pow(base, exponent); }
#endif
#else
inline double power(double base, double exponent) { return pow(base, exponent); }
#endif

// 10^e from the C library's pow. pow reports overflow and underflow through
// errno, and the host's errno is not ours to change. A range error needs 10^e
// beyond the doubles' normal range, |e| above about 307, so within |e| < 300
// pow is called directly (power_of_ten); outside it, NaN and infinities
// included, the host's errno is saved and put back around the call, on a
// path kept out of line. The result is pow's on both paths.
#if defined(__GNUC__)
__attribute__((noinline, cold))
#endif
inline double
power_of_ten_keeping_errno(double e) {
  const int host_errno = errno;
  const double r = power(POW_BASE, e);
  errno = host_errno;
  return r;
}

// The range test compares quietly: a NaN exponent (from a NaN temperature)
// takes the errno-keeping path without raising the invalid exception, which
// an ordered comparison with a NaN would raise in a host that traps it.
inline double power_of_ten(double e) {
#if defined(__GNUC__) || defined(__clang__)
  const bool moderate = __builtin_isless(e, 300.0) && __builtin_isgreater(e, -300.0);
#else
  const bool moderate = isless(e, 300.0) && isgreater(e, -300.0);
#endif
  if (moderate) {
    return power(POW_BASE, e);
  }
  return power_of_ten_keeping_errno(e);
}

// Written for a component count above the table's two components: no
// mole fraction exists for component 3, so no number is computed.
constexpr double TOO_MANY_COMPONENTS = __builtin_nan("");  // 0x7FF8000000000000

// Mean molar mass, g/mol: sum of x_k * MW_k.
inline void mean_molar_mass(const double *x, const int64_t *ncomp, double *result) {
  const int64_t n = *ncomp;
  if (n <= 0) {
    *result = 0.0;
    return;
  }
  if (n > NCOMP) {
    *result = TOO_MANY_COMPONENTS;
    return;
  }
  double sum = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    sum += x[k] * MW[k];
  }
  *result = sum;
}

// Molar enthalpy relative to TREF, kJ/mol: (sum of x_k * Cp_k(T)) * 0.001 * (T - TREF),
// with the heat capacity evaluated at T. The second state value is not read.
inline void mixture_enthalpy(const double *t, const double * /*state2*/, const double *x,
                             const int64_t *ncomp, double *result) {
  const int64_t n = *ncomp;
  if (n > NCOMP) {
    *result = TOO_MANY_COMPONENTS;
    return;
  }
  const double T = *t;
  const double T2 = T * T;
  const double T3 = T2 * T;
  double sum = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    const double cp = ((CPA[k] + CPB[k] * T) + CPC[k] * T2) + CPD[k] * T3;
    sum += x[k] * cp;
  }
  *result = (sum * SCALE) * (T - TREF);
}

// Viscosity, Pa s: (sum of x_k * 10^((1/T - 1/VISTO_k) * VISB_k)) * 0.001.
// The second state value is not read.
inline void mixture_viscosity(const double *t, const double * /*state2*/, const double *x,
                              const int64_t *ncomp, double *result) {
  const int64_t n = *ncomp;
  if (n <= 0) {
    *result = 0.0;
    return;
  }
  if (n > NCOMP) {
    *result = TOO_MANY_COMPONENTS;
    return;
  }
  // The reciprocals of VISTO, formed by division once, when the module is
  // compiled (IEEE division, rounded to nearest as at run time), so that a
  // call divides only once, for 1/T.
  static constexpr double inverse_visto[NCOMP] = {1.0 / VISTO[0], 1.0 / VISTO[1]};
  const double u = 1.0 / *t;
  double sum = 0.0;
  for (int64_t k = 0; k < n; ++k) {
    const double e = (u - inverse_visto[k]) * VISB[k];
    sum += x[k] * power_of_ten(e);
  }
  *result = sum * SCALE;
}

}  // namespace velmorax

#endif  // VELMORAX_CALCULATIONS_H
