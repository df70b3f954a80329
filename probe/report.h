// The report of a verification: one line per group with the failures it
// found and a verdict, or with --csv one row per check. A group's run (in
// a process of its own, see isolation.h) records what it finds with
// Findings, in a Tally and a block of rows in shared memory; only this
// program writes the report, from them, once the run has ended, adding a
// failure for a run that ended early (named with the call that was
// running) and for each service of the C runtime a call used. A module can
// neither print into the report nor end it. C headers only.
#ifndef VELMORAX_PROBE_REPORT_H
#define VELMORAX_PROBE_REPORT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "call.h"
#include "call_record.h"
#include "isolation.h"
#include "random_states.h"
#include "service_watch.h"
#include "verify.h"

namespace velmorax_probe {

constexpr int MAX_DETAILS = 8;  // failures listed per group

// What a group's run has found.
struct Tally {
  int checks;
  int failed;
  int within;  // results through pow within the bound, not exact
  unsigned long long largest_ulps;
  char details[4096];  // the failures' messages, MAX_DETAILS at most
  char summary[512];   // what the group checked, set at its end
};

// The CSV rows a group's run writes, in order; what does not fit is counted.
struct Rows {
  uint32_t used;
  uint32_t lost;
  char text[2 << 20];
};

// "0x1.b81c1f1ab2b48p-16", the form of the case table's literals.
void hex(double v, char (&s)[40]);

// Distance in units in the last place; doubles of opposite sign count
// through zero. 0 where either is a NaN.
unsigned long long ulps(double a, double b);

// What a record names: the call ("viscosity: air at 300 K, count 2, T =
// 300 K, x = (0.79, 0.21) [T 4, x1 7, result 3; ...]", with the variation)
// where calling is true, else what the thread was doing.
void describe_call(const CallRecord &record, bool calling, char (&s)[512]);

// In a group's run: what its checks find.
class Findings {
public:
  Findings(Tally &tally, Rows &rows, const Group &group, bool csv);
  Tally &tally() { return t_; }

  // One check, whose failure is listed with its message (printf-style);
  // the result of a case in CSV, as a row of its own; a result through pow
  // within the bound; what the group checked.
  void check(bool ok, const char *format, ...);
  void value(const char *name, const char *status, double expected, double got);
  void within_bound(unsigned long long ulps);
  void summary(const char *format, ...);

private:
  Tally &t_;
  Rows &rows_;
  const Group &group_;
  bool csv_;
};

// In this program: the report, written as the runs end.
class Report {
public:
  Report(FILE *out, bool csv) : out_(out), csv_(csv) {}

  void header(const char *path);

  // A group's line and its failures, once its run has ended: what it found
  // (tally, rows), how the run ended and the records of its calls, and
  // the services its calls used (each function reported once over the
  // whole verification), and the first call that removed another number
  // of bytes from the stack than its calling convention does (32-bit x86;
  // likewise once). not_run, where given, says why the group could not
  // run, as its failure.
  void group(const Group &group, Tally &tally, const Rows &rows, const Ending &ending,
             const RunControl &control, const ServiceUse *uses, const StackImbalance &stack,
             const char *not_run);

  // Loading the module crashed, hung or ended the process that loaded it.
  void loading_ended(const char *what);

  // The verdict, after every group: VERIFIED or BROKEN. warning, where not
  // empty, is printed with the summary.
  int finish(const char *path, const char *platform, const char *c_runtime, const char *warning,
             const Group *only);

private:
  void fail(Tally &t, const Group &group, const char *kind, const char *message);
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
  bool output_reported_ = false;
  bool stack_reported_ = false;
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_REPORT_H
