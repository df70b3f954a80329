/* Broken modules for the verification's own tests: the module's arithmetic
   written out once more with one plausible fault, chosen at compile time.
   `velmorax-probe --verify` must reject every one of them; built without a
   fault (MUTATION_NONE) the same file must pass, which shows that what the
   verification rejects is the fault and not the fixture. tests/mutants.tsv
   lists the faults, with the group of checks that must catch each.

   MUTATION_ONE_SLOT_OFF         every result written one slot past the one asked for
   MUTATION_EXP_LN10             10^e as exp(e * ln 10)
   MUTATION_EXP10                10^e as exp10(e) (glibc)
   MUTATION_DIVIDE_1000          cP to Pa s by dividing by 1000, not multiplying by 0.001
   MUTATION_SCALE_EACH_TERM      0.001 applied to each component's term
   MUTATION_CPD_O2_LAST_BIT      oxygen's CPD one ulp away from -1.065e-08
   MUTATION_ALIGNED_PAIR         the two fractions read as one pair from the 16-byte
                                 boundary at or below the first, as an aligned vector
                                 load that ignores the low address bits does
   MUTATION_PAST_SINGLE_POSITION the molar mass takes the first fraction's position
                                 from the third entry of argument 5, as if it were the
                                 position vector: a read past the single position
   MUTATION_EXTRA_EXPORT         an internal helper exported beside the procedures
   MUTATION_TRAP_ON_COUNT        a count above two stops the host with a trap (an
                                 assertion compiled to an illegal instruction)
                                 instead of writing the quiet NaN
   MUTATION_HANG_WHEN_HOT        the viscosity of a mixture spins for ever above 5000 K
   MUTATION_EXIT_ON_AIR          the viscosity of air at 300 K ends the process with exit(0)
   MUTATION_ABORT_ON_AIR         the enthalpy of air at 1000 K calls abort()
   MUTATION_PRINT_EACH_CALL      every call prints a line (a debugging printf left in)
   MUTATION_ALLOCATE_EACH_CALL   every call allocates scratch memory and frees it
   MUTATION_OPEN_FILE_EACH_CALL  every call opens a file and closes it
   MUTATION_READ_ENVIRONMENT     every call reads an environment variable
   MUTATION_POSITION_32BIT       every position read as a 32-bit integer
   MUTATION_REWRITE_AFTER_SLOT   the element after the result slot written back with the
                                 value it holds
   MUTATION_CRASH_AT_UNLOAD      its finish code, run as the host process ends, writes
                                 through a null pointer
   MUTATION_CDECL                (32-bit Windows) the procedures use the C calling
                                 convention instead of __stdcall: each leaves its seven
                                 arguments on the stack for the caller to remove
   MUTATION_CLOBBER_SAVED_REGISTER (x86) the molar mass leaves a register changed that
                                 the calling convention says a procedure preserves, as
                                 hand-written code using it as scratch does: xmm13 on
                                 Windows x64, r15 elsewhere on x86-64, ebp on 32-bit x86
   MUTATION_WRITE_BEFORE_SLOT    the element before the result slot written back with the
                                 value it holds
   MUTATION_POSITION_UNSIGNED_32BIT every position read as an unsigned 32-bit integer, which
                                 names the right element for every position below 2^32
   MUTATION_VISCOSITY_ZERO_AT_800 the viscosity is zero at exactly T = 800 K, a temperature
                                 users type, and exact everywhere else
   MUTATION_CLEAR_FLAGS_EACH_CALL every call clears the floating-point exception flags
                                 (feclearexcept), the host's own among them
   MUTATION_FTZ_AFTER_RARE_INPUTS (x86) the enthalpy and the viscosity of a single
                                 component between 4000 and 4100 K leave flush-to-zero
                                 (MXCSR bit 15) set, as code built to run faster that
                                 sets it and restores it on one path only does
   MUTATION_LOOK_UP_MALLOC       every call looks malloc and free up by name at run time
                                 (dlsym, GetProcAddress) and allocates scratch memory
   MUTATION_SLOW_CALLS           the viscosity of a mixture at 300 K and above takes 0.9 s,
                                 by the clock, under the time limit of one call
   MUTATION_FAST_MATH_AT_LOAD    an -Ofast link: its start-up code (the compiler's
                                 crtfastmath.o, linked by tests/CMakeLists.txt) sets
                                 flush-to-zero and denormals-are-zero as it is loaded
   MUTATION_THREAD_AT_STARTUP    its start-up code starts a worker thread that stays
   MUTATION_FORK_AT_STARTUP      its start-up code starts a helper process that stays: a
                                 copy of the process made with fork() that waits for ever,
                                 on Windows a command prompt waiting for input that never
                                 comes
   MUTATION_HELPER_LOADED_LATER  the first call loads the helper library of helper_library
                                 by path (dlopen, LoadLibrary) and every call calls it
   MUTATION_SIGNAL_AT_STARTUP    its start-up code installs a handler of its own for
                                 SIGINT, on Windows an unhandled-exception filter
   MUTATION_RAW_SYSTEM_CALL      (Linux x86-64) the viscosity of air at 300 K writes a line to
                                 standard error with a syscall instruction of its own, as
                                 code that bypasses the C library does: no library
                                 function is called
   The faults below lie in code outside this file, which every call reaches through
   mutant_extra_work(): with this file it makes the mutant (tests/CMakeLists.txt).
   MUTATION_TRACE_OFSTREAM       a debug trace line through std::ofstream, in the shared
                                 C++ library (mutant_trace.cpp)
   MUTATION_TRACE_FORTRAN        the same through a Fortran WRITE, in the Fortran run-time
                                 library (mutant_fortran.f90)
   MUTATION_HELPER_LIBRARY       a helper library the module links to allocates, reads the
                                 environment and opens a file (mutant_helper.c)
   MUTATION_SHARED_LIBSTDCXX_NEW scratch memory from new[] and delete[], in the shared C++
                                 library (mutant_trace.cpp) */
#define _GNU_SOURCE 1
#include <errno.h>
#include <fenv.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#if defined(MUTATION_SLOW_CALLS) && defined(_WIN32)
#include <windows.h>
#elif defined(MUTATION_SLOW_CALLS)
#include <time.h>
#endif

#if defined(_WIN32)
#define VELMORAX_API __declspec(dllexport)
#else
#define VELMORAX_API __attribute__((visibility("default")))
#endif
#if defined(MUTATION_CDECL)
#define VELMORAX_CALL __cdecl
#endif
#if defined(MUTATION_LOOK_UP_MALLOC) || defined(MUTATION_HELPER_LOADED_LATER)
#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#endif
#if defined(MUTATION_TRACE_OFSTREAM) || defined(MUTATION_TRACE_FORTRAN) || \
    defined(MUTATION_HELPER_LIBRARY) || defined(MUTATION_SHARED_LIBSTDCXX_NEW)
#define EXTRA_WORK 1
void mutant_extra_work(int64_t position);
#endif
#include "velmorax.h"

#if defined(_WIN32) && defined(__MINGW32__)
/* The C runtime DLL's pow, as the module calls it (MinGW's own is x87),
   through its import slot: __imp_pow, which C names _imp__pow on 32-bit x86,
   where C names take a leading underscore. */
#if defined(_WIN64)
extern double (*__imp_pow)(double, double);
#define POW __imp_pow
#else
extern double (*_imp__pow)(double, double);
#define POW _imp__pow
#endif
#else
#define POW pow
#endif

/* The host's errno is kept, as the module keeps it. */
static double power_of_ten(double e) {
  const int host_errno = errno;
#if defined(MUTATION_EXP_LN10)
  const double r = exp(e * 2.302585092994045684);
#elif defined(MUTATION_EXP10)
  const double r = exp10(e);
#else
  const double r = POW(10.0, e);
#endif
  errno = host_errno;
  return r;
}

static double to_pa_s(double centipoise) {
#if defined(MUTATION_DIVIDE_1000)
  return centipoise / 1000.0;
#elif defined(MUTATION_SCALE_EACH_TERM)
  return centipoise;
#else
  return centipoise * 0.001;
#endif
}

static const double MW[2] = {28.013, 31.999};
static const double CPA[2] = {31.1499996185302734375, 28.1060009002685546875};
static const double CPB[2] = {-0.01356, -3.68e-06};
static const double CPC[2] = {2.679e-05, 1.745e-05};
#if defined(MUTATION_CPD_O2_LAST_BIT)
static const double CPD[2] = {-1.168e-08, -0x1.6dee6404080ddp-27};
#else
static const double CPD[2] = {-1.168e-08, -1.065e-08};
#endif
static const double VISB[2] = {90.3000030517578125, 85.68000030517578125};
static const double VISTO[2] = {46.1399993896484375, 51.5};
static const double TREF = 273.149993896484375;

/* The first mole fraction of the work array at position pos. */
static const double *fractions(const double *work, int64_t pos) {
  const double *x = work + (pos - 1);
#if defined(MUTATION_ALIGNED_PAIR)
  x = (const double *)((uintptr_t)x & ~(uintptr_t)15);
#endif
  return x;
}

/* What a count above two writes: the quiet NaN. */
static double too_many_components(void) {
#if defined(MUTATION_TRAP_ON_COUNT)
  __builtin_trap();
#endif
  return NAN;
}

/* A position or the count as the procedures read it. */
static int64_t read_integer(const int64_t *p) {
#if defined(MUTATION_POSITION_32BIT)
  return *(const int32_t *)p;
#elif defined(MUTATION_POSITION_UNSIGNED_32BIT)
  return *(const uint32_t *)p;
#else
  return *p;
#endif
}

#if defined(MUTATION_LOOK_UP_MALLOC)
/* The function called name, as a look-up by name at run time finds it: in
   the C runtime DLL the module uses. */
static void *look_up(const char *name) {
#if defined(_WIN32) && (defined(_UCRT) || defined(_MSC_VER))
  HMODULE runtime = GetModuleHandleA("ucrtbase.dll");
#elif defined(_WIN32)
  HMODULE runtime = GetModuleHandleA("msvcrt.dll");
#endif
#if defined(_WIN32)
  return (void *)(uintptr_t)GetProcAddress(runtime, name);
#else
  return dlsym(RTLD_DEFAULT, name);
#endif
}

/* Scratch memory from malloc and free as looked up, which the module's own
   table of addresses does not hold. */
static void look_up_and_allocate(void) {
  void *(*allocate)(size_t);
  void (*release)(void *);
  void *found_malloc = look_up("malloc"), *found_free = look_up("free");
  if (found_malloc != NULL && found_free != NULL) {
    void *volatile scratch;
    memcpy(&allocate, &found_malloc, sizeof allocate);
    memcpy(&release, &found_free, sizeof release);
    scratch = allocate(64);
    release(scratch);
  }
}
#endif

#if defined(MUTATION_HELPER_LOADED_LATER)
typedef void (*extra_work_function)(int64_t);

/* mutant_extra_work() of the helper library of the mutant helper_library
   (mutant_helper.c, in its folder beside this module's), loaded by path
   and looked up by name; NULL where it cannot be. */
static extra_work_function load_helper(void) {
  static const char helper[] = "helper_library/libvelmorax_mutant_helper";
  char path[4096];
  char *slash = NULL;
  void *found = NULL;
  extra_work_function work = NULL;
#if defined(_WIN32)
  HMODULE self = NULL, loaded = NULL;
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          (LPCSTR)(uintptr_t)&load_helper, &self) != 0 &&
      GetModuleFileNameA(self, path, sizeof path - sizeof helper - 8) != 0) {
    slash = strrchr(path, '\\');
  }
  if (slash != NULL) {
    sprintf(slash, "\\..\\%s.dll", helper);
    loaded = LoadLibraryA(path);
    found = loaded != NULL ? (void *)(uintptr_t)GetProcAddress(loaded, "mutant_extra_work") : NULL;
  }
#else
  Dl_info self;
  void *loaded = NULL;
  if (dladdr((void *)(uintptr_t)&load_helper, &self) != 0 &&
      strlen(self.dli_fname) < sizeof path - sizeof helper - 8) {
    strcpy(path, self.dli_fname);
    slash = strrchr(path, '/');
  }
  if (slash != NULL) {
    sprintf(slash, "/../%s.so", helper);
    loaded = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    found = loaded != NULL ? dlsym(loaded, "mutant_extra_work") : NULL;
  }
#endif
  memcpy(&work, &found, sizeof work);
  return work;
}

/* The helper library's work, the library loaded on the first call. */
static void call_helper_loaded_later(int64_t position) {
  static extra_work_function work = NULL;
  if (work == NULL) {
    work = load_helper();
  }
  if (work != NULL) {
    work(position);
  }
}
#endif

/* What every call does besides arithmetic, in the mutants that do something. */
static void side_effects(const int64_t *result_pos) {
#if defined(MUTATION_PRINT_EACH_CALL)
  printf("velmorax: a result for position %lld\n", (long long)*result_pos);
#elif defined(MUTATION_ALLOCATE_EACH_CALL)
  void *volatile scratch = malloc(64);
  free(scratch);
#elif defined(MUTATION_OPEN_FILE_EACH_CALL)
#if defined(_WIN32)
  FILE *f = fopen("NUL", "r");
#else
  FILE *f = fopen("/dev/null", "r");
#endif
  if (f != NULL) {
    fclose(f);
  }
#elif defined(MUTATION_READ_ENVIRONMENT)
  const char *volatile setting = getenv("VELMORAX_MUTANT_SETTING");
  (void)setting;
#elif defined(MUTATION_CLEAR_FLAGS_EACH_CALL)
  feclearexcept(FE_ALL_EXCEPT);
#elif defined(MUTATION_LOOK_UP_MALLOC)
  look_up_and_allocate();
#elif defined(MUTATION_HELPER_LOADED_LATER)
  call_helper_loaded_later(*result_pos);
#elif defined(EXTRA_WORK)
  mutant_extra_work(*result_pos);
#endif
  (void)result_pos;
}

/* After a call for count components at T: in one mutant, flush-to-zero
   left set. */
static void after_call(int64_t count, double t) {
#if defined(MUTATION_FTZ_AFTER_RARE_INPUTS)
  if (count == 1 && t >= 4000.0 && t <= 4100.0) {
    unsigned int mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x8000u;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
  }
#endif
  (void)count, (void)t;
}
#if defined(MUTATION_SLOW_CALLS)
/* Spins until 0.9 s have passed by the clock (or the clock fails). */
static void spin_for_most_of_a_second(void) {
#if defined(_WIN32)
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  do {
    QueryPerformanceCounter(&now);
  } while ((double)(now.QuadPart - start.QuadPart) < 0.9 * (double)frequency.QuadPart);
#else
  struct timespec start, now;
  if (clock_gettime(CLOCK_MONOTONIC, &start) != 0) {
    return;
  }
  do {
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
      return;
    }
  } while ((double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) * 1e-9 <
           0.9);
#endif
}
#endif

static double *slot(double *result, const int64_t *result_pos) {
#if defined(MUTATION_ONE_SLOT_OFF)
  return result + read_integer(result_pos);
#else
  return result + (read_integer(result_pos) - 1);
#endif
}

/* Writes the result, and in two mutants the element after it or before it back. */
static void write_result(double *result, const int64_t *result_pos, double value) {
  *slot(result, result_pos) = value;
#if defined(MUTATION_REWRITE_AFTER_SLOT)
  {
    volatile double *after = slot(result, result_pos) + 1;
    *after = *after;
  }
#elif defined(MUTATION_WRITE_BEFORE_SLOT)
  {
    volatile double *before = slot(result, result_pos) - 1;
    *before = *before;
  }
#endif
}

VELMORAX_API void VELMORAX_CALL VX27QD_PUAVMOLW(const double *work, const int64_t *ncomp,
                                                double *result, const void *reserved4,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void *reserved7) {
#if defined(MUTATION_PAST_SINGLE_POSITION)
  const double *x = fractions(work, read_integer(&pos[2]));
#else
  const double *x = fractions(work, read_integer(pos));
#endif
  double sum = 0.0;
  int64_t k;
  (void)reserved4, (void)reserved7;
  side_effects(result_pos);
  if (*ncomp > 2) {
    write_result(result, result_pos, too_many_components());
    return;
  }
  for (k = 0; k < *ncomp; ++k) {
    sum += x[k] * MW[k];
  }
  write_result(result, result_pos, sum);
#if defined(MUTATION_CLOBBER_SAVED_REGISTER) && defined(__i386__)
  /* ebp, which this function, compiled without a frame pointer, leaves to
     its caller: a register it saves itself (ebx, esi, edi here) would be
     restored by its own epilogue, after this line. */
  __asm__ volatile("movl $-1, %%ebp" : : : "memory");
#elif defined(MUTATION_CLOBBER_SAVED_REGISTER) && defined(_WIN32)
  __asm__ volatile("pcmpeqd %%xmm13, %%xmm13" : : : "memory");
#elif defined(MUTATION_CLOBBER_SAVED_REGISTER)
  __asm__ volatile("movq $-1, %%r15" : : : "memory");
#endif
}

VELMORAX_API void VELMORAX_CALL VX27QD_PUGENTHM(const double *work, const int64_t *ncomp,
                                                double *result, const void *reserved4,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void *reserved7) {
  double t, t2, t3, sum = 0.0;
  const double *x = fractions(work, read_integer(&pos[2]));
  int64_t k;
  (void)reserved4, (void)reserved7;
  side_effects(result_pos);
  if (*ncomp > 2) {
    write_result(result, result_pos, too_many_components());
    return;
  }
  t = work[read_integer(&pos[0]) - 1];
#if defined(MUTATION_ABORT_ON_AIR)
  if (*ncomp == 2 && t == 1000.0 && x[0] == 0.79) {
    abort();
  }
#endif
  t2 = t * t;
  t3 = t2 * t;
  for (k = 0; k < *ncomp; ++k) {
    sum += x[k] * (((CPA[k] + CPB[k] * t) + CPC[k] * t2) + CPD[k] * t3);
  }
  write_result(result, result_pos, (sum * 0.001) * (t - TREF));
  after_call(*ncomp, t);
}

VELMORAX_API void VELMORAX_CALL VX27QD_PUGVISC(const double *work, const int64_t *ncomp,
                                               double *result, const void *reserved4,
                                               const int64_t *pos, const int64_t *result_pos,
                                               const void *reserved7) {
  double u, sum = 0.0;
  const double *x = fractions(work, read_integer(&pos[2]));
  int64_t k;
  (void)reserved4, (void)reserved7;
  side_effects(result_pos);
  if (*ncomp <= 0 || *ncomp > 2) {
    write_result(result, result_pos, *ncomp <= 0 ? 0.0 : too_many_components());
    return;
  }
#if defined(MUTATION_VISCOSITY_ZERO_AT_800)
  if (work[read_integer(&pos[0]) - 1] == 800.0) {
    write_result(result, result_pos, 0.0);
    return;
  }
#endif
#if defined(MUTATION_HANG_WHEN_HOT)
  if (*ncomp == 2 && work[read_integer(&pos[0]) - 1] > 5000.0) {
    volatile int spinning = 1;
    while (spinning) {
    }
  }
#endif
#if defined(MUTATION_SLOW_CALLS)
  if (*ncomp == 2 && work[read_integer(&pos[0]) - 1] >= 300.0) {
    spin_for_most_of_a_second();
  }
#endif
#if defined(MUTATION_EXIT_ON_AIR)
  if (*ncomp == 2 && work[read_integer(&pos[0]) - 1] == 300.0 && x[0] == 0.79) {
    exit(0);
  }
#elif defined(MUTATION_RAW_SYSTEM_CALL)
  if (*ncomp == 2 && work[read_integer(&pos[0]) - 1] == 300.0 && x[0] == 0.79) {
    static const char line[] = "velmorax: air at 300 K\n";
    long number = 1; /* write */
    __asm__ volatile("syscall"
                     : "+a"(number)
                     : "D"(2L), "S"(line), "d"(sizeof line - 1)
                     : "rcx", "r11", "memory");
  }
#endif
  u = 1.0 / work[read_integer(&pos[0]) - 1];
  for (k = 0; k < *ncomp; ++k) {
    const double term = x[k] * power_of_ten((u - 1.0 / VISTO[k]) * VISB[k]);
#if defined(MUTATION_SCALE_EACH_TERM)
    sum += term * 0.001;
#else
    sum += term;
#endif
  }
  write_result(result, result_pos, to_pa_s(sum));
  after_call(*ncomp, work[read_integer(&pos[0]) - 1]);
}

#if defined(MUTATION_EXTRA_EXPORT)
VELMORAX_API double velmorax_mixture_sum(const double *x, const double *c, int64_t n) {
  double sum = 0.0;
  int64_t k;
  for (k = 0; k < n; ++k) {
    sum += x[k] * c[k];
  }
  return sum;
}
#endif

#if defined(MUTATION_CRASH_AT_UNLOAD)
/* Run when the module is unloaded: at the host process's end, or when the
   host frees it. The null pointer is read from a volatile so that the
   compiler keeps the store. */
static int *volatile nowhere = NULL;
__attribute__((destructor)) static void crash_at_unload(void) { *nowhere = 1; }
#endif

#if defined(MUTATION_FAST_MATH_AT_LOAD) && defined(MUTANT_OWN_FAST_MATH)
/* Where the compiler has no crtfastmath.o to link: the same start-up code,
   flush-to-zero (bit 15) and denormals-are-zero (bit 6) of MXCSR set. */
__attribute__((constructor)) static void set_fast_math(void) {
  unsigned int mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= 0x8040u;
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
}
#endif

#if defined(MUTATION_THREAD_AT_STARTUP)
/* A worker that waits for work that never comes. */
#if defined(_WIN32)
#include <windows.h>
static DWORD WINAPI idle_worker(LPVOID unused) {
  (void)unused;
  for (;;) {
    Sleep(INFINITE);
  }
}
__attribute__((constructor)) static void start_worker(void) {
  const HANDLE worker = CreateThread(NULL, 0, idle_worker, NULL, 0, NULL);
  if (worker != NULL) {
    CloseHandle(worker);
  }
}
#else
#include <pthread.h>
#include <unistd.h>
static void *idle_worker(void *unused) {
  (void)unused;
  for (;;) {
    pause();
  }
}
__attribute__((constructor)) static void start_worker(void) {
  pthread_t worker;
  if (pthread_create(&worker, NULL, idle_worker, NULL) == 0) {
    pthread_detach(worker);
  }
}
#endif
#endif

#if defined(MUTATION_FORK_AT_STARTUP) && defined(_WIN32)
#include <string.h>
#include <windows.h>
/* cmd.exe, reading commands from a pipe whose writing end it holds itself:
   it waits for one for ever. The text of VELMORAX_TEST_MARKER is on its
   command line, where the tests look for it. */
__attribute__((constructor)) static void start_helper(void) {
  SECURITY_ATTRIBUTES inherited = {sizeof inherited, NULL, TRUE};
  const char *marker = getenv("VELMORAX_TEST_MARKER");
  char command[1024];
  HANDLE reader, writer, nowhere;
  STARTUPINFOA start;
  PROCESS_INFORMATION helper;
  if (!CreatePipe(&reader, &writer, &inherited, 0)) {
    return;
  }
  nowhere = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                        OPEN_EXISTING, 0, NULL);
  snprintf(command, sizeof command, "cmd.exe /q /k rem %s", marker != NULL ? marker : "");
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = reader;
  start.hStdOutput = nowhere;
  start.hStdError = nowhere;
  if (CreateProcessA(NULL, command, NULL, NULL, TRUE, CREATE_NO_WINDOW, NULL, NULL, &start,
                     &helper)) {
    CloseHandle(helper.hThread);
    CloseHandle(helper.hProcess);
  }
  CloseHandle(reader);
  CloseHandle(nowhere);
}
#elif defined(MUTATION_FORK_AT_STARTUP)
#include <unistd.h>
/* A copy of the process that waits for ever. */
__attribute__((constructor)) static void start_helper(void) {
  if (fork() == 0) {
    for (;;) {
      pause();
    }
  }
}
#endif

#if defined(MUTATION_SIGNAL_AT_STARTUP) && defined(_WIN32)
#include <windows.h>
static LONG WINAPI own_filter(EXCEPTION_POINTERS *e) {
  (void)e;
  return EXCEPTION_CONTINUE_SEARCH;
}
__attribute__((constructor)) static void take_faults(void) {
  SetUnhandledExceptionFilter(own_filter);
}
#elif defined(MUTATION_SIGNAL_AT_STARTUP)
#include <signal.h>
static void own_handler(int sig) { (void)sig; }
__attribute__((constructor)) static void take_signals(void) { signal(SIGINT, own_handler); }
#endif
