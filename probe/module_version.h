// The version a module file carries: on Windows the file version of the
// DLL's version information resource, elsewhere the ELF note "velmorax"
// (type 1, the version text), which the build puts into libvelmorax.so and
// which `readelf -n` shows as well. C headers only.
#ifndef VELMORAX_PROBE_MODULE_VERSION_H
#define VELMORAX_PROBE_MODULE_VERSION_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "elf_file.h"
#include "utf8_path.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace velmorax_probe {

typedef char VersionText[64];

#if defined(_WIN32)
// The file version from a loaded DLL's version resource, read through
// kernel32 alone: the fixed part of the resource starts with 0xFEEF04BD.
// With 3 fields, major.minor.patch as the project numbers its versions;
// with 4, the build number too (C runtimes). Empty if the DLL has none.
inline void dll_file_version(HMODULE module, VersionText &version, int fields) {
  version[0] = '\0';
  const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));
  const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const auto *data =
      static_cast<const unsigned char *>(loaded != nullptr ? LockResource(loaded) : nullptr);
  const DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
  for (DWORD at = 0; data != nullptr && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
    VS_FIXEDFILEINFO fixed;
    memcpy(&fixed, data + at, sizeof fixed);
    if (fixed.dwSignature == 0xFEEF04BD) {
      snprintf(version, sizeof version, fields == 3 ? "%lu.%lu.%lu" : "%lu.%lu.%lu.%lu",
               static_cast<unsigned long>(HIWORD(fixed.dwFileVersionMS)),
               static_cast<unsigned long>(LOWORD(fixed.dwFileVersionMS)),
               static_cast<unsigned long>(HIWORD(fixed.dwFileVersionLS)),
               static_cast<unsigned long>(LOWORD(fixed.dwFileVersionLS)));
      return;
    }
  }
}
#endif

// The version in the ELF note "velmorax" of the file at path: the program
// headers' PT_NOTE segments are read from the file, in its byte order and
// class. Empty if the file is no ELF file or has no such note.
inline void elf_module_version(const char *path, VersionText &version) {
  version[0] = '\0';
  const ElfFile elf(path);
  for (uint64_t i = 0; i < elf.phnum() && version[0] == '\0'; ++i) {
    unsigned char ph[56] = {};
    const uint64_t phentsize = elf.phentsize();
    if (phentsize > sizeof ph || !elf.read(elf.phoff() + i * phentsize, ph, phentsize) ||
        elf.field(ph, 4) != 4 /* PT_NOTE */) {
      continue;
    }
    const bool wide = elf.wide();
    const uint64_t offset = elf.word(ph + (wide ? 8 : 4));
    const uint64_t size = elf.word(ph + (wide ? 32 : 16));
    const uint64_t align = elf.word(ph + (wide ? 48 : 28)) == 8 ? 8 : 4;
    unsigned char notes[1024];
    if (size > sizeof notes || !elf.read(offset, notes, size)) {
      continue;
    }
    const auto padded = [align](uint64_t n) { return (n + align - 1) / align * align; };
    for (uint64_t at = 0; at + 12 <= size;) {
      const uint64_t name_size = elf.field(notes + at, 4), desc_size = elf.field(notes + at + 4, 4);
      const uint64_t type = elf.field(notes + at + 8, 4);
      const uint64_t desc_at = at + 12 + padded(name_size);
      if (desc_at + desc_size > size) {
        break;
      }
      if (type == 1 && name_size == sizeof "velmorax" &&
          memcmp(notes + at + 12, "velmorax", name_size) == 0 && desc_size < sizeof version) {
        memcpy(version, notes + desc_at, desc_size);
        version[desc_size] = '\0';
        break;
      }
      at = desc_at + padded(desc_size);
    }
  }
}

// The version of the module file at path; empty if the file does not say.
// The file is read, not run: on Windows it is mapped as a data file.
inline void module_version(const char *path, VersionText &version) {
#if defined(_WIN32)
  version[0] = '\0';
  const HMODULE data = LoadLibraryExW(WidePath(path).text, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (data != nullptr) {
    dll_file_version(data, version, 3);
    FreeLibrary(data);
  }
#else
  elf_module_version(path, version);
#endif
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_MODULE_VERSION_H
