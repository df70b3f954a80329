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
#include "run_control.h"

namespace velmorax_probe {

// Exit statuses of a verification.
constexpr int VERIFIED = 0;  // every result exact, or pow-dependent ones within the bound
constexpr int BROKEN = 1;    // a check failed, or a call faulted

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
  // run, as its failure.
  void group(const Group &group, RunFindings &found, const Ending &ending,
             const RunControl &control, const char *not_run);

  // Loading the module crashed, hung or ended the process that loaded it.
  void loading_ended(const char *what);

  // The verdict, after every group: VERIFIED or BROKEN (verify.h). version
  // is the module file's, or empty where it records none; warning, where
  // not empty, is printed with the summary.
  int finish(const char *path, const char *version, const char *platform, const char *c_runtime,
             const char *warning, const Group *only);

private:
  void fail(Tally &t, const Group &group, const char *kind, const char *message);
  void services(Tally &t, const Group &group, const ServiceUse *uses);
  void system_calls(Tally &t, const Group &group, const SystemCalls &calls);
  void convention(Tally &t, const Group &group, const ConventionBreach &breach);
  void ended(Tally &t, const Group &group, const Ending &ending, const RunControl &control);
  void line(const Group &group, const Tally &t, const char *summary, const char *note);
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
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_REPORT_H
