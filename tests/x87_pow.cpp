// What `velmorax-probe --verify` cannot check on a user's machine, because
// it needs a program of a particular make: on Windows with MinGW, whose own
// pow uses the x87 unit, the module's viscosity does not follow the x87
// precision, where this program's pow does. The module's results under
// both x87 control words are compared over random states; this program's
// own x87 pow, compared the same way, shows that the setting took effect.
// C headers only.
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
double viscosity(const Procedures &p, const State &st) {
  const double work[4] = {st.t, NaN, st.x1, st.x2};
  const int64_t positions[3] = {1, 2, 3};
  const int64_t result_pos = 1;
  double result = NaN;
  p.viscosity(work, &st.ncomp, &result, nullptr, positions, &result_pos, nullptr);
  return result;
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
  int module_differs = 0;
  int x87_pow_differs = 0;
  const uint16_t host = x87_control_word();
  RandomStates states(7);
  for (int i = 0; i < STATES; ++i) {
    const State st = states.next();
    const volatile double exponent = (1.0 / st.t - 1.0 / 46.14) * 90.3;
    set_x87_control_word(X87_DOUBLE_PRECISION);
    const double mu53 = viscosity(p, st);
    const double pow53 = pow(10.0, exponent);
    set_x87_control_word(X87_EXTENDED_PRECISION);
    const double mu64 = viscosity(p, st);
    const double pow64 = pow(10.0, exponent);
    set_x87_control_word(host);
    module_differs += bits(mu53) != bits(mu64);
    x87_pow_differs += bits(pow53) != bits(pow64);
  }
  printf(
      "x87 control word 0x27F against 0x37F over %d states: module viscosity differs in %d, "
      "this program's x87 pow in %d\n",
      STATES, module_differs, x87_pow_differs);
  if (module_differs != 0) {
    printf("FAILED: the module's viscosity follows the x87 precision\n");
  }
  // Shows that the control word took effect, so the line above proves something.
  if (x87_pow_differs == 0) {
    printf("FAILED: the x87 precision setting changes no result of an x87 pow\n");
  }
  return module_differs == 0 && x87_pow_differs > 0 ? 0 : 1;
#else
  (void)p;
  printf("skipped: this program's pow does not use the x87 unit\n");
  return SKIPPED;
#endif
}
