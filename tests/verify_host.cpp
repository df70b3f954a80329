// A Windows host written against C headers only, for builds without a C++
// standard library (the MSVC-ABI build), where there is no probe: loads a
// velmorax.dll, as the probe's verification does (each part in a process of
// its own: this program started again), and runs the verification on it,
// all of it or one group.
//
// usage: verify_host [--group NAME] [--time-limit SECONDS] [--seed N] [DLL]
//        (default: this build's velmorax.dll)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "verify.h"

using namespace velmorax_probe;

int main(int argc, char **argv) {
  // Started again by the verification, for one of its runs.
  if (argc == 2) {
    const int status = isolated_run(argv[1]);
    if (status >= 0) {
      return status;
    }
  }
  const Group *group = nullptr;
  const char *path = VELMORAX_MODULE_PATH;
  double time_limit = DEFAULT_TIME_LIMIT;
  uint64_t seed = fresh_seed();
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--group") == 0 && i + 1 < argc) {
      group = find_group(argv[++i]);
      if (group == nullptr) {
        fprintf(stderr, "verify_host: unknown group %s\n", argv[i]);
        return 2;
      }
    } else if (strcmp(argv[i], "--time-limit") == 0 && i + 1 < argc) {
      time_limit = atof(argv[++i]);
    } else if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      seed = strtoull(argv[++i], nullptr, 10);
    } else {
      path = argv[i];
    }
  }
  const Target target{path,       path, "Windows x64, host built for the MSVC ABI",
                      time_limit, seed, 0.0};
  const LoadTrial trial = try_loading(target, false);
  if (trial.state == LoadTrial::CannotLoad || trial.state == LoadTrial::Missing) {
    fprintf(stderr, "verify_host: %s%s\n",
            trial.state == LoadTrial::Missing ? "lacks the procedure " : "", trial.message);
    return 2;
  }
  return verify(target, trial, group, false, stdout);
}
