// The C runtime a loaded module calls, as far as this program can tell, and
// that runtime's pow: the verification evaluates the documented formula
// with the very function the module calls, and names the runtime in its
// report. C headers only.
#ifndef VELMORAX_PROBE_C_RUNTIME_H
#define VELMORAX_PROBE_C_RUNTIME_H

#include <math.h>
#include <stdio.h>

#include "formula.h"

#if defined(_WIN32)
#include <windows.h>

#include "module_exports.h"
#include "module_version.h"
#endif
#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace velmorax_probe {

struct CRuntime {
  char description[512] = "";  // "C library: glibc 2.36; CPU with FMA and AVX2"
  formula::Pow pow = nullptr;  // nullptr where it cannot be found
};

#if defined(_WIN32)
inline bool starts_with_nocase(const char *s, const char *prefix) {
  for (; *prefix != '\0'; ++s, ++prefix) {
    const char a = (*s >= 'A' && *s <= 'Z') ? static_cast<char>(*s - 'A' + 'a') : *s;
    if (a != *prefix) {
      return false;
    }
  }
  return true;
}

// The C runtime DLL in the import table of the image loaded at base, or nullptr.
inline const char *imported_c_runtime(const unsigned char *base) {
  const IMAGE_DATA_DIRECTORY &dir = pe_directory(base, IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (dir.VirtualAddress == 0) {
    return nullptr;
  }
  for (const auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
       d->Name != 0; ++d) {
    const char *name = reinterpret_cast<const char *>(base + d->Name);
    if (starts_with_nocase(name, "msvcr") || starts_with_nocase(name, "ucrtbase") ||
        starts_with_nocase(name, "api-ms-win-crt-")) {
      return name;
    }
  }
  return nullptr;
}
#endif

// The C runtime of the module loaded at handle.
inline CRuntime find_c_runtime(void *handle) {
  CRuntime rt;
#if defined(_WIN32)
  // The runtime DLL in the module's import table; its pow, resolved here,
  // is the module's (this program's own pow may be another one).
  const char *crt = imported_c_runtime(static_cast<const unsigned char *>(handle));
  const char *implementation = crt == nullptr                               ? "ucrtbase.dll"
                               : starts_with_nocase(crt, "api-ms-win-crt-") ? "ucrtbase.dll"
                                                                            : crt;
  HMODULE loaded = GetModuleHandleA(implementation);
  if (loaded == nullptr && crt == nullptr) {
    loaded = LoadLibraryA(implementation);
  }
  char file[MAX_PATH] = "";
  VersionText version = "";
  if (loaded != nullptr) {
    GetModuleFileNameA(loaded, file, MAX_PATH);
    dll_file_version(loaded, version, 4);
    rt.pow =
        reinterpret_cast<formula::Pow>(reinterpret_cast<void *>(GetProcAddress(loaded, "pow")));
  }
  const char *wine = nullptr;
  if (const HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
    using WineVersion = const char *(__cdecl *)();
    const auto get = reinterpret_cast<WineVersion>(
        reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")));
    wine = get != nullptr ? get() : nullptr;
  }
  snprintf(rt.description, sizeof rt.description, "C runtime: %s%s%s%s%s (%s)%s%s%s",
           implementation, version[0] != '\0' ? " " : "", version,
           crt != nullptr && implementation != crt ? ", imported as " : "",
           crt != nullptr && implementation != crt ? crt : "",
           file[0] != '\0' ? file : "not loaded",
           crt == nullptr ? ", not in the module's imports (its pow is taken from here)" : "",
           wine != nullptr ? ", under Wine " : "", wine != nullptr ? wine : "");
#else
  (void)handle;
  // One maths library per process: the pow this program links is the one
  // the module calls.
  rt.pow = static_cast<double (*)(double, double)>(pow);
#if defined(__GLIBC__)
  const char *cpu = "";
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
  // glibc picks its x86-64 pow by CPU: an FMA version where FMA and AVX2
  // are usable, an SSE2 version otherwise.
  cpu = __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2")
            ? "; CPU with FMA and AVX2"
            : "; CPU without FMA or AVX2";
#endif
  snprintf(rt.description, sizeof rt.description, "C library: glibc %s%s", gnu_get_libc_version(),
           cpu);
#else
  snprintf(rt.description, sizeof rt.description, "C library: this system's");
#endif
#endif
  return rt;
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_C_RUNTIME_H
