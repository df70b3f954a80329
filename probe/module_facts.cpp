// What module_facts.h declares: the one place a verification reads the
// module file. C headers only.
#include "module_facts.h"

#include "elf_file.h"

namespace velmorax_probe {

namespace {

// Whether the ELF file's program headers ask for an executable stack.
bool executable_stack(const char *path) {
#if defined(_WIN32)
  (void)path;
  return false;
#else
  const ElfFile elf(path);
  constexpr uint32_t PT_GNU_STACK_ = 0x6474E551, PF_X_ = 1;
  for (uint64_t i = 0; i < elf.phnum(); ++i) {
    unsigned char ph[56] = {};
    const uint64_t size = elf.phentsize() < sizeof ph ? elf.phentsize() : sizeof ph;
    if (size < 32 || !elf.read(elf.phoff() + i * elf.phentsize(), ph, size)) {
      return false;
    }
    const uint64_t flags = elf.field(ph + (elf.wide() ? 4 : 24), 4);
    if (elf.field(ph, 4) == PT_GNU_STACK_ && (flags & PF_X_) != 0) {
      return true;
    }
  }
  return false;
#endif
}

}  // namespace

void read_module_facts(const char *path, ModuleFacts &facts) {
  facts.executable_stack = executable_stack(path);
  module_version(path, facts.version);
  facts.exports = Exports();
#if !defined(_WIN32)
  read_exports(nullptr, path, facts.exports);
#endif
}

#if defined(_WIN32)
void read_loaded_exports(void *handle, ModuleFacts &facts) {
  facts.exports = Exports();
  read_exports(handle, nullptr, facts.exports);
}
#endif

}  // namespace velmorax_probe
