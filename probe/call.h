// Calling the module the way a host does: the three procedures as resolved
// from a module file, and one call of a case in a host layout, with every
// other element of the host's arrays guarded and a report of whether
// anything but the result slot changed. Shared by the verification, the
// test hosts, the benchmark and the fuzz target; C headers only.
#ifndef VELMORAX_PROBE_CALL_H
#define VELMORAX_PROBE_CALL_H

#include <fenv.h>
#include <stdint.h>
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

// One call of procedure, the routine r, for a count, T and two fractions
// (T at position 1, the fractions at 3 and 4, the result at 1); the
// floating-point exceptions among flags that the call raised. Both arrays are
// as large as any layout's, with zeros past the state, so that a module that
// strays past its slots does so inside them and the checks made for that
// report it.
inline int exceptions_raised(velmorax_procedure procedure, Routine r, int64_t ncomp, double t,
                             double x1, double x2, int flags) {
  const double work[MAX_WORK_SIZE] = {t, 0.0, x1, x2};
  const int64_t positions[3] = {1, 2, 3};
  const int64_t result_pos = 1;
  double result[MAX_RESULT_SIZE] = {};
  const int64_t *pos = r == Routine::MolarMass ? &positions[2] : positions;
  feclearexcept(flags);
  procedure(work, &ncomp, result, nullptr, pos, &result_pos, nullptr);
  return fetestexcept(flags);
}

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
    out.others_unchanged =
        out.others_unchanged && (i == layout.result_pos - 1 || bits(result[i]) == GUARD_BITS);
  }
  return out;
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_CALL_H
