/* A host written in C: the public header compiles as strict C, and the
   function-pointer type it declares calls the module correctly. */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "velmorax.h"

static int same_bits(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

int main(void) {
  void *module = dlopen(VELMORAX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  velmorax_procedure molar_mass;
  double work[3] = {0.0, 1.0, 0.0}; /* pure nitrogen at positions 2 and 3 */
  double result[2] = {-1.0, -1.0};
  const int64_t ncomp = 2, first_fraction = 2, result_pos = 2;

  if (module == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", VELMORAX_MODULE_PATH, dlerror());
    return 1;
  }
  /* The object-to-function pointer conversion POSIX guarantees for dlsym. */
  *(void **)(&molar_mass) = dlsym(module, VELMORAX_NAME_AVMOLW);
  if (molar_mass == NULL) {
    fprintf(stderr, "%s not found\n", VELMORAX_NAME_AVMOLW);
    return 1;
  }
  molar_mass(work, &ncomp, result, NULL, &first_fraction, &result_pos, NULL);
  if (!same_bits(result[1], 28.013) || !same_bits(result[0], -1.0)) {
    fprintf(stderr, "pure nitrogen: got %a in slot 2 and %a in slot 1\n", result[1], result[0]);
    return 1;
  }
  printf("C host: pure nitrogen molar mass %.17g g/mol\n", result[1]);
  return 0;
}
