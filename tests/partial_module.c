/* A module file that lacks VX27QD_PUGVISC: the probe must name the missing
   procedure instead of calling through a null pointer. */
#if defined(_WIN32)
#define VELMORAX_API __declspec(dllexport)
#else
/* Default visibility keeps these procedures exported even when the rest of the module is compiled
   with hidden symbols. */
#define VELMORAX_API __attribute__((visibility("default")))
#endif
#include "velmorax.h"

/* Ignores every input but the result position and writes 0.0 into that slot of result. */
VELMORAX_API void VELMORAX_CALL VX27QD_PUAVMOLW(const double *work, const int64_t *ncomp,
                                                double *result, const void *reserved4,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void *reserved7) {
  (void)work, (void)ncomp, (void)reserved4, (void)pos, (void)reserved7;
  /* Positions count from one: a result_pos of 1 writes result[0], and 3 writes result[2]. */
  result[*result_pos - 1] = 0.0;
}

/* The same stub as the molar mass: zero in the requested slot, whatever the temperature or
   fractions. */
VELMORAX_API void VELMORAX_CALL VX27QD_PUGENTHM(const double *work, const int64_t *ncomp,
                                                double *result, const void *reserved4,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void *reserved7) {
  (void)work, (void)ncomp, (void)reserved4, (void)pos, (void)reserved7;
  result[*result_pos - 1] = 0.0;
}
