// The functions of the C runtime (and of the system) whose use a call of
// the module is watched for (service_watch.h), each with the service it
// belongs to, and what a run records of a use, which the report names.
// C headers only.
#ifndef VELMORAX_PROBE_WATCHED_SERVICES_H
#define VELMORAX_PROBE_WATCHED_SERVICES_H

#include <stdint.h>

#include "call_record.h"

namespace velmorax_probe {

// The five services a watched function can belong to. Each X, O and D entry below names one of
// them by its bare name (Memory, not Service::Memory) as its second argument. The underlying type
// is fixed at 32 bits, so the value has the same size wherever it is stored.
enum class Service : int32_t { Memory, Files, Process, Environment, Threads };

// Gives the words the report prints for a service. Each named case returns its own text, and
// everything else falls to the default.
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
    // Threads gets its words through the default branch, and so does any value outside the five. A
    // service added to the enum without its own case here would therefore be reported as
    // "threads".
    default:
      return "threads";
  }
}

// The first use of one watched function during a call, in shared memory.
struct ServiceUse {
  // Volatile, so that each read and write of this field goes to the shared memory rather than
  // staying in a register. Another thread or process looking at the same ServiceUse then sees the
  // change.
  volatile int32_t claimed;  // set by the first thread that uses it
  // Kept apart from claimed so that a reader can tell two cases apart: a use whose record is still
  // being written (claimed but not yet noted), and one whose call field is complete.
  volatile int32_t noted;    // the call is copied
  // A copy of the CallRecord of the thread that claimed the use. The report can then say which
  // call reached the service, not just that some call did.
  CallRecord call;           // the call that used it
};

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
  X(write, Files, int, (int fd, const void *b, unsigned n), (fd, b, n))                       \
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
// The functions with the system's calling convention, listed apart from the C runtime's ones.
// Their entries use Windows types (LPVOID, HANDLE, DWORD, SIZE_T), so wherever this list is
// expanded those types must already be declared. On Windows the list covers heap and virtual
// allocation, console and file writes, process and thread exit, environment variables, thread
// creation and the common locks and waits.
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
// Within a call these return the failure value instead of opening anything. fopen and _wfopen fail
// with a null stream. fopen_s and _wfopen_s report failure through their return value and an
// output pointer. Their failure expression is therefore a comma expression: it first clears *s, so
// the caller holds no stale stream, then yields the nonzero status 2.
#define VELMORAX_WATCHED_OPENING(O)                                                              \
  O(fopen, Files, void *, (const char *f, const char *m), (f, m), nullptr)                       \
  O(_wfopen, Files, void *, (const wchar_t *f, const wchar_t *m), (f, m), nullptr)               \
  O(fopen_s, Files, int, (void **s, const char *f, const char *m), (s, f, m), (*s = nullptr, 2)) \
  O(_wfopen_s, Files, int, (void **s, const wchar_t *f, const wchar_t *m), (s, f, m),            \
    (*s = nullptr, 2))
// CreateFileA and CreateFileW signal failure with INVALID_HANDLE_VALUE rather than a null handle,
// because that is the value their callers test for. Returning null here would look like success to
// such a caller.
#define VELMORAX_WATCHED_OPENING_WINAPI(O)                                                \
  O(CreateFileA, Files, HANDLE,                                                           \
    (LPCSTR f, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD fl, HANDLE t),  \
    (f, a, s, sa, c, fl, t), INVALID_HANDLE_VALUE)                                        \
  O(CreateFileW, Files, HANDLE,                                                           \
    (LPCWSTR f, DWORD a, DWORD s, LPSECURITY_ATTRIBUTES sa, DWORD c, DWORD fl, HANDLE t), \
    (f, a, s, sa, c, fl, t), INVALID_HANDLE_VALUE)
// These printf-style functions take a variable argument list, so no fixed (parameters) and
// (arguments) pair as in X could pass a call on. They are dropped instead: a call writes nothing
// and reports 0 characters written. The _l forms take a locale as well; wprintf is the wide form.
#define VELMORAX_WATCHED_DROPPED(D) \
  D(printf, Files) D(fprintf, Files) D(_printf_l, Files) D(_fprintf_l, Files) D(wprintf, Files)
#else
// The list for other platforms. Besides the C allocation functions, it holds operator new, new[],
// delete and delete[] under their Itanium C++ ABI names. Both the 64-bit (m) and 32-bit (j) size
// forms and the sized deletes are included, so memory taken through C++ new in the module counts
// as a use of Memory. __vfprintf_chk is the fortified form of vfprintf that glibc substitutes in
// sources built with _FORTIFY_SOURCE.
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
  X(writev, Files, ssize_t, (int fd, const void *v, int n), (fd, v, n))                         \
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
// Empty where there is no system calling convention to tell apart. Expanding it in enum Watched
// yields nothing, so that enum needs no platform test for it.
#define VELMORAX_WATCHED_WINAPI(X)
// Within a call these also return their failure value instead of opening. The FILE-returning
// functions (fopen, fopen64 for large-file builds, and freopen) give a null stream. creat returns
// a descriptor, so it fails with -1.
#define VELMORAX_WATCHED_OPENING(O)                                                      \
  O(fopen, Files, FILE *, (const char *f, const char *m), (f, m), nullptr)               \
  O(fopen64, Files, FILE *, (const char *f, const char *m), (f, m), nullptr)             \
  O(freopen, Files, FILE *, (const char *f, const char *m, FILE *s), (f, m, s), nullptr) \
  O(creat, Files, int, (const char *f, mode_t m), (f, m), -1)
// Empty for the same reason as the WINAPI list above: there are no system-convention openers to
// watch here.
#define VELMORAX_WATCHED_OPENING_WINAPI(O)
// dprintf writes to a file descriptor instead of a stream. The __chk names are the fortified forms
// glibc calls in sources built with _FORTIFY_SOURCE. A module built that way would reach them
// instead of printf, fprintf and dprintf, so they are listed too.
#define VELMORAX_WATCHED_DROPPED(D) \
  D(printf, Files)                  \
  D(fprintf, Files)                 \
  D(dprintf, Files) D(__printf_chk, Files) D(__fprintf_chk, Files) D(__dprintf_chk, Files)
#endif

// The index of each watched function: the functions passed on, then those
// with the system's calling convention, then those dropped, then open.
enum Watched : int {
// Takes only the name and ignores the rest of the entry through the variadic parameter. The same
// macro therefore fits the five arguments of X, the six of O and the two of D, and each entry
// becomes one enumerator W_name.
#define VELMORAX_INDEX(name, ...) W_##name,
  // The enumerators are numbered in the order of expansion here: the CDECL list, the WINAPI list,
  // the two opening lists, the dropped list, and last the open functions written out below.
  // Reordering these expansions renumbers every index after the first change.
  VELMORAX_WATCHED_CDECL(VELMORAX_INDEX) VELMORAX_WATCHED_WINAPI(VELMORAX_INDEX)
      VELMORAX_WATCHED_OPENING(VELMORAX_INDEX) VELMORAX_WATCHED_OPENING_WINAPI(VELMORAX_INDEX)
          VELMORAX_WATCHED_DROPPED(VELMORAX_INDEX)
#undef VELMORAX_INDEX
#if defined(_WIN32)
              W__open,
  // _wopen is the wide-character form of _open on the Windows C runtime.
  W__wopen,
#else
              // The open family takes an optional mode argument after its flags, so it fits no
              // list entry with a fixed parameter list. These functions therefore get indexes here
              // and nowhere else in this header, one set per platform.
              W_open,
  // open64 is the form that large-file builds call in place of open.
  W_open64,
  // openat opens a path relative to a directory descriptor, another route to a file that bypasses
  // open itself.
  W_openat,
#endif
  // Because no enumerator is given an explicit value, this one equals the number of watched
  // functions on the platform being compiled. The indexes of watched functions run from 0 to
  // WATCHED_COUNT - 1.
  WATCHED_COUNT
};

// The name and service of the watched function i.
const char *watched_name(int i);
// Both this function and watched_name are keyed by the same positions as enum Watched. The answer
// for index i must belong to the list entry that produced enumerator i: the name from that entry
// and the service from its second argument.
Service watched_service(int i);

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_WATCHED_SERVICES_H
