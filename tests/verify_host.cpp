// A Windows host written against C headers only, for builds without a C++
// standard library (the MSVC-ABI build), where there is no probe: loads a
// velmorax.dll with LoadLibrary, resolves the procedures by name and runs
// the probe's verification on it, all of it or one group.
//
// usage: verify_host [--group NAME] [DLL]   (default: this build's velmorax.dll)
#include <stdio.h>
#include <string.h>

#include "load_module.h"
#include "verify.h"

using namespace velmorax_probe;

int main(int argc, char **argv) {
  const Group *group = nullptr;
  const char *path = VELMORAX_MODULE_PATH;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--group") == 0 && i + 1 < argc) {
      group = find_group(argv[++i]);
      if (group == nullptr) {
        fprintf(stderr, "verify_host: unknown group %s\n", argv[i]);
        return 2;
      }
    } else {
      path = argv[i];
    }
  }
  const LoadedModule module(path);
  const Procedures p = module.procedures();
  if (!module.ok() || p.missing() != nullptr) {
    fprintf(stderr, "verify_host: %s\n", module.ok() ? "a procedure is missing" : module.error());
    return 2;
  }
  const Target target{path, "Windows x64, host built for the MSVC ABI", module.handle(), p};
  return verify(target, group, false, stdout);
}
