// The ways of calling and judging that several groups share
// (group_context.h). C headers only.
#include "group_context.h"

#include <math.h>
#include <stdio.h>

#include "fp_control.h"

namespace velmorax_probe {

// Runs case c in placement j under the variation, naming the call in this thread's record
// (records[0]). On hosts with x87, the host's control word is swapped out only around the call.
Called call_case(GroupContext &g, const Case &c, int case_index, Note what, int j,
                 const Variation &v) {
  const CallName name = {c.routine, case_index, what, State{c.ncomp, c.t, c.x1, c.x2}, j, v.name};
  const Invoke invoke = {g.records[0], name, g.procedures[c.routine]};
  Called o;
  // Without an x87 unit there is no word the call could change, so it counts as kept.
  o.x87_kept = true;
  if (HAS_X87) {
    const uint16_t host = x87_control_word();
    if (v.x87_control_word != 0) {
      set_x87_control_word(v.x87_control_word);
    }
    // As the CPU took it (valgrind, for one, keeps 64-bit precision).
    const uint16_t before = x87_control_word();
    static_cast<Outcome &>(o) = call_placed_by(invoke, c, j, v.state2, v.reserved);
    o.x87_kept = x87_control_word() == before;
    // Restored whatever the call or the variation left, so later calls start from the host's word.
    set_x87_control_word(host);
  } else {
    static_cast<Outcome &>(o) = call_placed_by(invoke, c, j, v.state2, v.reserved);
  }
  return o;
}

void want_and_got(const Case &c, double got, char (&want)[40], char (&shown)[40]) {
  // Cases with more than two components expect the NaN given by TOO_MANY_COMPONENTS_BITS, not the
  // table's expected field.
  hex(c.ncomp > 2 ? from_bits(TOO_MANY_COMPONENTS_BITS) : c.expected, want);
  hex(got, shown);
}

bool within_bound_or_exact(GroupContext &g, const Case &c, double got) {
  if (case_result(c, got)) {
    return true;
  }
  const unsigned long long d = ulps(got, c.expected);
  // Only results through pow may differ, and only when finite, with the expected sign bit and at
  // most POW_ULP_BOUND ulps away. Sign is checked apart because ulps counts through zero.
  const bool within = c.via_pow && isfinite(got) && d <= POW_ULP_BOUND &&
                      (bits(got) >> 63) == (bits(c.expected) >> 63);
  if (within) {
    g.report.within_bound(d);
  }
  return within;
}

bool same_as_plain(const GroupContext &g, int i, int j, const Outcome &o, char *why) {
  const uint64_t plain_bits = (*g.baselines)[i][j];
  // Bit for bit, so -0 against +0, or NaNs with different payloads, differ.
  if (bits(o.result) == plain_bits) {
    return true;
  }
  char got[40], plain[40];
  hex(o.result, got);
  hex(from_bits(plain_bits), plain);
  snprintf(why, WHY, "%s, where nothing varied gives %s", got, plain);
  return false;
}

void report_case(GroupContext &g, int i, const Variation &v, int wrong, int first,
                 const char *why) {
  const Case &c = CASES[i];
  char where[128] = "";
  char others[96] = "";
  if (first >= 0) {
    placement_name(first, where);
  }
  // A single wrong placement adds no count to the message.
  if (wrong == PLACEMENT_COUNT) {
    snprintf(others, sizeof others, "; the same in all %d placements", PLACEMENT_COUNT);
  } else if (wrong > 1) {
    snprintf(others, sizeof others, "; wrong in %d of %d placements", wrong, PLACEMENT_COUNT);
  }
  const char *variation = note_text(static_cast<int32_t>(v.name));
  g.report.check(wrong == 0, "%s: %s [%s]%s%s: %s%s", routine_name(c.routine), c.what, where,
                 variation[0] != '\0' ? ", " : "", variation, why, others);
}

}  // namespace velmorax_probe
