// The checks of `velmorax-probe --verify`: the case table through several
// host layouts, and the conventions a host relies on, run against a loaded
// module. C headers only (see verify.h).
#include "verify.h"

#include <errno.h>
#include <math.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "cases.h"
#include "layout_call.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif
#if defined(__GLIBC__)
#include <gnu/libc-version.h>
#endif

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
// The x87 control word and MXCSR are read and set with GNU inline assembly.
#define VELMORAX_X86_CONTROL 1
#elif defined(_MSC_VER)
#include <float.h>
#else
#include <fenv.h>
#endif

namespace velmorax_verify {
namespace {

using velmorax_test::Case;
using velmorax_test::CASES;
using velmorax_test::Layout;
using velmorax_test::LAYOUTS;
using velmorax_test::Routine;

// Both counts come from the table sizes and also size expected_bits_, so a new case or layout
// needs no change here.
constexpr int CASE_COUNT = static_cast<int>(sizeof CASES / sizeof CASES[0]);
constexpr int LAYOUT_COUNT = static_cast<int>(sizeof LAYOUTS / sizeof LAYOUTS[0]);
// Only the text output is capped; CSV writes a row for every failure.
constexpr int MAX_DETAILS = 8;  // failures listed per group
constexpr Routine ROUTINES[] = {Routine::MolarMass, Routine::Enthalpy, Routine::Viscosity};

// memcpy copies the double's representation into an integer, the defined way to read its IEEE 754
// bits. Results are compared by these bits, so -0.0 and 0.0 differ.
uint64_t bits(double v) {
  uint64_t b;
  memcpy(&b, &v, sizeof b);
  return b;
}

double from_bits(uint64_t b) {
  double v;
  memcpy(&v, &b, sizeof v);
  return v;
}

// Only NaN compares unequal to itself.
bool is_nan(double v) { return v != v; }

// "0x1.b81c1f1ab2b48p-16", the form of the case table's literals.
void hex(double v, char (&s)[40]) {
  // Splits the IEEE 754 fields: the sign bit, the 11-bit biased exponent and the 52-bit mantissa,
  // which is 13 hex digits.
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
  // Drops trailing zero hex digits but keeps at least one. For example, 1.5 has mantissa
  // 0x8000000000000 and prints as 0x1.8p+0.
  int digits = 13;
  while (digits > 1 && (mantissa & 0xF) == 0) {
    mantissa >>= 4;
    --digits;
  }
  // Normal numbers print a leading 1 and the unbiased exponent. Subnormals print a leading 0 and
  // -1022, so the smallest subnormal prints as 0x0.0000000000001p-1022.
  snprintf(s, sizeof s, "%s0x%d.%0*llxp%+d", negative ? "-" : "", exponent != 0 ? 1 : 0, digits,
           static_cast<unsigned long long>(mantissa), exponent != 0 ? exponent - 1023 : -1022);
}

// Distance in units in the last place; doubles of opposite sign count
// through zero. Saturates instead of overflowing.
uint64_t ulps(double a, double b) {
  // Maps bit patterns to integers that sort like the doubles. Positives keep their pattern and
  // negatives become minus their magnitude, so ±0.0 both map to 0, and the smallest subnormals on
  // either side of zero are 2 apart.
  const auto ordered = [](uint64_t u) -> int64_t {
    return (u >> 63) != 0 ? -static_cast<int64_t>(u & 0x7FFFFFFFFFFFFFFFull)
                          : static_cast<int64_t>(u);
  };
  const int64_t x = ordered(bits(a));
  const int64_t y = ordered(bits(b));
  // The difference is taken unsigned, so a span from a large negative to a large positive value
  // fits. For example, 1.0 and the next double differ by 1.
  const uint64_t d = x > y ? static_cast<uint64_t>(x) - static_cast<uint64_t>(y)
                           : static_cast<uint64_t>(y) - static_cast<uint64_t>(x);
  return d;
}

// Text accumulated in a fixed buffer; what does not fit is cut off.
struct Text {
  char s[4096] = {};
  size_t n = 0;
  // Each add appends at n. Once only the terminator's byte is left, further adds do nothing.
  void add(const char *format, ...) {
    if (n + 1 >= sizeof s) {
      return;
    }
    va_list args;
    va_start(args, format);
    const int written = vsnprintf(s + n, sizeof s - n, format, args);
    va_end(args);
    if (written > 0) {
      // vsnprintf returns the length it would have written, so when the text is cut, n stops at
      // the byte before the terminator.
      n += static_cast<size_t>(written) < sizeof s - n ? static_cast<size_t>(written)
                                                       : sizeof s - n - 1;
    }
  }
};

// Quotes a text for a CSV field.
void csv_field(FILE *out, const char *text) {
  // Doubles each quote inside the field, so a"b is written as "a""b".
  fputc('"', out);
  for (const char *c = text; *c != '\0'; ++c) {
    if (*c == '"') {
      fputc('"', out);
    }
    fputc(*c, out);
  }
  fputc('"', out);
}

// Runs each group of checks between begin and end, which reset and then report the per-group
// counts. case_table records the bits each case gave in each layout, and later groups compare
// against its layout-1 column, so case_table has to run before them.
class Verifier {
public:
  Verifier(const Target &target, bool csv, FILE *out) : t_(target), csv_(csv), out_(out) {}

  velmorax_procedure procedure(Routine r) const {
    // Any routine other than the first two gets the viscosity procedure.
    return r == Routine::MolarMass  ? t_.molar_mass
           : r == Routine::Enthalpy ? t_.enthalpy
                                    : t_.viscosity;
  }

  // One call of the case's routine in the layout; slot_only tells whether
  // nothing but the result slot changed.
  double call(const Case &c, const Layout &l, double state2, const void *reserved,
              bool *slot_only) const {
    // Both buffers live on this call's stack, so each call, and each thread, works on its own
    // arrays.
    double work[velmorax_test::MAX_WORK_SIZE];
    double result[velmorax_test::MAX_RESULT_SIZE];
    const velmorax_test::Outcome out = velmorax_test::call_in_layout(
        procedure(c.routine), c, l, state2, reserved, reserved, work, result);
    if (slot_only != nullptr) {
      *slot_only = out.work_unchanged && out.others_unchanged;
    }
    return out.result;
  }

  double call(const Case &c, const Layout &l) const {
    // Uses the baseline inputs: a NaN second state value and null reserved arguments.
    return call(c, l, velmorax_test::NaN, nullptr, nullptr);
  }

  // --- groups of checks -------------------------------------------------

  void exports() {
    begin("exports");
    // On Windows, ordinals 1 to 3 must reach the same addresses as the names, and ordinal 4 must
    // be absent.
    const velmorax_procedure found[] = {t_.molar_mass, t_.enthalpy, t_.viscosity};
    const char *const names[] = {VELMORAX_NAME_AVMOLW, VELMORAX_NAME_GENTHM, VELMORAX_NAME_GVISC};
    for (int i = 0; i < 3; ++i) {
      check(found[i] != nullptr, "%s is not exported", names[i]);
    }
#if defined(_WIN32)
    const HMODULE dll = static_cast<HMODULE>(t_.handle);
    for (int i = 0; i < 3; ++i) {
      const FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
      check(reinterpret_cast<void *>(by_ordinal) == reinterpret_cast<void *>(found[i]),
            "ordinal %d is not %s", i + 1, names[i]);
    }
    check(GetProcAddress(dll, MAKEINTRESOURCEA(4)) == nullptr, "an ordinal 4 is exported");
    end("3 procedures by name, ordinals 1 to 3");
#else
    end("3 procedures by name");
#endif
  }

  void case_table() {
    begin("case table");
    int through_pow = 0, pow_exact = 0, pow_within = 0;
    uint64_t largest = 0;
    for (int i = 0; i < CASE_COUNT; ++i) {
      const Case &c = CASES[i];
      for (int j = 0; j < LAYOUT_COUNT; ++j) {
        bool slot_only = false;
        const double got = call(c, LAYOUTS[j], velmorax_test::NaN, nullptr, &slot_only);
        // Stores what the module gave, right or wrong, so the later groups test agreement with
        // this run and not with the table.
        expected_bits_[i][j] = bits(got);
        // A NaN expectation accepts a NaN with any payload. Otherwise every bit must match, so 0.0
        // given for -0.0 fails.
        const bool exact = is_nan(c.expected) ? is_nan(got) : bits(got) == bits(c.expected);
        const uint64_t d = exact ? 0 : ulps(got, c.expected);
        // Only via_pow cases get a tolerance, and the result must then be finite, have the
        // expected sign and lie within POW_ULP_BOUND ulp. An exact result is never counted as
        // within-bound.
        const bool within = !exact && c.via_pow && isfinite(got) && d <= POW_ULP_BOUND &&
                            (bits(got) >> 63) == (bits(c.expected) >> 63);
        if (c.via_pow) {
          ++through_pow;
          pow_exact += exact;
          pow_within += within;
          if (within && d > largest) {
            largest = d;
          }
        }
        const char *status = exact ? "exact" : within ? "within-bound" : "wrong";
        check_value(c, LAYOUTS[j], got, status, exact || within);
        check(slot_only, "%s [%s]: an element other than the result slot changed", c.what,
              LAYOUTS[j].name);
      }
    }
    // within_ and largest_ulps_ carry over to finish, which builds the verdict from them.
    within_ += pow_within;
    largest_ulps_ = largest > largest_ulps_ ? largest : largest_ulps_;
    Text summary;
    summary.add("%d cases x %d layouts", CASE_COUNT, LAYOUT_COUNT);
    // failed_ still counts this group's failures, because end has not run yet.
    if (pow_within == 0 && failed_ == 0) {
      summary.add(": every result exact");
    } else {
      summary.add("; %d results go through pow: %d exact, %d within %d ulp (largest %llu)",
                  through_pow, pow_exact, pow_within, POW_ULP_BOUND,
                  static_cast<unsigned long long>(largest));
    }
    end(summary.s);
  }

  void second_state_value() {
    begin("second state value");
    // Zero, minus infinity, a large finite value and the guard pattern. Each value must leave
    // every result equal to case_table's layout-1 bits.
    const double values[] = {0.0, -velmorax_test::INF, 1.0e308,
                             from_bits(velmorax_test::GUARD_BITS)};
    for (int i = 0; i < CASE_COUNT; ++i) {
      for (const double v : values) {
        const double got = call(CASES[i], LAYOUTS[1], v, nullptr, nullptr);
        check(bits(got) == expected_bits_[i][1],
              "%s: the result changes when the second state value changes", CASES[i].what);
      }
    }
    end("its value never changes a result");
  }

  void reserved_arguments() {
    begin("reserved arguments");
    // Being static, the value has an address that stays valid across every call below.
    static const double something = 1.0;
    for (int i = 0; i < CASE_COUNT; ++i) {
      const double got = call(CASES[i], LAYOUTS[1], velmorax_test::NaN, &something, nullptr);
      check(bits(got) == expected_bits_[i][1], "%s: the result depends on the reserved arguments",
            CASES[i].what);
    }
    end("null or not, they change nothing");
  }

  void counts() {
    begin("component counts");
    struct CountCase {
      Routine routine;
      int64_t ncomp;
      double t;
      uint64_t expected;
    };
    // The bit patterns of +0.0 and -0.0, so the sign of a zero result must match.
    const uint64_t plus_zero = 0, minus_zero = 0x8000000000000000ull;
    const uint64_t nan_bits = velmorax_test::TOO_MANY_COMPONENTS_BITS;
    // Counts at or below zero expect a zero, which is negative only for enthalpy with count -1 at
    // 250 K. Counts above two, up to INT64_MAX, expect the NaN bits, and INT64_MIN tests the low
    // extreme.
    const CountCase table[] = {
        {Routine::MolarMass, 0, 300.0, plus_zero},
        {Routine::MolarMass, -1, 300.0, plus_zero},
        {Routine::MolarMass, INT64_MIN, 300.0, plus_zero},
        {Routine::Enthalpy, 0, 300.0, plus_zero},
        {Routine::Enthalpy, -1, 250.0, minus_zero},
        {Routine::Enthalpy, INT64_MIN, 300.0, plus_zero},
        {Routine::Viscosity, 0, 300.0, plus_zero},
        {Routine::Viscosity, -1, 300.0, plus_zero},
        {Routine::Viscosity, INT64_MIN, 300.0, plus_zero},
        {Routine::MolarMass, 3, 300.0, nan_bits},
        {Routine::MolarMass, INT64_MAX, 300.0, nan_bits},
        {Routine::Enthalpy, 3, 300.0, nan_bits},
        {Routine::Enthalpy, INT64_MAX, 300.0, nan_bits},
        {Routine::Viscosity, 3, 300.0, nan_bits},
        {Routine::Viscosity, INT64_MAX, 300.0, nan_bits},
    };
    for (const CountCase &cc : table) {
      // The expected field is not used here; the value to match comes from the table row.
      const Case c{"count", cc.routine, cc.ncomp, cc.t, 0.79, 0.21, 0.0, false};
      const double got = call(c, LAYOUTS[1]);
      char want[40], have[40];
      hex(from_bits(cc.expected), want);
      hex(got, have);
      check(bits(got) == cc.expected, "%s with count %lld at %g K: expected %s, got %s",
            routine_name(cc.routine), static_cast<long long>(cc.ncomp), cc.t, want, have);
    }
    // Count 1 is the nitrogen term alone: the same as count 2 with no oxygen.
    for (const Routine r : ROUTINES) {
      const Case one{"count 1", r, 1, 300.0, 0.79, velmorax_test::NaN, 0.0, false};
      const Case two{"count 2", r, 2, 300.0, 0.79, 0.0, 0.0, false};
      // Both calls use layout 1, so only the count and the second fraction differ between them.
      const double a = call(one, LAYOUTS[1]), b = call(two, LAYOUTS[1]);
      check(bits(a) == bits(b), "%s with count 1 is not the nitrogen term alone", routine_name(r));
    }
    end("<= 0 gives zero, 1 nitrogen alone, > 2 the quiet NaN 0x7FF8000000000000");
  }

  void host_errno() {
    begin("host errno");
    const double temperatures[] = {300.0, 0.05, 0.25, -0.01, -0.26, 1.0e-300, -1.0e-300};
    for (const double t : temperatures) {
      for (const Routine r : ROUTINES) {
        if (r == Routine::MolarMass) {
          continue;  // no pow, nothing that could set errno
        }
        const Case c{"errno", r, 2, t, 0.79, 0.21, 0.0, false};
        // errno is set to EDOM first, so a change to any other value, zero included, shows up
        // after the call.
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
    // control() reads only control settings and not status flags, so exceptions raised by the
    // cases do not count as a change.
    const Control before = control();
    for (int i = 0; i < CASE_COUNT; ++i) {
      call(CASES[i], LAYOUTS[1]);
    }
    const Control after = control();
    check(before.a == after.a && before.b == after.b, "changed from %#x/%#x to %#x/%#x", before.a,
          before.b, after.a, after.b);
    end(CONTROL_WHAT);
  }

  void x87_precision() {
#if defined(VELMORAX_X86_CONTROL)
    begin("x87 precision");
    const uint16_t host = x87_control_word();
    // The two words differ only in bit 0x100. The results must match the layout-1 bits under both.
    const uint16_t words[] = {0x27F, 0x37F};
    for (const uint16_t cw : words) {
      set_x87_control_word(cw);
      for (int i = 0; i < CASE_COUNT; ++i) {
        const double got = call(CASES[i], LAYOUTS[1]);
        check(bits(got) == expected_bits_[i][1], "%s: different bits with x87 control word %#x",
              CASES[i].what, cw);
      }
    }
    // Restores the host's word, so the later groups run with it.
    set_x87_control_word(host);
    end("the same bits with the x87 control word at 0x27F and 0x37F");
#endif
  }

  void threads() {
    begin("threads");
    constexpr int THREADS = 4;
    // Each worker has its own mismatch counter, and all workers only read expected_bits_, so the
    // threads share no written state.
    Worker workers[THREADS];
    for (Worker &w : workers) {
      w.verifier = this;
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
      // A thread that fails to start counts as a failed check and is skipped when joining.
      started[i] = pthread_create(&ids[i], nullptr, thread_main, &workers[i]) == 0;
      check(started[i], "cannot start a thread");
    }
    for (int i = 0; i < THREADS; ++i) {
      if (started[i]) {
        pthread_join(ids[i], nullptr);
      }
    }
#endif
    // Read only after every join, so each count is complete.
    for (int i = 0; i < THREADS; ++i) {
      check(workers[i].mismatches == 0, "thread %d: %d results differ from a single thread's", i,
            workers[i].mismatches);
    }
    Text what;
    what.add("%d threads x %d rounds of the table at once: the same bits", THREADS, Worker::ROUNDS);
    end(what.s);
  }

  // --- the report -------------------------------------------------------

  int finish() {
    // The verdict rests on total_failed_ alone; within_ only changes the wording of a passing
    // verdict.
    char runtime[512];
    describe_c_runtime(runtime);
    const bool broken = total_failed_ > 0;
    if (csv_) {
      fprintf(out_, "summary,module,,,,,");
      csv_field(out_, t_.path);
      Text p;
      p.add("%s; %s", t_.platform, runtime);
      fprintf(out_, "\nsummary,platform,,,,,");
      csv_field(out_, p.s);
      fprintf(out_, "\nsummary,verdict,%s,,,,", broken ? "broken" : "verified");
      Text v;
      if (broken) {
        v.add("%d check(s) failed", total_failed_);
      } else if (within_ > 0) {
        v.add("%d result(s) through pow within %d ulp, the rest exact", within_, POW_ULP_BOUND);
      } else {
        v.add("every result exact");
      }
      csv_field(out_, v.s);
      fputc('\n', out_);
    } else {
      fprintf(out_, "\nmodule:   %s\nplatform: %s; %s\n", t_.path, t_.platform, runtime);
      if (broken) {
        fprintf(out_,
                "verdict:  BROKEN: %d check(s) failed: this module does not give the "
                "documented results (see above)\n",
                total_failed_);
      } else if (within_ > 0) {
        fprintf(out_,
                "verdict:  VERIFIED: exact, except %d result(s) through this C library's pow, "
                "within %d ulp (largest %llu)\n",
                within_, POW_ULP_BOUND, static_cast<unsigned long long>(largest_ulps_));
      } else {
        fprintf(out_, "verdict:  VERIFIED: every result exact\n");
      }
    }
    // The run's result is BROKEN if any check in any group failed.
    return broken ? BROKEN : VERIFIED;
  }

  void header() {
    if (csv_) {
      fprintf(out_, "group,check,status,expected,got,ulps,detail\n");
    } else {
      fprintf(out_, "velmorax-probe --verify: checking %s\n\n", t_.path);
    }
  }

private:
  // What a and b hold depends on the platform branch below; the two are only ever compared field
  // by field.
  struct Control {
    unsigned a, b;
  };
#if defined(VELMORAX_X86_CONTROL)
  static constexpr const char *CONTROL_WHAT = "MXCSR controls and x87 control word unchanged";
  static uint16_t x87_control_word() {
    uint16_t cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
  }
  static void set_x87_control_word(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
  static Control control() {
    unsigned mxcsr = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    // Control bits only: the low six are the sticky status flags, which
    // record what the arithmetic raised, as for the host's own.
    return {mxcsr & ~0x3Fu, x87_control_word()};
  }
#elif defined(_MSC_VER)
  static constexpr const char *CONTROL_WHAT = "floating-point control word unchanged";
  // _control87 with a zero mask reads the control word without changing it.
  static Control control() { return {_control87(0, 0), 0}; }
#else
  static constexpr const char *CONTROL_WHAT = "rounding mode and trap settings unchanged";
  static Control control() {
#if defined(__GLIBC__)
    // glibc also reports which exception traps are enabled; other libraries compare the rounding
    // mode alone.
    return {static_cast<unsigned>(fegetround()), static_cast<unsigned>(fegetexcept())};
#else
    return {static_cast<unsigned>(fegetround()), 0};
#endif
  }
#endif

  // The state of one thread in threads(): each runs the whole case table ROUNDS times in layout 1.
  struct Worker {
    static constexpr int ROUNDS = 100;
    Verifier *verifier = nullptr;
    int mismatches = 0;
    void run() {
      for (int round = 0; round < ROUNDS; ++round) {
        for (int i = 0; i < CASE_COUNT; ++i) {
          // Compares each result with the layout-1 bits from the single-threaded case_table run.
          mismatches +=
              bits(verifier->call(CASES[i], LAYOUTS[1])) != verifier->expected_bits_[i][1];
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

  static const char *routine_name(Routine r) {
    return r == Routine::MolarMass  ? "molar mass"
           : r == Routine::Enthalpy ? "enthalpy"
                                    : "viscosity";
  }

  // Starts a group: the per-group counts and the detail text are cleared, while total_failed_
  // keeps accumulating.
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
    // In CSV each failure becomes a row at once. In text, only the first MAX_DETAILS go into
    // details_, which end prints.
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
    hex(c.expected, want);
    hex(got, have);
    // No distance is computed when either side is NaN, and 0 is written instead.
    const unsigned long long d = is_nan(c.expected) || is_nan(got)
                                     ? 0ull
                                     : static_cast<unsigned long long>(ulps(got, c.expected));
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
    // The ulp distance is added only when it is nonzero, which happens only for finite, non-exact
    // results.
    if (!csv_ && failed_ <= MAX_DETAILS) {
      details_.add("    %s: %s [%s]: expected %s (%.17g), got %s (%.17g)", routine_name(c.routine),
                   c.what, l.name, want, c.expected, have, got);
      if (d != 0) {
        details_.add(", %llu ulp%s", d, c.via_pow ? ", beyond the bound for pow" : "");
      }
      details_.add("\n");
    }
  }

  void end(const char *what) {
    // Adds this group's failures to the total that finish turns into the verdict.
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
  }

  // The C library the module calls, as far as this program can tell.
  void describe_c_runtime(char (&s)[512]) const {
#if defined(_WIN32)
    // The C runtime DLL in the module's import table.
    const unsigned char *base = static_cast<const unsigned char *>(t_.handle);
    // Walks the PE headers of the mapped image: the DOS header gives the offset of the NT headers,
    // whose import directory lists the imported DLLs by name until an entry with a zero Name.
    const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const char *crt = nullptr;
    if (dir.VirtualAddress != 0) {
      for (const auto *d =
               reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
           d->Name != 0; ++d) {
        const char *name = reinterpret_cast<const char *>(base + d->Name);
        if (starts_with_nocase(name, "msvcr") || starts_with_nocase(name, "ucrtbase") ||
            starts_with_nocase(name, "api-ms-win-crt-")) {
          crt = name;
          break;
        }
      }
    }
    if (crt == nullptr) {
      snprintf(s, sizeof s, "C runtime: not found in the module's imports");
      return;
    }
    // api-ms-win-crt- names are API-set forwarders, so the version and the path are looked up for
    // ucrtbase.dll.
    const char *implementation = starts_with_nocase(crt, "api-ms-win-crt-") ? "ucrtbase.dll" : crt;
    char file[MAX_PATH] = "";
    const HMODULE loaded = GetModuleHandleA(implementation);
    if (loaded != nullptr) {
      GetModuleFileNameA(loaded, file, MAX_PATH);
    }
    char version[64] = "";
    if (loaded != nullptr) {
      file_version(loaded, version);
    }
    const char *wine = nullptr;
    // ntdll exports wine_get_version only under Wine, so finding it marks that environment.
    if (const HMODULE ntdll = GetModuleHandleA("ntdll.dll")) {
      using WineVersion = const char *(__cdecl *)();
      const auto get = reinterpret_cast<WineVersion>(
          reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")));
      wine = get != nullptr ? get() : nullptr;
    }
    snprintf(s, sizeof s, "C runtime: %s%s%s%s%s (%s)%s%s", implementation,
             version[0] != '\0' ? " " : "", version, implementation != crt ? ", imported as " : "",
             implementation != crt ? crt : "", file[0] != '\0' ? file : "not loaded",
             wine != nullptr ? ", under Wine " : "", wine != nullptr ? wine : "");
#elif defined(__GLIBC__)
    snprintf(s, sizeof s, "C library: glibc %s%s", gnu_get_libc_version(), cpu_note());
#else
    snprintf(s, sizeof s, "C library: this system's");
#endif
  }

#if defined(_WIN32)
  // Lowercases only s, so every prefix passed here must already be lowercase.
  static bool starts_with_nocase(const char *s, const char *prefix) {
    for (; *prefix != '\0'; ++s, ++prefix) {
      const char a = (*s >= 'A' && *s <= 'Z') ? static_cast<char>(*s - 'A' + 'a') : *s;
      if (a != *prefix) {
        return false;
      }
    }
    return true;
  }

  // The file version from a loaded DLL's version resource, read through
  // kernel32 alone: the fixed part of the resource starts with 0xFEEF04BD.
  static void file_version(HMODULE module, char (&version)[64]) {
    // Resource type 16 is RT_VERSION, and id 1 is the usual version resource.
    const HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));
    const HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const auto *data =
        static_cast<const unsigned char *>(loaded != nullptr ? LockResource(loaded) : nullptr);
    const DWORD size = found != nullptr ? SizeofResource(module, found) : 0;
    // Scans in 4-byte steps for the signature, since the fixed block follows variable-length
    // header text. memcpy avoids an unaligned read.
    for (DWORD at = 0; data != nullptr && at + sizeof(VS_FIXEDFILEINFO) <= size; at += 4) {
      VS_FIXEDFILEINFO fixed;
      memcpy(&fixed, data + at, sizeof fixed);
      if (fixed.dwSignature == 0xFEEF04BD) {
        snprintf(version, sizeof version, "%lu.%lu.%lu.%lu",
                 static_cast<unsigned long>(HIWORD(fixed.dwFileVersionMS)),
                 static_cast<unsigned long>(LOWORD(fixed.dwFileVersionMS)),
                 static_cast<unsigned long>(HIWORD(fixed.dwFileVersionLS)),
                 static_cast<unsigned long>(LOWORD(fixed.dwFileVersionLS)));
        return;
      }
    }
  }
#endif

  // Text appended to the glibc line of describe_c_runtime.
  static const char *cpu_note() {
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
    // glibc picks its x86-64 pow by CPU: an FMA version where FMA and AVX2
    // are usable, an SSE2 version otherwise.
    return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2")
               ? "; CPU with FMA and AVX2"
               : "; CPU without FMA or AVX2";
#else
    return "";
#endif
  }

  const Target &t_;
  const bool csv_;
  FILE *const out_;
  const char *group_ = "";
  int checks_ = 0;
  int failed_ = 0;
  int total_failed_ = 0;
  int within_ = 0;
  uint64_t largest_ulps_ = 0;
  Text details_;
  // Indexed [case][layout] and filled by case_table; the groups after it read only the layout-1
  // column.
  uint64_t expected_bits_[CASE_COUNT][LAYOUT_COUNT] = {};
};

}  // namespace

int run(const Target &target, bool csv, FILE *out) {
  Verifier v(target, csv, out);
  v.header();
  v.exports();
  v.case_table();
  v.second_state_value();
  v.reserved_arguments();
  v.counts();
  v.host_errno();
  v.floating_point_settings();
  v.x87_precision();
  v.threads();
  return v.finish();
}

}  // namespace velmorax_verify
