/* The three velmorax procedures as FFI declaration parsers read them
   (Python's cffi, LuaJIT's ffi.cdef, PHP's FFI::cdef): the declarations of
   velmorax.h without its export attribute and without preprocessor lines,
   which these parsers do not take. int64_t and double are the parsers' own
   types. Every argument is an address; counts and positions are int64_t. */
void VX27QD_PUAVMOLW(const double *work, const int64_t *ncomp, double *result,
                     const void *reserved4, const int64_t *pos, const int64_t *result_pos,
                     const void *reserved7);
void VX27QD_PUGENTHM(const double *work, const int64_t *ncomp, double *result,
                     const void *reserved4, const int64_t *pos, const int64_t *result_pos,
                     const void *reserved7);
void VX27QD_PUGVISC(const double *work, const int64_t *ncomp, double *result, const void *reserved4,
                    const int64_t *pos, const int64_t *result_pos, const void *reserved7);
