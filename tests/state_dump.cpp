// Prints the module's three results for a fixed stream of random states, or
// for the inputs of every case of the case table, one line per state as bit
// patterns, followed by the state itself (count, T, x1, x2), so that builds
// for different platforms, C libraries and CPU paths can be compared result
// by result (compare_builds.py). C headers only, so that every build has one.
//
// usage: state_dump MODULE [COUNT] [physical|mixed|wild|cases]
//
// With VELMORAX_X87_CONTROL_WORD set (0x27F, 0x37F) the calls run with that
// x87 control word, where the CPU has an x87 unit.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "fp_control.h"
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
  const bool table = strcmp(mode, "cases") == 0;
  const char *control_word = getenv("VELMORAX_X87_CONTROL_WORD");
  if (control_word != nullptr) {
#if defined(VELMORAX_PROBE_X87)
    set_x87_control_word(static_cast<uint16_t>(strtoul(control_word, nullptr, 16)));
#else
    fprintf(stderr, "state_dump: no x87 unit here for VELMORAX_X87_CONTROL_WORD\n");
    return 2;
#endif
  }
  RandomStates states(20261214, draw);
  const int64_t positions[3] = {1, 2, 3};
  const int64_t result_pos = 1;
  for (long i = 0; i < (table ? CASE_COUNT : count); ++i) {
    const State st =
        table ? State{CASES[i].ncomp, CASES[i].t, CASES[i].x1, CASES[i].x2} : states.next();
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
