/* A broken module for the verification's own test: it exports the three
   procedures, forwards every call to the real module and has it write the
   result one slot past the one the host asked for, as a wrong position
   resolution would. `velmorax-probe --verify` must reject it. */
#include <stddef.h>

#include "velmorax.h"

#if defined(_WIN32)
#include <windows.h>
#define MUTANT_EXPORT __declspec(dllexport)
static velmorax_procedure real(const char *name) {
  static HMODULE module;
  if (module == NULL) {
    module = LoadLibraryA(VELMORAX_REAL_MODULE);
  }
  return module == NULL ? NULL : (velmorax_procedure)(void *)GetProcAddress(module, name);
}
#else
#include <dlfcn.h>
#define MUTANT_EXPORT __attribute__((visibility("default")))
static velmorax_procedure real(const char *name) {
  static void *module;
  velmorax_procedure p;
  if (module == NULL) {
    module = dlopen(VELMORAX_REAL_MODULE, RTLD_NOW | RTLD_LOCAL);
  }
  if (module == NULL) {
    return NULL;
  }
  *(void **)(&p) = dlsym(module, name);
  return p;
}
#endif

static void one_slot_off(const char *name, const double *work, const int64_t *ncomp, double *result,
                         const void *reserved4, const int64_t *pos, const int64_t *result_pos,
                         const void *reserved7) {
  const int64_t shifted = *result_pos + 1;
  const velmorax_procedure p = real(name);
  if (p != NULL) {
    p(work, ncomp, result, reserved4, pos, &shifted, reserved7);
  }
}

MUTANT_EXPORT void VX27QD_PUAVMOLW(const double *work, const int64_t *ncomp, double *result,
                                   const void *reserved4, const int64_t *pos,
                                   const int64_t *result_pos, const void *reserved7) {
  one_slot_off(VELMORAX_NAME_AVMOLW, work, ncomp, result, reserved4, pos, result_pos, reserved7);
}

MUTANT_EXPORT void VX27QD_PUGENTHM(const double *work, const int64_t *ncomp, double *result,
                                   const void *reserved4, const int64_t *pos,
                                   const int64_t *result_pos, const void *reserved7) {
  one_slot_off(VELMORAX_NAME_GENTHM, work, ncomp, result, reserved4, pos, result_pos, reserved7);
}

MUTANT_EXPORT void VX27QD_PUGVISC(const double *work, const int64_t *ncomp, double *result,
                                  const void *reserved4, const int64_t *pos,
                                  const int64_t *result_pos, const void *reserved7) {
  one_slot_off(VELMORAX_NAME_GVISC, work, ncomp, result, reserved4, pos, result_pos, reserved7);
}
