// The report of a verification: one line per group with the failures it
// found and a verdict, or with --csv one row per check. A group's run (in
// isolation, see isolation.h) records what it finds in a Tally that this
// program reads once the run has ended, together with the call it was
// making, so that a call that faults is reported as a failure of its
// group, named like any other. C headers only.
#ifndef VELMORAX_PROBE_REPORT_H
#define VELMORAX_PROBE_REPORT_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "call.h"
#include "isolation.h"
#include "random_states.h"
#include "verify.h"

namespace velmorax_probe {

constexpr int MAX_DETAILS = 8;  // failures listed per group

// The call a run is making, for a report of a fault in it. Everything it
// points to is static: the run may be another process, whose stack this
// program cannot read.
struct CallRecord {
  Routine routine;
  const char *what;        // the case's name, or nullptr
  State state;             // the inputs
  int placement;           // where they lie (call.h), or -1 for a layout of the group's own
  const char *variation;   // how the call differs from a plain one ("" for none)
  const char *not_a_call;  // where no single call is being made: what is (else nullptr)
};

// What a group's run has found.
struct Tally {
  int checks;
  int failed;
  int within;  // results through pow within the bound, not exact
  unsigned long long largest_ulps;
  char details[4096];  // the failures' messages, MAX_DETAILS at most
  char summary[512];   // what the group checked, set at its end
  CallRecord call;
};

// "0x1.b81c1f1ab2b48p-16", the form of the case table's literals.
void hex(double v, char (&s)[40]);

// Distance in units in the last place; doubles of opposite sign count
// through zero. 0 where either is a NaN.
unsigned long long ulps(double a, double b);

// The call's name: "viscosity: air at 300 K, count 2, T = 300 K, x = (0.79,
// 0.21) [T 4, x1 7, result 3; ...]", with the variation.
void describe_call(const CallRecord &call, char (&s)[512]);

class Report {
public:
  Report(FILE *out, bool csv);
  bool ok() const { return tally_ != nullptr; }
  Tally &tally() { return *tally_; }

  void header(const char *path);

  // Before a group's run and after it: the group's line, and its failures.
  void begin(const Group &group);
  void end(const Ending &ending);

  // In the run: one check, whose failure is listed with its message
  // (printf-style); the result of a case in CSV, as a row of its own; a
  // result through pow within the bound; what the group checked.
  void check(bool ok, const char *format, ...);
  void value(const char *name, const char *status, double expected, double got);
  void within_bound(unsigned long long ulps);
  void summary(const char *format, ...);

  // The verdict, after every group: VERIFIED or BROKEN.
  int finish(const Target &target, const char *c_runtime, const Group *only);

private:
  void fail(const char *message);

  FILE *out_;
  bool csv_;
  Tally *tally_;
  const Group *group_ = nullptr;
  // Over every group.
  int failed_ = 0;
  int within_ = 0;
  unsigned long long largest_ulps_ = 0;
  char failed_groups_[512] = "";
  bool crashed_ = false;       // a call ended a run
  const char *kinds_[8] = {};  // what the failures say is wrong, each once
  int kind_count_ = 0;
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_REPORT_H
