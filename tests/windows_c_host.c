/* A Windows host written in C from the public header alone. It links the
   module through an import library (the build makes one program per import
   library) and also resolves the names at run time with LoadLibrary and
   GetProcAddress, and calls each procedure both ways with the x87 unit at
   53-bit precision (control word 0x27F, as MSVC-built hosts run) and at
   64-bit precision (0x37F, as MinGW-built ones start). On 32-bit Windows
   the header's declarations and its velmorax_procedure type are __stdcall.

   For every case that check_output.py feeds it on standard input, one per
   line:
     ROUTINE NCOMP T X1 X2   (ROUTINE 0 molar mass, 1 enthalpy, 2 viscosity;
                              the doubles as 16 hex digits of their bits)
   it prints the four results as 16 hex digits (linked at 53 and at 64 bits,
   resolved at 53 and at 64 bits), then OK, or WRITTEN if an element of the
   result array other than the slot changed, or CONTROL if a call left the
   x87 control word changed. Unused elements hold a signalling NaN. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "velmorax.h"

enum { WORK_SIZE = 12, RESULT_SIZE = 6, ROUTES = 4 };

/* A signalling NaN with a recognisable payload in every element a call must
   neither read nor write. */
static const uint64_t GUARD_BITS = 0x7FF40000DEADBEEFull;

static unsigned short x87_control_word(void) {
  unsigned short cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

static void set_x87_control_word(unsigned short cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }

/* Bits in and out of an element in memory only: on 32-bit x86 a double
   passed or returned by value goes through the x87 unit, which turns a
   signalling NaN into a quiet one. */
static void set_bits(double *element, uint64_t b) { memcpy(element, &b, sizeof b); }

static uint64_t bits_of(const double *element) {
  uint64_t b;
  memcpy(&b, element, sizeof b);
  return b;
}

int main(void) {
  const velmorax_procedure linked[3] = {VX27QD_PUAVMOLW, VX27QD_PUGENTHM, VX27QD_PUGVISC};
  static const char *const names[3] = {VELMORAX_NAME_AVMOLW, VELMORAX_NAME_GENTHM,
                                       VELMORAX_NAME_GVISC};
  static const unsigned short precisions[2] = {0x27F, 0x37F};
  /* T at position 5, the second state value at 9 (never read), the
     fractions at 10 and 11; the result at position 4. */
  const int64_t pos[3] = {5, 9, 10}, first_fraction = 10, result_pos = 4;
  velmorax_procedure resolved[3];
  HMODULE module = LoadLibraryA(VELMORAX_MODULE_PATH);
  const unsigned short host = x87_control_word();
  char line[128];
  int routine, n;

  if (module == NULL) {
    fprintf(stderr, "cannot load %s (Windows error %lu)\n", VELMORAX_MODULE_PATH, GetLastError());
    return 1;
  }
  for (routine = 0; routine < 3; ++routine) {
    /* GetProcAddress returns a generic function pointer, taken as the
       header's type, which carries the calling convention. */
    const FARPROC address = GetProcAddress(module, names[routine]);
    if (address == NULL) {
      fprintf(stderr, "%s not found\n", names[routine]);
      return 1;
    }
    memcpy(&resolved[routine], &address, sizeof resolved[routine]);
  }
  while (fgets(line, sizeof line, stdin) != NULL) {
    uint64_t input[3];
    const char *verdict = "OK";
    int route;
    if (sscanf(line, "%d %d %" SCNx64 " %" SCNx64 " %" SCNx64, &routine, &n, &input[0], &input[1],
               &input[2]) != 5 ||
        routine < 0 || routine > 2) {
      fprintf(stderr, "cannot read the case: %s", line);
      return 1;
    }
    for (route = 0; route < ROUTES; ++route) {
      const velmorax_procedure procedure = route < 2 ? linked[routine] : resolved[routine];
      const unsigned short precision = precisions[route % 2];
      const int64_t ncomp = n;
      double work[WORK_SIZE], result[RESULT_SIZE];
      unsigned short after;
      int i;
      for (i = 0; i < WORK_SIZE; ++i) {
        set_bits(&work[i], GUARD_BITS);
      }
      for (i = 0; i < RESULT_SIZE; ++i) {
        set_bits(&result[i], GUARD_BITS);
      }
      set_bits(&work[pos[0] - 1], input[0]);
      set_bits(&work[first_fraction - 1], input[1]);
      set_bits(&work[first_fraction], input[2]);

      set_x87_control_word(precision);
      procedure(work, &ncomp, result, NULL, routine == 0 ? &first_fraction : pos, &result_pos,
                NULL);
      after = x87_control_word();
      set_x87_control_word(host);

      printf("%016" PRIX64 " ", bits_of(&result[result_pos - 1]));
      for (i = 0; i < RESULT_SIZE; ++i) {
        if (i != result_pos - 1 && bits_of(&result[i]) != GUARD_BITS) {
          verdict = "WRITTEN";
        }
      }
      if (after != precision) {
        verdict = "CONTROL";
      }
    }
    printf("%s\n", verdict);
  }
  return 0;
}
