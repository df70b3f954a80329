// What a group's run finds, in memory it shares with this program: its
// checks' tally and failures, its CSV rows, the C runtime's services its
// calls used and the first call that left the stack unbalanced. A group's
// checks record with Findings; only this program writes the report from
// them (report.h). C headers only.
#ifndef VELMORAX_PROBE_FINDINGS_H
#define VELMORAX_PROBE_FINDINGS_H

#include <stdint.h>

#include "call_record.h"
#include "groups.h"
#include "watched_services.h"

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

// Everything a group's run finds, cleared before each run.
struct RunFindings {
  Tally tally;
  ServiceUse uses[WATCHED_COUNT];
  ConventionBreach convention;
  Rows rows;
};

// "0x1.b81c1f1ab2b48p-16", the form of the case table's literals.
void hex(double v, char (&s)[40]);

// Distance in units in the last place; doubles of opposite sign count
// through zero. 0 where either is a NaN.
unsigned long long ulps(double a, double b);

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

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_FINDINGS_H
