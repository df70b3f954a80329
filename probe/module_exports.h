// The names a module exports, as a loader sees them: on Windows from the
// loaded DLL's export directory (its module name, each name with its
// ordinal, and ordinals exported without a name), elsewhere from the ELF
// file's dynamic symbol table (every defined symbol a loader binds to).
// The verification compares them with the three procedures. C headers only.
#ifndef VELMORAX_PROBE_MODULE_EXPORTS_H
#define VELMORAX_PROBE_MODULE_EXPORTS_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include "elf_file.h"
#endif

namespace velmorax_probe {

constexpr int MAX_EXPORTS = 32;  // listed; more are counted

struct Exports {
  bool read = false;  // the table could be read; else problem says why
  char problem[128] = "";
  char module_name[64] = "";  // Windows: the name the export directory gives
  int count = 0;              // names exported
  struct Name {
    char text[64];          // cut off after 63 bytes
    unsigned long ordinal;  // Windows
    bool function;          // ELF: a function symbol
  } names[MAX_EXPORTS] = {};
  int unnamed_count = 0;  // Windows: ordinals exported without a name
  unsigned long unnamed[MAX_EXPORTS] = {};

  void add(const char *name, unsigned long ordinal, bool function) {
    if (count < MAX_EXPORTS) {
      snprintf(names[count].text, sizeof names[count].text, "%s", name);
      names[count].ordinal = ordinal;
      names[count].function = function;
    }
    ++count;
  }
};

#if defined(_WIN32)
// One data directory of a loaded image.
inline const IMAGE_DATA_DIRECTORY &pe_directory(const unsigned char *base, int which) {
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[which];
}

// Whether n items of size bytes at rva lie within the image loaded at base.
inline bool in_image(const unsigned char *base, DWORD rva, unsigned long long n,
                     unsigned long long size) {
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  const unsigned long long image = nt->OptionalHeader.SizeOfImage;
  return rva < image && n * size <= image - rva;
}

// The export directory of the DLL loaded at handle. (An empty function
// slot, as lld-link leaves at ordinal 0, exports nothing.) A directory
// whose tables or names lie outside the image, as in a damaged file the
// loader still takes, is not read.
inline void read_exports(void *handle, const char *, Exports &x) {
  const auto *base = static_cast<const unsigned char *>(handle);
  const IMAGE_DATA_DIRECTORY &dir = pe_directory(base, IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (dir.VirtualAddress == 0) {
    snprintf(x.problem, sizeof x.problem, "the module has no export directory");
    return;
  }
  const auto *e = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
  const bool whole = in_image(base, dir.VirtualAddress, 1, sizeof *e) &&
                     in_image(base, e->Name, 1, 1) &&
                     in_image(base, e->AddressOfFunctions, e->NumberOfFunctions, 4) &&
                     in_image(base, e->AddressOfNames, e->NumberOfNames, 4) &&
                     in_image(base, e->AddressOfNameOrdinals, e->NumberOfNames, 2);
  const auto *functions = reinterpret_cast<const DWORD *>(base + e->AddressOfFunctions);
  const auto *name_rvas = reinterpret_cast<const DWORD *>(base + e->AddressOfNames);
  const auto *name_slots = reinterpret_cast<const WORD *>(base + e->AddressOfNameOrdinals);
  for (DWORD i = 0; whole && i < e->NumberOfNames; ++i) {
    if (!in_image(base, name_rvas[i], 1, 1)) {
      snprintf(x.problem, sizeof x.problem, "the export directory names a name outside the image");
      return;
    }
  }
  if (!whole) {
    snprintf(x.problem, sizeof x.problem, "the export directory lies outside the module's image");
    return;
  }
  x.read = true;
  snprintf(x.module_name, sizeof x.module_name, "%s",
           reinterpret_cast<const char *>(base + e->Name));
  for (DWORD i = 0; i < e->NumberOfNames; ++i) {
    x.add(reinterpret_cast<const char *>(base + name_rvas[i]), e->Base + name_slots[i], true);
  }
  for (DWORD slot = 0; slot < e->NumberOfFunctions; ++slot) {
    bool named = false;
    for (DWORD i = 0; i < e->NumberOfNames; ++i) {
      named = named || name_slots[i] == slot;
    }
    if (functions[slot] != 0 && !named) {
      if (x.unnamed_count < MAX_EXPORTS) {
        x.unnamed[x.unnamed_count] = e->Base + slot;
      }
      ++x.unnamed_count;
    }
  }
}
#else
// The dynamic symbol table of the ELF file at path: the symbols that are
// defined, not local, not a section's and not hidden.
inline void read_exports(void *, const char *path, Exports &x) {
  const ElfFile elf(path);
  if (!elf.ok()) {
    snprintf(x.problem, sizeof x.problem, "cannot read %s as an ELF file", path);
    return;
  }
  constexpr uint32_t SHT_DYNSYM_ = 11;
  for (uint64_t i = 0; i < elf.shnum(); ++i) {
    ElfFile::Section symbols, strings;
    if (!elf.section(i, symbols) || symbols.type != SHT_DYNSYM_ || symbols.entsize == 0 ||
        !elf.section(symbols.link, strings)) {
      continue;
    }
    x.read = true;
    for (uint64_t at = 0; at + symbols.entsize <= symbols.size; at += symbols.entsize) {
      unsigned char s[24] = {};
      if (symbols.entsize > sizeof s || !elf.read(symbols.offset + at, s, symbols.entsize)) {
        x.read = false;
        break;
      }
      const bool wide = elf.wide();
      const uint64_t name_at = elf.field(s, 4);
      const unsigned info = s[wide ? 4 : 12];
      const unsigned other = s[wide ? 5 : 13];
      const uint64_t section = elf.field(s + (wide ? 6 : 14), 2);
      const unsigned binding = info >> 4, type = info & 0xFu, visibility = other & 3u;
      // Undefined, local (binding 0), a section's (type 3), internal or hidden.
      if (section == 0 || binding == 0 || type == 3 || visibility == 1 || visibility == 2) {
        continue;
      }
      char name[64] = "";
      const uint64_t n = strings.size > name_at ? strings.size - name_at : 0;
      elf.read(strings.offset + name_at, name, n < sizeof name - 1 ? n : sizeof name - 1);
      x.add(name, 0, type == 2 /* STT_FUNC */ || type == 10 /* STT_GNU_IFUNC */);
    }
    return;
  }
  snprintf(x.problem, sizeof x.problem, "%s has no dynamic symbol table", path);
}
#endif

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_MODULE_EXPORTS_H
