// Prints the module's three results for a fixed stream of random states, one
// line per state as bit patterns, followed by the state itself (count, T,
// x1, x2), so that builds for different platforms, C libraries and CPU paths
// can be compared result by result (compare_builds.py). C headers only, so
// that every build has one.
//
// usage: state_dump MODULE [COUNT] [physical|mixed|wild]
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "load_module.h"
#include "random_states.h"

using namespace velmorax_probe;

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: state_dump MODULE [COUNT] [physical|mixed|wild]\n");
    return 2;
  }
  const long count = argc > 2 ? strtol(argv[2], nullptr, 10) : 10000;
  const char *mode = argc > 3 ? argv[3] : "mixed";
  const Draw draw = strcmp(mode, "physical") == 0 ? Draw::Physical
                    : strcmp(mode, "wild") == 0   ? Draw::Wild
                                                  : Draw::Mixed;
  const LoadedModule module(argv[1]);
  const Procedures p = module.procedures();
  if (!module.ok() || p.missing() != nullptr) {
    fprintf(stderr, "state_dump: %s\n", module.ok() ? "procedure missing" : module.error());
    return 2;
  }
  RandomStates states(20261214, draw);
  const int64_t positions[3] = {1, 2, 3};
  const int64_t result_pos = 1;
  for (long i = 0; i < count; ++i) {
    const State st = states.next();
    const double work[4] = {st.t, 0.0, st.x1, st.x2};
    double m = 0.0, h = 0.0, mu = 0.0;
    p.molar_mass(work, &st.ncomp, &m, nullptr, &positions[2], &result_pos, nullptr);
    p.enthalpy(work, &st.ncomp, &h, nullptr, positions, &result_pos, nullptr);
    p.viscosity(work, &st.ncomp, &mu, nullptr, positions, &result_pos, nullptr);
    printf("%016" PRIx64 " %016" PRIx64 " %016" PRIx64 " %" PRId64 " %016" PRIx64 " %016" PRIx64
           " %016" PRIx64 "\n",
           bits(m), bits(h), bits(mu), st.ncomp, bits(st.t), bits(st.x1), bits(st.x2));
  }
  return 0;
}
