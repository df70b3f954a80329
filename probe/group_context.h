// What a group of checks works with, in its own run (a process that loaded
// the module): what it may call (the three procedures, through
// call_module() and the thread records it is given), what it may compare
// with (the module file's facts, the C runtime's pow, the results with
// nothing varied where its row of verify_groups.def asks for them) and
// where it reports (Findings); and the ways of calling that several groups
// share. C headers only.
#ifndef VELMORAX_PROBE_GROUP_CONTEXT_H
#define VELMORAX_PROBE_GROUP_CONTEXT_H

#include <stdint.h>
#include <string.h>

#include "c_runtime.h"
#include "call.h"
#include "call_record.h"
#include "cases.h"
#include "findings.h"
#include "module_facts.h"
#include "run_control.h"

namespace velmorax_probe {

// The results of every case in every placement with nothing varied.
typedef uint64_t Baselines[CASE_COUNT][PLACEMENT_COUNT];

struct GroupContext {
  const Procedures &procedures;
  void *handle;                // the loaded module
  const ModuleFacts &module;   // what its file says
  const CRuntime &runtime;     // the C runtime it calls
  CallRecord *records;         // MAX_CALLERS: [0] this thread's, the others for threads it starts
  const Baselines *baselines;  // where the group compares with them, else nullptr
  Findings &report;
  uint64_t seed;  // of the random states the group draws (verify.h's Target)
};

constexpr Routine ROUTINES[] = {Routine::MolarMass, Routine::Enthalpy, Routine::Viscosity};

// How the calls of a group differ from a plain call, where the group checks
// that something other than the inputs changes nothing.
struct Variation {
  Note name;                  // for messages: "with the second state value -inf"
  double state2;              // the second state value
  const void *reserved;       // both reserved arguments
  uint16_t x87_control_word;  // 0: the host's
};
constexpr Variation PLAIN = {Note::None, NaN, nullptr, 0};

// How a call goes through call_module(), with its name in the thread's record.
struct Invoke {
  CallRecord &record;
  const CallName &name;
  velmorax_procedure procedure;
  void operator()(const double *work, const int64_t *ncomp, double *result, const void *reserved4,
                  const int64_t *pos, const int64_t *result_pos, const void *reserved7) const {
    call_module(record, name, procedure, work, ncomp, result, reserved4, pos, result_pos,
                reserved7);
  }
};

// What one call of a group made: its outcome, and whether the module kept
// the x87 control word (which the x87 group judges).
struct Called : Outcome {
  bool x87_kept;  // the x87 control word was as before the call
};

constexpr int WHY = 256;  // the length of a judge's message

// One call of a case (case_index in the table, else -1 and what names the
// state) in the placement j under the variation.
Called call_case(GroupContext &g, const Case &c, int case_index, Note what, int j,
                 const Variation &v);
inline Called call(GroupContext &g, int i, int j, const Variation &v = PLAIN) {
  return call_case(g, CASES[i], i, Note::None, j, v);
}
inline Called call_state(GroupContext &g, const Case &c, Note what, int j, const Variation &v) {
  return call_case(g, c, -1, what, j, v);
}

// The expected result of a case as a text, and the result got.
void want_and_got(const Case &c, double got, char (&want)[40], char (&shown)[40]);

// Whether got is the case's result: its bits, or through pow within the
// bound (counted for the verdict).
bool within_bound_or_exact(GroupContext &g, const Case &c, double got);

// A judge's verdict: the same bits as the call with nothing varied.
bool same_as_plain(const GroupContext &g, int i, int j, const Outcome &o, char *why);

// Reports the check of case i that judge found wrong in wrong of the
// placements, the first being first with why.
void report_case(GroupContext &g, int i, const Variation &v, int wrong, int first, const char *why);

// Calls each case of the table that select picks in each placement under
// the variation; judge(i, j, outcome, why) says whether the outcome of
// case i in placement j is right, and where not, writes why. One check
// per case: its first wrong placement is listed, with how many were wrong.
template <typename Judge> void each_case_in_each_placement(GroupContext &g,
                                                           bool (*select)(const Case &),
                                                           const Variation &v, Judge judge) {
  for (int i = 0; i < CASE_COUNT; ++i) {
    if (!select(CASES[i])) {
      continue;
    }
    int wrong = 0;
    int first = -1;
    char first_why[WHY] = "";
    for (int j = 0; j < PLACEMENT_COUNT; ++j) {
      const Called o = call(g, i, j, v);
      char why[WHY] = "";
      if (!judge(i, j, o, why) && wrong++ == 0) {
        first = j;
        memcpy(first_why, why, sizeof why);
      }
    }
    report_case(g, i, v, wrong, first, first_why);
  }
}

inline bool any_case(const Case &) { return true; }

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_GROUP_CONTEXT_H
