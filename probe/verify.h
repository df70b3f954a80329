// Verification of a loaded module against the case table, the documented
// formula and the conventions a host relies on: what `velmorax-probe
// --verify` runs on a user's machine, and the project's only implementation
// of these checks (the tests run its groups against the built module).
//
// Written against the C headers only, so that a host built without a C++
// standard library can run it too.
#ifndef VELMORAX_PROBE_VERIFY_H
#define VELMORAX_PROBE_VERIFY_H

#include <stdio.h>

#include "call.h"

namespace velmorax_probe {

// A result that goes through the C library's pow(10, e) may differ from the
// correctly rounded expectation by at most this many units in the last place
// (physical compositions, fractions in [0, 1]): one ulp of pow, carried
// through the weighted sum and the scaling to Pa s.
constexpr int POW_ULP_BOUND = 4;

// Random states of each kind (physical, mixed, any bits) that the formula
// group checks, besides every case of the table.
constexpr int FORMULA_STATES = 3000;

// The inputs for which no procedure raises the invalid, divide-by-zero or
// overflow exception (the header's "Floating-point exceptions"): T from
// FP_SAFE_T_MIN_K to FP_SAFE_T_MAX_K, mole fractions in [0, 1], counts 0
// to 2. The group fp-exceptions checks them, FP_STATES random states and
// the edges, with those exceptions unmasked.
constexpr double FP_SAFE_T_MIN_K = 1.0;
constexpr double FP_SAFE_T_MAX_K = 1e50;
constexpr int FP_STATES = 3000;

struct Target {
  const char *path;      // the module file, as the user named it
  const char *platform;  // this program's platform, in words
  void *handle;          // what dlopen or LoadLibrary returned
  Procedures procedures;
};

// Exit statuses of a verification.
constexpr int VERIFIED = 0;  // every result exact, or pow-dependent ones within the bound
constexpr int BROKEN = 1;    // a check failed

// The name of the i-th group of checks (from 0, in the order they run), as
// --group takes it; nullptr past the last.
const char *group_name(int i);

// Runs the checks against the target (every group, or only the one named
// group) and writes the report to out: one line per group, the failures
// with expected and actual values, and a summary; with csv, one
// comma-separated row per check instead.
int verify(const Target &target, const char *group, bool csv, FILE *out);

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_VERIFY_H
