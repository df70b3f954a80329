// Reading an ELF file as it lies on disk, in its own class (32 or 64 bits)
// and byte order: the header fields, the program and section headers, and
// ranges of bytes. The version note (module_version.h) and the exported
// names (module_exports.h) of libvelmorax.so are read with it, on every
// architecture. C headers only.
#ifndef VELMORAX_PROBE_ELF_FILE_H
#define VELMORAX_PROBE_ELF_FILE_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "utf8_path.h"

namespace velmorax_probe {

class ElfFile {
public:
  explicit ElfFile(const char *path) : f_(open_for_reading(path)) {
    elf_ = f_ != nullptr && fread(h_, 1, sizeof h_, f_) == sizeof h_ &&
           memcmp(h_,
                  "\x7F"
                  "ELF",
                  4) == 0;
    wide_ = h_[4] == 2;
    big_ = h_[5] == 2;
  }
  ~ElfFile() {
    if (f_ != nullptr) {
      fclose(f_);
    }
  }
  ElfFile(const ElfFile &) = delete;
  ElfFile &operator=(const ElfFile &) = delete;

  // Whether the file could be read and is an ELF file.
  bool ok() const { return elf_; }
  bool wide() const { return wide_; }

  // An unsigned field of n bytes at p, in the file's byte order.
  uint64_t field(const unsigned char *p, int n) const {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      v = (v << 8) | p[big_ ? i : n - 1 - i];
    }
    return v;
  }
  // A field of the file's word size (4 or 8 bytes) at p.
  uint64_t word(const unsigned char *p) const { return field(p, wide_ ? 8 : 4); }

  // Reads n bytes at offset into buffer; false where the file ends first.
  bool read(uint64_t offset, void *buffer, uint64_t n) const {
    return elf_ && fseek(f_, static_cast<long>(offset), SEEK_SET) == 0 &&
           fread(buffer, 1, static_cast<size_t>(n), f_) == n;
  }

  // The program headers and the section headers: where the table starts,
  // how large an entry is and how many there are.
  uint64_t phoff() const { return word(h_ + (wide_ ? 32 : 28)); }
  uint64_t phentsize() const { return field(h_ + (wide_ ? 54 : 42), 2); }
  uint64_t phnum() const { return elf_ ? field(h_ + (wide_ ? 56 : 44), 2) : 0; }
  uint64_t shoff() const { return word(h_ + (wide_ ? 40 : 32)); }
  uint64_t shentsize() const { return field(h_ + (wide_ ? 58 : 46), 2); }
  uint64_t shnum() const { return elf_ ? field(h_ + (wide_ ? 60 : 48), 2) : 0; }

  // One section header, the fields the readers use.
  struct Section {
    uint32_t type;
    uint64_t offset, size, entsize;
    uint32_t link;
  };
  bool section(uint64_t i, Section &s) const {
    unsigned char sh[64] = {};
    if (shentsize() > sizeof sh || !read(shoff() + i * shentsize(), sh, shentsize())) {
      return false;
    }
    s.type = static_cast<uint32_t>(field(sh + 4, 4));
    s.offset = word(sh + (wide_ ? 24 : 16));
    s.size = word(sh + (wide_ ? 32 : 20));
    s.link = static_cast<uint32_t>(field(sh + (wide_ ? 40 : 24), 4));
    s.entsize = word(sh + (wide_ ? 56 : 36));
    return true;
  }

private:
  FILE *f_;
  unsigned char h_[64] = {};
  bool elf_ = false;
  bool wide_ = false;
  bool big_ = false;
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_ELF_FILE_H
