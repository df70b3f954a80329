// A Windows test host: loads velmorax.dll with LoadLibrary, resolves each
// procedure by name and by ordinal, and runs the shared case table under the
// two x87 control words hosts run with: 0x27F (53-bit precision, as in
// MSVC-built programs) and 0x37F (64-bit, as in MinGW-built ones). The
// module must give the same bits under both.
#include <windows.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "cases.h"
#include "host.h"
#include "random_states.h"

namespace {

using namespace velmorax_test;

int checks = 0;
int failures = 0;

void check(bool ok, const std::string &what) {
  ++checks;
  if (!ok) {
    ++failures;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

std::uint16_t x87_control_word() {
  std::uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

void set_x87_control_word(std::uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

std::string hex(double v) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%a", v);
  return buffer;
}

std::string hex_word(std::uint16_t w) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%03X", static_cast<unsigned>(w));
  return buffer;
}

void names_and_ordinals() {
  const HMODULE dll = LoadLibraryA(VELMORAX_MODULE_PATH);
  check(dll != nullptr, std::string("LoadLibrary ") + VELMORAX_MODULE_PATH);
  if (dll == nullptr) {
    return;
  }
  const char *const names[] = {VELMORAX_NAME_AVMOLW, VELMORAX_NAME_GENTHM, VELMORAX_NAME_GVISC};
  const Routine routines[] = {Routine::MolarMass, Routine::Enthalpy, Routine::Viscosity};
  for (int i = 0; i < 3; ++i) {
    const FARPROC by_name = GetProcAddress(dll, names[i]);
    const FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
    check(by_name != nullptr, std::string(names[i]) + " resolves by name");
    check(by_name == by_ordinal, std::string(names[i]) + " has ordinal " + std::to_string(i + 1));
    check(reinterpret_cast<void *>(by_name) == reinterpret_cast<void *>(module()[routines[i]]),
          std::string(names[i]) + " is the procedure the tests call");
  }
  check(GetProcAddress(dll, MAKEINTRESOURCEA(4)) == nullptr, "no ordinal 4");
}

void case_table(std::uint16_t cw) {
  set_x87_control_word(cw);
  for (const Case &c : CASES) {
    for (const Layout &layout : LAYOUTS) {
      const Outcome out = call(c, layout, NaN);
      const std::string where =
          std::string(c.what) + " [" + layout.name + ", x87 " + hex_word(cw) + "]";
      check(matches(out.result, c.expected),
            where + ": got " + hex(out.result) + ", want " + hex(c.expected));
      check(out.work_unchanged && out.others_unchanged, where + ": only the slot changes");
    }
  }
  check(x87_control_word() == cw, "the module leaves the x87 control word alone");
}

// The module's viscosity over random states under both control words, and
// for comparison this program's own statically linked x87 pow.
void precision_independence() {
  constexpr int STATES = 10000;
  int module_differs = 0;
  int x87_pow_differs = 0;
  RandomStates states(7);
  const Layout &layout = HOST_LAYOUT;
  for (int i = 0; i < STATES; ++i) {
    const State st = states.next();
    const Case c{"random", Routine::Viscosity, st.ncomp, st.t, st.x1, st.x2, 0.0, false};
    const volatile double exponent = (1.0 / st.t - 1.0 / 46.14) * 90.3;
    set_x87_control_word(0x27F);
    const double mu53 = call(c, layout, NaN).result;
    const double pow53 = std::pow(10.0, exponent);
    set_x87_control_word(0x37F);
    const double mu64 = call(c, layout, NaN).result;
    const double pow64 = std::pow(10.0, exponent);
    module_differs += bits(mu53) != bits(mu64);
    x87_pow_differs += bits(pow53) != bits(pow64);
  }
  std::printf(
      "x87 control word 0x27F against 0x37F over %d states: module viscosity differs "
      "in %d, this program's x87 pow in %d\n",
      STATES, module_differs, x87_pow_differs);
  check(module_differs == 0, "module viscosity independent of the x87 precision");
  // Shows that the control word took effect, so the line above proves something.
  check(x87_pow_differs > 0, "the x87 precision setting changes an x87 pow");
}

}  // namespace

int main() {
  const std::uint16_t host_cw = x87_control_word();
  names_and_ordinals();
  if (failures == 0) {
    case_table(0x27F);
    case_table(0x37F);
    precision_independence();
  }
  set_x87_control_word(host_cw);
  std::printf("%d passed, %d failed\n", checks - failures, failures);
  return failures == 0 ? 0 : 1;
}
