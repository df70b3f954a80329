// The module's version in the file itself, for hosts and users who hold only
// the file: on ELF platforms a note named "velmorax", type 1, whose
// descriptor is the header's VELMORAX_VERSION_STRING (`readelf -n
// libvelmorax.so` shows it, `velmorax-probe --version` reads it). Windows
// DLLs carry their version in the version information resource instead
// (cmake/version.rc.in). Constant data in a note section: nothing runs when
// the module is loaded.
#if defined(__ELF__)
#include <stdint.h>

#include "velmorax.h"

namespace {

struct VersionNote {
  uint32_t name_size;  // "velmorax" with its NUL
  uint32_t desc_size;  // the version text with its NUL
  uint32_t type;
  char name[12];  // padded to a multiple of four bytes
  char desc[(sizeof VELMORAX_VERSION_STRING + 3) / 4 * 4];
};

__attribute__((section(".note.velmorax"), used, aligned(4))) constexpr VersionNote VERSION_NOTE = {
    sizeof "velmorax", sizeof VELMORAX_VERSION_STRING, 1, "velmorax", VELMORAX_VERSION_STRING};

}  // namespace
#endif
