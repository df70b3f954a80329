// Loading the property module at run time, as a host does: open the module
// file by path and resolve exported names. Shared by the probe, the tests,
// the benchmark and the fuzz target; C headers only.
#ifndef VELMORAX_PROBE_LOAD_MODULE_H
#define VELMORAX_PROBE_LOAD_MODULE_H

#include <stdio.h>

#include "call.h"
#include "utf8_path.h"
#include "velmorax.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace velmorax_probe {

// An opened module file. Closing is left to process exit, as a host that
// keeps its property module for the whole run does.
class LoadedModule {
public:
  LoadedModule() = default;
  // Opens the module at path (UTF-8); on failure ok() is false and error() says why.
  explicit LoadedModule(const char *path) { open(path); }
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;

  void open(const char *path) {
#if defined(_WIN32)
    handle_ = LoadLibraryW(WidePath(path).text);
    if (handle_ == nullptr) {
      snprintf(error_, sizeof error_, "cannot load %s (Windows error %lu)", path,
               static_cast<unsigned long>(GetLastError()));
    }
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char *why = dlerror();
      snprintf(error_, sizeof error_, "%s", why != nullptr ? why : "cannot load the module");
    }
#endif
  }

  bool ok() const { return handle_ != nullptr; }
  // What dlopen or LoadLibrary returned.
  void *handle() const { return reinterpret_cast<void *>(handle_); }
  const char *error() const { return error_; }
  // The exported procedure called name, or nullptr if the module lacks it.
  velmorax_procedure find(const char *name) const {
#if defined(_WIN32)
    return reinterpret_cast<velmorax_procedure>(
        reinterpret_cast<void *>(GetProcAddress(handle_, name)));
#else
    return reinterpret_cast<velmorax_procedure>(dlsym(handle_, name));
#endif
  }

  // The three procedures by their exported names; those missing are nullptr.
  Procedures procedures() const {
    Procedures p;
    if (ok()) {
      p.molar_mass = find(VELMORAX_NAME_AVMOLW);
      p.enthalpy = find(VELMORAX_NAME_GENTHM);
      p.viscosity = find(VELMORAX_NAME_GVISC);
    }
    return p;
  }

private:
#if defined(_WIN32)
  HMODULE handle_ = nullptr;
#else
  void *handle_ = nullptr;
#endif
  char error_[1024] = "";
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_LOAD_MODULE_H
