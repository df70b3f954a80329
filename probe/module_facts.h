// What a verification learns from the module file itself, read once by
// this program before any group runs and handed to the groups and the
// report: whether it asks for an executable stack, the version it records
// and the names it exports. C headers only.
#ifndef VELMORAX_PROBE_MODULE_FACTS_H
#define VELMORAX_PROBE_MODULE_FACTS_H

#include "module_exports.h"
#include "module_version.h"

namespace velmorax_probe {

struct ModuleFacts {
  // The program headers ask for an executable stack (PT_GNU_STACK with
  // PF_X): no property module needs one.
  bool executable_stack;
  VersionText version;  // empty where the file records none
  // ELF: from the file's dynamic symbol table. Windows: from the export
  // directory of the DLL as the loader mapped it, which only a process
  // that loads it can read (read_loaded_exports, in a group's run).
  Exports exports;
};

// The facts of the module file at path (Windows: all but the exports).
void read_module_facts(const char *path, ModuleFacts &facts);

#if defined(_WIN32)
// In a run: the exports of the DLL loaded at handle, into facts.
void read_loaded_exports(void *handle, ModuleFacts &facts);
#endif

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_MODULE_FACTS_H
