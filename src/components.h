// Built-in component constants. Read-only data; nothing computes or changes
// them at run time.
//
// Rows are indexed by component, counted from zero: 0 = nitrogen (N2),
// 1 = oxygen (O2), the order in which the host lays out mole fractions.
//
// Several constants are single-precision numbers widened to double. They are
// written out in full, as the doubles the calculations use; each is tied to
// its single-precision source by a static_assert below.
#ifndef VELMORAX_COMPONENTS_H
#define VELMORAX_COMPONENTS_H

#include <stdint.h>

namespace velmorax {

constexpr int64_t NCOMP = 2;

// clang-format off
//                                  nitrogen (N2)            oxygen (O2)
// Molar mass, g/mol.
constexpr double MW[NCOMP]    = {28.013,                  31.999};
// Heat capacity Cp(T) = CPA + CPB*T + CPC*T^2 + CPD*T^3, J/(mol K), T in K.
constexpr double CPA[NCOMP]   = {31.1499996185302734375,  28.1060009002685546875};  // 31.15f, 28.106f
constexpr double CPB[NCOMP]   = {-0.01356,                -3.68e-06};
constexpr double CPC[NCOMP]   = {2.679e-05,               1.745e-05};
constexpr double CPD[NCOMP]   = {-1.168e-08,              -1.065e-08};
// Viscosity log10(mu / cP) = VISB * (1/T - 1/VISTO); VISB in K, VISTO in K.
constexpr double VISB[NCOMP]  = {90.3000030517578125,     85.68000030517578125};    // 90.3f, 85.68f
constexpr double VISTO[NCOMP] = {46.1399993896484375,     51.5};                    // 46.14f, 51.5
// clang-format on

// Enthalpy reference temperature, K: 273.15f, about 6.1e-6 K below the double 273.15.
constexpr double TREF = 273.149993896484375;
// Turns J/mol into kJ/mol (enthalpy) and centipoise into Pa s (viscosity).
constexpr double SCALE = 0.001;
// Base of the viscosity correlation's power.
constexpr double POW_BASE = 10.0;

static_assert(CPA[0] == static_cast<double>(31.15f), "CPA N2 is 31.15 in single precision");
static_assert(CPA[1] == static_cast<double>(28.106f), "CPA O2 is 28.106 in single precision");
static_assert(VISB[0] == static_cast<double>(90.3f), "VISB N2 is 90.3 in single precision");
static_assert(VISB[1] == static_cast<double>(85.68f), "VISB O2 is 85.68 in single precision");
static_assert(VISTO[0] == static_cast<double>(46.14f), "VISTO N2 is 46.14 in single precision");
static_assert(VISTO[1] == static_cast<double>(51.5f), "VISTO O2 is exact in both precisions");
static_assert(TREF == static_cast<double>(273.15f), "TREF is 273.15 in single precision");
static_assert(TREF != 273.15, "TREF is not the double 273.15");

}  // namespace velmorax

#endif  // VELMORAX_COMPONENTS_H
