/* The header's version macros as a host sees them, compiled in strict C
   with the header alone on its include path: they work in #if, the string
   is the three numbers, and the version is the project's, which the build
   gives as VELMORAX_EXPECTED_VERSION (from project(), which reads the
   header's lines with a regular expression, not with a C preprocessor). */
#include <stdio.h>
#include <string.h>

#include "velmorax.h"

#if !defined(VELMORAX_VERSION_MAJOR) || !defined(VELMORAX_VERSION_MINOR) || \
    !defined(VELMORAX_VERSION_PATCH) || !defined(VELMORAX_VERSION_STRING)
#error "velmorax.h defines no version"
#endif
/* A host's test of the version, which needs integer constants; the
   project's versions begin at 1.0.0. */
#if VELMORAX_VERSION_MAJOR * 1000000 + VELMORAX_VERSION_MINOR * 1000 + VELMORAX_VERSION_PATCH < \
    1000000
#error "velmorax.h: a version before 1.0.0"
#endif

int main(void) {
  char numbers[48];
  /* A string literal, which sizeof measures with its NUL. */
  const size_t literal = sizeof VELMORAX_VERSION_STRING - 1;

  snprintf(numbers, sizeof numbers, "%d.%d.%d", VELMORAX_VERSION_MAJOR, VELMORAX_VERSION_MINOR,
           VELMORAX_VERSION_PATCH);
  printf("velmorax.h: %s (the numbers: %s), the project's: %s\n", VELMORAX_VERSION_STRING, numbers,
         VELMORAX_EXPECTED_VERSION);
  if (strcmp(VELMORAX_VERSION_STRING, numbers) != 0 || literal != strlen(numbers)) {
    fprintf(stderr, "VELMORAX_VERSION_STRING is not the three numbers\n");
    return 1;
  }
  if (strcmp(numbers, VELMORAX_EXPECTED_VERSION) != 0) {
    fprintf(stderr, "the header's version is not the project's\n");
    return 1;
  }
  return 0;
}
