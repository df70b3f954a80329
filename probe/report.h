// The report of a verification: one line per group with the failures it
// found and a verdict, or with --csv one row per check. A group's run (in
// a process of its own) records what it finds with Findings (findings.h),
// in shared memory; only this
// program writes the report, from them, once the run has ended, adding a
// failure for a run that ended early (named with the call that was
// running), for each service of the C runtime a call used and for each
// system call a call made. A module can neither print into the report nor
// end it. C headers only.
#ifndef VELMORAX_PROBE_REPORT_H
#define VELMORAX_PROBE_REPORT_H

#include <stdio.h>

#include "call_record.h"
#include "findings.h"
#include "groups.h"
#include "process_state.h"
#include "run_control.h"

namespace velmorax_probe {

// Exit statuses of a verification (2 is the probe's for bad input).
constexpr int VERIFIED = 0;  // every result exact, or pow-dependent ones within the bound
constexpr int BROKEN = 1;    // a check failed, a call faulted, or the module was too slow
constexpr int NO_VERDICT_TOO_SLOW = 4;  // the verification's time ran out first: the machine
                                        // was too slow to tell
constexpr int NO_VERDICT_FAILED = 5;    // a group's process failed outside any call, twice

// What a record names: the call ("viscosity: air at 300 K, count 2, T =
// 300 K, x = (0.79, 0.21) [T 4, x1 7, result 3; ...]", with the variation)
// where calling is true, else what the thread was doing.
void describe_call(const CallRecord &record, bool calling, char (&s)[512]);

// In this program: the report, written as the runs end.
class Report {
public:
  Report(FILE *out, bool csv) : out_(out), csv_(csv) {}

  void header(const char *path);

  // A group's line and its failures, once its run has ended: what it found
  // (its tally and rows, the services its calls used, each function
  // reported once over the whole verification, the system calls they made
  // (RunControl::system_calls), likewise, and the first call that
  // broke its calling convention, likewise once: on 32-bit x86 by the
  // bytes it removed from the stack, on x86-64 by a preserved register it
  // changed or the direction flag), how the run ended and the
  // records of its calls; where the run's system calls were not watched,
  // its line says why. not_run, where given, says why the group could not
  // run, as its failure. rerun, where not empty, says how the group's
  // first process failed outside any call of the module: ending is then
  // its second's, and where that failed so too, the verification itself
  // failed and the group gives no verdict.
  void group(const Group &group, RunFindings &found, const Ending &ending,
             const RunControl &control, const char *not_run, const char *rerun);

  // A group not run, and why: the verification's time ran out (which
  // out_of_time says), or the module was too slow in an earlier group.
  void skipped(const Group &group, const char *why, bool out_of_time);

  // Loading the module crashed, hung or ended the process that loaded it.
  void loading_ended(const char *what);

  // The verification's time ran out while the module was loaded.
  void ran_out(const char *what);

  // What the module's start-up code left changed in the process that
  // loaded it, each a failure of the loading's line, which is printed
  // where there is one.
  void loading_left(const LeftBehind &left);

  // The verdict, after every group: VERIFIED, BROKEN or no verdict, with
  // its exit status (above). version
  // is the module file's, or empty where it records none; warning, where
  // not empty, is printed with the summary, with the seed of the random
  // states and what every call's registers were checked for.
  int finish(const char *path, const char *version, const char *platform, const char *c_runtime,
             const char *warning, const Group *only, uint64_t seed);

private:
  void fail(Tally &t, const Group &group, const char *kind, const char *message);
  void describe_verdict(bool broken, char (&verdict)[1024]) const;
  void services(Tally &t, const Group &group, const ServiceUse *uses);
  void system_calls(Tally &t, const Group &group, const SystemCalls &calls);
  void convention(Tally &t, const Group &group, const ConventionBreach &breach);
  void ended(Tally &t, const Group &group, const Ending &ending, const RunControl &control);
  void too_slow(Tally &t, const Group &group, const Ending &ending);
  void line(const Group &group, const Tally &t, const char *summary, const char *note);
  void no_verdict_line(const Group &group, const char *why);
  void kind(const char *k);

  FILE *out_;
  bool csv_;
  // Over every group.
  int failed_ = 0;
  int within_ = 0;
  unsigned long long largest_ulps_ = 0;
  char failed_groups_[512] = "";
  char ended_[256] = "";       // how the module's code ended runs: "a call crashed; ..."
  const char *kinds_[8] = {};  // what the failures say is wrong, each once
  int kind_count_ = 0;
  bool reported_[WATCHED_COUNT] = {};
  int32_t system_calls_reported_[64] = {};  // ABI << 16 | number
  int system_calls_reported_count_ = 0;
  bool output_reported_ = false;
  bool convention_reported_ = false;
  bool ran_out_ = false;       // the verification's time ran out
  char run_failed_[512] = "";  // where a group's process failed twice outside any call
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_REPORT_H
