// Prints the module's three results for a fixed stream of random states, one
// line per state as bit patterns, followed by the state itself (count, T,
// x1, x2), so that builds for different platforms, C libraries and CPU paths
// can be compared result by result (compare_platforms.py).
//
// usage: state_dump MODULE [COUNT] [physical|mixed|wild]
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "load_module.h"
#include "random_states.h"

namespace {

std::uint64_t bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: state_dump MODULE [COUNT] [physical|mixed|wild]\n");
    return 2;
  }
  const long count = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10000;
  const std::string mode = argc > 3 ? argv[3] : "mixed";
  using velmorax_test::Draw;
  const Draw draw = mode == "physical" ? Draw::Physical : mode == "wild" ? Draw::Wild : Draw::Mixed;
  const velmorax_host::LoadedModule module(argv[1]);
  const velmorax_procedure molar_mass = module.find(VELMORAX_NAME_AVMOLW);
  const velmorax_procedure enthalpy = module.find(VELMORAX_NAME_GENTHM);
  const velmorax_procedure viscosity = module.find(VELMORAX_NAME_GVISC);
  if (!module.ok() || !molar_mass || !enthalpy || !viscosity) {
    std::fprintf(stderr, "state_dump: %s\n",
                 module.ok() ? "procedure missing" : module.error().c_str());
    return 2;
  }
  velmorax_test::RandomStates states(20261214, draw);
  const std::int64_t positions[3] = {1, 2, 3};
  const std::int64_t result_pos = 1;
  for (long i = 0; i < count; ++i) {
    const velmorax_test::State st = states.next();
    const double work[4] = {st.t, 0.0, st.x1, st.x2};
    double m = 0.0, h = 0.0, mu = 0.0;
    molar_mass(work, &st.ncomp, &m, nullptr, &positions[2], &result_pos, nullptr);
    enthalpy(work, &st.ncomp, &h, nullptr, positions, &result_pos, nullptr);
    viscosity(work, &st.ncomp, &mu, nullptr, positions, &result_pos, nullptr);
    std::printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %" PRId64 " %016" PRIx64
                " %016" PRIx64 " %016" PRIx64 "\n",
                bits(m), bits(h), bits(mu), st.ncomp, bits(st.t), bits(st.x1), bits(st.x2));
  }
  return 0;
}
