/* velmorax_f77: the three procedures under the names that Fortran code calls
   without an interface, for fixed-form programs that cannot use the velmorax
   interface module. gfortran (and other compilers that do the same on Linux
   and with MinGW-w64) lower-cases an external name and appends one
   underscore, so CALL VX27QD_PUGVISC(...) links against vx27qd_pugvisc_.
   Every argument is passed by reference, as the module expects, and the
   procedures have no character arguments, so there are no hidden ones.

   A static library, linked into the host program next to the module
   (-lvelmorax_f77 -lvelmorax); the module's own export table stays the three
   names. */
#include "velmorax.h"

void vx27qd_puavmolw_(const double *work, const int64_t *ncomp, double *result,
                      const void *reserved4, const int64_t *pos, const int64_t *result_pos,
                      const void *reserved7) {
  VX27QD_PUAVMOLW(work, ncomp, result, reserved4, pos, result_pos, reserved7);
}

void vx27qd_pugenthm_(const double *work, const int64_t *ncomp, double *result,
                      const void *reserved4, const int64_t *pos, const int64_t *result_pos,
                      const void *reserved7) {
  VX27QD_PUGENTHM(work, ncomp, result, reserved4, pos, result_pos, reserved7);
}

void vx27qd_pugvisc_(const double *work, const int64_t *ncomp, double *result,
                     const void *reserved4, const int64_t *pos, const int64_t *result_pos,
                     const void *reserved7) {
  VX27QD_PUGVISC(work, ncomp, result, reserved4, pos, result_pos, reserved7);
}
