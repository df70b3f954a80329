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
                                 instead of writing the quiet NaN */
#define _GNU_SOURCE 1
#include <errno.h>
#include <math.h>
#include <stdint.h>

#if defined(_WIN32)
#define VELMORAX_API __declspec(dllexport)
#else
#define VELMORAX_API __attribute__((visibility("default")))
#endif
#include "velmorax.h"

#if defined(_WIN32) && defined(__MINGW32__)
/* The C runtime DLL's pow, as the module calls it (MinGW's own is x87). */
extern double (*__imp_pow)(double, double);
#define POW __imp_pow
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

static double *slot(double *result, const int64_t *result_pos) {
#if defined(MUTATION_ONE_SLOT_OFF)
  return result + *result_pos;
#else
  return result + (*result_pos - 1);
#endif
}

VELMORAX_API void VX27QD_PUAVMOLW(const double *work, const int64_t *ncomp, double *result,
                                  const void *reserved4, const int64_t *pos,
                                  const int64_t *result_pos, const void *reserved7) {
#if defined(MUTATION_PAST_SINGLE_POSITION)
  const double *x = fractions(work, pos[2]);
#else
  const double *x = fractions(work, *pos);
#endif
  double sum = 0.0;
  int64_t k;
  (void)reserved4, (void)reserved7;
  if (*ncomp > 2) {
    *slot(result, result_pos) = too_many_components();
    return;
  }
  for (k = 0; k < *ncomp; ++k) {
    sum += x[k] * MW[k];
  }
  *slot(result, result_pos) = sum;
}

VELMORAX_API void VX27QD_PUGENTHM(const double *work, const int64_t *ncomp, double *result,
                                  const void *reserved4, const int64_t *pos,
                                  const int64_t *result_pos, const void *reserved7) {
  double t, t2, t3, sum = 0.0;
  const double *x = fractions(work, pos[2]);
  int64_t k;
  (void)reserved4, (void)reserved7;
  if (*ncomp > 2) {
    *slot(result, result_pos) = too_many_components();
    return;
  }
  t = work[pos[0] - 1];
  t2 = t * t;
  t3 = t2 * t;
  for (k = 0; k < *ncomp; ++k) {
    sum += x[k] * (((CPA[k] + CPB[k] * t) + CPC[k] * t2) + CPD[k] * t3);
  }
  *slot(result, result_pos) = (sum * 0.001) * (t - TREF);
}

VELMORAX_API void VX27QD_PUGVISC(const double *work, const int64_t *ncomp, double *result,
                                 const void *reserved4, const int64_t *pos,
                                 const int64_t *result_pos, const void *reserved7) {
  double u, sum = 0.0;
  const double *x = fractions(work, pos[2]);
  int64_t k;
  (void)reserved4, (void)reserved7;
  if (*ncomp <= 0 || *ncomp > 2) {
    *slot(result, result_pos) = *ncomp <= 0 ? 0.0 : too_many_components();
    return;
  }
  u = 1.0 / work[pos[0] - 1];
  for (k = 0; k < *ncomp; ++k) {
    const double term = x[k] * power_of_ten((u - 1.0 / VISTO[k]) * VISB[k]);
#if defined(MUTATION_SCALE_EACH_TERM)
    sum += term * 0.001;
#else
    sum += term;
#endif
  }
  *slot(result, result_pos) = to_pa_s(sum);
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
