/* Compiled, not run: the FFI declarations file (velmorax_cdef.h, found
   through the include path) declares each of the three procedures, and
   declares them as the header does. A name it lacks is an undeclared
   identifier in the size below; a parameter of another type or count, or
   another calling convention, is a conflicting declaration when the header
   follows. */
#include <stdint.h>

#include "velmorax_cdef.h"

typedef char declared_in_the_file[sizeof(&VX27QD_PUAVMOLW) + sizeof(&VX27QD_PUGENTHM) +
                                  sizeof(&VX27QD_PUGVISC)];

#define VELMORAX_API
#include "velmorax.h"

velmorax_procedure const declared[3] = {VX27QD_PUAVMOLW, VX27QD_PUGENTHM, VX27QD_PUGVISC};
