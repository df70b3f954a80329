/* velmorax from C: a host that keeps T at position 4, an unused pressure at
   position 2, the mole fractions at positions 7 and 8, and wants each
   result at position 3 of its result array. */
#include <stdint.h>
#include <stdio.h>

#include "velmorax.h"

int main(void) {
  double work[8];
  double result[5];
  const int64_t ncomp = 2;
  const int64_t pos[3] = {4, 2, 7}; /* enthalpy, viscosity: T, second state value, x1 */
  const int64_t first_fraction = 7; /* molar mass: the position of x1 only */
  const int64_t result_pos = 3;

  work[3] = 300.0;    /* position 4: temperature, K             */
  work[1] = 101325.0; /* position 2: second state value, unused */
  work[6] = 0.79;     /* position 7: mole fraction of N2        */
  work[7] = 0.21;     /* position 8: mole fraction of O2        */

  VX27QD_PUAVMOLW(work, &ncomp, result, NULL, &first_fraction, &result_pos, NULL);
  printf("molar mass of air: %.17g g/mol\n", result[2]);
  VX27QD_PUGENTHM(work, &ncomp, result, NULL, pos, &result_pos, NULL);
  printf("enthalpy of air at 300 K: %.17g kJ/mol\n", result[2]);
  VX27QD_PUGVISC(work, &ncomp, result, NULL, pos, &result_pos, NULL);
  printf("viscosity of air at 300 K: %.17g Pa s\n", result[2]);
  /* result[0], [1], [3] and [4] are untouched. */
  return 0;
}
