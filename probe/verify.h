// Verification of a loaded module against the case table, the documented
// formula and the conventions a host relies on: what `velmorax-probe
// --verify` runs on a user's machine, and the project's only implementation
// of these checks (the tests run its groups against the built module).
//
// The parts: verify_groups.def lists the groups; verify.cpp holds the
// checks and runs them; isolation.h runs each group in a process of its
// own that loads the module, watched with a time limit; call_record.h names
// the call each thread of a run makes; service_watch.h sees the C runtime's
// services a call uses; report.h writes what the runs find;
// module_exports.h, c_runtime.h, fenced_memory.h and fp_control.h read the
// module file and the platform.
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

// What a verification checks and how: the module file, this program's
// platform in words, and the time limit of one call, in seconds.
struct Target {
  const char *path;         // the module file, as the user named it
  const char *loader_path;  // the same, as the system's loader takes it
  const char *platform;     // this program's platform, in words
  double time_limit;
};

// The time limit of one call unless the user gives another: generous for
// procedures that compute in nanoseconds, also under an emulator.
constexpr double DEFAULT_TIME_LIMIT = 1.0;

// What loading the module in a process of its own found.
struct LoadTrial {
  enum State {
    Loaded,      // loaded, with the three procedures
    CannotLoad,  // the system's loader refused it: message says why
    Missing,     // message is the exported name of a procedure it lacks
    Ended        // the loading (or a trial call) ended or stalled that process: message says how
  } state;
  char message[1024];
  char c_runtime[512];    // Loaded: the C runtime the module calls, in words
  bool services_watched;  // Loaded: whether its calls of the C runtime's services can be seen
};

// Loads the module at target.path in a process of its own, and with
// call_each calls each procedure there once: whatever the module's code
// does, this program goes on.
LoadTrial try_loading(const Target &target, bool call_each);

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

// Runs the checks against the module that trial loaded (every group, or
// only the one given) and writes the report to out: one line per group,
// the failures with expected and actual values, and a verdict; with csv,
// one comma-separated row per check instead. Each group runs in a process
// of its own, which loads the module itself: a call that faults, ends the
// process or does not return within the time limit is a failure of its
// group, named with the call, and the other groups still run. Where the
// loading ended that process (trial.state Ended), the verdict says so.
int verify(const Target &target, const LoadTrial &trial, const Group *only, bool csv, FILE *out);

// Where this program was started as a verification's run (on Windows,
// where a run is a process of its own: ISOLATED_RUN_OPTION in isolation.h),
// does the run's work and returns its exit status; main calls it first
// with its first argument, and returns at once where it returns 0 or more.
// -1: this is no run.
int isolated_run(const char *argument);

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_VERIFY_H
