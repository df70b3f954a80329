// A Windows host written against C headers only, for builds without a C++
// standard library (the MSVC-ABI build): loads a velmorax.dll with
// LoadLibrary, resolves the procedures by name and runs the verification of
// velmorax-probe --verify on it.
//
// usage: verify_host [DLL]   (default: this build's velmorax.dll)
#include <stdio.h>
#include <windows.h>

#include "verify.h"

namespace {

velmorax_procedure find(HMODULE dll, const char *name) {
  return reinterpret_cast<velmorax_procedure>(reinterpret_cast<void *>(GetProcAddress(dll, name)));
}

}  // namespace

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : VELMORAX_MODULE_PATH;
  const HMODULE dll = LoadLibraryA(path);
  if (dll == nullptr) {
    fprintf(stderr, "verify_host: cannot load %s (Windows error %lu)\n", path,
            static_cast<unsigned long>(GetLastError()));
    return 2;
  }
  const velmorax_verify::Target target{path,
                                       "Windows x64, host built for the MSVC ABI",
                                       dll,
                                       find(dll, VELMORAX_NAME_AVMOLW),
                                       find(dll, VELMORAX_NAME_GENTHM),
                                       find(dll, VELMORAX_NAME_GVISC)};
  if (target.molar_mass == nullptr || target.enthalpy == nullptr || target.viscosity == nullptr) {
    fprintf(stderr, "verify_host: %s lacks a procedure\n", path);
    return 2;
  }
  return velmorax_verify::run(target, false, stdout);
}
