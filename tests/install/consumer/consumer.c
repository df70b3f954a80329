/* A host that links the installed module directly (no dlopen) and calls the
   three procedures through the installed header, whose version it names. */
#include <stdio.h>
#include <string.h>
#include <velmorax.h>

static int same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

int main(void) {
  /* T at position 1, second state value at 2, pure nitrogen at 3 and 4. */
  const double work[4] = {46.1399993896484375, 0.0, 1.0, 0.0};
  const int64_t ncomp = 2, pos[3] = {1, 2, 3}, result_pos = 1;
  double m = 0.0, h = 0.0, mu = 0.0;

  VX27QD_PUAVMOLW(work, &ncomp, &m, NULL, &pos[2], &result_pos, NULL);
  VX27QD_PUGENTHM(work, &ncomp, &h, NULL, pos, &result_pos, NULL);
  VX27QD_PUGVISC(work, &ncomp, &mu, NULL, pos, &result_pos, NULL);
  printf("velmorax.h %s\n", VELMORAX_VERSION_STRING);
  printf("N2 at 46.14 K: M = %.17g g/mol, H = %.17g kJ/mol, mu = %.17g Pa s\n", m, h, mu);
  /* 28.013 exactly; 1 cP exactly at the viscosity reference temperature;
     the enthalpy is negative below 273.15 K. */
  return same_bits(m, 28.013) && same_bits(mu, 0.001) && h < 0.0 ? 0 : 1;
}
