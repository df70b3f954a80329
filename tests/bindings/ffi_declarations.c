/* Compiled, not run: the FFI declarations file (velmorax_cdef.h, found
   through the include path) declares each of the three procedures, and
   declares them as the header does. A name it lacks is an undeclared
   identifier below; a parameter of another type or count is a conflicting
   declaration when the header follows. */
#include <stdint.h>

#include "velmorax_cdef.h"

void (*const declared[3])(const double *, const int64_t *, double *, const void *, const int64_t *,
                          const int64_t *,
                          const void *) = {VX27QD_PUAVMOLW, VX27QD_PUGENTHM, VX27QD_PUGVISC};

#define VELMORAX_API
#include "velmorax.h"
