// The checks of `velmorax-probe --verify`: the case table through several
// host layouts, the documented formula over many states, and the
// conventions a host relies on, run against a loaded module. C headers only
// (see verify.h).
#include "verify.h"

#include <errno.h>
#include <fenv.h>
#include <float.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cases.h"
#include "formula.h"
#include "fp_control.h"
#include "module_version.h"
#include "random_states.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

namespace velmorax_probe {

namespace {

constexpr int MAX_DETAILS = 8;  // failures listed per group
constexpr Routine ROUTINES[] = {Routine::MolarMass, Routine::Enthalpy, Routine::Viscosity};
constexpr int THREADS = 8;
constexpr int THREAD_ROUNDS = 2000;

// The exceptions a host may unmask that the module must not raise in the
// stated range.
constexpr int TRAPPED = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// What a trap reports, written before each call made with the exceptions
// unmasked, and where: a trap ends the run from the handler.
char trap_report[512];
FILE *trap_out = nullptr;

#if defined(_WIN32)
LONG WINAPI on_float_trap(EXCEPTION_POINTERS *e) {
  switch (e->ExceptionRecord->ExceptionCode) {
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_OVERFLOW:
    case 0xC00002B4:  // STATUS_FLOAT_MULTIPLE_TRAPS (SSE)
    case 0xC00002B5:  // STATUS_FLOAT_MULTIPLE_FAULTS
      fputs(trap_report, trap_out);
      fflush(trap_out);
      ExitProcess(BROKEN);
    default:
      return EXCEPTION_CONTINUE_SEARCH;
  }
}
#else
void on_float_trap(int) {
  const ssize_t ignored = write(fileno(trap_out), trap_report, strlen(trap_report));
  (void)ignored;
  _exit(BROKEN);
}
#endif

// Unmasks invalid, divide-by-zero and overflow for the life of the object,
// as Delphi and Free Pascal programs run, with a handler that reports a trap.
// ok() is false where this platform cannot trap them (some ARM CPUs).
class UnmaskedExceptions {
public:
  UnmaskedExceptions() {
    feclearexcept(FE_ALL_EXCEPT);
#if defined(_WIN32)
    handler_ = AddVectoredExceptionHandler(1, on_float_trap);
    unsigned int ignored = 0;
    ok_ = _controlfp_s(&saved_, 0, 0) == 0 &&
          _controlfp_s(&ignored, saved_ & ~(_EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW),
                       _MCW_EM) == 0;
#elif defined(__GLIBC__)
    struct sigaction action = {};
    action.sa_handler = on_float_trap;
    sigaction(SIGFPE, &action, &saved_action_);
    ok_ = feenableexcept(TRAPPED) != -1 && (fegetexcept() & TRAPPED) == TRAPPED;
#endif
  }
  ~UnmaskedExceptions() {
    feclearexcept(FE_ALL_EXCEPT);
#if defined(_WIN32)
    unsigned int ignored = 0;
    _controlfp_s(&ignored, saved_, _MCW_EM);
    RemoveVectoredExceptionHandler(handler_);
#elif defined(__GLIBC__)
    fedisableexcept(TRAPPED);
    sigaction(SIGFPE, &saved_action_, nullptr);
#endif
  }
  UnmaskedExceptions(const UnmaskedExceptions &) = delete;
  UnmaskedExceptions &operator=(const UnmaskedExceptions &) = delete;
  bool ok() const { return ok_; }

private:
  bool ok_ = false;
#if defined(_WIN32)
  void *handler_ = nullptr;
  unsigned int saved_ = 0;
#elif defined(__GLIBC__)
  struct sigaction saved_action_ = {};
#endif
};

bool is_nan(double v) { return v != v; }

// "0x1.b81c1f1ab2b48p-16", the form of the case table's literals.
void hex(double v, char (&s)[40]) {
  const uint64_t b = bits(v);
  const bool negative = (b >> 63) != 0;
  const int exponent = static_cast<int>((b >> 52) & 0x7FF);
  uint64_t mantissa = b & 0xFFFFFFFFFFFFFull;
  if (exponent == 0x7FF) {
    snprintf(s, sizeof s, "%s", mantissa != 0 ? "nan" : negative ? "-inf" : "inf");
    return;
  }
  if (exponent == 0 && mantissa == 0) {
    snprintf(s, sizeof s, "%s0x0.0p+0", negative ? "-" : "");
    return;
  }
  int digits = 13;
  while (digits > 1 && (mantissa & 0xF) == 0) {
    mantissa >>= 4;
    --digits;
  }
  snprintf(s, sizeof s, "%s0x%d.%0*llxp%+d", negative ? "-" : "", exponent != 0 ? 1 : 0, digits,
           static_cast<unsigned long long>(mantissa), exponent != 0 ? exponent - 1023 : -1022);
}

// Distance in units in the last place; doubles of opposite sign count
// through zero. 0 where either is a NaN.
unsigned long long ulps(double a, double b) {
  if (is_nan(a) || is_nan(b)) {
    return 0;
  }
  const auto ordered = [](uint64_t u) -> int64_t {
    return (u >> 63) != 0 ? -static_cast<int64_t>(u & 0x7FFFFFFFFFFFFFFFull)
                          : static_cast<int64_t>(u);
  };
  const int64_t x = ordered(bits(a));
  const int64_t y = ordered(bits(b));
  return x > y ? static_cast<unsigned long long>(x) - static_cast<unsigned long long>(y)
               : static_cast<unsigned long long>(y) - static_cast<unsigned long long>(x);
}

// Text accumulated in a fixed buffer; what does not fit is cut off.
struct Text {
  char s[4096] = {};
  size_t n = 0;
  void add(const char *format, ...) {
    if (n + 1 >= sizeof s) {
      return;
    }
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(s + n, sizeof s - n, format, args);
    va_end(args);
    if (written > 0) {
      n += static_cast<size_t>(written) < sizeof s - n ? static_cast<size_t>(written)
                                                       : sizeof s - n - 1;
    }
  }
};

// Quotes a text for a CSV field.
void csv_field(FILE *out, const char *text) {
  fputc('"', out);
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c == '"') {
      fputc('"', out);
    }
    fputc(*c, out);
  }
  fputc('"', out);
}

#if defined(_WIN32)
bool starts_with_nocase(const char *s, const char *prefix) {
  for (; *prefix != '\0'; ++s, ++prefix) {
    const char a = (*s >= 'A' && *s <= 'Z') ? static_cast<char>(*s - 'A' + 'a') : *s;
    if (a != *prefix) {
      return false;
    }
  }
  return true;
}

// The loaded image's headers and one of its data directories.
const IMAGE_DATA_DIRECTORY &image_directory(const unsigned char *base, int which) {
  const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[which];
}

// The C runtime DLL in the module's import table, or nullptr.
const char *imported_c_runtime(const unsigned char *base) {
  const IMAGE_DATA_DIRECTORY &dir = image_directory(base, IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (dir.VirtualAddress == 0) {
    return nullptr;
  }
  for (const auto *d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
       d->Name != 0; ++d) {
    const char *name = reinterpret_cast<const char *>(base + d->Name);
    if (starts_with_nocase(name, "msvcr") || starts_with_nocase(name, "ucrtbase") ||
        starts_with_nocase(name, "api-ms-win-crt-")) {
      return name;
    }
  }
  return nullptr;
}
#endif

// The C runtime the module calls, as far as this program can tell, and the
// pow the formula is evaluated with: the same function the module calls.
struct CRuntime {
  char description[512] = "";
  formula::Pow pow = nullptr;
};

void find_c_runtime(const Target &t, CRuntime &rt) {
#if defined(_WIN32)
  // The runtime DLL in the module's import table; its pow, resolved here,
  // is the module's (this program's own pow may be another one).
  const char *crt = imported_c_runtime(static_cast<const unsigned char *>(t.handle));
  const char *implementation = crt == nullptr                               ? "ucrtbase.dll"
                               : starts_with_nocase(crt, "api-ms-win-crt-") ? "ucrtbase.dll"
                                                                            : crt;
  HMODULE loaded = GetModuleHandleA(implementation);
  if (loaded == nullptr && crt == nullptr) {
    loaded = LoadLibraryA(implementation);
  }
  char file[MAX_PATH] = "";
  VersionText version = "";
  if (loaded != nullptr) {
    GetModuleFileNameA(loaded, file, MAX_PATH);
    dll_file_version(loaded, version, 4);
    rt.pow =
        reinterpret_cast<formula::Pow>(reinterpret_cast<void *>(GetProcAddress(loaded, "pow")));
  }
  const char *wine = nullptr;
  if (const HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
    using WineVersion = const char *(__cdecl *)();
    const auto get = reinterpret_cast<WineVersion>(
        reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")));
    wine = get != nullptr ? get() : nullptr;
  }
  snprintf(rt.description, sizeof rt.description, "C runtime: %s%s%s%s%s (%s)%s%s%s",
           implementation, version[0] != '\0' ? " " : "", version,
           crt != nullptr && implementation != crt ? ", imported as " : "",
           crt != nullptr && implementation != crt ? crt : "",
           file[0] != '\0' ? file : "not loaded",
           crt == nullptr ? ", not in the module's imports (its pow is taken from here)" : "",
           wine != nullptr ? ", under Wine " : "", wine != nullptr ? wine : "");
#else
  (void)t;
  // One maths library per process: the pow this program links is the one
  // the module calls.
  rt.pow = static_cast<double (*)(double, double)>(pow);
#if defined(__GLIBC__)
  const char *cpu = "";
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
  // glibc picks its x86-64 pow by CPU: an FMA version where FMA and AVX2
  // are usable, an SSE2 version otherwise.
  cpu = __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2")
            ? "; CPU with FMA and AVX2"
            : "; CPU without FMA or AVX2";
#endif
  snprintf(rt.description, sizeof rt.description, "C library: glibc %s%s", gnu_get_libc_version(),
           cpu);
#else
  snprintf(rt.description, sizeof rt.description, "C library: this system's");
#endif
#endif
}

class Verifier {
public:
  Verifier(const Target &target, bool csv, FILE *out) : t_(target), csv_(csv), out_(out) {
    find_c_runtime(t_, runtime_);
  }

  // One call of the case's routine in the layout; slot_only tells whether
  // nothing but the result slot changed.
  double call(const Case &c, const Layout &l, double state2 = NaN, const void *reserved = nullptr,
              bool *slot_only = nullptr) const {
    double work[MAX_WORK_SIZE];
    double result[MAX_RESULT_SIZE];
    const Outcome out =
        call_in_layout(t_.procedures[c.routine], c, l, state2, reserved, reserved, work, result);
    if (slot_only != nullptr) {
      *slot_only = out.work_unchanged && out.others_unchanged;
    }
    return out.result;
  }

  // --- groups of checks -------------------------------------------------

  void exports() {
    begin("exports");
    const velmorax_procedure found[] = {t_.procedures.molar_mass, t_.procedures.enthalpy,
                                        t_.procedures.viscosity};
    const char *const names[] = {VELMORAX_NAME_AVMOLW, VELMORAX_NAME_GENTHM, VELMORAX_NAME_GVISC};
    for (int i = 0; i < 3; ++i) {
      check(found[i] != nullptr, "%s is not exported", names[i]);
    }
#if defined(_WIN32)
    // The export directory as the loader reads it: the module's name, and
    // exactly the three procedures at ordinals 1 to 3 (an empty slot, as
    // lld-link leaves at ordinal 0, exports nothing).
    const HMODULE dll = static_cast<HMODULE>(t_.handle);
    const auto *base = static_cast<const unsigned char *>(t_.handle);
    const IMAGE_DATA_DIRECTORY &dir = image_directory(base, IMAGE_DIRECTORY_ENTRY_EXPORT);
    check(dir.VirtualAddress != 0, "the module has no export directory");
    if (dir.VirtualAddress != 0) {
      const auto *e = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY *>(base + dir.VirtualAddress);
      const char *module_name = reinterpret_cast<const char *>(base + e->Name);
      check(strcmp(module_name, "velmorax.dll") == 0,
            "the export directory names the module %s, not velmorax.dll", module_name);
      const auto *functions = reinterpret_cast<const DWORD *>(base + e->AddressOfFunctions);
      const auto *name_rvas = reinterpret_cast<const DWORD *>(base + e->AddressOfNames);
      const auto *name_slots = reinterpret_cast<const WORD *>(base + e->AddressOfNameOrdinals);
      check(e->NumberOfNames == 3, "%lu names are exported, not 3",
            static_cast<unsigned long>(e->NumberOfNames));
      for (DWORD i = 0; i < e->NumberOfNames; ++i) {
        const char *name = reinterpret_cast<const char *>(base + name_rvas[i]);
        const unsigned long ordinal = e->Base + name_slots[i];
        int expected = 0;
        for (int k = 0; k < 3; ++k) {
          expected = strcmp(name, names[k]) == 0 ? k + 1 : expected;
        }
        check(expected != 0, "%s is exported too", name);
        check(expected == 0 || ordinal == static_cast<unsigned long>(expected),
              "%s has ordinal %lu, not %d", name, ordinal, expected);
      }
      for (DWORD slot = 0; slot < e->NumberOfFunctions; ++slot) {
        const unsigned long ordinal = e->Base + slot;
        check(functions[slot] == 0 || (ordinal >= 1 && ordinal <= 3), "ordinal %lu is exported too",
              ordinal);
      }
    }
    for (int i = 0; i < 3; ++i) {
      const FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
      check(reinterpret_cast<void *>(by_ordinal) == reinterpret_cast<void *>(found[i]),
            "ordinal %d is not %s", i + 1, names[i]);
    }
    end("3 procedures by name, ordinals 1 to 3, module name velmorax.dll");
#else
    end("3 procedures by name");
#endif
  }

  void cases() { case_table(false); }
  void counts() { case_table(true); }

  // The rows of the table that test component counts (counts), or the
  // others: every layout, the result against the expected bits.
  void case_table(bool counts) {
    begin(counts ? "component counts" : "case table");
    int rows = 0, through_pow = 0, pow_exact = 0, pow_within = 0;
    unsigned long long largest = 0;
    for (const Case &c : CASES) {
      if (tests_count(c) != counts) {
        continue;
      }
      ++rows;
      for (const Layout &l : LAYOUTS) {
        bool slot_only = false;
        const double got = call(c, l, NaN, nullptr, &slot_only);
        const bool exact = case_result(c, got);
        const unsigned long long d = exact ? 0 : ulps(got, c.expected);
        const bool within = !exact && c.via_pow && isfinite(got) && d <= POW_ULP_BOUND &&
                            (bits(got) >> 63) == (bits(c.expected) >> 63);
        if (c.via_pow) {
          ++through_pow;
          pow_exact += exact;
          pow_within += within;
          largest = within && d > largest ? d : largest;
        }
        check_value(c, l, got,
                    exact    ? "exact"
                    : within ? "within-bound"
                             : "wrong",
                    exact || within);
        check(slot_only, "%s [%s]: an element other than the result slot changed", c.what, l.name);
      }
    }
    within_ += pow_within;
    largest_ulps_ = largest > largest_ulps_ ? largest : largest_ulps_;
    Text summary;
    summary.add("%d cases x %d layouts", rows, LAYOUT_COUNT);
    if (counts) {
      summary.add(": <= 0 gives zero, > 2 the quiet NaN 0x7FF8000000000000");
    } else if (pow_within == 0 && failed_ == 0) {
      summary.add(": every result exact");
    } else {
      summary.add("; %d results go through pow: %d exact, %d within %d ulp (largest %llu)",
                  through_pow, pow_exact, pow_within, POW_ULP_BOUND, largest);
    }
    end(summary.s);
  }

  // Every case and FORMULA_STATES random states of each kind against the
  // documented formula evaluated here with the module's own pow: no bound,
  // every bit.
  void formula() {
    begin("documented formula");
    const formula::Pow pow = runtime_.pow;
    check(pow != nullptr, "no pow found in the module's C runtime to evaluate the formula with");
    if (pow != nullptr) {
      for (const Case &c : CASES) {
        check_formula(c, pow);
      }
      const Draw draws[] = {Draw::Physical, Draw::Mixed, Draw::Wild};
      for (const Draw draw : draws) {
        RandomStates states(2026, draw);
        for (int i = 0; i < FORMULA_STATES; ++i) {
          const State st = states.next();
          for (const Routine r : ROUTINES) {
            check_formula(Case{"random state", r, st.ncomp, st.t, st.x1, st.x2, 0.0, false}, pow);
          }
        }
      }
    }
    Text what;
    what.add("%d cases and %d random states, every result the formula's with this C runtime's pow",
             CASE_COUNT, 3 * FORMULA_STATES);
    end(what.s);
  }

  void second_state_value() {
    begin("second state value");
    const double values[] = {0.0, -INF, 1.0e308, from_bits(GUARD_BITS)};
    for (int i = 0; i < CASE_COUNT; ++i) {
      for (int j = 0; j < LAYOUT_COUNT; ++j) {
        for (const double v : values) {
          check(bits(call(CASES[i], LAYOUTS[j], v)) == baseline(i, j),
                "%s [%s]: the result changes when the second state value changes", CASES[i].what,
                LAYOUTS[j].name);
        }
      }
    }
    end("its value never changes a result");
  }

  void reserved_arguments() {
    begin("reserved arguments");
    static const double something = 1.0;
    for (int i = 0; i < CASE_COUNT; ++i) {
      for (int j = 0; j < LAYOUT_COUNT; ++j) {
        check(bits(call(CASES[i], LAYOUTS[j], NaN, &something)) == baseline(i, j),
              "%s [%s]: the result depends on the reserved arguments", CASES[i].what,
              LAYOUTS[j].name);
      }
    }
    end("null or not, they change nothing");
  }

  void host_errno() {
    begin("host errno");
    // Exponents (N2, O2): 0.05 K: 1804, 1711; 0.25 K: 359, 341 (between the
    // module's fast-path limit of 300 and overflow near 308.25); -0.01 K and
    // -0.26 K: the same below zero, where pow underflows to zero.
    const double temperatures[] = {300.0, 0.05, 0.25, -0.01, -0.26, 1.0e-300, -1.0e-300};
    for (const double t : temperatures) {
      for (const Routine r : ROUTINES) {
        const Case c{"errno", r, 2, t, 0.79, 0.21, 0.0, false};
        errno = EDOM;
        call(c, LAYOUTS[1]);
        const int after = errno;
        check(after == EDOM, "%s at T = %g K changed errno from EDOM to %d", routine_name(r), t,
              after);
      }
    }
    end("kept, also where pow overflows or underflows");
  }

  void floating_point_settings() {
    begin("floating-point settings");
    const FpControl before = fp_control();
    for (const Case &c : CASES) {
      call(c, LAYOUTS[1]);
    }
    const FpControl after = fp_control();
    check(before == after, "changed from %#x/%#x to %#x/%#x", before.a, before.b, after.a, after.b);
    Text what;
    what.add("%s unchanged", FP_CONTROL_WHAT);
    end(what.s);
  }

  void x87_precision() {
    begin("x87 precision");
#if defined(VELMORAX_PROBE_X87)
    const uint16_t host = x87_control_word();
    const uint16_t words[] = {X87_DOUBLE_PRECISION, X87_EXTENDED_PRECISION};
    for (const uint16_t cw : words) {
      for (int i = 0; i < CASE_COUNT; ++i) {
        for (int j = 0; j < LAYOUT_COUNT; ++j) {
          set_x87_control_word(cw);
          // As the CPU took it (valgrind, for one, keeps 64-bit precision).
          const uint16_t before = x87_control_word();
          const double got = call(CASES[i], LAYOUTS[j]);
          const uint16_t after = x87_control_word();
          set_x87_control_word(host);
          check(bits(got) == baseline(i, j), "%s [%s]: different bits with x87 control word %#x",
                CASES[i].what, LAYOUTS[j].name, cw);
          check(after == before, "%s [%s]: the x87 control word %#x was changed to %#x",
                CASES[i].what, LAYOUTS[j].name, before, after);
        }
      }
    }
    end("the same bits with the x87 control word at 0x27F and 0x37F");
#else
    end("no x87 unit on this CPU: nothing to check");
#endif
  }

  void threads() {
    begin("threads");
    Worker workers[THREADS];
    for (Worker &w : workers) {
      w.verifier = this;
    }
    for (int i = 0; i < CASE_COUNT; ++i) {
      baseline(i, 1);
    }
#if defined(_WIN32)
    HANDLE handles[THREADS];
    for (int i = 0; i < THREADS; ++i) {
      handles[i] = CreateThread(nullptr, 0, thread_main, &workers[i], 0, nullptr);
      check(handles[i] != nullptr, "cannot start a thread");
    }
    for (int i = 0; i < THREADS; ++i) {
      if (handles[i] != nullptr) {
        WaitForSingleObject(handles[i], INFINITE);
        CloseHandle(handles[i]);
      }
    }
#else
    pthread_t ids[THREADS];
    bool started[THREADS];
    for (int i = 0; i < THREADS; ++i) {
      started[i] = pthread_create(&ids[i], nullptr, thread_main, &workers[i]) == 0;
      check(started[i], "cannot start a thread");
    }
    for (int i = 0; i < THREADS; ++i) {
      if (started[i]) {
        pthread_join(ids[i], nullptr);
      }
    }
#endif
    for (int i = 0; i < THREADS; ++i) {
      check(workers[i].mismatches == 0, "thread %d: %d results differ from a single thread's", i,
            workers[i].mismatches);
    }
    Text what;
    what.add("%d threads x %d rounds of the table at once: the same bits", THREADS, THREAD_ROUNDS);
    end(what.s);
  }

  void floating_point_exceptions() {
    begin("floating-point exceptions");
    // The states: the edges of the range and of the fractions, and random
    // ones, T spread evenly over the decades.
    State states[FP_STATES + 6 * 6 * 3];
    int n = 0;
    const double edges_t[] = {
        FP_SAFE_T_MIN_K, FP_SAFE_T_MAX_K, 46.1399993896484375, 51.5, 273.149993896484375, 300.0};
    const double edges_x[][2] = {{0.0, 0.0}, {1.0, 0.0},   {0.0, 1.0},
                                 {1.0, 1.0}, {0.79, 0.21}, {4.9406564584124654e-324, 1.0}};
    for (const double t : edges_t) {
      for (const auto &x : edges_x) {
        for (int64_t count = 0; count <= 2; ++count) {
          states[n++] = State{count, t, x[0], x[1]};
        }
      }
    }
    RandomStates draw(0xF10A7E5CULL, Draw::Physical);
    for (int i = 0; i < FP_STATES; ++i) {
      State s = draw.next();
      const State spread = draw.next();
      s.t = FP_SAFE_T_MIN_K * pow(FP_SAFE_T_MAX_K / FP_SAFE_T_MIN_K, spread.x1);
      s.ncomp = spread.x2 < 0.1 ? 0 : s.ncomp;
      states[n++] = s;
    }

    // Masked, as the module expects: the status flags each call leaves.
    for (int i = 0; i < n; ++i) {
      for (const Routine r : ROUTINES) {
        const int raised = call_raising(r, states[i]);
        check(raised == 0, "%s at T = %.17g K, x = %.17g, %.17g, count %lld raised%s%s%s",
              routine_name(r), states[i].t, states[i].x1, states[i].x2,
              static_cast<long long>(states[i].ncomp), (raised & FE_INVALID) ? " invalid" : "",
              (raised & FE_DIVBYZERO) ? " divide-by-zero" : "",
              (raised & FE_OVERFLOW) ? " overflow" : "");
      }
    }

    // Unmasked, as a Delphi or Free Pascal host runs: one raised would trap,
    // and the handler ends the run with the state that trapped. (Where a
    // flag was raised above, that state would trap too: the failures above
    // say more.)
    fflush(out_);
    trap_out = out_;
    bool trapping = false;
    if (failed_ == 0) {
      UnmaskedExceptions unmasked;
      trapping = unmasked.ok();
      for (int i = 0; i < n && trapping; ++i) {
        for (const Routine r : ROUTINES) {
          snprintf(trap_report, sizeof trap_report,
                   "fp-exceptions: FAILED: %s at T = %.17g K, x = %.17g, %.17g, count %lld "
                   "trapped with invalid, divide-by-zero and overflow unmasked\n"
                   "verdict:  BROKEN: a host that unmasks them would stop here\n",
                   routine_name(r), states[i].t, states[i].x1, states[i].x2,
                   static_cast<long long>(states[i].ncomp));
          call_raising(r, states[i]);
        }
      }
    }
    Text what;
    what.add(
        "%d states, T from %g to %g K, fractions in [0, 1]: no invalid, divide-by-zero or "
        "overflow%s",
        n, FP_SAFE_T_MIN_K, FP_SAFE_T_MAX_K,
        failed_ > 0 ? " expected"
        : trapping  ? ", and no trap with them unmasked"
                    : " (this CPU cannot trap them: the flags were checked)");
    end(what.s);
  }

  int call_raising(Routine r, const State &s) const {
    return exceptions_raised(t_.procedures[r], r, s.ncomp, s.t, s.x1, s.x2, TRAPPED);
  }

  // --- the report -------------------------------------------------------

  void header() {
    if (csv_) {
      fprintf(out_, "group,check,status,expected,got,ulps,detail\n");
    } else {
      fprintf(out_, "velmorax-probe --verify: checking %s\n\n", t_.path);
    }
  }

  int finish(const char *group) {
    VersionText version;
    module_version(t_.path, version);
    const char *shown_version = version[0] != '\0' ? version : "not recorded in the file";
    const bool broken = total_failed_ > 0;
    Text verdict;
    if (broken) {
      verdict.add("%d check(s) failed", total_failed_);
    } else if (within_ > 0) {
      verdict.add(
          "exact, except %d result(s) through this C library's pow, within %d ulp "
          "(largest %llu)",
          within_, POW_ULP_BOUND, largest_ulps_);
    } else {
      verdict.add("every result exact");
    }
    if (group != nullptr) {
      verdict.add(" (group %s only)", group);
    }
    if (csv_) {
      const char *const names[] = {"module", "version", "platform"};
      Text platform;
      platform.add("%s; %s", t_.platform, runtime_.description);
      const char *const values[] = {t_.path, shown_version, platform.s};
      for (int i = 0; i < 3; ++i) {
        fprintf(out_, "summary,%s,,,,,", names[i]);
        csv_field(out_, values[i]);
        fputc('\n', out_);
      }
      fprintf(out_, "summary,verdict,%s,,,,", broken ? "broken" : "verified");
      csv_field(out_, verdict.s);
      fputc('\n', out_);
    } else {
      fprintf(out_, "\nmodule:   %s\nversion:  %s\nplatform: %s; %s\n", t_.path, shown_version,
              t_.platform, runtime_.description);
      fprintf(out_, "verdict:  %s: %s%s\n", broken ? "BROKEN" : "VERIFIED", verdict.s,
              broken ? ": this module does not give the documented results (see above)" : "");
    }
    return broken ? BROKEN : VERIFIED;
  }

private:
  struct Worker {
    Verifier *verifier = nullptr;
    int mismatches = 0;
    void run() {
      for (int round = 0; round < THREAD_ROUNDS; ++round) {
        for (int i = 0; i < CASE_COUNT; ++i) {
          mismatches += bits(verifier->call(CASES[i], LAYOUTS[1])) != verifier->baselines_[i][1];
        }
      }
    }
  };
#if defined(_WIN32)
  static DWORD WINAPI thread_main(LPVOID w) {
    static_cast<Worker *>(w)->run();
    return 0;
  }
#else
  static void *thread_main(void *w) {
    static_cast<Worker *>(w)->run();
    return nullptr;
  }
#endif

  // The bits of a case in a layout with nothing varied: what the checks of
  // variations compare with. Recorded on first use, on this thread.
  uint64_t baseline(int i, int j) {
    if (!recorded_[i][j]) {
      baselines_[i][j] = bits(call(CASES[i], LAYOUTS[j]));
      recorded_[i][j] = true;
    }
    return baselines_[i][j];
  }

  void begin(const char *group) {
    group_ = group;
    checks_ = 0;
    failed_ = 0;
    details_.n = 0;
    details_.s[0] = '\0';
  }

  // Records one check; the message (printf-style) says what went wrong.
  void check(bool ok, const char *format, ...) {
    ++checks_;
    if (ok) {
      return;
    }
    ++failed_;
    char message[512];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (csv_) {
      fprintf(out_, "%s,,failed,,,,", group_);
      csv_field(out_, message);
      fputc('\n', out_);
    } else if (failed_ <= MAX_DETAILS) {
      details_.add("    %s\n", message);
    }
  }

  // Records a case table result; in CSV every result is a row.
  void check_value(const Case &c, const Layout &l, double got, const char *status, bool ok) {
    char want[40], have[40];
    hex(c.ncomp > 2 ? from_bits(TOO_MANY_COMPONENTS_BITS) : c.expected, want);
    hex(got, have);
    const unsigned long long d = ulps(got, c.expected);
    if (csv_) {
      fprintf(out_, "%s,", group_);
      Text name;
      name.add("%s: %s [%s]", routine_name(c.routine), c.what, l.name);
      csv_field(out_, name.s);
      fprintf(out_, ",%s,%s,%s,%llu,\n", status, want, have, d);
    }
    ++checks_;
    if (ok) {
      return;
    }
    ++failed_;
    if (!csv_ && failed_ <= MAX_DETAILS) {
      details_.add("    %s: %s [%s]: expected %s (%.17g), got %s (%.17g)", routine_name(c.routine),
                   c.what, l.name, want, c.expected, have, got);
      if (d != 0) {
        details_.add(", %llu ulp%s", d, c.via_pow ? ", beyond the bound for pow" : "");
      }
      details_.add("\n");
    }
  }

  // One call against the formula; a failure names the state.
  void check_formula(const Case &c, formula::Pow pow) {
    const double want = c.routine == Routine::MolarMass ? formula::molar_mass(c.ncomp, c.x1, c.x2)
                        : c.routine == Routine::Enthalpy
                            ? formula::enthalpy(c.ncomp, c.t, c.x1, c.x2)
                            : formula::viscosity(pow, c.ncomp, c.t, c.x1, c.x2);
    const double got = call(c, LAYOUTS[2]);
    const bool ok = c.ncomp > 2 ? bits(got) == TOO_MANY_COMPONENTS_BITS : same_result(got, want);
    char w[40], g[40];
    hex(want, w);
    hex(got, g);
    const unsigned long long d = ulps(got, want);
    check(ok,
          "%s: %s, count %lld, T = %.17g K, x = (%.17g, %.17g): the formula gives %s (%.17g), "
          "the module %s (%.17g)%s%llu%s",
          routine_name(c.routine), c.what, static_cast<long long>(c.ncomp), c.t, c.x1, c.x2, w,
          want, g, got, d != 0 ? ", " : "", d, d != 0 ? " ulp" : "");
  }

  void end(const char *what) {
    total_failed_ += failed_;
    if (csv_) {
      fprintf(out_, "%s,,%s,,,,", group_, failed_ == 0 ? "ok" : "failed");
      csv_field(out_, what);
      fputc('\n', out_);
      return;
    }
    if (failed_ == 0) {
      fprintf(out_, "  %-24s ok    %s\n", group_, what);
    } else {
      fprintf(out_, "  %-24s FAIL  %d of %d checks\n%s", group_, failed_, checks_, details_.s);
      if (failed_ > MAX_DETAILS) {
        fprintf(out_, "    ... and %d more\n", failed_ - MAX_DETAILS);
      }
    }
    fflush(out_);
  }

  const Target &t_;
  const bool csv_;
  FILE *const out_;
  CRuntime runtime_;
  const char *group_ = "";
  int checks_ = 0;
  int failed_ = 0;
  int total_failed_ = 0;
  int within_ = 0;
  unsigned long long largest_ulps_ = 0;
  Text details_;
  uint64_t baselines_[CASE_COUNT][LAYOUT_COUNT] = {};
  bool recorded_[CASE_COUNT][LAYOUT_COUNT] = {};
};

// The groups of checks, in the order they run. tests/CMakeLists.txt reads
// the names from these lines, one test per group.
struct Group {
  const char *name;
  void (Verifier::*check)();
};
constexpr Group GROUP_TABLE[] = {
    {"exports", &Verifier::exports},
    {"cases", &Verifier::cases},
    {"counts", &Verifier::counts},
    {"formula", &Verifier::formula},
    {"state2", &Verifier::second_state_value},
    {"reserved", &Verifier::reserved_arguments},
    {"errno", &Verifier::host_errno},
    {"fp-settings", &Verifier::floating_point_settings},
    {"fp-exceptions", &Verifier::floating_point_exceptions},
    {"x87", &Verifier::x87_precision},
    {"threads", &Verifier::threads},
};

}  // namespace

const char *group_name(int i) {
  return i >= 0 && i < static_cast<int>(sizeof GROUP_TABLE / sizeof GROUP_TABLE[0])
             ? GROUP_TABLE[i].name
             : nullptr;
}

int verify(const Target &target, const char *group, bool csv, FILE *out) {
  bool known = group == nullptr;
  for (const Group &g : GROUP_TABLE) {
    known = known || strcmp(group, g.name) == 0;
  }
  if (!known) {
    fprintf(out, "no group of checks is called %s\n", group);
    return BROKEN;
  }
  Verifier v(target, csv, out);
  v.header();
  for (const Group &g : GROUP_TABLE) {
    if (group == nullptr || strcmp(group, g.name) == 0) {
      (v.*g.check)();
    }
  }
  return v.finish(group);
}

}  // namespace velmorax_probe
