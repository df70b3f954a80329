// One call of a case's routine the way a host makes it: the inputs at the
// positions a layout names in the host's work array, the result at its slot,
// every other element of both arrays guarded, and a report of whether
// anything but the result slot changed. Shared by the test hosts and the
// probe's verification; C headers only.
#ifndef VELMORAX_LAYOUT_CALL_H
#define VELMORAX_LAYOUT_CALL_H

#include <stdint.h>
#include <string.h>

#include "cases.h"
#include "velmorax.h"

namespace velmorax_test {

// What one call did.
struct Outcome {
  double result;
  bool work_unchanged;    // every element of the work array kept its bits
  bool others_unchanged;  // every result element but the slot kept its bits
};

// Calls procedure, the case's routine, with the second state value set to
// state2 and the reserved arguments as given. work and result are the
// caller's arrays of layout.work_size and layout.result_size elements.
inline Outcome call_in_layout(velmorax_procedure procedure, const Case &c, const Layout &layout,
                              double state2, const void *reserved4, const void *reserved7,
                              double *work, double *result) {
  for (int i = 0; i < layout.work_size; ++i) {
    memcpy(&work[i], &GUARD_BITS, sizeof(double));
  }
  for (int i = 0; i < layout.result_size; ++i) {
    memcpy(&result[i], &GUARD_BITS, sizeof(double));
  }
  work[layout.state2_pos - 1] = state2;
  work[layout.t_pos - 1] = c.t;
  work[layout.x_pos - 1] = c.x1;
  work[layout.x_pos] = c.x2;
  double work_before[MAX_WORK_SIZE];
  memcpy(work_before, work, sizeof(double) * static_cast<size_t>(layout.work_size));

  const int64_t positions[3] = {layout.t_pos, layout.state2_pos, layout.x_pos};
  const int64_t *pos = c.routine == Routine::MolarMass ? &layout.x_pos : positions;
  const int64_t ncomp = c.ncomp;
  procedure(work, &ncomp, result, reserved4, pos, &layout.result_pos, reserved7);

  Outcome out{result[layout.result_pos - 1], true, true};
  out.work_unchanged =
      memcmp(work, work_before, sizeof(double) * static_cast<size_t>(layout.work_size)) == 0;
  for (int i = 0; i < layout.result_size; ++i) {
    uint64_t b;
    memcpy(&b, &result[i], sizeof b);
    out.others_unchanged = out.others_unchanged && (i == layout.result_pos - 1 || b == GUARD_BITS);
  }
  return out;
}

}  // namespace velmorax_test

#endif  // VELMORAX_LAYOUT_CALL_H
