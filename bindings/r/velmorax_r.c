/* velmorax from R: a shim for .C, which passes every argument as a pointer
   to R's own types. R has no 64-bit integer type (its integers are 32-bit),
   so the count and the positions the module takes are made here.

   .C("velmorax_r", T, n, x, nx, M = double(n), H = double(n), mu = double(n))
     T   double[n]  temperatures, K
     n   integer    how many temperatures
     x   double[nx] mole fractions, N2 then O2, used as given
     nx  integer    1 or 2
     M, H, mu       the mean molar mass (g/mol), the molar enthalpy relative
                    to 273.15 K (kJ/mol) and the viscosity (Pa s), written
   A count nx outside 1 to 2 writes NaN everywhere. */
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "velmorax.h"

void velmorax_r(const double *t, const int *n, const double *x, const int *nx, double *molar_mass,
                double *enthalpy, double *viscosity) {
  /* Work array: T at position 1, the second state value (never read) at 2,
     the fractions at 3 and 4; each result at position 1 of its slot. The
     molar mass takes one position, that of x1; the others take three. */
  double work[4] = {0.0, 0.0, *nx >= 1 ? x[0] : 0.0, *nx >= 2 ? x[1] : 0.0};
  const int64_t ncomp = *nx;
  const int64_t pos[3] = {1, 2, 3};
  const int64_t first_fraction = 3;
  const int64_t result_pos = 1;
  for (int i = 0; i < *n; ++i) {
    if (ncomp < 1 || ncomp > 2) {
      molar_mass[i] = enthalpy[i] = viscosity[i] = NAN;
      continue;
    }
    work[0] = t[i];
    VX27QD_PUAVMOLW(work, &ncomp, &molar_mass[i], NULL, &first_fraction, &result_pos, NULL);
    VX27QD_PUGENTHM(work, &ncomp, &enthalpy[i], NULL, pos, &result_pos, NULL);
    VX27QD_PUGVISC(work, &ncomp, &viscosity[i], NULL, pos, &result_pos, NULL);
  }
}
