// Verification of a loaded module against the case table, the documented
// formula and the conventions a host relies on: what `velmorax-probe
// --verify` runs on a user's machine, and the project's only implementation
// of these checks (the tests run its groups against the built module).
//
// The parts: verify_groups.def lists the groups and what each needs
// (groups.h); runner.cpp runs them, in order, each in a process of its own
// that loads the module (isolation.h, watched with a time limit), with the
// module file read once (module_facts.h); checks.h names each group's
// checks, in files by family, each given its context (group_context.h);
// call_record.h names the call each thread of a run makes; service_watch.h
// sees the C runtime's services a call uses; findings.h holds what a run
// finds and report.h writes it; c_runtime.h, fenced_memory.h and
// fp_control.h read the platform.
//
// Written against the C headers only, so that a host built without a C++
// standard library can run it too.
#ifndef VELMORAX_PROBE_VERIFY_H
#define VELMORAX_PROBE_VERIFY_H

#include <stdint.h>
#include <stdio.h>

#include "groups.h"
#include "process_state.h"

namespace velmorax_probe {

// What a verification checks and how: the module file, this program's
// platform in words, the time limit of one call and of the whole
// verification, in seconds, and the seed of the random states its groups
// draw.
struct Target {
  const char *path;         // the module file, as the user named it
  const char *loader_path;  // the same, as the system's loader takes it
  const char *platform;     // this program's platform, in words
  double time_limit;
  uint64_t seed;       // --seed, or fresh_seed()
  double total_limit;  // 0: the default below
};

// A seed that differs from one verification to the next (from the time and
// the process's id), below 2^32 so that the report shows it short: each
// verification draws other random states, and the report's seed repeats
// them.
uint64_t fresh_seed();

// The time limit of one call unless the user gives another: generous for
// procedures that compute in nanoseconds, also under an emulator. It
// counts the module's own time, not the time its thread waited for a CPU.
constexpr double DEFAULT_TIME_LIMIT = 1.0;

// The wall time a whole verification may take unless the user gives
// another, where it runs natively and under Wine, where each of its
// processes takes a second or more to start; as many times more as the
// time limit of one call is above its default. A good module's takes a
// second natively, a minute under Wine on a loaded machine.
constexpr double DEFAULT_TOTAL_LIMIT = 300.0;
constexpr double DEFAULT_TOTAL_LIMIT_WINE = 1200.0;

// What loading the module in a process of its own found.
struct LoadTrial {
  enum State {
    Loaded,      // loaded, with the three procedures
    CannotLoad,  // the system's loader refused it: message says why
    Missing,     // message is the exported name of a procedure it lacks
    Ended,       // the loading (or a trial call) ended or stalled that process: message says how
    OutOfTime    // the verification's time ran out before the loading ended
  } state;
  char message[1024];
  char c_runtime[512];    // Loaded: the C runtime the module calls, in words
  bool services_watched;  // Loaded: whether its calls of the C runtime's services can be seen
  LeftBehind left;        // Loaded: what its start-up code left changed in the process
};

// Loads the module at target.path in a process of its own, and with
// call_each calls each procedure there once: whatever the module's code
// does, this program goes on.
LoadTrial try_loading(const Target &target, bool call_each);

// Runs the checks against the module that trial loaded (every group, or
// only the one given) and writes the report to out: one line per group,
// the failures with expected and actual values, and a verdict (VERIFIED or
// BROKEN, or no verdict where the machine was too slow to tell or the
// verification itself failed; report.h has the exit statuses); with csv,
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
