// The exported procedures: each turns the host's 1-based positions into
// addresses and hands them to its calculation.
#include <stdint.h>

#include "calculations.h"
#include "velmorax.h"

namespace {

// Address of the element at 1-based position pos of array base: base plus
// (pos - 1) * 8 bytes. Worked in unsigned integers so that any position
// (the unused second state value's included) resolves without undefined
// behaviour; only positions the calculation reads must lie inside the array.
template <typename T> T *element(T *base, const int64_t *pos) {
  const uintptr_t offset =
      (static_cast<uintptr_t>(*pos) - 1u) * static_cast<uintptr_t>(sizeof(double));
  return reinterpret_cast<T *>(reinterpret_cast<uintptr_t>(base) + offset);
}

}  // namespace

extern "C" {

VELMORAX_API void VELMORAX_CALL VX27QD_PUAVMOLW(const double *work, const int64_t *ncomp,
                                                double *result, const void * /*reserved4*/,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void * /*reserved7*/) {
  velmorax::mean_molar_mass(element(work, pos), ncomp, element(result, result_pos));
}

VELMORAX_API void VELMORAX_CALL VX27QD_PUGENTHM(const double *work, const int64_t *ncomp,
                                                double *result, const void * /*reserved4*/,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void * /*reserved7*/) {
  velmorax::mixture_enthalpy(element(work, &pos[0]), element(work, &pos[1]), element(work, &pos[2]),
                             ncomp, element(result, result_pos));
}

VELMORAX_API void VELMORAX_CALL VX27QD_PUGVISC(const double *work, const int64_t *ncomp,
                                               double *result, const void * /*reserved4*/,
                                               const int64_t *pos, const int64_t *result_pos,
                                               const void * /*reserved7*/) {
  velmorax::mixture_viscosity(element(work, &pos[0]), element(work, &pos[1]),
                              element(work, &pos[2]), ncomp, element(result, result_pos));
}

}  // extern "C"
