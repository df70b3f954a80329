// Loading the property module at run time, as a host does: open the module
// file by path and resolve exported names. Shared by the probe, the tests and
// the benchmarks.
#ifndef VELMORAX_LOAD_MODULE_H
#define VELMORAX_LOAD_MODULE_H

#include <string>

#include "velmorax.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace velmorax_host {

// An opened module file. Closing is left to process exit, as a host that
// keeps its property module for the whole run does.
class LoadedModule {
public:
  LoadedModule() = default;
  // Opens the module at path; on failure ok() is false and error() says why.
  explicit LoadedModule(const std::string &path) { open(path); }
  LoadedModule(const LoadedModule &) = delete;
  LoadedModule &operator=(const LoadedModule &) = delete;

  void open(const std::string &path) {
#if defined(_WIN32)
    handle_ = LoadLibraryA(path.c_str());
    if (handle_ == nullptr) {
      error_ = "cannot load " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
    }
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char *why = dlerror();
      error_ = why != nullptr ? why : "cannot load " + path;
    }
#endif
  }

  bool ok() const { return handle_ != nullptr; }
  // What dlopen or LoadLibrary returned.
  void *handle() const { return reinterpret_cast<void *>(handle_); }
  const std::string &error() const { return error_; }

  // The exported procedure called name, or nullptr if the module lacks it.
  velmorax_procedure find(const char *name) const {
#if defined(_WIN32)
    return reinterpret_cast<velmorax_procedure>(
        reinterpret_cast<void *>(GetProcAddress(handle_, name)));
#else
    return reinterpret_cast<velmorax_procedure>(dlsym(handle_, name));
#endif
  }

private:
#if defined(_WIN32)
  HMODULE handle_ = nullptr;
#else
  void *handle_ = nullptr;
#endif
  std::string error_;
};

}  // namespace velmorax_host

#endif  // VELMORAX_LOAD_MODULE_H
