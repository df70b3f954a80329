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

// What one call did.
struct Outcome {
  double result;
  bool work_unchanged;    // every element of the work array kept its bits
  bool others_unchanged;  // every result element but the slot kept its bits
};

// Calls the case's routine with the inputs laid out as layout says, the
// second state value set to state2 and the reserved arguments as given.
inline Outcome call(const Case &c, const Layout &layout, double state2,
                    const void *reserved4 = nullptr, const void *reserved7 = nullptr) {
  std::vector<double> work(static_cast<std::size_t>(layout.work_size), GUARD);
  std::vector<double> result(static_cast<std::size_t>(layout.result_size), GUARD);
  work[layout.t_pos - 1] = c.t;
  work[layout.state2_pos - 1] = state2;
  work[layout.x_pos - 1] = c.x1;
  work[layout.x_pos] = c.x2;
  const std::vector<double> work_before = work;

  const std::int64_t positions[3] = {layout.t_pos, layout.state2_pos, layout.x_pos};
  const std::int64_t *pos = c.routine == Routine::MolarMass ? &layout.x_pos : positions;
  const std::int64_t ncomp = c.ncomp;
  module()[c.routine](work.data(), &ncomp, result.data(), reserved4, pos, &layout.result_pos,
                      reserved7);

  Outcome out{result[layout.result_pos - 1], true, true};
  for (std::size_t i = 0; i < work.size(); ++i) {
    out.work_unchanged = out.work_unchanged && bits(work[i]) == bits(work_before[i]);
  }
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (i != static_cast<std::size_t>(layout.result_pos - 1)) {
      out.others_unchanged = out.others_unchanged && bits(result[i]) == bits(GUARD);
    }
  }
  return out;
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
