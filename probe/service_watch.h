// What a call does besides arithmetic: while a module's call runs, whether
// it uses a service of the C runtime (or of the system) that a call never
// uses: memory, files and streams, the process, the environment and the
// locale, threads. The module's own table of the addresses it calls such
// functions through (its GOT on ELF systems, its import address table on
// Windows) is rewritten, in a verification run's process only and after
// the module is loaded, so that those calls reach a watcher here first.
// The watcher notes the first use of each function made while the calling
// thread's record (call_record.h) says a call runs, with the call, and
// passes the call on, except that the module's printf-style output is
// dropped (a variable argument list cannot be passed on) and that within a
// call opening a file fails (nothing a call may do is lost, and a module
// that opens a file on every call does not spend minutes on it).
// Once a call has ended the process (exit, abort), what the module's
// finish code then does is not noted. Calls the module's start-up and
// finish code make outside calls are not judged.
// Nothing else of this program changes: its own malloc stays the C
// library's (or a sanitizer's, or valgrind's).
//
// pow and errno are the module's own business and not watched. Neither are
// functions the module reaches some other way (a system call of its own,
// a function looked up at run time): the watch is for accidental faults.
// C headers only.
#ifndef VELMORAX_PROBE_SERVICE_WATCH_H
#define VELMORAX_PROBE_SERVICE_WATCH_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "call_record.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__GLIBC__)
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>
#define VELMORAX_PROBE_SERVICE_WATCH 1
#endif
#if defined(_WIN32)
#define VELMORAX_PROBE_SERVICE_WATCH 1
#endif

namespace velmorax_probe {

enum class Service : int32_t { Memory, Files, Process, Environment, Threads };

inline const char *service_name(Service s) {
  switch (s) {
    case Service::Memory:
      return "memory";
    case Service::Files:
      return "files and streams";
    case Service::Process:
      return "the process";
    case Service::Environment:
      return "the environment or the locale";
    default:
      return "threads";
  }
}

// The first use of one watched function during a call, in shared memory.
struct ServiceUse {
  volatile int32_t claimed;  // set by the first thread that uses it
  volatile int32_t noted;    // the call is copied
  CallRecord call;           // the call that used it
};

namespace service_detail {

// In a run: the shared table of uses, one entry per watched function.
inline ServiceUse *uses = nullptr;

inline bool claim(volatile int32_t *flag) {
#if defined(_WIN32)
  return InterlockedExchange(reinterpret_cast<volatile LONG *>(flag), 1) == 0;
#else
  return __atomic_exchange_n(flag, 1, __ATOMIC_SEQ_CST) == 0;
#endif
}

// Set once a call has asked to end the process.
inline volatile int32_t ending_process = 0;

// Notes a use of the watched function i where the thread is in a call, and
// says whether it is.
inline bool noted(int i) {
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
inline void *originals[96] = {};

// X(name, service, return type, (parameters), (arguments)): a function
// whose calls are passed on. O(name, service, return type, (parameters),
// (arguments), failure): a function that opens a file, which within a call
// returns failure instead. D(name, service): a printf-style function whose
// output is dropped (0 characters written).
#if defined(_WIN32)
#define VELMORAX_WATCHED_CDECL(X)                                                             \
  X(malloc, Memory, void *, (size_t n), (n))                                                  \
  X(calloc, Memory, void *, (size_t n, size_t size), (n, size))                               \
  X(realloc, Memory, void *, (void *p, size_t n), (p, n))                                     \
  X(free, Memory, void, (void *p), (p))                                                       \
  X(_aligned_malloc, Memory, void *, (size_t n, size_t a), (n, a))                            \
  X(_aligned_free, Memory, void, (void *p), (p))                                              \
  X(_strdup, Memory, char *, (const char *s), (s))                                            \
  X(fclose, Files, int, (void *s), (s))                                                       \
  X(_write, Files, int, (int fd, const void *b, unsigned n), (fd, b, n))                      \
  X(fwrite, Files, size_t, (const void *b, size_t size, size_t n, void *s), (b, size, n, s))  \
  X(fputs, Files, int, (const char *t, void *s), (t, s))                                      \
  X(fputc, Files, int, (int ch, void *s), (ch, s))                                            \
  X(putc, Files, int, (int ch, void *s), (ch, s))                                             \
  X(putchar, Files, int, (int ch), (ch))                                                      \
  X(puts, Files, int, (const char *t), (t))                                                   \
  X(fflush, Files, int, (void *s), (s))                                                       \
  X(perror, Files, void, (const char *t), (t))                                                \
  X(__acrt_iob_func, Files, void *, (unsigned i), (i))                                        \
  X(__iob_func, Files, void *, (), ())                                                        \
  X(__stdio_common_vfprintf, Files, int,                                                      \
    (unsigned long long o, void *s, const char *f, void *l, va_list a), (o, s, f, l, a))      \
  X(vprintf, Files, int, (const char *f, va_list a), (f, a))                                  \
  X(vfprintf, Files, int, (void *s, const char *f, va_list a), (s, f, a))                     \
  X(exit, Process, void, (int s), (s))                                                        \
  X(_exit, Process, void, (int s), (s))                                                       \
  X(_Exit, Process, void, (int s), (s))                                                       \
  X(quick_exit, Process, void, (int s), (s))                                                  \
  X(abort, Process, void, (), ())                                                             \
  X(raise, Process, int, (int sig), (sig))                                                    \
  X(signal, Process, void *, (int sig, void *h), (sig, h))                                    \
  X(getenv, Environment, char *, (const char *n), (n))                                        \
  X(_wgetenv, Environment, wchar_t *, (const wchar_t *n), (n))                                \
  X(getenv_s, Environment, int, (size_t * r, char *b, size_t n, const char *v), (r, b, n, v)) \
  X(_dupenv_s, Environment, int, (char **b, size_t *n, const char *v), (b, n, v))             \
  X(_putenv, Environment, int, (const char *s), (s))                                          \
  X(_wputenv, Environment, int, (const wchar_t *s), (s))                                      \
  X(_putenv_s, Environment, int, (const char *n, const char *v), (n, v))                      \
  X(setlocale, Environment, char *, (int c, const char *l), (c, l))                           \
  X(_wsetlocale, Environment, wchar_t *, (int c, const wchar_t *l), (c, l))                   \
  X(localeconv, Environment, void *, (), ())                                                  \
  X(_configthreadlocale, Environment, int, (int t), (t))                                      \
  X(_beginthreadex, Threads, uintptr_t,                                                       \
    (void *s, unsigned k, void *f, void *a, unsigned fl, unsigned *id), (s, k, f, a, fl, id)) \
  X(_beginthread, Threads, uintptr_t, (void *f, unsigned k, void *a), (f, k, a))
#define VELMORAX_WATCHED_WINAPI(X)                                                                 \
  X(HeapAlloc, Memory, LPVOID, (HANDLE h, DWORD f, SIZE_T n), (h, f, n))                           \
  X(HeapReAlloc, Memory, LPVOID, (HANDLE h, DWORD f, LPVOID p, SIZE_T n), (h, f, p, n))            \
  X(HeapFree, Memory, BOOL, (HANDLE h, DWORD f, LPVOID p), (h, f, p))                              \
  X(LocalAlloc, Memory, HLOCAL, (UINT f, SIZE_T n), (f, n))                                        \
  X(GlobalAlloc, Memory, HGLOBAL, (UINT f, SIZE_T n), (f, n))                                      \
  X(VirtualAlloc, Memory, LPVOID, (LPVOID p, SIZE_T n, DWORD t, DWORD a), (p, n, t, a))            \
  X(WriteFile, Files, BOOL, (HANDLE h, LPCVOID b, DWORD n, LPDWORD w, LPOVERLAPPED o),             \
    (h, b, n, w, o))                                                                               \
  X(WriteConsoleA, Files, BOOL, (HANDLE h, const VOID *b, DWORD n, LPDWORD w, LPVOID r),           \
    (h, b, n, w, r))                                                                               \
  X(WriteConsoleW, Files, BOOL, (HANDLE h, const VOID *b, DWORD n, LPDWORD w, LPVOID r),           \
    (h, b, n, w, r))                                                                               \
  X(GetStdHandle, Files, HANDLE, (DWORD n), (n))                                                   \
  X(ExitProcess, Process, void, (UINT s), (s))                                                     \
  X(TerminateProcess, Process, BOOL, (HANDLE h, UINT s), (h, s))                                   \
  X(ExitThread, Process, void, (DWORD s), (s))                                                     \
  X(GetEnvironmentVariableA, Environment, DWORD, (LPCSTR n, LPSTR b, DWORD k), (n, b, k))          \
  X(GetEnvironmentVariableW, Environment, DWORD, (LPCWSTR n, LPWSTR b, DWORD k), (n, b, k))        \
  X(SetEnvironmentVariableA, Environment, BOOL, (LPCSTR n, LPCSTR v), (n, v))                      \
  X(SetEnvironmentVariableW, Environment, BOOL, (LPCWSTR n, LPCWSTR v), (n, v))                    \
  X(CreateThread, Threads, HANDLE,                                                                 \
    (LPSECURITY_ATTRIBUTES s, SIZE_T k, LPTHREAD_START_ROUTINE f, LPVOID a, DWORD fl, LPDWORD id), \
    (s, k, f, a, fl, id))                                                                          \
  X(EnterCriticalSection, Threads, void, (LPCRITICAL_SECTION c), (c))                              \
  X(AcquireSRWLockExclusive, Threads, void, (PSRWLOCK l), (l))                                     \
  X(WaitForSingleObject, Threads, DWORD, (HANDLE h, DWORD ms), (h, ms))
#define VELMORAX_WATCHED_OPENING(O)                                                              \
  O(fopen, Files, void *, (const char *f, const char *m), (f, m), nullptr)                       \
  O(_wfopen, Files, void *, (const wchar_t *f, const wchar_t *m), (f, m), nullptr)               \
  O(fopen_s, Files, int, (void **s, const char *f, const char *m), (s, f, m), (*s = nullptr, 2)) \
  O(_wfopen_s, Files, int, (void **s, const wchar_t *f, const wchar_t *m), (s, f, m),            \
    (*s = nullptr, 2))
#define VELMORAX_WATCHED_OPENING_WINAPI(O)                                                \
  O(CreateFileA, Files, HANDLE,                                                           \
    (LPCSTR f, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD fl, HANDLE t),  \
    (f, a, s, sa, c, fl, t), INVALID_HANDLE_VALUE)                                        \
  O(CreateFileW, Files, HANDLE,                                                           \
    (LPCWSTR f, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD fl, HANDLE t), \
    (f, a, s, sa, c, fl, t), INVALID_HANDLE_VALUE)
#define VELMORAX_WATCHED_DROPPED(D) \
  D(printf, Files) D(fprintf, Files) D(_printf_l, Files) D(_fprintf_l, Files) D(wprintf, Files)
#else
#define VELMORAX_WATCHED_CDECL(X)                                                               \
  X(malloc, Memory, void *, (size_t n), (n))                                                    \
  X(calloc, Memory, void *, (size_t n, size_t size), (n, size))                                 \
  X(realloc, Memory, void *, (void *p, size_t n), (p, n))                                       \
  X(reallocarray, Memory, void *, (void *p, size_t n, size_t size), (p, n, size))               \
  X(free, Memory, void, (void *p), (p))                                                         \
  X(aligned_alloc, Memory, void *, (size_t a, size_t n), (a, n))                                \
  X(posix_memalign, Memory, int, (void **p, size_t a, size_t n), (p, a, n))                     \
  X(memalign, Memory, void *, (size_t a, size_t n), (a, n))                                     \
  X(valloc, Memory, void *, (size_t n), (n))                                                    \
  X(strdup, Memory, char *, (const char *s), (s))                                               \
  X(strndup, Memory, char *, (const char *s, size_t n), (s, n))                                 \
  X(_Znwm, Memory, void *, (size_t n), (n))                                                     \
  X(_Znam, Memory, void *, (size_t n), (n))                                                     \
  X(_Znwj, Memory, void *, (size_t n), (n))                                                     \
  X(_Znaj, Memory, void *, (size_t n), (n))                                                     \
  X(_ZdlPv, Memory, void, (void *p), (p))                                                       \
  X(_ZdaPv, Memory, void, (void *p), (p))                                                       \
  X(_ZdlPvm, Memory, void, (void *p, size_t n), (p, n))                                         \
  X(_ZdaPvm, Memory, void, (void *p, size_t n), (p, n))                                         \
  X(fdopen, Files, FILE *, (int fd, const char *m), (fd, m))                                    \
  X(fclose, Files, int, (FILE * s), (s))                                                        \
  X(write, Files, ssize_t, (int fd, const void *b, size_t n), (fd, b, n))                       \
  X(fwrite, Files, size_t, (const void *b, size_t size, size_t n, FILE *s), (b, size, n, s))    \
  X(fputs, Files, int, (const char *t, FILE *s), (t, s))                                        \
  X(fputc, Files, int, (int ch, FILE *s), (ch, s))                                              \
  X(putc, Files, int, (int ch, FILE *s), (ch, s))                                               \
  X(putchar, Files, int, (int ch), (ch))                                                        \
  X(puts, Files, int, (const char *t), (t))                                                     \
  X(fflush, Files, int, (FILE * s), (s))                                                        \
  X(perror, Files, void, (const char *t), (t))                                                  \
  X(vprintf, Files, int, (const char *f, va_list a), (f, a))                                    \
  X(vfprintf, Files, int, (FILE * s, const char *f, va_list a), (s, f, a))                      \
  X(__vfprintf_chk, Files, int, (FILE * s, int k, const char *f, va_list a), (s, k, f, a))      \
  X(exit, Process, void, (int s), (s))                                                          \
  X(_exit, Process, void, (int s), (s))                                                         \
  X(_Exit, Process, void, (int s), (s))                                                         \
  X(quick_exit, Process, void, (int s), (s))                                                    \
  X(abort, Process, void, (), ())                                                               \
  X(raise, Process, int, (int sig), (sig))                                                      \
  X(signal, Process, void *, (int sig, void *h), (sig, h))                                      \
  X(sigaction, Process, int, (int sig, const void *a, void *old), (sig, a, old))                \
  X(kill, Process, int, (pid_t p, int sig), (p, sig))                                           \
  X(getenv, Environment, char *, (const char *n), (n))                                          \
  X(secure_getenv, Environment, char *, (const char *n), (n))                                   \
  X(setenv, Environment, int, (const char *n, const char *v, int o), (n, v, o))                 \
  X(unsetenv, Environment, int, (const char *n), (n))                                           \
  X(putenv, Environment, int, (char *s), (s))                                                   \
  X(setlocale, Environment, char *, (int c, const char *l), (c, l))                             \
  X(newlocale, Environment, void *, (int c, const char *l, void *b), (c, l, b))                 \
  X(uselocale, Environment, void *, (void *l), (l))                                             \
  X(localeconv, Environment, void *, (), ())                                                    \
  X(pthread_create, Threads, int, (void *t, const void *a, void *f, void *arg), (t, a, f, arg)) \
  X(pthread_mutex_lock, Threads, int, (void *m), (m))                                           \
  X(pthread_once, Threads, int, (void *o, void *f), (o, f))                                     \
  X(thrd_create, Threads, int, (void *t, void *f, void *arg), (t, f, arg))                      \
  X(mtx_lock, Threads, int, (void *m), (m))
#define VELMORAX_WATCHED_WINAPI(X)
#define VELMORAX_WATCHED_OPENING(O)                                                      \
  O(fopen, Files, FILE *, (const char *f, const char *m), (f, m), nullptr)               \
  O(fopen64, Files, FILE *, (const char *f, const char *m), (f, m), nullptr)             \
  O(freopen, Files, FILE *, (const char *f, const char *m, FILE *s), (f, m, s), nullptr) \
  O(creat, Files, int, (const char *f, mode_t m), (f, m), -1)
#define VELMORAX_WATCHED_OPENING_WINAPI(O)
#define VELMORAX_WATCHED_DROPPED(D) \
  D(printf, Files)                  \
  D(fprintf, Files)                 \
  D(dprintf, Files) D(__printf_chk, Files) D(__fprintf_chk, Files) D(__dprintf_chk, Files)
#endif

// The index of each watched function: the functions passed on, then those
// with the system's calling convention, then those dropped, then open.
enum Watched : int {
#define VELMORAX_INDEX(name, ...) W_##name,
  VELMORAX_WATCHED_CDECL(VELMORAX_INDEX) VELMORAX_WATCHED_WINAPI(VELMORAX_INDEX)
      VELMORAX_WATCHED_OPENING(VELMORAX_INDEX) VELMORAX_WATCHED_OPENING_WINAPI(VELMORAX_INDEX)
          VELMORAX_WATCHED_DROPPED(VELMORAX_INDEX)
#undef VELMORAX_INDEX
#if defined(_WIN32)
              W__open,
  W__wopen,
#else
              W_open,
  W_open64,
  W_openat,
#endif
  WATCHED_COUNT
};
static_assert(WATCHED_COUNT <= static_cast<int>(sizeof originals / sizeof originals[0]),
              "room for every watched function");

// Whether the watched function i ends the process (or the thread).
inline bool ends_the_process(int i) {
#if defined(_WIN32)
  return i == W_exit || i == W__exit || i == W__Exit || i == W_quick_exit || i == W_abort ||
         i == W_ExitProcess || i == W_TerminateProcess || i == W_ExitThread;
#else
  return i == W_exit || i == W__exit || i == W__Exit || i == W_quick_exit || i == W_abort;
#endif
}

#define VELMORAX_HOOK(name, service, type, parameters, arguments)               \
  inline type watch_##name parameters {                                         \
    if (noted(W_##name) && ends_the_process(W_##name)) {                        \
      ending_process = 1;                                                       \
    }                                                                           \
    return reinterpret_cast<type(*) parameters>(originals[W_##name]) arguments; \
  }
VELMORAX_WATCHED_CDECL(VELMORAX_HOOK)
#undef VELMORAX_HOOK
#define VELMORAX_HOOK(name, service, type, parameters, arguments)                      \
  inline type WINAPI watch_##name parameters {                                         \
    if (noted(W_##name) && ends_the_process(W_##name)) {                               \
      ending_process = 1;                                                              \
    }                                                                                  \
    return reinterpret_cast<type(WINAPI *) parameters>(originals[W_##name]) arguments; \
  }
VELMORAX_WATCHED_WINAPI(VELMORAX_HOOK)
#undef VELMORAX_HOOK
#define VELMORAX_HOOK(name, service, type, parameters, arguments, failure)      \
  inline type watch_##name parameters {                                         \
    if (noted(W_##name)) {                                                      \
      return failure;                                                           \
    }                                                                           \
    return reinterpret_cast<type(*) parameters>(originals[W_##name]) arguments; \
  }
VELMORAX_WATCHED_OPENING(VELMORAX_HOOK)
#undef VELMORAX_HOOK
#define VELMORAX_HOOK(name, service, type, parameters, arguments, failure)             \
  inline type WINAPI watch_##name parameters {                                         \
    if (noted(W_##name)) {                                                             \
      return failure;                                                                  \
    }                                                                                  \
    return reinterpret_cast<type(WINAPI *) parameters>(originals[W_##name]) arguments; \
  }
VELMORAX_WATCHED_OPENING_WINAPI(VELMORAX_HOOK)
#undef VELMORAX_HOOK
#define VELMORAX_HOOK(name, service) \
  inline int watch_##name(...) {     \
    noted(W_##name);                 \
    return 0;                        \
  }
VELMORAX_WATCHED_DROPPED(VELMORAX_HOOK)
#undef VELMORAX_HOOK

// open and its kin take a mode only where they create a file.
#if defined(_WIN32)
inline int watch__open(const char *f, int flags, ...) {
  if (noted(W__open)) {
    return -1;
  }
  va_list a;
  va_start(a, flags);
  const int mode = va_arg(a, int);
  va_end(a);
  return reinterpret_cast<int (*)(const char *, int, ...)>(originals[W__open])(f, flags, mode);
}
inline int watch__wopen(const wchar_t *f, int flags, ...) {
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
inline int mode_of(int flags, va_list a) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(a, int) : 0;
}
inline int watch_open(const char *f, int flags, ...) {
  if (noted(W_open)) {
    return -1;
  }
  va_list a;
  va_start(a, flags);
  const int mode = mode_of(flags, a);
  va_end(a);
  return reinterpret_cast<int (*)(const char *, int, ...)>(originals[W_open])(f, flags, mode);
}
inline int watch_open64(const char *f, int flags, ...) {
  if (noted(W_open64)) {
    return -1;
  }
  va_list a;
  va_start(a, flags);
  const int mode = mode_of(flags, a);
  va_end(a);
  return reinterpret_cast<int (*)(const char *, int, ...)>(originals[W_open64])(f, flags, mode);
}
inline int watch_openat(int at, const char *f, int flags, ...) {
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

inline const WatchedFunction *watched_functions() {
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

inline int watched_index(const char *name) {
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
inline int find_relro(dl_phdr_info *info, size_t, void *data) {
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
inline size_t reloc_symbol(uint64_t info) { return ELF64_R_SYM(info); }
inline uint32_t reloc_type(uint64_t info) { return ELF64_R_TYPE(info); }
#else
inline size_t reloc_symbol(uint32_t info) { return ELF32_R_SYM(info); }
inline uint32_t reloc_type(uint32_t info) { return ELF32_R_TYPE(info); }
#endif

// The relocation types that fill a PLT slot, which may still point at the
// lazy binder rather than at the function.
inline bool plt_slot(uint32_t type) {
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
template <typename Reloc> inline int redirect(ElfW(Addr) base, const Reloc *table, size_t bytes,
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

}  // namespace service_detail

constexpr int WATCHED_COUNT = service_detail::WATCHED_COUNT;

// In a run, after loading the module at handle: sends its calls of the
// watched functions through the watchers, which note uses in table
// (WATCHED_COUNT entries, zeroed, in shared memory). Returns how many of
// the module's slots now point at a watcher, or -1 where this system's
// modules cannot be watched.
inline int watch_services(void *handle, ServiceUse *table) {
  namespace d = service_detail;
  d::uses = table;
#if defined(_WIN32)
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
      const int i = d::watched_index(reinterpret_cast<const char *>(by_name->Name));
      DWORD old = 0;
      if (i < 0 || VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                                  &old) == 0) {
        continue;
      }
      d::originals[i] = reinterpret_cast<void *>(slots->u1.Function);
      slots->u1.Function = reinterpret_cast<uintptr_t>(d::watched_functions()[i].watcher);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, old, &old);
      ++redirected;
    }
  }
  return redirected;
#elif defined(__GLIBC__)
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
  d::Relro relro = {base, 0, 0};
  dl_iterate_phdr(d::find_relro, &relro);
  int redirected = 0;
  if (plt != nullptr && plt_kind == DT_RELA) {
    redirected +=
        d::redirect(base, static_cast<const ElfW(Rela) *>(plt), plt_bytes, symbols, names, relro);
  } else if (plt != nullptr) {
    redirected +=
        d::redirect(base, static_cast<const ElfW(Rel) *>(plt), plt_bytes, symbols, names, relro);
  }
  if (rela != nullptr) {
    redirected +=
        d::redirect(base, static_cast<const ElfW(Rela) *>(rela), rela_bytes, symbols, names, relro);
  }
  if (rel != nullptr) {
    redirected +=
        d::redirect(base, static_cast<const ElfW(Rel) *>(rel), rel_bytes, symbols, names, relro);
  }
  return redirected;
#else
  (void)handle;
  return -1;
#endif
}

// The name and service of the watched function i.
inline const char *watched_name(int i) { return service_detail::watched_functions()[i].name; }
inline Service watched_service(int i) { return service_detail::watched_functions()[i].service; }

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_SERVICE_WATCH_H
