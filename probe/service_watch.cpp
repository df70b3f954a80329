// What service_watch.h declares: the watchers, the functions they pass
// calls on to, the table of uses they note in, and the rewriting of a
// module's table of addresses. C headers only.
#include "service_watch.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__GLIBC__)
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#else
#include <fcntl.h>
#include <sys/types.h>
#endif

namespace velmorax_probe {

namespace {

// In a run: the shared table of uses, one entry per watched function.
ServiceUse *uses = nullptr;

bool claim(volatile int32_t *flag) {
#if defined(_WIN32)
  return InterlockedExchange(reinterpret_cast<volatile LONG *>(flag), 1) == 0;
#else
  return __atomic_exchange_n(flag, 1, __ATOMIC_SEQ_CST) == 0;
#endif
}

// Set once a call has asked to end the process.
volatile int32_t ending_process = 0;

// Notes a use of the watched function i where the thread is in a call, and
// says whether it is.
bool noted(int i) {
  const CallRecord *r = thread_record();
  if (uses == nullptr || !in_call(r)) {
    return false;
  }
  if (ending_process != 0 || uses[i].noted != 0 || !claim(&uses[i].claimed)) {
    return true;
  }
  copy_call(uses[i].call, *r);
  uses[i].noted = 1;
  return true;
}

// The functions a watched call passes on to: what the module's table held
// (Windows), or the one the C library resolves the name to.
void *originals[96] = {};

static_assert(WATCHED_COUNT <= static_cast<int>(sizeof originals / sizeof originals[0]),
              "room for every watched function");

// Whether the watched function i ends the process (or the thread).
bool ends_the_process(int i) {
#if defined(_WIN32)
  return i == W_exit || i == W__exit || i == W__Exit || i == W_quick_exit || i == W_abort ||
         i == W_ExitProcess || i == W_TerminateProcess || i == W_ExitThread;
#else
  return i == W_exit || i == W__exit || i == W__Exit || i == W_quick_exit || i == W_abort;
#endif
}

#define VELMORAX_HOOK(name, service, type, parameters, arguments)               \
  type watch_##name parameters {                                                \
    if (noted(W_##name) && ends_the_process(W_##name)) {                        \
      ending_process = 1;                                                       \
    }                                                                           \
    return reinterpret_cast<type(*) parameters>(originals[W_##name]) arguments; \
  }
VELMORAX_WATCHED_CDECL(VELMORAX_HOOK)
#undef VELMORAX_HOOK
#define VELMORAX_HOOK(name, service, type, parameters, arguments)                      \
  type WINAPI watch_##name parameters {                                                \
    if (noted(W_##name) && ends_the_process(W_##name)) {                               \
      ending_process = 1;                                                              \
    }                                                                                  \
    return reinterpret_cast<type(WINAPI *) parameters>(originals[W_##name]) arguments; \
  }
VELMORAX_WATCHED_WINAPI(VELMORAX_HOOK)
#undef VELMORAX_HOOK
#define VELMORAX_HOOK(name, service, type, parameters, arguments, failure)      \
  type watch_##name parameters {                                                \
    if (noted(W_##name)) {                                                      \
      return failure;                                                           \
    }                                                                           \
    return reinterpret_cast<type(*) parameters>(originals[W_##name]) arguments; \
  }
VELMORAX_WATCHED_OPENING(VELMORAX_HOOK)
#undef VELMORAX_HOOK
#define VELMORAX_HOOK(name, service, type, parameters, arguments, failure)             \
  type WINAPI watch_##name parameters {                                                \
    if (noted(W_##name)) {                                                             \
      return failure;                                                                  \
    }                                                                                  \
    return reinterpret_cast<type(WINAPI *) parameters>(originals[W_##name]) arguments; \
  }
VELMORAX_WATCHED_OPENING_WINAPI(VELMORAX_HOOK)
#undef VELMORAX_HOOK
#define VELMORAX_HOOK(name, service) \
  int watch_##name(...) {            \
    noted(W_##name);                 \
    return 0;                        \
  }
VELMORAX_WATCHED_DROPPED(VELMORAX_HOOK)
#undef VELMORAX_HOOK

// open and its kin take a mode only where they create a file.
#if defined(_WIN32)
int watch__open(const char *f, int flags, ...) {
  if (noted(W__open)) {
    return -1;
  }
  va_list a;
  va_start(a, flags);
  const int mode = va_arg(a, int);
  va_end(a);
  return reinterpret_cast<int (*)(const char *, int, ...)>(originals[W__open])(f, flags, mode);
}
int watch__wopen(const wchar_t *f, int flags, ...) {
  if (noted(W__wopen)) {
    return -1;
  }
  va_list a;
  va_start(a, flags);
  const int mode = va_arg(a, int);
  va_end(a);
  return reinterpret_cast<int (*)(const wchar_t *, int, ...)>(originals[W__wopen])(f, flags, mode);
}
#else
int mode_of(int flags, va_list a) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(a, int) : 0;
}
int watch_open(const char *f, int flags, ...) {
  if (noted(W_open)) {
    return -1;
  }
  va_list a;
  va_start(a, flags);
  const int mode = mode_of(flags, a);
  va_end(a);
  return reinterpret_cast<int (*)(const char *, int, ...)>(originals[W_open])(f, flags, mode);
}
int watch_open64(const char *f, int flags, ...) {
  if (noted(W_open64)) {
    return -1;
  }
  va_list a;
  va_start(a, flags);
  const int mode = mode_of(flags, a);
  va_end(a);
  return reinterpret_cast<int (*)(const char *, int, ...)>(originals[W_open64])(f, flags, mode);
}
int watch_openat(int at, const char *f, int flags, ...) {
  if (noted(W_openat)) {
    return -1;
  }
  va_list a;
  va_start(a, flags);
  const int mode = mode_of(flags, a);
  va_end(a);
  return reinterpret_cast<int (*)(int, const char *, int, ...)>(originals[W_openat])(at, f, flags,
                                                                                     mode);
}
#endif

struct WatchedFunction {
  const char *name;
  Service service;
  void *watcher;
};

const WatchedFunction *watched_functions() {
  static const WatchedFunction table[] = {
#define VELMORAX_ENTRY(name, service, ...) \
  {#name, Service::service, reinterpret_cast<void *>(&watch_##name)},
    VELMORAX_WATCHED_CDECL(VELMORAX_ENTRY) VELMORAX_WATCHED_WINAPI(VELMORAX_ENTRY)
        VELMORAX_WATCHED_OPENING(VELMORAX_ENTRY) VELMORAX_WATCHED_OPENING_WINAPI(VELMORAX_ENTRY)
#undef VELMORAX_ENTRY
#define VELMORAX_ENTRY(name, service) \
  {#name, Service::service, reinterpret_cast<void *>(&watch_##name)},
            VELMORAX_WATCHED_DROPPED(VELMORAX_ENTRY)
#undef VELMORAX_ENTRY
#if defined(_WIN32)
                {"_open", Service::Files, reinterpret_cast<void *>(&watch__open)},
    {"_wopen", Service::Files, reinterpret_cast<void *>(&watch__wopen)},
#else
                {"open", Service::Files, reinterpret_cast<void *>(&watch_open)},
    {"open64", Service::Files, reinterpret_cast<void *>(&watch_open64)},
    {"openat", Service::Files, reinterpret_cast<void *>(&watch_openat)},
#endif
  };
  static_assert(sizeof table / sizeof table[0] == WATCHED_COUNT, "one entry per watched function");
  return table;
}

int watched_index(const char *name) {
  const WatchedFunction *table = watched_functions();
  for (int i = 0; i < WATCHED_COUNT; ++i) {
    if (strcmp(table[i].name, name) == 0) {
      return i;
    }
  }
  return -1;
}

#if defined(__GLIBC__)
// The module's RELRO range, where the loader made its GOT read-only.
struct Relro {
  ElfW(Addr) base;
  uintptr_t start, end;
};
int find_relro(dl_phdr_info *info, size_t, void *data) {
  Relro &r = *static_cast<Relro *>(data);
  if (info->dlpi_addr != r.base) {
    return 0;
  }
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    if (info->dlpi_phdr[i].p_type == PT_GNU_RELRO) {
      r.start = info->dlpi_addr + info->dlpi_phdr[i].p_vaddr;
      r.end = r.start + info->dlpi_phdr[i].p_memsz;
    }
  }
  return 1;
}

// A relocation's symbol and type, in this program's ELF class.
#if __ELF_NATIVE_CLASS == 64
size_t reloc_symbol(uint64_t info) { return ELF64_R_SYM(info); }
uint32_t reloc_type(uint64_t info) { return ELF64_R_TYPE(info); }
#else
size_t reloc_symbol(uint32_t info) { return ELF32_R_SYM(info); }
uint32_t reloc_type(uint32_t info) { return ELF32_R_TYPE(info); }
#endif

// The relocation types that fill a PLT slot, which may still point at the
// lazy binder rather than at the function.
bool plt_slot(uint32_t type) {
#if defined(__x86_64__)
  return type == R_X86_64_JUMP_SLOT;
#elif defined(__i386__)
  return type == R_386_JMP_SLOT;
#elif defined(__aarch64__)
  return type == R_AARCH64_JUMP_SLOT;
#elif defined(__s390x__)
  return type == R_390_JMP_SLOT;
#elif defined(__powerpc64__)
  return type == R_PPC64_JMP_SLOT;
#else
  return false;
#endif
}

// Points every slot of the relocations at table (count bytes) that holds a
// watched function at its watcher.
template <typename Reloc> int redirect(ElfW(Addr) base, const Reloc *table, size_t bytes,
                                       const ElfW(Sym) * symbols, const char *names,
                                       const Relro &relro) {
  const long page = sysconf(_SC_PAGESIZE);
  int redirected = 0;
  for (size_t k = 0; k < bytes / sizeof(Reloc); ++k) {
    const Reloc &r = table[k];
    const size_t symbol = reloc_symbol(r.r_info);
    if (symbol == 0) {
      continue;
    }
    const int i = watched_index(names + symbols[symbol].st_name);
    if (i < 0) {
      continue;
    }
    void **slot = reinterpret_cast<void **>(base + r.r_offset);
    void *resolved = dlsym(RTLD_DEFAULT, names + symbols[symbol].st_name);
    if (resolved == nullptr || (*slot != resolved && !plt_slot(reloc_type(r.r_info)))) {
      continue;
    }
    originals[i] = resolved;
    const uintptr_t at = reinterpret_cast<uintptr_t>(slot) & ~static_cast<uintptr_t>(page - 1);
    if (mprotect(reinterpret_cast<void *>(at), static_cast<size_t>(page), PROT_READ | PROT_WRITE) !=
        0) {
      continue;
    }
    *slot = watched_functions()[i].watcher;
    if (at >= relro.start && at < relro.end) {
      mprotect(reinterpret_cast<void *>(at), static_cast<size_t>(page), PROT_READ);
    }
    ++redirected;
  }
  return redirected;
}
#endif

#if defined(_WIN32)
// Points each slot of the DLL's import address table that holds a watched
// function at its watcher.
int watch_imports(void *handle) {
  const auto *base = static_cast<const unsigned char *>(handle);
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  int redirected = 0;
  if (dir.VirtualAddress == 0) {
    return 0;
  }
  for (const auto *imp =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
       imp->Name != 0; ++imp) {
    auto *slots =
        reinterpret_cast<IMAGE_THUNK_DATA *>(const_cast<unsigned char *>(base) + imp->FirstThunk);
    const auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(
        base + (imp->OriginalFirstThunk != 0 ? imp->OriginalFirstThunk : imp->FirstThunk));
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
        continue;
      }
      const auto *by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
      const int i = watched_index(reinterpret_cast<const char *>(by_name->Name));
      DWORD old = 0;
      if (i < 0 || VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                  &old) == 0) {
        continue;
      }
      originals[i] = reinterpret_cast<void *>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<uintptr_t>(watched_functions()[i].watcher);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      ++redirected;
    }
  }
  return redirected;
}
#elif defined(__GLIBC__)
// Points each slot of the module's GOT and PLT that holds a watched
// function at its watcher.
int watch_got(void *handle) {
  link_map *map = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
    return -1;
  }
  const ElfW(Addr) base = map->l_addr;
  // The loader may have turned the dynamic section's addresses into
  // absolute ones, or left them relative to the module's base.
  const auto at = [base](ElfW(Addr) a) { return a < base ? a + base : a; };
  const ElfW(Sym) *symbols = nullptr;
  const char *names = nullptr;
  const void *plt = nullptr, *rela = nullptr, *rel = nullptr;
  size_t plt_bytes = 0, rela_bytes = 0, rel_bytes = 0;
  ElfW(Sxword) plt_kind = DT_NULL;
  for (const ElfW(Dyn) *e = map->l_ld; e->d_tag != DT_NULL; ++e) {
    switch (e->d_tag) {
      case DT_SYMTAB:
        symbols = reinterpret_cast<const ElfW(Sym) *>(at(e->d_un.d_ptr));
        break;
      case DT_STRTAB:
        names = reinterpret_cast<const char *>(at(e->d_un.d_ptr));
        break;
      case DT_JMPREL:
        plt = reinterpret_cast<const void *>(at(e->d_un.d_ptr));
        break;
      case DT_PLTRELSZ:
        plt_bytes = e->d_un.d_val;
        break;
      case DT_PLTREL:
        plt_kind = static_cast<ElfW(Sxword)>(e->d_un.d_val);
        break;
      case DT_RELA:
        rela = reinterpret_cast<const void *>(at(e->d_un.d_ptr));
        break;
      case DT_RELASZ:
        rela_bytes = e->d_un.d_val;
        break;
      case DT_REL:
        rel = reinterpret_cast<const void *>(at(e->d_un.d_ptr));
        break;
      case DT_RELSZ:
        rel_bytes = e->d_un.d_val;
        break;
      default:
        break;
    }
  }
  if (symbols == nullptr || names == nullptr) {
    return 0;
  }
  Relro relro = {base, 0, 0};
  dl_iterate_phdr(find_relro, &relro);
  int redirected = 0;
  if (plt != nullptr && plt_kind == DT_RELA) {
    redirected +=
        redirect(base, static_cast<const ElfW(Rela) *>(plt), plt_bytes, symbols, names, relro);
  } else if (plt != nullptr) {
    redirected +=
        redirect(base, static_cast<const ElfW(Rel) *>(plt), plt_bytes, symbols, names, relro);
  }
  if (rela != nullptr) {
    redirected +=
        redirect(base, static_cast<const ElfW(Rela) *>(rela), rela_bytes, symbols, names, relro);
  }
  if (rel != nullptr) {
    redirected +=
        redirect(base, static_cast<const ElfW(Rel) *>(rel), rel_bytes, symbols, names, relro);
  }
  return redirected;
}
#endif

}  // namespace

int watch_services(void *handle, ServiceUse *table) {
  uses = table;
#if defined(_WIN32)
  return watch_imports(handle);
#elif defined(__GLIBC__)
  return watch_got(handle);
#else
  (void)handle;
  return -1;
#endif
}

const char *watched_name(int i) { return watched_functions()[i].name; }
Service watched_service(int i) { return watched_functions()[i].service; }

}  // namespace velmorax_probe
