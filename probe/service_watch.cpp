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
// After windows.h, which it needs.
#include <psapi.h>
#elif defined(__GLIBC__)
#include <dlfcn.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <link.h>
#include <sched.h>
#include <sys/auxv.h>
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

// The functions a watched call passes on to: what the first table
// rewritten held (Windows), or the one the C library resolves the name to;
// after them, at LOOKUP, the look-up by name (dlsym, GetProcAddress).
void *originals[96] = {};
constexpr int LOOKUP = WATCHED_COUNT;

static_assert(LOOKUP < static_cast<int>(sizeof originals / sizeof originals[0]),
              "room for every watched function and the look-up");

// Sets originals[i] to f where it holds nothing yet.
void first_original(int i, void *f) {
#if defined(_WIN32)
  (void)InterlockedCompareExchangePointer(&originals[i], f, nullptr);
#else
  __sync_bool_compare_and_swap(&originals[i], nullptr, f);
#endif
}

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

// One walk of the process's objects at a time: the first, after loading,
// and those a look-up makes where something was loaded since.
volatile int32_t walking = 0;

struct WalkLock {
  WalkLock() {
    while (!claim(&walking)) {
#if defined(_WIN32)
      SwitchToThread();
#else
      sched_yield();
#endif
    }
  }
  ~WalkLock() {
#if defined(_WIN32)
    InterlockedExchange(reinterpret_cast<volatile LONG *>(&walking), 0);
#else
    __atomic_store_n(&walking, 0, __ATOMIC_SEQ_CST);
#endif
  }
  WalkLock(const WalkLock &) = delete;
  WalkLock &operator=(const WalkLock &) = delete;
};

// The objects whose tables were rewritten (or left alone), by their
// addresses, so that a walk after a load rewrites only the new ones.
const void *walked[512];
int walked_count = 0;

// Whether object was walked already; if not, it is now.
bool walked_before(const void *object) {
  for (int k = 0; k < walked_count; ++k) {
    if (walked[k] == object) {
      return true;
    }
  }
  if (walked_count < static_cast<int>(sizeof walked / sizeof walked[0])) {
    walked[walked_count++] = object;
  }
  return false;
}

// What a look-up of name that found found gives the caller: the watcher
// where name is watched and found is what its watcher passes on to (the
// first function found for it, where nothing is yet).
void *looked_up(const char *name, void *found) {
  const int i = found != nullptr ? watched_index(name) : -1;
  if (i < 0) {
    return found;
  }
  first_original(i, found);
  return originals[i] == found ? watched_functions()[i].watcher : found;
}

#if defined(__GLIBC__)
int watch_new_objects();

// How many objects the loader has added since the process started.
int count_additions(dl_phdr_info *info, size_t, void *data) {
  *static_cast<unsigned long long *>(data) = info->dlpi_adds;
  return 1;
}
unsigned long long loader_additions() {
  unsigned long long n = 0;
  dl_iterate_phdr(count_additions, &n);
  return n;
}
unsigned long long walked_additions = 0;

// What dlsym(RTLD_NEXT, name) finds for code at caller: the definition in
// the first object after the caller's, in the loader's order, that has one.
void *next_definition(const void *caller, const char *name) {
  Dl_info info;
  link_map *map = nullptr;
  if (dladdr1(caller, &info, reinterpret_cast<void **>(&map), RTLD_DL_LINKMAP) == 0) {
    return nullptr;
  }
  for (link_map *m = map != nullptr ? map->l_next : nullptr; m != nullptr; m = m->l_next) {
    void *found = dlsym(m, name);
    link_map *in = nullptr;
    if (found != nullptr &&
        dladdr1(found, &info, reinterpret_cast<void **>(&in), RTLD_DL_LINKMAP) != 0 && in == m) {
      return found;
    }
  }
  return nullptr;
}

// dlsym for every table: watched names give their watchers; objects loaded
// since the last walk (a dlopen's) are walked first. RTLD_NEXT is resolved
// from the caller's object, as the C library would.
void *watch_dlsym(void *handle, const char *name) {
  if (loader_additions() != walked_additions) {
    watch_new_objects();
  }
  void *found =
      handle == RTLD_NEXT
          ? next_definition(__builtin_return_address(0), name)
          : reinterpret_cast<void *(*)(void *, const char *)>(originals[LOOKUP])(handle, name);
  return looked_up(name, found);
}
#elif defined(_WIN32)
int watch_new_modules(HMODULE first);

// GetProcAddress for every table: watched names give their watchers (where
// the function found is the one the watcher passes on to); modules loaded
// since the last walk (a LoadLibrary's) are walked first.
FARPROC WINAPI watch_GetProcAddress(HMODULE module, LPCSTR name) {
  watch_new_modules(nullptr);
  const FARPROC found =
      reinterpret_cast<FARPROC(WINAPI *)(HMODULE, LPCSTR)>(originals[LOOKUP])(module, name);
  if (IS_INTRESOURCE(name)) {
    return found;
  }
  return reinterpret_cast<FARPROC>(looked_up(name, reinterpret_cast<void *>(found)));
}
#endif

// The watcher a slot that holds the function called name is pointed at,
// with its index in originals (i); nullptr where name is not watched.
void *watcher_named(const char *name, int &i) {
  i = watched_index(name);
  if (i >= 0) {
    return watched_functions()[i].watcher;
  }
  i = LOOKUP;
#if defined(__GLIBC__)
  if (strcmp(name, "dlsym") == 0) {
    return reinterpret_cast<void *>(&watch_dlsym);
  }
#elif defined(_WIN32)
  if (strcmp(name, "GetProcAddress") == 0) {
    return reinterpret_cast<void *>(&watch_GetProcAddress);
  }
#endif
  return nullptr;
}

#if defined(__GLIBC__)
// An object of the process, as the loader lists it.
struct LoadedObject {
  ElfW(Addr) base;
  const ElfW(Phdr) * phdr;
  int phnum;
  const char *name;
};

// Whether address lies in one of the object's segments.
bool holds(const LoadedObject &o, const void *address) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(address);
  for (int k = 0; k < o.phnum; ++k) {
    const ElfW(Phdr) &p = o.phdr[k];
    if (p.p_type == PT_LOAD && a >= o.base + p.p_vaddr && a < o.base + p.p_vaddr + p.p_memsz) {
      return true;
    }
  }
  return false;
}

// Whether the object is the runtime of a sanitizer or of valgrind, by its
// file's name: they supply malloc and its kin themselves, and reach the C
// library's by means of their own.
bool tool_runtime(const char *path) {
  const char *slash = strrchr(path, '/');
  const char *name = slash != nullptr ? slash + 1 : path;
  static const char *const starts[] = {"libasan",  "libhwasan",    "liblsan",   "libtsan",
                                       "libubsan", "libclang_rt.", "vgpreload_"};
  for (const char *start : starts) {
    if (strncmp(name, start, strlen(start)) == 0) {
      return true;
    }
  }
  return false;
}

// Whether the object's table stays as it is: this program's own (what it
// does between calls is its own business), the C library's and the
// dynamic loader's (whose calls of their own functions are no module's),
// the vDSO's and a tool's runtime's.
bool left_alone(const LoadedObject &o) {
  return holds(o, reinterpret_cast<const void *>(&watch_services)) ||
         holds(o, reinterpret_cast<const void *>(&gnu_get_libc_version)) ||
         holds(o, reinterpret_cast<const void *>(getauxval(AT_BASE))) ||
         holds(o, reinterpret_cast<const void *>(getauxval(AT_SYSINFO_EHDR))) ||
         tool_runtime(o.name);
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

// What the rewriting reads of an object: its symbols and their names, the
// relocations of its PLT and the others (which fill its GOT), and its
// RELRO range, where the loader made the GOT read-only.
struct ObjectTables {
  ElfW(Addr) base;
  const ElfW(Sym) * symbols;
  const char *names;
  uintptr_t relro_start, relro_end;
};

// Points every slot of the relocations at table (bytes long) that holds a
// watched function (or dlsym) at its watcher.
template <typename Reloc>
int redirect(const ObjectTables &o, const void *relocations, size_t bytes) {
  const auto *table = static_cast<const Reloc *>(relocations);
  const long page = sysconf(_SC_PAGESIZE);
  int redirected = 0;
  for (size_t k = 0; table != nullptr && k < bytes / sizeof(Reloc); ++k) {
    const Reloc &r = table[k];
    const size_t symbol = reloc_symbol(r.r_info);
    int i = -1;
    void *watcher = symbol != 0 ? watcher_named(o.names + o.symbols[symbol].st_name, i) : nullptr;
    if (watcher == nullptr) {
      continue;
    }
    void **slot = reinterpret_cast<void **>(o.base + r.r_offset);
    void *resolved = dlsym(RTLD_DEFAULT, o.names + o.symbols[symbol].st_name);
    if (resolved == nullptr || *slot == watcher ||
        (*slot != resolved && !plt_slot(reloc_type(r.r_info)))) {
      continue;
    }
    first_original(i, resolved);
    const uintptr_t at = reinterpret_cast<uintptr_t>(slot) & ~static_cast<uintptr_t>(page - 1);
    if (mprotect(reinterpret_cast<void *>(at), static_cast<size_t>(page), PROT_READ | PROT_WRITE) !=
        0) {
      continue;
    }
    *slot = watcher;
    if (at >= o.relro_start && at < o.relro_end) {
      mprotect(reinterpret_cast<void *>(at), static_cast<size_t>(page), PROT_READ);
    }
    ++redirected;
  }
  return redirected;
}

// Points each slot of the object's GOT and PLT that holds a watched
// function at its watcher.
int watch_object(const LoadedObject &object) {
  ObjectTables o = {object.base, nullptr, nullptr, 0, 0};
  const ElfW(Dyn) *dynamic = nullptr;
  for (int k = 0; k < object.phnum; ++k) {
    const ElfW(Phdr) &p = object.phdr[k];
    if (p.p_type == PT_DYNAMIC) {
      dynamic = reinterpret_cast<const ElfW(Dyn) *>(o.base + p.p_vaddr);
    } else if (p.p_type == PT_GNU_RELRO) {
      o.relro_start = o.base + p.p_vaddr;
      o.relro_end = o.relro_start + p.p_memsz;
    }
  }
  // The loader may have turned the dynamic section's addresses into
  // absolute ones, or left them relative to the object's base.
  const auto at = [&o](ElfW(Addr) a) {
    return reinterpret_cast<const void *>(a < o.base ? a + o.base : a);
  };
  const void *plt = nullptr, *rela = nullptr, *rel = nullptr;
  size_t plt_bytes = 0, rela_bytes = 0, rel_bytes = 0;
  ElfW(Sxword) plt_kind = DT_NULL;
  for (const ElfW(Dyn) *e = dynamic; e != nullptr && e->d_tag != DT_NULL; ++e) {
    switch (e->d_tag) {
      case DT_SYMTAB:
        o.symbols = static_cast<const ElfW(Sym) *>(at(e->d_un.d_ptr));
        break;
      case DT_STRTAB:
        o.names = static_cast<const char *>(at(e->d_un.d_ptr));
        break;
      case DT_JMPREL:
        plt = at(e->d_un.d_ptr);
        break;
      case DT_PLTRELSZ:
        plt_bytes = e->d_un.d_val;
        break;
      case DT_PLTREL:
        plt_kind = static_cast<ElfW(Sxword)>(e->d_un.d_val);
        break;
      case DT_RELA:
        rela = at(e->d_un.d_ptr);
        break;
      case DT_RELASZ:
        rela_bytes = e->d_un.d_val;
        break;
      case DT_REL:
        rel = at(e->d_un.d_ptr);
        break;
      case DT_RELSZ:
        rel_bytes = e->d_un.d_val;
        break;
      default:
        break;
    }
  }
  if (o.symbols == nullptr || o.names == nullptr) {
    return 0;
  }
  return (plt_kind == DT_RELA ? redirect<ElfW(Rela)>(o, plt, plt_bytes)
                              : redirect<ElfW(Rel)>(o, plt, plt_bytes)) +
         redirect<ElfW(Rela)>(o, rela, rela_bytes) + redirect<ElfW(Rel)>(o, rel, rel_bytes);
}

// The process's objects, as dl_iterate_phdr lists them.
struct Listing {
  LoadedObject objects[512];
  int count;
  unsigned long long additions;
};
int list_object(dl_phdr_info *info, size_t, void *data) {
  Listing &l = *static_cast<Listing *>(data);
  l.additions = info->dlpi_adds;
  if (l.count < static_cast<int>(sizeof l.objects / sizeof l.objects[0])) {
    l.objects[l.count++] = {info->dlpi_addr, info->dlpi_phdr, info->dlpi_phnum,
                            info->dlpi_name != nullptr ? info->dlpi_name : ""};
  }
  return 0;
}

// Rewrites the tables of the objects not walked yet; returns how many slots
// now point at a watcher.
int watch_new_objects() {
  const WalkLock lock;
  static Listing listing;
  listing.count = 0;
  dl_iterate_phdr(list_object, &listing);
  walked_additions = listing.additions;
  int redirected = 0;
  for (int k = 0; k < listing.count; ++k) {
    const LoadedObject &o = listing.objects[k];
    if (!walked_before(o.phdr) && !left_alone(o)) {
      redirected += watch_object(o);
    }
  }
  return redirected;
}
#endif

#if defined(_WIN32)
// Points each slot of the import address table of the module loaded at
// base that holds a watched function (or GetProcAddress) at its watcher,
// where the function is the one its watcher passes on to (a module that
// imports it from another C runtime keeps its own).
int watch_imports(const unsigned char *base) {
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
      int i = -1;
      void *watcher = watcher_named(reinterpret_cast<const char *>(by_name->Name), i);
      void *held = reinterpret_cast<void *>(slots->u1.Function);
      if (watcher == nullptr || held == watcher) {
        continue;
      }
      first_original(i, held);
      DWORD old = 0;
      if (originals[i] != held || VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function,
                                                 PAGE_READWRITE, &old) == 0) {
        continue;
      }
      slots->u1.Function = reinterpret_cast<uintptr_t>(watcher);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      ++redirected;
    }
  }
  return redirected;
}

// Whether the module's table stays as it is: this program's own (what it
// does between calls is its own business) and the system's, the C
// runtime's among them (whose calls of their own functions are no
// module's): those in the Windows folder.
bool left_alone(HMODULE module) {
  HMODULE self = nullptr;
  wchar_t system[MAX_PATH], path[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(system, MAX_PATH);
  if (GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          reinterpret_cast<LPCWSTR>(&watch_services), &self) == 0 ||
      module == self || n == 0 || n >= MAX_PATH ||
      GetModuleFileNameW(module, path, MAX_PATH) == 0) {
    return true;
  }
  return _wcsnicmp(path, system, n) == 0 && path[n] == L'\\';
}

// Rewrites the tables of first (where given) and then of the modules of
// the process not walked yet; returns how many slots now point at a
// watcher.
int watch_new_modules(HMODULE first) {
  const WalkLock lock;
  static HMODULE listed[512];
  DWORD bytes = 0;
  int redirected = 0;
  if (first != nullptr && !walked_before(first)) {
    redirected += watch_imports(reinterpret_cast<const unsigned char *>(first));
  }
  if (K32EnumProcessModules(GetCurrentProcess(), listed, sizeof listed, &bytes) == 0) {
    return redirected;
  }
  for (DWORD k = 0; k < bytes / sizeof listed[0] && k < sizeof listed / sizeof listed[0]; ++k) {
    if (!walked_before(listed[k]) && !left_alone(listed[k])) {
      redirected += watch_imports(reinterpret_cast<const unsigned char *>(listed[k]));
    }
  }
  return redirected;
}
#endif

}  // namespace

int watch_services(void *handle, ServiceUse *table) {
  uses = table;
#if defined(_WIN32)
  // The module's own table first: its C runtime's functions are those the
  // watchers pass on to.
  return watch_new_modules(static_cast<HMODULE>(handle));
#elif defined(__GLIBC__)
  (void)handle;
  return watch_new_objects();
#else
  (void)handle;
  return -1;
#endif
}

const char *watched_name(int i) { return watched_functions()[i].name; }
Service watched_service(int i) { return watched_functions()[i].service; }

}  // namespace velmorax_probe
