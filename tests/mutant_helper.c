/* The helper library of the mutant module helper_library, a shared library
   of its own that the module links to, as a vendor's helper is: each call
   of the module calls mutant_extra_work() here, which allocates memory,
   reads an environment variable and opens a file, none of it in the
   module's own code. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#define HELPER_API __declspec(dllexport)
#define NULL_DEVICE "NUL"
#else
#define HELPER_API __attribute__((visibility("default")))
#define NULL_DEVICE "/dev/null"
#endif

HELPER_API void mutant_extra_work(int64_t position) {
  char *volatile scratch = malloc(64);
  const char *volatile setting = getenv("VELMORAX_HELPER_SETTING");
  FILE *f = fopen(NULL_DEVICE, "r");
  if (f != NULL) {
    fclose(f);
  }
  free(scratch);
  (void)setting, (void)position;
}
