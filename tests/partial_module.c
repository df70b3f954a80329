/* A module file that lacks VX27QD_PUGVISC: the probe must name the missing
   procedure instead of calling through a null pointer. */
#include "velmorax.h"

#if defined(_WIN32)
#define PARTIAL_EXPORT __declspec(dllexport)
#else
#define PARTIAL_EXPORT
#endif

PARTIAL_EXPORT void VX27QD_PUAVMOLW(const double *work, const int64_t *ncomp, double *result,
                                    const void *reserved4, const int64_t *pos,
                                    const int64_t *result_pos, const void *reserved7) {
  (void)work, (void)ncomp, (void)reserved4, (void)pos, (void)reserved7;
  result[*result_pos - 1] = 0.0;
}

PARTIAL_EXPORT void VX27QD_PUGENTHM(const double *work, const int64_t *ncomp, double *result,
                                    const void *reserved4, const int64_t *pos,
                                    const int64_t *result_pos, const void *reserved7) {
  (void)work, (void)ncomp, (void)reserved4, (void)pos, (void)reserved7;
  result[*result_pos - 1] = 0.0;
}
