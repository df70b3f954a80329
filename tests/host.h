// A test host: loads the built module by path, resolves the three names and
// calls them with a host-style work array whose untouched elements are
// guarded, so a test sees any element the module reads or writes that it
// was not pointed at.
#ifndef VELMORAX_TESTS_HOST_H
#define VELMORAX_TESTS_HOST_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "cases.h"
#include "layout_call.h"
#include "load_module.h"
#include "velmorax.h"

namespace velmorax_test {

inline std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

inline const double GUARD = from_bits(GUARD_BITS);

struct Procedures {
  velmorax_procedure molar_mass = nullptr;
  velmorax_procedure enthalpy = nullptr;
  velmorax_procedure viscosity = nullptr;

  velmorax_procedure operator[](Routine r) const {
    return r == Routine::MolarMass ? molar_mass : r == Routine::Enthalpy ? enthalpy : viscosity;
  }
};

// The module under test, loaded once from the path the build gives.
inline const Procedures &module() {
  static const Procedures procedures = [] {
    static const velmorax_host::LoadedModule loaded(VELMORAX_MODULE_PATH);
    Procedures p;
    if (loaded.ok()) {
      p.molar_mass = loaded.find(VELMORAX_NAME_AVMOLW);
      p.enthalpy = loaded.find(VELMORAX_NAME_GENTHM);
      p.viscosity = loaded.find(VELMORAX_NAME_GVISC);
    }
    return p;
  }();
  return procedures;
}

inline constexpr const Layout &HOST_LAYOUT = LAYOUTS[1];

// Calls the case's routine with the inputs laid out as layout says, the
// second state value set to state2 and the reserved arguments as given, on
// heap arrays of exactly the layout's sizes.
inline Outcome call(const Case &c, const Layout &layout, double state2,
                    const void *reserved4 = nullptr, const void *reserved7 = nullptr) {
  std::vector<double> work(static_cast<std::size_t>(layout.work_size));
  std::vector<double> result(static_cast<std::size_t>(layout.result_size));
  return call_in_layout(module()[c.routine], c, layout, state2, reserved4, reserved7, work.data(),
                        result.data());
}

// True if result is what the case expects: the same bits, or any NaN where a
// NaN is expected.
inline bool matches(double result, double expected) {
  if (expected != expected) {
    return result != result;
  }
  return bits(result) == bits(expected);
}

}  // namespace velmorax_test

#endif  // VELMORAX_TESTS_HOST_H
