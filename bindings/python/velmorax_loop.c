/* velmorax_loop: the companion library of the Python package. It calls one
   of the module's procedures once per temperature, in C, so that an array of
   temperatures costs Python what the same loop costs a C host; the package
   calls it once per array, through ctypes, which lets other Python threads
   run meanwhile. The procedure comes as an address from the module the
   package has loaded: this library neither links nor loads the module, and
   the module keeps exactly its three exports. Without this library the
   package calls the procedure once per temperature from Python, with the
   same results to the last bit. */
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "velmorax.h"

#if defined(_WIN32)
#define VELMORAX_LOOP_API __declspec(dllexport)
#else
#define VELMORAX_LOOP_API __attribute__((visibility("default")))
#endif

/* For i = 0 to n - 1, the procedure (the enthalpy's or the viscosity's) at
   the temperature t_i, read at t + i * t_stride bytes, for the count ncomp
   and the fractions x[0] and, where ncomp is 2, x[1]; each result written at
   result + i * result_stride bytes. Strides may be any multiple of 8 bytes,
   negative ones included, as numpy's views have them. Each call gets the
   work array {T, second state value (NaN, never read), x1, x2}, the
   positions {1, 2, 3} and the result position 1, and a result slot of its
   own. */
VELMORAX_LOOP_API void velmorax_loop(velmorax_procedure procedure, int64_t n, const char *t,
                                     int64_t t_stride, int64_t ncomp, const double *x, char *result,
                                     int64_t result_stride) {
  const int64_t positions[3] = {1, 2, 3};
  const int64_t result_pos = 1;
  double work[4];
  int64_t i;
  memset(work, 0, sizeof work);
  work[1] = NAN;
  work[2] = ncomp >= 1 ? x[0] : 0.0;
  work[3] = ncomp >= 2 ? x[1] : 0.0;
  for (i = 0; i < n; ++i) {
    double out;
    memcpy(&work[0], t + i * t_stride, sizeof(double));
    procedure(work, &ncomp, &out, NULL, positions, &result_pos, NULL);
    memcpy(result + i * result_stride, &out, sizeof(double));
  }
}
