// What a file is, read from its first bytes: an ELF shared library or a
// Windows DLL, and for which machine. The probe checks a module file with it
// before loading, so that a wrong file gets one line saying what it is
// instead of a loader's message.
#ifndef VELMORAX_PROBE_MODULE_FILE_H
#define VELMORAX_PROBE_MODULE_FILE_H

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "utf8_path.h"

namespace velmorax_probe {

// The machine this program was built for, as ELF and PE number it.
#if defined(__x86_64__) || defined(_M_X64)
constexpr unsigned ELF_MACHINE = 62;
constexpr unsigned PE_MACHINE = 0x8664;
#elif defined(__aarch64__) || defined(_M_ARM64)
constexpr unsigned ELF_MACHINE = 183;
constexpr unsigned PE_MACHINE = 0xAA64;
#elif defined(__s390x__)
constexpr unsigned ELF_MACHINE = 22;
constexpr unsigned PE_MACHINE = 0;
#elif defined(__powerpc64__)
constexpr unsigned ELF_MACHINE = 21;
constexpr unsigned PE_MACHINE = 0;
#elif defined(__i386__) || defined(_M_IX86)
constexpr unsigned ELF_MACHINE = 3;
constexpr unsigned PE_MACHINE = 0x14C;
#else
constexpr unsigned ELF_MACHINE = 0;
constexpr unsigned PE_MACHINE = 0;
#endif

inline const char *machine_name(bool pe, unsigned machine) {
  if (pe) {
    switch (machine) {
      case 0x8664:
        return "x64";
      case 0x14C:
        return "32-bit x86";
      case 0xAA64:
        return "ARM64";
      default:
        return "an unknown machine";
    }
  }
  switch (machine) {
    case 62:
      return "x86-64";
    case 3:
      return "32-bit x86";
    case 183:
      return "aarch64";
    case 40:
      return "32-bit ARM";
    case 22:
      return "s390x";
    case 21:
      return "ppc64";
    case 243:
      return "RISC-V";
    default:
      return "an unknown machine";
  }
}

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr int ELF_BIG_ENDIAN = 1;
#else
constexpr int ELF_BIG_ENDIAN = 0;
#endif

// This program's platform, in words: "Linux x86-64", "Windows x64".
inline std::string this_platform() {
#if defined(_WIN32)
  return std::string("Windows ") + machine_name(true, PE_MACHINE);
#elif defined(__linux__) && defined(__powerpc64__) && !ELF_BIG_ENDIAN
  return "Linux ppc64le";
#elif defined(__linux__)
  return std::string("Linux ") + machine_name(false, ELF_MACHINE);
#else
  return std::string("this system (") + machine_name(false, ELF_MACHINE) + ")";
#endif
}

struct FileCheck {
  bool opened;       // the file could be opened for reading
  bool loadable;     // a shared library for this program's platform
  std::string what;  // what the file is, or why it cannot be opened, when it is not loadable
};

// Reads the headers of the file at path. Files that the loader would refuse
// for their format or machine are described; anything else is left to the
// loader.
inline FileCheck check_module_file(const std::string &path) {
  if (is_folder(path.c_str())) {
    return {false, false, "it is a folder"};
  }
  std::FILE *f = open_for_reading(path.c_str());
  if (f == nullptr) {
    return {false, false, std::strerror(errno)};
  }
  unsigned char h[4096] = {};
  const std::size_t n = std::fread(h, 1, sizeof h, f);
  std::fclose(f);
  const auto u16 = [&](std::size_t at, bool big_endian) -> unsigned {
    return big_endian ? (h[at] << 8u) | h[at + 1] : h[at] | (h[at + 1] << 8u);
  };

  const bool elf = n >= 20 && h[0] == 0x7F && h[1] == 'E' && h[2] == 'L' && h[3] == 'F';
  if (elf) {
    const bool big_endian = h[5] == 2;
    const unsigned type = u16(16, big_endian);
    const unsigned machine = u16(18, big_endian);
    const bool wide = h[4] == 2;
    std::string arch = machine_name(false, machine);
    if (machine == 21 && !big_endian) {
      arch = "ppc64le";
    }
    if (!wide) {
      arch = "32-bit " + arch;
    }
    const std::string kind = std::string("an ELF ") +
                             (type == 3 ? "shared library" : "file that is no shared library") +
                             " for " + arch;
#if defined(_WIN32)
    return {true, false, kind + " (Linux)"};
#else
    const bool ours = machine == ELF_MACHINE && wide == (sizeof(void *) == 8) &&
                      big_endian == (ELF_BIG_ENDIAN != 0);
    if (type != 3 || !ours) {
      return {true, false, kind};
    }
    return {true, true, ""};
#endif
  }

  const unsigned pe_at = n >= 64 ? h[0x3C] | (h[0x3D] << 8u) : 0;
  const bool pe = n >= 64 && h[0] == 'M' && h[1] == 'Z' && pe_at + 24 <= n && h[pe_at] == 'P' &&
                  h[pe_at + 1] == 'E' && h[pe_at + 2] == 0 && h[pe_at + 3] == 0;
  if (pe) {
    const unsigned machine = u16(pe_at + 4, false);
    const bool dll = (u16(pe_at + 22, false) & 0x2000u) != 0;
    const std::string kind = std::string("a Windows ") + (dll ? "DLL" : "program") + " for " +
                             machine_name(true, machine);
#if defined(_WIN32)
    if (!dll || machine != PE_MACHINE) {
      return {true, false, kind};
    }
    return {true, true, ""};
#else
    return {true, false, kind};
#endif
  }

#if !defined(_WIN32) && !defined(__linux__)
  return {true, true, ""};  // other formats are left to this system's loader
#endif
  if (n == 0) {
    return {true, false, "an empty file"};
  }
  bool text = true;
  for (std::size_t i = 0; i < n; ++i) {
    text = text && (h[i] >= 0x20 || h[i] == '\n' || h[i] == '\r' || h[i] == '\t');
  }
  return {true, false, text ? "a text file" : "neither an ELF shared library nor a Windows DLL"};
}

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_MODULE_FILE_H
