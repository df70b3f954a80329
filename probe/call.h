// Calling the module the way a host does: the three procedures as resolved
// from a module file, the places a host may keep its inputs and its result,
// and one call of a case there, with every other element of the host's
// arrays guarded and a report of whether anything but the result slot
// changed. Shared by the verification, the probe, the test hosts, the
// benchmark and the fuzz target; C headers only.
#ifndef VELMORAX_PROBE_CALL_H
#define VELMORAX_PROBE_CALL_H

#include <fenv.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cases.h"
#include "velmorax.h"

namespace velmorax_probe {

// The three procedures of one module, by routine.
struct Procedures {
  velmorax_procedure molar_mass = nullptr;
  velmorax_procedure enthalpy = nullptr;
  velmorax_procedure viscosity = nullptr;

  velmorax_procedure operator[](Routine r) const {
    return r == Routine::MolarMass ? molar_mass : r == Routine::Enthalpy ? enthalpy : viscosity;
  }
  // The exported name of the first procedure that is missing, or nullptr.
  const char *missing() const {
    return molar_mass == nullptr  ? VELMORAX_NAME_AVMOLW
           : enthalpy == nullptr  ? VELMORAX_NAME_GENTHM
           : viscosity == nullptr ? VELMORAX_NAME_GVISC
                                  : nullptr;
  }
};

inline const char *routine_name(Routine r) {
  return r == Routine::MolarMass ? "molar mass" : r == Routine::Enthalpy ? "enthalpy" : "viscosity";
}

// Where a host keeps its inputs and its result (1-based positions).
struct Layout {
  const char *name;
  int64_t t_pos;
  int64_t state2_pos;
  int64_t x_pos;
  int64_t result_pos;
  int work_size;
  int result_size;
};

// Layouts a host might choose, with T, the first fraction and the result
// each at odd and at even positions: a procedure that assumes where its
// inputs lie (a pair of fractions read as one aligned 16-byte load, say)
// gets some of them wrong.
constexpr Layout LAYOUTS[] = {
    // name                       T  state2  x1  result  work  results
    {"every position 1 or next", 1, 2, 3, 1, 4, 1},    {"T 4, x1 7, result 3", 4, 2, 7, 3, 10, 5},
    {"x1 first, T last, result 6", 9, 5, 1, 6, 11, 8}, {"x1 2, T 5, result 2", 5, 4, 2, 2, 6, 3},
    {"T 2, x1 4, result 4", 2, 1, 4, 4, 6, 4},
};
constexpr int LAYOUT_COUNT = static_cast<int>(sizeof LAYOUTS / sizeof LAYOUTS[0]);
constexpr int MAX_WORK_SIZE = 11;
constexpr int MAX_RESULT_SIZE = 8;

// A host's arrays start wherever its allocator put them: each layout is
// called with the work array at each 8-byte offset of a 64-byte line (a
// cache line, and more than any vector load's alignment), and the result
// array likewise, at another offset each time. A placement is a layout
// with those two offsets; placements are numbered from 0 to
// PLACEMENT_COUNT - 1.
constexpr int LINE_DOUBLES = 8;
constexpr int PLACEMENT_COUNT = LAYOUT_COUNT * LINE_DOUBLES;

struct Placement {
  const Layout &layout;
  int work_offset;    // doubles from the start of a 64-byte line
  int result_offset;  // likewise
};

inline Placement placement(int j) {
  const int offset = j % LINE_DOUBLES;
  return {LAYOUTS[j / LINE_DOUBLES], offset, (offset * 5 + 3) % LINE_DOUBLES};
}

// "T 4, x1 7, result 3; work at byte 16, result at byte 40 of a 64-byte line"
inline void placement_name(int j, char (&s)[128]) {
  const Placement p = placement(j);
  snprintf(s, sizeof s, "%s; work at byte %d, result at byte %d of a 64-byte line", p.layout.name,
           p.work_offset * 8, p.result_offset * 8);
}

// Filler for every element the module must neither read nor write: a
// signalling NaN with a recognisable payload. Read into any sum it turns the
// result into NaN; overwritten, its bit pattern changes.
constexpr uint64_t GUARD_BITS = 0x7FF40000DEADBEEFull;

// What follows the positions the host passes, where no procedure may read:
// a position whose element lies 2^51 + 2^31 bytes past the array, outside
// every address space a 64-bit process has, so that a procedure that reads
// past the single first-fraction position or past the position vector, and
// uses what it finds, faults. A 32-bit process's address arithmetic wraps
// at 4 GiB: there the element lies 2 GiB from the array, in the upper half
// of the address space, which a 32-bit Windows program without large
// address awareness (this one) cannot use.
constexpr int64_t POISON_POSITION = (INT64_C(1) << 48) + (INT64_C(1) << 28) + 1;

// What one call did.
struct Outcome {
  double result;
  bool work_unchanged;    // every element of the work array, and the line around it, kept its bits
  bool others_unchanged;  // every result element but the slot, and the line around it, likewise
};

// Calls the case's routine in the placement j, with the second state value
// set to state2 and both reserved arguments to reserved: invoke(work, ncomp,
// result, reserved4, pos, result_pos, reserved7) makes the call, with the
// procedure's seven arguments.
template <typename Invoke> inline Outcome call_placed_by(Invoke invoke, const Case &c, int j,
                                                         double state2, const void *reserved) {
  const Placement p = placement(j);
  const Layout &l = p.layout;
  // The host's arrays inside guarded lines, before and after them included.
  constexpr int WORK_LINES = (MAX_WORK_SIZE + LINE_DOUBLES - 1) / LINE_DOUBLES + 1;
  constexpr int RESULT_LINES = (MAX_RESULT_SIZE + LINE_DOUBLES - 1) / LINE_DOUBLES + 1;
  alignas(64) double work_lines[WORK_LINES * LINE_DOUBLES];
  alignas(64) double result_lines[RESULT_LINES * LINE_DOUBLES];
  for (double &w : work_lines) {
    memcpy(&w, &GUARD_BITS, sizeof w);
  }
  for (double &r : result_lines) {
    memcpy(&r, &GUARD_BITS, sizeof r);
  }
  double *work = work_lines + p.work_offset;
  double *result = result_lines + p.result_offset;
  work[l.state2_pos - 1] = state2;
  work[l.t_pos - 1] = c.t;
  work[l.x_pos - 1] = c.x1;
  work[l.x_pos] = c.x2;
  double work_before[WORK_LINES * LINE_DOUBLES];
  memcpy(work_before, work_lines, sizeof work_lines);

  const int64_t positions[6] = {l.t_pos,         l.state2_pos,    l.x_pos,
                                POISON_POSITION, POISON_POSITION, POISON_POSITION};
  const int64_t single[6] = {l.x_pos,         POISON_POSITION, POISON_POSITION,
                             POISON_POSITION, POISON_POSITION, POISON_POSITION};
  const int64_t ncomp = c.ncomp;
  invoke(work, &ncomp, result, reserved, c.routine == Routine::MolarMass ? single : positions,
         &l.result_pos, reserved);

  Outcome out{result[l.result_pos - 1], true, true};
  out.work_unchanged = memcmp(work_lines, work_before, sizeof work_lines) == 0;
  double *const slot = &result[l.result_pos - 1];
  for (double &r : result_lines) {
    out.others_unchanged = out.others_unchanged && (&r == slot || bits(r) == GUARD_BITS);
  }
  return out;
}

// Calls procedure, the case's routine, as call_placed_by does.
inline Outcome call_placed(velmorax_procedure procedure, const Case &c, int j, double state2,
                           const void *reserved) {
  return call_placed_by(procedure, c, j, state2, reserved);
}

// One call of the routine r, for a count, T and two fractions
// (T at position 1, the fractions at 3 and 4, the result at 1); the
// floating-point exceptions among flags that the call raised. Both arrays are
// as large as any layout's, with zeros past the state, so that a module that
// strays past its slots does so inside them and the checks made for that
// report it.
template <typename Invoke> inline int exceptions_raised_by(Invoke invoke, Routine r, int64_t ncomp,
                                                           double t, double x1, double x2,
                                                           int flags) {
  const double work[MAX_WORK_SIZE] = {t, 0.0, x1, x2};
  const int64_t positions[3] = {1, 2, 3};
  const int64_t result_pos = 1;
  double result[MAX_RESULT_SIZE] = {};
  const int64_t *pos = r == Routine::MolarMass ? &positions[2] : positions;
  feclearexcept(flags);
  invoke(work, &ncomp, result, nullptr, pos, &result_pos, nullptr);
  return fetestexcept(flags);
}

inline int exceptions_raised(velmorax_procedure procedure, Routine r, int64_t ncomp, double t,
                             double x1, double x2, int flags) {
  return exceptions_raised_by(procedure, r, ncomp, t, x1, x2, flags);
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_CALL_H
