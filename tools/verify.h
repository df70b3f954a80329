// Verification of a loaded module against the case table and the host-side
// conventions: what `velmorax-probe --verify` runs on a user's machine.
//
// Written against the C headers only, so that a host built without a C++
// standard library can run it too.
#ifndef VELMORAX_VERIFY_H
#define VELMORAX_VERIFY_H

#include <stdio.h>

#include "velmorax.h"

namespace velmorax_verify {

// A result that goes through the C library's pow(10, e) may differ from the
// correctly rounded expectation by at most this many units in the last place
// (physical compositions, fractions in [0, 1]): one ulp of pow, carried
// through the weighted sum and the scaling to Pa s.
constexpr int POW_ULP_BOUND = 4;

struct Target {
  const char *path;      // the module file, as the user named it
  const char *platform;  // this program's platform, in words
  void *handle;          // what dlopen or LoadLibrary returned
  velmorax_procedure molar_mass;
  velmorax_procedure enthalpy;
  velmorax_procedure viscosity;
};

// Exit statuses of a verification.
constexpr int VERIFIED = 0;  // every result exact, or pow-dependent ones within the bound
constexpr int BROKEN = 1;    // a check failed

// Runs every check against the target and writes the report to out: one line
// per group of checks, the failures with expected and actual values, and a
// summary; with csv, one comma-separated row per check instead.
int run(const Target &target, bool csv, FILE *out);

}  // namespace velmorax_verify

#endif  // VELMORAX_VERIFY_H
