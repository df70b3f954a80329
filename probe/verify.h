// Verification of a loaded module against the case table, the documented
// formula and the conventions a host relies on: what `velmorax-probe
// --verify` runs on a user's machine, and the project's only implementation
// of these checks (the tests run its groups against the built module).
//
// The parts: verify_groups.def lists the groups; verify.cpp holds the
// checks; report.h writes what they find; isolation.h runs each group where
// a fault in the module cannot end the verification; module_exports.h,
// c_runtime.h, fenced_memory.h and fp_control.h read the module file and the
// platform.
//
// Written against the C headers only, so that a host built without a C++
// standard library can run it too.
#ifndef VELMORAX_PROBE_VERIFY_H
#define VELMORAX_PROBE_VERIFY_H

#include <stdio.h>

#include "call.h"

namespace velmorax_probe {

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
constexpr int BROKEN = 1;    // a check failed, or a call faulted

// A group of checks, from verify_groups.def.
struct Group {
  const char *id;     // as --group takes it
  const char *title;  // as the report prints it
  const char *kind;   // what its failure says is wrong: "its results"
  const char *what;   // what it checks, in one sentence
};

inline constexpr Group GROUPS[] = {
#define GROUP(id, title, function, kind, what) {id, title, kind, what},
#include "verify_groups.def"
#undef GROUP
};
constexpr int GROUP_COUNT = static_cast<int>(sizeof GROUPS / sizeof GROUPS[0]);

// The group whose id is id, or nullptr.
inline const Group *find_group(const char *id) {
  for (const Group &g : GROUPS) {
    if (strcmp(g.id, id) == 0) {
      return &g;
    }
  }
  return nullptr;
}

// Runs the checks against the target (every group, or only the one given)
// and writes the report to out: one line per group, the failures with
// expected and actual values, and a verdict; with csv, one comma-separated
// row per check instead. Each group runs in isolation: a call that faults
// is a failure of its group, named with the call, and the other groups
// still run.
int verify(const Target &target, const Group *only, bool csv, FILE *out);

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_VERIFY_H
