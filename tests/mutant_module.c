/* Broken modules for the verification's own tests: the module's arithmetic
   written out once more with one plausible fault, chosen at compile time.
   `velmorax-probe --verify` must reject every one of them; built without a
   fault (MUTATION_NONE) the same file must pass, which shows that what the
   verification rejects is the fault and not the fixture. tests/mutants.tsv
   lists the faults, with the group of checks that must catch each.

   MUTATION_ONE_SLOT_OFF         every result written one slot past the one asked for
   MUTATION_EXP_LN10             10^e as exp(e * ln 10)
   MUTATION_EXP10                10^e as exp10(e) (glibc)
   MUTATION_DIVIDE_1000          cP to Pa s by dividing by 1000, not multiplying by 0.001
   MUTATION_SCALE_EACH_TERM      0.001 applied to each component's term
   MUTATION_CPD_O2_LAST_BIT      oxygen's CPD one ulp away from -1.065e-08
   MUTATION_ALIGNED_PAIR         the two fractions read as one pair from the 16-byte
                                 boundary at or below the first, as an aligned vector
                                 load that ignores the low address bits does
   MUTATION_PAST_SINGLE_POSITION the molar mass takes the first fraction's position
                                 from the third entry of argument 5, as if it were the
                                 position vector: a read past the single position
   MUTATION_EXTRA_EXPORT         an internal helper exported beside the procedures
   MUTATION_TRAP_ON_COUNT        a count above two stops the host with a trap (an
                                 assertion compiled to an illegal instruction)
                                 instead of writing the quiet NaN
   MUTATION_HANG_WHEN_HOT        the viscosity of a mixture spins for ever above 5000 K
   MUTATION_EXIT_ON_AIR          the viscosity of air at 300 K ends the process with exit(0)
   MUTATION_ABORT_ON_AIR         the enthalpy of air at 1000 K calls abort()
   MUTATION_PRINT_EACH_CALL      every call prints a line (a debugging printf left in)
   MUTATION_ALLOCATE_EACH_CALL   every call allocates scratch memory and frees it
   MUTATION_OPEN_FILE_EACH_CALL  every call opens a file and closes it
   MUTATION_READ_ENVIRONMENT     every call reads an environment variable
   MUTATION_POSITION_32BIT       every position read as a 32-bit integer
   MUTATION_REWRITE_AFTER_SLOT   the element after the result slot written back with the
                                 value it holds
   MUTATION_CRASH_AT_UNLOAD      its finish code, run as the host process ends, writes
                                 through a null pointer
   MUTATION_CDECL                (32-bit Windows) the procedures use the C calling
                                 convention instead of __stdcall: each leaves its seven
                                 arguments on the stack for the caller to remove
   MUTATION_CLOBBER_SAVED_REGISTER (x86-64) the molar mass leaves a register changed that
                                 the calling convention says a procedure preserves, as
                                 hand-written code using it as scratch does: xmm13 on
                                 Windows, r15 elsewhere
   MUTATION_RAW_SYSTEM_CALL      (Linux x86-64) the viscosity of air at 300 K writes a line to
                                 standard error with a syscall instruction of its own, as
                                 code that bypasses the C library does: no library
                                 function is called */
#define _GNU_SOURCE 1
#include <errno.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#if defined(_WIN32)
#define VELMORAX_API __declspec(dllexport)
#else
#define VELMORAX_API __attribute__((visibility("default")))
#endif
#if defined(MUTATION_CDECL)
#define VELMORAX_CALL __cdecl
#endif
#include "velmorax.h"

#if defined(_WIN32) && defined(__MINGW32__)
/* The C runtime DLL's pow, as the module calls it (MinGW's own is x87),
   through its import slot: __imp_pow, which C names _imp__pow on 32-bit x86,
   where C names take a leading underscore. */
#if defined(_WIN64)
extern double (*__imp_pow)(double, double);
#define POW __imp_pow
#else
extern double (*_imp__pow)(double, double);
#define POW _imp__pow
#endif
#else
#define POW pow
#endif

/* The host's errno is kept, as the module keeps it. */
static double power_of_ten(double e) {
  const int host_errno = errno;
#if defined(MUTATION_EXP_LN10)
  const double r = exp(e * 2.302585092994045684);
#elif defined(MUTATION_EXP10)
  const double r = exp10(e);
#else
  const double r = POW(10.0, e);
#endif
  errno = host_errno;
  return r;
}

static double to_pa_s(double centipoise) {
#if defined(MUTATION_DIVIDE_1000)
  return centipoise / 1000.0;
#elif defined(MUTATION_SCALE_EACH_TERM)
  return centipoise;
#else
  return centipoise * 0.001;
#endif
}

static const double MW[2] = {28.013, 31.999};
static const double CPA[2] = {31.1499996185302734375, 28.1060009002685546875};
static const double CPB[2] = {-0.01356, -3.68e-06};
static const double CPC[2] = {2.679e-05, 1.745e-05};
#if defined(MUTATION_CPD_O2_LAST_BIT)
static const double CPD[2] = {-1.168e-08, -0x1.6dee6404080ddp-27};
#else
static const double CPD[2] = {-1.168e-08, -1.065e-08};
#endif
static const double VISB[2] = {90.3000030517578125, 85.68000030517578125};
static const double VISTO[2] = {46.1399993896484375, 51.5};
static const double TREF = 273.149993896484375;

/* The first mole fraction of the work array at position pos. */
static const double *fractions(const double *work, int64_t pos) {
  const double *x = work + (pos - 1);
#if defined(MUTATION_ALIGNED_PAIR)
  x = (const double *)((uintptr_t)x & ~(uintptr_t)15);
#endif
  return x;
}

/* What a count above two writes: the quiet NaN. */
static double too_many_components(void) {
#if defined(MUTATION_TRAP_ON_COUNT)
  __builtin_trap();
#endif
  return NAN;
}

/* A position or the count as the procedures read it. */
static int64_t read_integer(const int64_t *p) {
#if defined(MUTATION_POSITION_32BIT)
  return *(const int32_t *)p;
#else
  return *p;
#endif
}

/* What every call does besides arithmetic, in the mutants that do something. */
static void side_effects(const int64_t *result_pos) {
#if defined(MUTATION_PRINT_EACH_CALL)
  printf("velmorax: a result for position %lld\n", (long long)*result_pos);
#elif defined(MUTATION_ALLOCATE_EACH_CALL)
  void *volatile scratch = malloc(64);
  free(scratch);
#elif defined(MUTATION_OPEN_FILE_EACH_CALL)
#if defined(_WIN32)
  FILE *f = fopen("NUL", "r");
#else
  FILE *f = fopen("/dev/null", "r");
#endif
  if (f != NULL) {
    fclose(f);
  }
#elif defined(MUTATION_READ_ENVIRONMENT)
  const char *volatile setting = getenv("VELMORAX_MUTANT_SETTING");
  (void)setting;
#endif
  (void)result_pos;
}

static double *slot(double *result, const int64_t *result_pos) {
#if defined(MUTATION_ONE_SLOT_OFF)
  return result + read_integer(result_pos);
#else
  return result + (read_integer(result_pos) - 1);
#endif
}

/* Writes the result, and in one mutant the element after it back. */
static void write_result(double *result, const int64_t *result_pos, double value) {
  *slot(result, result_pos) = value;
#if defined(MUTATION_REWRITE_AFTER_SLOT)
  {
    volatile double *after = slot(result, result_pos) + 1;
    *after = *after;
  }
#endif
}

VELMORAX_API void VELMORAX_CALL VX27QD_PUAVMOLW(const double *work, const int64_t *ncomp,
                                                double *result, const void *reserved4,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void *reserved7) {
#if defined(MUTATION_PAST_SINGLE_POSITION)
  const double *x = fractions(work, read_integer(&pos[2]));
#else
  const double *x = fractions(work, read_integer(pos));
#endif
  double sum = 0.0;
  int64_t k;
  (void)reserved4, (void)reserved7;
  side_effects(result_pos);
  if (*ncomp > 2) {
    write_result(result, result_pos, too_many_components());
    return;
  }
  for (k = 0; k < *ncomp; ++k) {
    sum += x[k] * MW[k];
  }
  write_result(result, result_pos, sum);
#if defined(MUTATION_CLOBBER_SAVED_REGISTER) && defined(_WIN32)
  __asm__ volatile("pcmpeqd %%xmm13, %%xmm13" : : : "memory");
#elif defined(MUTATION_CLOBBER_SAVED_REGISTER)
  __asm__ volatile("movq $-1, %%r15" : : : "memory");
#endif
}

VELMORAX_API void VELMORAX_CALL VX27QD_PUGENTHM(const double *work, const int64_t *ncomp,
                                                double *result, const void *reserved4,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void *reserved7) {
  double t, t2, t3, sum = 0.0;
  const double *x = fractions(work, read_integer(&pos[2]));
  int64_t k;
  (void)reserved4, (void)reserved7;
  side_effects(result_pos);
  if (*ncomp > 2) {
    write_result(result, result_pos, too_many_components());
    return;
  }
  t = work[read_integer(&pos[0]) - 1];
#if defined(MUTATION_ABORT_ON_AIR)
  if (*ncomp == 2 && t == 1000.0 && x[0] == 0.79) {
    abort();
  }
#endif
  t2 = t * t;
  t3 = t2 * t;
  for (k = 0; k < *ncomp; ++k) {
    sum += x[k] * (((CPA[k] + CPB[k] * t) + CPC[k] * t2) + CPD[k] * t3);
  }
  write_result(result, result_pos, (sum * 0.001) * (t - TREF));
}

VELMORAX_API void VELMORAX_CALL VX27QD_PUGVISC(const double *work, const int64_t *ncomp,
                                               double *result, const void *reserved4,
                                               const int64_t *pos, const int64_t *result_pos,
                                               const void *reserved7) {
  double u, sum = 0.0;
  const double *x = fractions(work, read_integer(&pos[2]));
  int64_t k;
  (void)reserved4, (void)reserved7;
  side_effects(result_pos);
  if (*ncomp <= 0 || *ncomp > 2) {
    write_result(result, result_pos, *ncomp <= 0 ? 0.0 : too_many_components());
    return;
  }
#if defined(MUTATION_HANG_WHEN_HOT)
  if (*ncomp == 2 && work[read_integer(&pos[0]) - 1] > 5000.0) {
    volatile int spinning = 1;
    while (spinning) {
    }
  }
#endif
#if defined(MUTATION_EXIT_ON_AIR)
  if (*ncomp == 2 && work[read_integer(&pos[0]) - 1] == 300.0 && x[0] == 0.79) {
    exit(0);
  }
#elif defined(MUTATION_RAW_SYSTEM_CALL)
  if (*ncomp == 2 && work[read_integer(&pos[0]) - 1] == 300.0 && x[0] == 0.79) {
    static const char line[] = "velmorax: air at 300 K\n";
    long number = 1; /* write */
    __asm__ volatile("syscall"
                     : "+a"(number)
                     : "D"(2L), "S"(line), "d"(sizeof line - 1)
                     : "rcx", "r11", "memory");
  }
#endif
  u = 1.0 / work[read_integer(&pos[0]) - 1];
  for (k = 0; k < *ncomp; ++k) {
    const double term = x[k] * power_of_ten((u - 1.0 / VISTO[k]) * VISB[k]);
#if defined(MUTATION_SCALE_EACH_TERM)
    sum += term * 0.001;
#else
    sum += term;
#endif
  }
  write_result(result, result_pos, to_pa_s(sum));
}

#if defined(MUTATION_EXTRA_EXPORT)
VELMORAX_API double velmorax_mixture_sum(const double *x, const double *c, int64_t n) {
  double sum = 0.0;
  int64_t k;
  for (k = 0; k < n; ++k) {
    sum += x[k] * c[k];
  }
  return sum;
}
#endif

#if defined(MUTATION_CRASH_AT_UNLOAD)
/* Run when the module is unloaded: at the host process's end, or when the
   host frees it. The null pointer is read from a volatile so that the
   compiler keeps the store. */
static int *volatile nowhere = NULL;
__attribute__((destructor)) static void crash_at_unload(void) { *nowhere = 1; }
#endif
