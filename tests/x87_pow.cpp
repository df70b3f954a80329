// What `velmorax-probe --verify` cannot check on a user's machine, because
// it needs a program of a particular make: a MinGW-built host, whose own pow
// uses the x87 unit, calls the module over random states with the x87
// control word at 53-bit precision (0x27F, as MSVC-built hosts run) and at
// 64-bit precision (0x37F, as MinGW-built ones start), and compares the bits.
// - The molar mass and the enthalpy are the module's own SSE2 arithmetic:
//   the same bits under both words, on every Windows build.
// - The viscosity goes through the C runtime DLL's pow. On x64 that pow uses
//   SSE2 only: the same bits under both words. On 32-bit Windows the C
//   runtime's pow computes with the x87 unit and follows the word: the
//   viscosity may differ, and for fractions in [0, 1] by at most the bound
//   of results through pow (probe/cases.def); the program prints how often.
// This program's own x87 pow, compared the same way, shows that the setting
// took effect. C headers only.
//
// Exit status 0 if the test passes, 1 if it fails, 77 if it does not apply here.
#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include "call.h"
#include "fp_control.h"
#include "load_module.h"
#include "random_states.h"

namespace {

using namespace velmorax_probe;

constexpr int SKIPPED = 77;

#if defined(__MINGW32__) && defined(VELMORAX_PROBE_X87)
// The three results of one state, with the x87 control word set to cw.
struct Results {
  double value[3];
};

Results call_all(const Procedures &p, const State &st, uint16_t cw) {
  const double work[4] = {st.t, NaN, st.x1, st.x2};
  const int64_t positions[3] = {1, 2, 3};
  const int64_t result_pos = 1;
  Results r = {{NaN, NaN, NaN}};
  set_x87_control_word(cw);
  p.molar_mass(work, &st.ncomp, &r.value[0], nullptr, &positions[2], &result_pos, nullptr);
  p.enthalpy(work, &st.ncomp, &r.value[1], nullptr, positions, &result_pos, nullptr);
  p.viscosity(work, &st.ncomp, &r.value[2], nullptr, positions, &result_pos, nullptr);
  return r;
}

// Units in the last place between two finite positive doubles.
uint64_t ulps(double a, double b) {
  return bits(a) > bits(b) ? bits(a) - bits(b) : bits(b) - bits(a);
}
#endif

}  // namespace

int main() {
  const LoadedModule module(VELMORAX_MODULE_PATH);
  const Procedures p = module.procedures();
  if (!module.ok() || p.missing() != nullptr) {
    printf("FAILED: %s\n", module.ok() ? "a procedure is missing" : module.error());
    return 1;
  }
#if defined(__MINGW32__) && defined(VELMORAX_PROBE_X87)
  constexpr int STATES = 10000;
  constexpr bool X87_POW = sizeof(void *) == 4;  // the C runtime's pow on 32-bit Windows
  const char *const names[3] = {"molar mass", "enthalpy", "viscosity"};
  int differs[3] = {0, 0, 0};
  int physical_differs = 0;
  uint64_t largest_physical_ulps = 0;
  int x87_pow_differs = 0;
  const uint16_t host = x87_control_word();
  RandomStates states(7);
  for (int i = 0; i < STATES; ++i) {
    const State st = states.next();
    const volatile double exponent = (1.0 / st.t - 1.0 / 46.14) * 90.3;
    const Results r53 = call_all(p, st, X87_DOUBLE_PRECISION);
    const double pow53 = pow(10.0, exponent);
    const Results r64 = call_all(p, st, X87_EXTENDED_PRECISION);
    const double pow64 = pow(10.0, exponent);
    set_x87_control_word(host);
    for (int k = 0; k < 3; ++k) {
      differs[k] += !same_result(r53.value[k], r64.value[k]);
    }
    if (physical(st) && !same_result(r53.value[2], r64.value[2])) {
      ++physical_differs;
      const uint64_t d = ulps(r53.value[2], r64.value[2]);
      largest_physical_ulps = d > largest_physical_ulps ? d : largest_physical_ulps;
    }
    x87_pow_differs += bits(pow53) != bits(pow64);
  }
  printf(
      "x87 control word 0x27F against 0x37F over %d states: the module's molar mass differs "
      "in %d, enthalpy in %d, viscosity in %d (%d with fractions in [0, 1], by at most %llu "
      "ulp); this program's x87 pow in %d\n",
      STATES, differs[0], differs[1], differs[2], physical_differs,
      static_cast<unsigned long long>(largest_physical_ulps), x87_pow_differs);
  bool ok = true;
  for (int k = 0; k < 2; ++k) {
    if (differs[k] != 0) {
      printf("FAILED: the module's %s follows the x87 precision\n", names[k]);
      ok = false;
    }
  }
  if (!X87_POW && differs[2] != 0) {
    printf("FAILED: the module's viscosity follows the x87 precision\n");
    ok = false;
  }
  if (X87_POW && largest_physical_ulps > static_cast<uint64_t>(POW_ULP_BOUND)) {
    printf("FAILED: with fractions in [0, 1] the viscosity differs by more than %d ulp\n",
           POW_ULP_BOUND);
    ok = false;
  }
  // Shows that the control word took effect, so the lines above prove something.
  if (x87_pow_differs == 0) {
    printf("FAILED: the x87 precision setting changes no result of an x87 pow\n");
    ok = false;
  }
  return ok ? 0 : 1;
#else
  (void)p;
  printf("skipped: this program's pow does not use the x87 unit\n");
  return SKIPPED;
#endif
}
