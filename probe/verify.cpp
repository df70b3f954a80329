// The checks of `velmorax-probe --verify`, one member of Checks per group of
// verify_groups.def, and how they run: each group in a process of its own
// (isolation.h) that loads the module, watches its calls of the C
// runtime's services and runs the group's checks, reporting through shared
// memory; this program watches the run, then reports the group. C headers
// only (see verify.h).
#include "verify.h"

#include <errno.h>
#include <fenv.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "c_runtime.h"
#include "call_record.h"
#include "cases.h"
#include "elf_file.h"
#include "fenced_memory.h"
#include "formula.h"
#include "fp_control.h"
#include "isolation.h"
#include "load_module.h"
#include "module_exports.h"
#include "random_states.h"
#include "report.h"
#include "service_watch.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#if defined(VELMORAX_PROBE_STACK_CHECK)
// call_record.h's velmorax_probe_call_measured: the arguments pushed last
// first, with the stack pointer 16-byte aligned at the call (as the System V
// ABI asks; Windows asks 4), the stack pointer at the call kept in esi,
// which the procedure must preserve, and compared with the one it returns
// with; then the stack pointer restored from the frame pointer.
#define VELMORAX_PROBE_TEXT(x) #x
#define VELMORAX_PROBE_SYMBOL(prefix, name) VELMORAX_PROBE_TEXT(prefix) #name
__asm__(".text\n"
        ".globl " VELMORAX_PROBE_SYMBOL(__USER_LABEL_PREFIX__, velmorax_probe_call_measured) "\n"
        VELMORAX_PROBE_SYMBOL(__USER_LABEL_PREFIX__, velmorax_probe_call_measured) ":\n"
        "  pushl %ebp\n"
        "  movl %esp, %ebp\n"
        "  pushl %esi\n"
        "  subl $8, %esp\n"
        "  movl 12(%ebp), %eax\n"
        "  pushl 24(%eax)\n"
        "  pushl 20(%eax)\n"
        "  pushl 16(%eax)\n"
        "  pushl 12(%eax)\n"
        "  pushl 8(%eax)\n"
        "  pushl 4(%eax)\n"
        "  pushl 0(%eax)\n"
        "  movl %esp, %esi\n"
        "  call *8(%ebp)\n"
        "  movl %esp, %eax\n"
        "  subl %esi, %eax\n"
        "  leal -4(%ebp), %esp\n"
        "  popl %esi\n"
        "  popl %ebp\n"
        "  ret\n");
#endif

namespace velmorax_probe {

namespace {

constexpr Routine ROUTINES[] = {Routine::MolarMass, Routine::Enthalpy, Routine::Viscosity};
constexpr const char *EXPORTED[] = {VELMORAX_NAME_AVMOLW, VELMORAX_NAME_GENTHM,
                                    VELMORAX_NAME_GVISC};
constexpr int THREADS = MAX_CALLERS - 1;
// Random states of each kind (physical, any bits) that the x87 group calls
// under both x87 precisions.
constexpr int X87_STATES = 2000;
// Whether the viscosity follows the x87 precision: on 32-bit Windows, whose
// C runtime's pow computes with the x87 unit.
#if defined(_WIN32) && !defined(_WIN64)
constexpr bool VISCOSITY_FOLLOWS_X87 = true;
#else
constexpr bool VISCOSITY_FOLLOWS_X87 = false;
#endif
constexpr int THREAD_ROUNDS = 2000;

// How the calls of a group differ from a plain call, where the group checks
// that something other than the inputs changes nothing.
struct Variation {
  Note name;                  // for messages: "with the second state value -inf"
  double state2;              // the second state value
  const void *reserved;       // both reserved arguments
  uint16_t x87_control_word;  // 0: the host's
};
constexpr Variation PLAIN = {Note::None, NaN, nullptr, 0};

// A run's work besides the groups (whose indexes are the others).
constexpr int32_t STEP_LOAD = -1;
constexpr int32_t STEP_BASELINES = -2;

// The memory a run and this program share.
struct Shared {
  RunControl control;  // first: isolation.h watches it
  // What the run is asked to do.
  int32_t step;
  int32_t csv;
  int32_t call_each;  // STEP_LOAD: call each procedure once
  char path[4096];    // the module file, as the loader takes it
  // What loading found: 1 + a LoadTrial::State, or 0 where the loader did not return.
  int32_t load_state;
  char load_message[1024];
  char c_runtime[512];
  int32_t services_watched;
  // The results with nothing varied, recorded once (STEP_BASELINES) for
  // the groups that compare with them; where they could not be, why.
  int32_t baselines_recorded;
  char baselines_problem[800];
  uint64_t baselines[CASE_COUNT][PLACEMENT_COUNT];
  // What the group found.
  Tally tally;
  ServiceUse uses[WATCHED_COUNT];
  StackImbalance stack;
  Rows rows;
};

// How a call goes through call_module(), with its name in the thread's record.
struct Invoke {
  CallRecord &record;
  const CallName &name;
  velmorax_procedure procedure;
  void operator()(const double *work, const int64_t *ncomp, double *result, const void *reserved4,
                  const int64_t *pos, const int64_t *result_pos, const void *reserved7) const {
    call_module(record, name, procedure, work, ncomp, result, reserved4, pos, result_pos,
                reserved7);
  }
};

// What one call of a group made: its outcome, and whether the module kept
// the x87 control word (which the x87 group judges).
struct Called : Outcome {
  bool x87_kept;  // the x87 control word was as before the call
};

bool table_case(const Case &c) { return !tests_count(c); }
bool count_case(const Case &c) { return tests_count(c); }
bool any_case(const Case &) { return true; }

// Which inputs a call reads, as the header states it: the temperature
// (enthalpy for counts up to 2, viscosity for counts 1 and 2), and how many
// mole fractions.
bool reads_t(const Case &c) {
  return c.routine == Routine::Enthalpy    ? c.ncomp <= 2
         : c.routine == Routine::Viscosity ? c.ncomp >= 1 && c.ncomp <= 2
                                           : false;
}
int fractions_read(const Case &c) { return c.ncomp == 1 || c.ncomp == 2 ? int(c.ncomp) : 0; }

// The groups' checks, run in a group's own process against the module it
// loaded: every call goes through call_module(), in the thread's record.
class Checks {
public:
  Checks(const Procedures &procedures, void *handle, const char *path, const CRuntime &runtime,
         Findings &findings, Shared &shared)
      : procedures_(procedures),
        handle_(handle),
        path_(path),
        runtime_(runtime),
        report_(findings),
        shared_(shared),
        own_(shared.control.records[0]) {}

  // --- the groups ---------------------------------------------------------

  void exports() {
    const velmorax_procedure found[] = {procedures_.molar_mass, procedures_.enthalpy,
                                        procedures_.viscosity};
    for (int i = 0; i < 3; ++i) {
      report_.check(found[i] != nullptr, "%s is not exported", EXPORTED[i]);
    }
    Exports x;
    read_exports(handle_, path_, x);
    report_.check(x.read, "the export table cannot be read: %s", x.problem);
    if (x.read) {
      report_.check(x.count == 3, "%d names are exported, not 3", x.count);
      for (int i = 0; i < x.count && i < MAX_EXPORTS; ++i) {
        const Exports::Name &name = x.names[i];
        int expected = 0;  // the name's ordinal, 1 to 3, or 0 for a name not ours
        for (int k = 0; k < 3; ++k) {
          expected = strcmp(name.text, EXPORTED[k]) == 0 ? k + 1 : expected;
        }
        report_.check(expected != 0, "%s is exported too", name.text);
#if defined(_WIN32)
        report_.check(expected == 0 || name.ordinal == static_cast<unsigned long>(expected),
                      "%s has ordinal %lu, not %d", name.text, name.ordinal, expected);
#else
        report_.check(expected == 0 || name.function, "%s is exported, but not as a function",
                      name.text);
#endif
      }
#if defined(_WIN32)
      // The export directory as the loader reads it: the module's name, and
      // no ordinal without a name.
      report_.check(strcmp(x.module_name, "velmorax.dll") == 0,
                    "the export directory names the module %s, not velmorax.dll", x.module_name);
      for (int i = 0; i < x.unnamed_count && i < MAX_EXPORTS; ++i) {
        report_.check(false, "ordinal %lu is exported too, without a name", x.unnamed[i]);
      }
      const HMODULE dll = static_cast<HMODULE>(handle_);
      for (int i = 0; i < 3; ++i) {
        const FARPROC by_ordinal = GetProcAddress(dll, MAKEINTRESOURCEA(i + 1));
        report_.check(reinterpret_cast<void *>(by_ordinal) == reinterpret_cast<void *>(found[i]),
                      "ordinal %d is not %s", i + 1, EXPORTED[i]);
      }
#endif
    }
#if defined(_WIN32)
    report_.summary(
        "the 3 procedures by name and nothing else, ordinals 1 to 3, module name "
        "velmorax.dll");
#else
    report_.summary("the 3 procedures by name and nothing else");
#endif
  }

  void cases() { case_table(false); }
  void counts() { case_table(true); }

  // With every input that a call must not read on a no-access page and the
  // inputs it reads read-only, every case gives its result: a read or write
  // outside them faults, which ends the run as a failure naming the call.
  void stray_reads() {
    // The count, the positions and the result position each end a page;
    // the work array's elements that the call reads end one too, and every
    // element it must not read lies at FENCE, the first element past them.
    FencedMemory work_page(3 * sizeof(double)), count_page(sizeof(int64_t)),
        vector_page(3 * sizeof(int64_t)), single_page(sizeof(int64_t)),
        result_pos_page(sizeof(int64_t));
    FencedMemory *const pages[] = {&work_page, &count_page, &vector_page, &single_page,
                                   &result_pos_page};
    bool ready = true;
    for (FencedMemory *p : pages) {
      ready = ready && p->ok();
    }
    report_.check(ready, "the system gives no page the process may not touch");
    if (!ready) {
      report_.summary("not checked");
      return;
    }
    constexpr int64_t FENCE = 4;
    const void *const forbidden = work_page.fence();
    double *const work = work_page.as<double>();
    for (int i = 0; i < CASE_COUNT; ++i) {
      const Case &c = CASES[i];
      for (FencedMemory *p : pages) {
        p->seal(false);
      }
      const int fractions = fractions_read(c);
      const int64_t x_pos = fractions > 0 ? FENCE - fractions : FENCE;
      const int64_t t_pos = !reads_t(c) ? FENCE : fractions > 0 ? x_pos - 1 : FENCE - 1;
      for (int i = 0; i < 3; ++i) {
        memcpy(&work[i], &GUARD_BITS, sizeof(double));
      }
      if (fractions >= 1) {
        work[x_pos - 1] = c.x1;
      }
      if (fractions == 2) {
        work[x_pos] = c.x2;
      }
      if (t_pos != FENCE) {
        work[t_pos - 1] = c.t;
      }
      *count_page.as<int64_t>() = c.ncomp;
      int64_t *const vector = vector_page.as<int64_t>();
      vector[0] = t_pos;
      vector[1] = FENCE;  // the second state value: never read
      vector[2] = x_pos;
      *single_page.as<int64_t>() = x_pos;
      *result_pos_page.as<int64_t>() = 2;
      for (FencedMemory *p : pages) {
        p->seal(true);
      }
      double result[3];
      for (double &r : result) {
        memcpy(&r, &GUARD_BITS, sizeof r);
      }
      const CallName name = {c.routine,         i, Note::None, State{c.ncomp, c.t, c.x1, c.x2}, -1,
                             Note::UnreadFenced};
      call_module(own_, name, procedures_[c.routine], work, count_page.as<int64_t>(), result,
                  forbidden, c.routine == Routine::MolarMass ? single_page.as<int64_t>() : vector,
                  result_pos_page.as<int64_t>(), forbidden);
      char want[40], got[40];
      hex(c.ncomp > 2 ? from_bits(TOO_MANY_COMPONENTS_BITS) : c.expected, want);
      hex(result[1], got);
      report_.check(within_bound_or_exact(c, result[1]) && bits(result[0]) == GUARD_BITS &&
                        bits(result[2]) == GUARD_BITS,
                    "%s: %s, with the unread inputs on a no-access page: expected %s, got %s%s",
                    routine_name(c.routine), c.what, want, got,
                    bits(result[0]) != GUARD_BITS || bits(result[2]) != GUARD_BITS
                        ? ", and an element beside the result slot changed"
                        : "");
    }
    for (FencedMemory *p : pages) {
      p->seal(false);
    }
    report_.summary(
        "%d cases with the inputs they must not read on a no-access page, the others read-only: "
        "no fault",
        CASE_COUNT);
  }

  // Every case and FORMULA_STATES random states of each kind against the
  // documented formula evaluated here with the module's own pow: no bound,
  // every bit.
  void formula() {
    const formula::Pow pow = runtime_.pow;
    report_.check(pow != nullptr,
                  "no pow found in the module's C runtime to evaluate the formula with");
    if (pow != nullptr) {
      int n = 0;
      for (int i = 0; i < CASE_COUNT; ++i) {
        const Case &c = CASES[i];
        check_formula(c.routine, State{c.ncomp, c.t, c.x1, c.x2}, i, n++ % PLACEMENT_COUNT);
      }
      const Draw draws[] = {Draw::Physical, Draw::Mixed, Draw::Wild};
      for (const Draw draw : draws) {
        RandomStates states(2026, draw);
        for (int i = 0; i < FORMULA_STATES; ++i) {
          const State st = states.next();
          for (const Routine r : ROUTINES) {
            check_formula(r, st, -1, n++ % PLACEMENT_COUNT);
          }
        }
      }
    }
    report_.summary(
        "%d cases and %d random states, every result the formula's with this C runtime's pow",
        CASE_COUNT, 3 * FORMULA_STATES);
  }

  void second_state_value() {
    const Variation values[] = {{Note::State2Zero, 0.0, nullptr, 0},
                                {Note::State2MinusInf, -INF, nullptr, 0},
                                {Note::State2Huge, 1.0e308, nullptr, 0},
                                {Note::State2Signalling, from_bits(GUARD_BITS), nullptr, 0}};
    if (!baselines_recorded()) {
      return;
    }
    for (const Variation &v : values) {
      each_case_in_each_placement(any_case, v, [this](int i, int j, const Called &o, char *why) {
        return same_as_plain(i, j, o, why);
      });
    }
    report_.summary("its value never changes a result");
  }

  void reserved_arguments() {
    static const double something = 1.0;
    const Variation v = {Note::ReservedSet, NaN, &something, 0};
    if (!baselines_recorded()) {
      return;
    }
    each_case_in_each_placement(any_case, v, [this](int i, int j, const Called &o, char *why) {
      return same_as_plain(i, j, o, why);
    });
    report_.summary("null or not, they change nothing");
  }

  void host_errno() {
    const Variation EDOM_BEFORE = {Note::ErrnoEdom, NaN, nullptr, 0};
    // Exponents (N2, O2): 0.05 K: 1804, 1711; 0.25 K: 359, 341 (between the
    // module's fast-path limit of 300 and overflow near 308.25); -0.01 K and
    // -0.26 K: the same below zero, where pow underflows to zero.
    const double temperatures[] = {300.0, 0.05, 0.25, -0.01, -0.26, 1.0e-300, -1.0e-300};
    for (const double t : temperatures) {
      for (const Routine r : ROUTINES) {
        const Case c{
            "a state where pow may overflow or underflow", r, 2, t, 0.79, 0.21, 0.0, false};
        errno = EDOM;
        call_state(c, Note::PowEdge, LINE_DOUBLES, EDOM_BEFORE);
        const int after = errno;
        report_.check(after == EDOM, "%s at T = %g K changed errno from EDOM to %d",
                      routine_name(r), t, after);
      }
    }
    report_.summary("kept, also where pow overflows or underflows");
  }

  void floating_point_settings() {
    const FpControl before = fp_control();
    for (int i = 0; i < CASE_COUNT; ++i) {
      call(i, i % PLACEMENT_COUNT);
    }
    const FpControl after = fp_control();
    report_.check(before == after, "changed from %#x/%#x to %#x/%#x", before.a, before.b, after.a,
                  after.b);
    report_.summary("%s unchanged", FP_CONTROL_WHAT);
  }

  void floating_point_exceptions() {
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
        const int raised = call_raising(r, states[i], Note::FlagsCleared);
        report_.check(raised == 0, "%s at T = %.17g K, x = %.17g, %.17g, count %lld raised%s%s%s",
                      routine_name(r), states[i].t, states[i].x1, states[i].x2,
                      static_cast<long long>(states[i].ncomp),
                      (raised & FE_INVALID) ? " invalid" : "",
                      (raised & FE_DIVBYZERO) ? " divide-by-zero" : "",
                      (raised & FE_OVERFLOW) ? " overflow" : "");
      }
    }

    // Unmasked, as a Delphi or Free Pascal host runs: one raised traps, and
    // the trap ends the run, naming the state. (Where a flag was raised
    // above, that state would trap too: the failures above say more.)
    bool trapping = false;
    if (report_.tally().failed == 0) {
      UnmaskedExceptions unmasked;
      trapping = unmasked.ok();
      for (int i = 0; i < n && trapping; ++i) {
        for (const Routine r : ROUTINES) {
          call_raising(r, states[i], Note::Unmasked);
        }
      }
    }
    report_.summary(
        "%d states, T from %g to %g K, fractions in [0, 1]: no invalid, divide-by-zero or "
        "overflow%s",
        n, FP_SAFE_T_MIN_K, FP_SAFE_T_MAX_K,
        report_.tally().failed > 0 ? " expected"
        : trapping                 ? ", and no trap with them unmasked"
                                   : " (this CPU cannot trap them: the flags were checked)");
  }

  // The case table in every placement, then random states, with the x87
  // control word at 53-bit and at 64-bit precision. The molar mass and the
  // enthalpy are the module's own SSE2 (or non-x87) arithmetic: the same
  // bits under both words everywhere. So is the viscosity, except on 32-bit
  // Windows, where the C runtime's pow computes with the x87 unit and
  // follows the word: there it may differ, within the bound of results
  // through pow where the fractions are in [0, 1] (the header's promise);
  // the summary says how often it did.
  void x87_precision() {
#if defined(VELMORAX_PROBE_X87)
    const Variation words[] = {{Note::X87Double, NaN, nullptr, X87_DOUBLE_PRECISION},
                               {Note::X87Extended, NaN, nullptr, X87_EXTENDED_PRECISION}};
    if (!baselines_recorded()) {
      return;
    }
    for (const Variation &v : words) {
      each_case_in_each_placement(any_case, v, [this](int i, int j, const Called &o, char *why) {
        if (!o.x87_kept) {
          snprintf(why, WHY, "the module changed the x87 control word");
          return false;
        }
        // Where the viscosity follows the word, a case's result within
        // the bound is as promised.
        const Case &c = CASES[i];
        return same_as_plain(i, j, o, why) ||
               (VISCOSITY_FOLLOWS_X87 && c.routine == Routine::Viscosity &&
                within_bound_or_exact(c, o.result));
      });
    }
    // Random states: physical ones, and any bits.
    int states = 0, physical_states = 0, viscosity_differs = 0;
    unsigned long long largest = 0;
    const Draw draws[] = {Draw::Physical, Draw::Wild};
    for (const Draw draw : draws) {
      RandomStates random(0x387ULL, draw);
      for (int k = 0; k < X87_STATES; ++k, ++states) {
        const State st = random.next();
        const bool in_range = physical(st);
        physical_states += in_range;
        for (const Routine r : ROUTINES) {
          const Case c{"random state", r, st.ncomp, st.t, st.x1, st.x2, NaN, false};
          const int j = states % PLACEMENT_COUNT;
          const Called a = call_state(c, Note::RandomState, j, words[0]);
          const Called b = call_state(c, Note::RandomState, j, words[1]);
          const bool same = bits(a.result) == bits(b.result);
          const unsigned long long d = ulps(a.result, b.result);
          const bool follows = VISCOSITY_FOLLOWS_X87 && r == Routine::Viscosity;
          if (follows && !same && in_range) {
            ++viscosity_differs;
            largest = d > largest ? d : largest;
          }
          char wa[40], wb[40];
          hex(a.result, wa);
          hex(b.result, wb);
          report_.check(a.x87_kept && b.x87_kept,
                        "%s: random state: the module changed the x87 "
                        "control word",
                        routine_name(r));
          report_.check(same || (follows && (!in_range || d <= POW_ULP_BOUND)),
                        "%s: random state, count %lld, T = %.17g K, x = (%.17g, %.17g): %s with "
                        "the x87 control word 0x27F, %s with 0x37F%s",
                        routine_name(r), static_cast<long long>(st.ncomp), st.t, st.x1, st.x2, wa,
                        wb,
                        follows ? ", beyond the bound of results through pow"
                                : ": the result follows the x87 precision, which here it must not");
        }
      }
    }
    if (VISCOSITY_FOLLOWS_X87) {
      report_.summary(
          "the case table and %d random states at 0x27F and 0x37F: the molar mass and the "
          "enthalpy the same bits; the viscosity, through the C runtime's x87 pow, differs in %d "
          "of %d physical states, by at most %llu ulp (the page promises at most %d)",
          states, viscosity_differs, physical_states, largest, POW_ULP_BOUND);
    } else {
      report_.summary(
          "the case table and %d random states at 0x27F and 0x37F: every result the same bits, "
          "as promised",
          states);
    }
#else
    report_.summary("no x87 unit on this CPU: nothing to check");
#endif
  }

  void threads() {
    if (!baselines_recorded()) {
      return;
    }
    Worker workers[THREADS];
    for (int k = 0; k < THREADS; ++k) {
      workers[k].checks = this;
      workers[k].record = &shared_.control.records[k + 1];
    }
#if defined(_WIN32)
    HANDLE handles[THREADS];
    for (int i = 0; i < THREADS; ++i) {
      handles[i] = CreateThread(nullptr, 0, thread_main, &workers[i], 0, nullptr);
      report_.check(handles[i] != nullptr, "cannot start a thread");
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
      report_.check(started[i], "cannot start a thread");
    }
    for (int i = 0; i < THREADS; ++i) {
      if (started[i]) {
        pthread_join(ids[i], nullptr);
      }
    }
#endif
    for (int i = 0; i < THREADS; ++i) {
      report_.check(workers[i].mismatches == 0,
                    "thread %d: %d results differ from a single thread's", i,
                    workers[i].mismatches);
    }
    report_.summary("%d threads x %d rounds of the table at once: the same bits", THREADS,
                    THREAD_ROUNDS);
  }

  // With the result slot the last element of its page and a no-access
  // page after it, then the first element of its page and a no-access page
  // before it, every case gives its result: a write beside the slot, even
  // of the value already there, faults, which ends the run as a failure
  // naming the call.
  void beside_result() {
    FencedMemory last_on_page(2 * sizeof(double)), first_on_page(2 * sizeof(double), true);
    report_.check(last_on_page.ok() && first_on_page.ok(),
                  "the system gives no page the process may not touch");
    if (!last_on_page.ok() || !first_on_page.ok()) {
      report_.summary("not checked");
      return;
    }
    struct Fenced {
      double *result;  // the result array
      int64_t result_pos;
      double *other;  // its other element, which must keep its bits
      Note note;
    };
    const Fenced layouts[] = {
        {last_on_page.as<double>(), 2, last_on_page.as<double>(), Note::ResultLastOnPage},
        {first_on_page.as<double>(), 1, first_on_page.as<double>() + 1, Note::ResultFirstOnPage}};
    for (int i = 0; i < CASE_COUNT; ++i) {
      const Case &c = CASES[i];
      for (const Fenced &f : layouts) {
        const double work[4] = {c.t, NaN, c.x1, c.x2};
        const int64_t positions[3] = {1, 2, 3};
        double *const slot = f.result + (f.result_pos - 1);
        memcpy(slot, &GUARD_BITS, sizeof(double));
        memcpy(f.other, &GUARD_BITS, sizeof(double));
        const CallName name = {c.routine, i,     Note::None, State{c.ncomp, c.t, c.x1, c.x2},
                               -1,        f.note};
        call_module(own_, name, procedures_[c.routine], work, &c.ncomp, f.result, nullptr,
                    c.routine == Routine::MolarMass ? &positions[2] : positions, &f.result_pos,
                    nullptr);
        char want[40], got[40];
        hex(c.ncomp > 2 ? from_bits(TOO_MANY_COMPONENTS_BITS) : c.expected, want);
        hex(*slot, got);
        report_.check(
            within_bound_or_exact(c, *slot) && bits(*f.other) == GUARD_BITS,
            "%s: %s, %s: expected %s, got %s%s", routine_name(c.routine), c.what,
            note_text(static_cast<int32_t>(f.note)), want, got,
            bits(*f.other) != GUARD_BITS ? ", and the element beside the slot changed" : "");
      }
    }
    report_.summary("%d cases, the slot last on its page and first on its page: no write beside it",
                    CASE_COUNT);
  }

  // Positions above 2^32 whose low 32 bits alone name elements that lie on
  // no-access pages (a module that reads a position as 32 bits faults), and
  // counts whose low 32 bits alone say something else.
  void wide_integers() {
    char positions_checked[256] = "";
    wide_positions(positions_checked);
    // Count, and what its low 32 bits alone say: 2, 1, 1, 2, 0.
    const int64_t counts[] = {-(INT64_C(1) << 32) + 2, -(INT64_C(1) << 32) + 1,
                              (INT64_C(1) << 32) + 1,  (INT64_C(1) << 32) + 2,
                              INT64_C(1) << 32,        INT64_MIN + 2};
    for (const int64_t count : counts) {
      for (const Routine r : ROUTINES) {
        const State st{count, 300.0, 0.79, 0.21};
        const double want = count > 2                 ? from_bits(TOO_MANY_COMPONENTS_BITS)
                            : r == Routine::MolarMass ? formula::molar_mass(count, st.x1, st.x2)
                            : r == Routine::Enthalpy
                                ? formula::enthalpy(count, st.t, st.x1, st.x2)
                                : formula::viscosity(nullptr, count, st.t, st.x1, st.x2);
        const Case c{"", r, count, st.t, st.x1, st.x2, want, false};
        const double got = call_state(c, Note::WideCount, 0, PLAIN).result;
        char w[40], g[40];
        hex(want, w);
        hex(got, g);
        report_.check(bits(got) == bits(want),
                      "%s: count %lld (low 32 bits %d): expected %s, got %s", routine_name(r),
                      static_cast<long long>(count),
                      static_cast<int32_t>(static_cast<uint32_t>(count)), w, g);
      }
    }
    report_.summary(
        "%s; 6 counts whose low 32 bits say something else: <= 0 gives zero, > 2 the "
        "quiet NaN",
        positions_checked);
  }

private:
  static constexpr int WHY = 256;  // the length of a judge's message

  // The positions part of wide_integers(): every case with T, the fractions
  // and the result at positions above 2^32, in 32 GiB of reserved address
  // space of which only the two pages holding them are mapped. Says in
  // checked what was checked, or why not.
  void wide_positions(char (&checked)[256]) {
    if (sizeof(void *) < 8) {
      snprintf(checked, sizeof checked,
               "positions above 2^32 not checked: a 32-bit process has no address space beyond "
               "4 GiB, and its addresses wrap there, so a position read as 32 bits names the "
               "same element");
      return;
    }
    constexpr int64_t HIGH = INT64_C(1) << 32;
    // The elements T, state2, x1, x2 at positions HIGH + 3 to HIGH + 6 of
    // work; the result at position HIGH + 3 of an array that starts a page
    // after work, so that its slot lies on the next page.
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    const size_t page = info.dwPageSize;
#else
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
    const size_t bytes = static_cast<size_t>(HIGH) * 8 + 4 * page;
    const size_t first = static_cast<size_t>(HIGH) * 8;  // the first mapped byte
#if defined(_WIN32)
    char *base = static_cast<char *>(VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS));
    const bool mapped = base != nullptr &&
                        VirtualAlloc(base + first, 2 * page, MEM_COMMIT, PAGE_READWRITE) != nullptr;
#else
    void *reserved =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    char *base = reserved == MAP_FAILED ? nullptr : static_cast<char *>(reserved);
    const bool mapped =
        base != nullptr && mprotect(base + first, 2 * page, PROT_READ | PROT_WRITE) == 0;
#endif
    if (!mapped) {
      snprintf(checked, sizeof checked,
               "positions above 2^32 not checked: the system reserves no 32 GiB of address "
               "space for them (a limit such as ulimit -v?)");
      if (base != nullptr) {
#if defined(_WIN32)
        VirtualFree(base, 0, MEM_RELEASE);
#else
        munmap(base, bytes);
#endif
      }
      return;
    }
    double *const work = reinterpret_cast<double *>(base);
    double *const result = reinterpret_cast<double *>(base + page);
    const int64_t positions[3] = {HIGH + 3, HIGH + 4, HIGH + 5};
    const int64_t result_pos = HIGH + 3;
    for (int i = 0; i < CASE_COUNT; ++i) {
      const Case &c = CASES[i];
      work[HIGH + 2] = c.t;
      work[HIGH + 3] = NaN;
      work[HIGH + 4] = c.x1;
      work[HIGH + 5] = c.x2;
      memcpy(&result[HIGH + 2], &GUARD_BITS, sizeof(double));
      const CallName name = {c.routine,          i, Note::None, State{c.ncomp, c.t, c.x1, c.x2}, -1,
                             Note::WidePositions};
      call_module(own_, name, procedures_[c.routine], work, &c.ncomp, result, nullptr,
                  c.routine == Routine::MolarMass ? &positions[2] : positions, &result_pos,
                  nullptr);
      char want[40], got[40];
      hex(c.ncomp > 2 ? from_bits(TOO_MANY_COMPONENTS_BITS) : c.expected, want);
      hex(result[HIGH + 2], got);
      report_.check(within_bound_or_exact(c, result[HIGH + 2]), "%s: %s, %s: expected %s, got %s",
                    routine_name(c.routine), c.what,
                    note_text(static_cast<int32_t>(Note::WidePositions)), want, got);
    }
#if defined(_WIN32)
    VirtualFree(base, 0, MEM_RELEASE);
#else
    munmap(base, bytes);
#endif
    snprintf(checked, sizeof checked, "%d cases with positions above 2^32", CASE_COUNT);
  }

  // Whether the results with nothing varied were recorded for this group
  // to compare with (the verification runs no such group where they were
  // not).
  bool baselines_recorded() {
    if (shared_.baselines_recorded == 0) {
      report_.summary("not checked: no results with nothing varied to compare with");
    }
    return shared_.baselines_recorded != 0;
  }

  // One call of a case (case_index in the table, else -1 and what names the
  // state) in the placement j under the variation.
  Called call_case(const Case &c, int case_index, Note what, int j, const Variation &v) {
    const CallName name = {c.routine, case_index, what, State{c.ncomp, c.t, c.x1, c.x2}, j, v.name};
    const Invoke invoke = {own_, name, procedures_[c.routine]};
    Called o;
    o.x87_kept = true;
#if defined(VELMORAX_PROBE_X87)
    const uint16_t host = x87_control_word();
    if (v.x87_control_word != 0) {
      set_x87_control_word(v.x87_control_word);
    }
    // As the CPU took it (valgrind, for one, keeps 64-bit precision).
    const uint16_t before = x87_control_word();
    static_cast<Outcome &>(o) = call_placed_by(invoke, c, j, v.state2, v.reserved);
    o.x87_kept = x87_control_word() == before;
    set_x87_control_word(host);
#else
    static_cast<Outcome &>(o) = call_placed_by(invoke, c, j, v.state2, v.reserved);
#endif
    return o;
  }
  Called call(int i, int j, const Variation &v = PLAIN) {
    return call_case(CASES[i], i, Note::None, j, v);
  }
  Called call_state(const Case &c, Note what, int j, const Variation &v) {
    return call_case(c, -1, what, j, v);
  }

  // Calls each case of the table that select picks in each placement under
  // the variation; judge(i, j, outcome, why) says whether the outcome of
  // case i in placement j is right, and where not, writes why. One check
  // per case: its first wrong placement is listed, with how many were wrong.
  template <typename Judge>
  void each_case_in_each_placement(bool (*select)(const Case &), const Variation &v, Judge judge) {
    for (int i = 0; i < CASE_COUNT; ++i) {
      const Case &c = CASES[i];
      if (!select(c)) {
        continue;
      }
      int wrong = 0;
      int first = -1;
      char first_why[WHY] = "";
      for (int j = 0; j < PLACEMENT_COUNT; ++j) {
        const Called o = call(i, j, v);
        char why[WHY] = "";
        if (!judge(i, j, o, why) && wrong++ == 0) {
          first = j;
          memcpy(first_why, why, sizeof why);
        }
      }
      char where[128] = "";
      char others[96] = "";
      if (first >= 0) {
        placement_name(first, where);
      }
      if (wrong == PLACEMENT_COUNT) {
        snprintf(others, sizeof others, "; the same in all %d placements", PLACEMENT_COUNT);
      } else if (wrong > 1) {
        snprintf(others, sizeof others, "; wrong in %d of %d placements", wrong, PLACEMENT_COUNT);
      }
      const char *variation = note_text(static_cast<int32_t>(v.name));
      report_.check(wrong == 0, "%s: %s [%s]%s%s: %s%s", routine_name(c.routine), c.what, where,
                    variation[0] != '\0' ? ", " : "", variation, first_why, others);
    }
  }

  // A judge's verdict: the same bits as the call with nothing varied.
  bool same_as_plain(int i, int j, const Outcome &o, char *why) const {
    const uint64_t plain_bits = shared_.baselines[i][j];
    if (bits(o.result) == plain_bits) {
      return true;
    }
    char got[40], plain[40];
    hex(o.result, got);
    hex(from_bits(plain_bits), plain);
    snprintf(why, WHY, "%s, where nothing varied gives %s", got, plain);
    return false;
  }

  // Whether got is the case's result: its bits, or through pow within the
  // bound (counted for the verdict).
  bool within_bound_or_exact(const Case &c, double got) {
    if (case_result(c, got)) {
      return true;
    }
    const unsigned long long d = ulps(got, c.expected);
    const bool within = c.via_pow && isfinite(got) && d <= POW_ULP_BOUND &&
                        (bits(got) >> 63) == (bits(c.expected) >> 63);
    if (within) {
      report_.within_bound(d);
    }
    return within;
  }

  // The rows of the table that test component counts (counts), or the
  // others: every placement, the result against the expected bits, and
  // nothing else of the host's arrays changed.
  void case_table(bool counts) {
    int through_pow = 0;
    const int within_before = report_.tally().within;
    each_case_in_each_placement(
        counts ? count_case : table_case, PLAIN, [&](int i, int j, const Called &o, char *why) {
          const Case &c = CASES[i];
          const double want = c.ncomp > 2 ? from_bits(TOO_MANY_COMPONENTS_BITS) : c.expected;
          const bool exact = case_result(c, o.result);
          const bool right = exact || within_bound_or_exact(c, o.result);
          through_pow += c.via_pow;
          char name[512], where[128];
          placement_name(j, where);
          snprintf(name, sizeof name, "%s: %s [%s]", routine_name(c.routine), c.what, where);
          report_.value(name, exact ? "exact" : right ? "within-bound" : "wrong", want, o.result);
          const bool slot_only = o.work_unchanged && o.others_unchanged;
          char w[40], g[40], off[64] = "";
          hex(want, w);
          hex(o.result, g);
          const unsigned long long d = ulps(o.result, want);
          if (d != 0) {
            snprintf(off, sizeof off, ", %llu ulp%s", d,
                     c.via_pow ? ", beyond the bound for pow" : "");
          }
          int n = 0;
          if (!slot_only) {
            n = snprintf(why, WHY, "an element other than the result slot changed%s",
                         right ? "" : "; ");
          }
          if (!right && n >= 0 && n < WHY) {
            snprintf(why + n, WHY - n, "expected %s (%.17g), got %s (%.17g)%s", w, want, g,
                     o.result, off);
          }
          return right && slot_only;
        });
    const Tally &t = report_.tally();
    const int within = t.within - within_before;
    int selected = 0;
    for (const Case &c : CASES) {
      selected += tests_count(c) == counts;
    }
    if (counts) {
      report_.summary(
          "%d cases x %d placements: <= 0 gives zero, > 2 the quiet NaN "
          "0x7FF8000000000000",
          selected, PLACEMENT_COUNT);
    } else if (within == 0 && t.failed == 0) {
      report_.summary("%d cases x %d placements: every result exact", selected, PLACEMENT_COUNT);
    } else {
      report_.summary(
          "%d cases x %d placements; %d results go through pow: %d exact, %d within %d "
          "ulp (largest %llu)",
          selected, PLACEMENT_COUNT, through_pow, through_pow - within, within, POW_ULP_BOUND,
          t.largest_ulps);
    }
  }

  // One call against the formula; a failure names the state.
  void check_formula(Routine r, const State &s, int case_index, int j) {
    const double want = r == Routine::MolarMass ? formula::molar_mass(s.ncomp, s.x1, s.x2)
                        : r == Routine::Enthalpy
                            ? formula::enthalpy(s.ncomp, s.t, s.x1, s.x2)
                            : formula::viscosity(runtime_.pow, s.ncomp, s.t, s.x1, s.x2);
    const char *what = case_index >= 0 ? CASES[case_index].what : "random state";
    const Case c{what, r, s.ncomp, s.t, s.x1, s.x2, want, false};
    const double got = call_case(c, case_index, Note::RandomState, j, PLAIN).result;
    const bool ok = s.ncomp > 2 ? bits(got) == TOO_MANY_COMPONENTS_BITS : same_result(got, want);
    char w[40], g[40], off[32] = "";
    hex(want, w);
    hex(got, g);
    const unsigned long long d = ulps(got, want);
    if (d != 0) {
      snprintf(off, sizeof off, ", %llu ulp", d);
    }
    report_.check(ok,
                  "%s: %s, count %lld, T = %.17g K, x = (%.17g, %.17g): the formula gives %s "
                  "(%.17g), the module %s (%.17g)%s",
                  routine_name(r), c.what, static_cast<long long>(s.ncomp), s.t, s.x1, s.x2, w,
                  want, g, got, off);
  }

  // The floating-point exceptions that one call raises (of those a host
  // traps).
  int call_raising(Routine r, const State &s, Note variation) {
    const CallName name = {r, -1, Note::None, s, -1, variation};
    return exceptions_raised_by(Invoke{own_, name, procedures_[r]}, r, s.ncomp, s.t, s.x1, s.x2,
                                TRAPPED);
  }

  // One of the threads of the threads group: the table in every placement,
  // round after round, each call recorded in the thread's own record.
  struct Worker {
    Checks *checks = nullptr;
    CallRecord *record = nullptr;
    int mismatches = 0;
    void run() {
      set_thread_record(record);
      for (int round = 0; round < THREAD_ROUNDS; ++round) {
        const int j = round % PLACEMENT_COUNT;
        for (int i = 0; i < CASE_COUNT; ++i) {
          const Case &c = CASES[i];
          const CallName name = {
              c.routine, i, Note::None, State{c.ncomp, c.t, c.x1, c.x2}, j, Note::FromThreads};
          const Invoke invoke = {*record, name, checks->procedures_[c.routine]};
          const Outcome o = call_placed_by(invoke, c, j, NaN, nullptr);
          mismatches += bits(o.result) != checks->shared_.baselines[i][j];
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

  const Procedures &procedures_;
  void *handle_;
  const char *path_;
  const CRuntime &runtime_;
  Findings &report_;
  Shared &shared_;
  CallRecord &own_;  // this thread's record
};

// The groups' checks, in the order of verify_groups.def.
using GroupCheck = void (Checks::*)();
constexpr GroupCheck GROUP_CHECKS[] = {
#define GROUP(id, title, function, kind, what) &Checks::function,
#include "verify_groups.def"
#undef GROUP
};
static_assert(sizeof GROUP_CHECKS / sizeof GROUP_CHECKS[0] == GROUP_COUNT,
              "one check per group of verify_groups.def");

// Whether group g compares with the results with nothing varied.
bool compares_with_baselines(int g) {
  const GroupCheck c = GROUP_CHECKS[g];
  return c == &Checks::second_state_value || c == &Checks::reserved_arguments ||
         c == &Checks::x87_precision || c == &Checks::threads;
}

template <size_t N> void copy_text(char (&to)[N], const char *from) {
  snprintf(to, N, "%s", from != nullptr ? from : "");
}

// A text from the system's loader, which may quote bytes of a damaged file,
// made valid UTF-8 without control characters: any other byte becomes '?'.
template <size_t N> void make_printable(char (&text)[N]) {
  for (size_t i = 0; i < N && text[i] != '\0';) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t length = c < 0x80             ? 1
                          : (c & 0xE0) == 0xC0 ? 2
                          : (c & 0xF0) == 0xE0 ? 3
                          : (c & 0xF8) == 0xF0 ? 4
                                               : 0;
    bool valid = length > 0 && (c >= 0x20 || c == '\t') && c != 0x7F && (length > 1 || c < 0x80);
    for (size_t k = 1; valid && k < length; ++k) {
      valid = i + k < N && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    }
    if (!valid) {
      text[i++] = '?';
    } else {
      i += length;
    }
  }
}

// What a run does, in its own process: load the module, watch its calls of
// the C runtime's services, then the step it was asked for.
void run_work(void *memory) {
  Shared &s = *static_cast<Shared *>(memory);
  CallRecord &own = s.control.records[0];
  set_thread_record(&own);
  own.idle = static_cast<int32_t>(Note::Loading);
  s.control.progress = s.control.progress + 1;
  const LoadedModule module(s.path);
  own.idle = static_cast<int32_t>(Note::BeforeFirstCall);
  s.control.progress = s.control.progress + 1;
  if (!module.ok()) {
    s.load_state = 1 + LoadTrial::CannotLoad;
    copy_text(s.load_message, module.error());
    return;
  }
  const Procedures p = module.procedures();
  if (p.missing() != nullptr) {
    s.load_state = 1 + LoadTrial::Missing;
    copy_text(s.load_message, p.missing());
    return;
  }
  s.load_state = 1 + LoadTrial::Loaded;
  s.services_watched = watch_services(module.handle(), s.uses) >= 0;
#if defined(VELMORAX_PROBE_STACK_CHECK)
  stack_imbalance = &s.stack;
#endif
  const CRuntime runtime = find_c_runtime(module.handle());
  if (s.step == STEP_LOAD) {
    copy_text(s.c_runtime, runtime.description);
    for (int i = 0; i < CASE_COUNT && s.call_each != 0; ++i) {
      // The first case of each procedure.
      if (i == 0 || CASES[i].routine != CASES[i - 1].routine) {
        const Case &c = CASES[i];
        const CallName name = {c.routine, i,         Note::None, State{c.ncomp, c.t, c.x1, c.x2},
                               0,         Note::None};
        call_placed_by(Invoke{own, name, p[CASES[i].routine]}, CASES[i], 0, NaN, nullptr);
      }
    }
    // The trial ends as a host's process ends, the module's finish code
    // included: whatever that code does then ends the trial, not the probe
    // that loads the module into itself next (-T).
    own.idle = static_cast<int32_t>(Note::Unloading);
    s.control.end_as_host = 1;
  } else if (s.step == STEP_BASELINES) {
    for (int i = 0; i < CASE_COUNT; ++i) {
      const Case &c = CASES[i];
      for (int j = 0; j < PLACEMENT_COUNT; ++j) {
        const CallName name = {c.routine, i,         Note::None, State{c.ncomp, c.t, c.x1, c.x2},
                               j,         Note::None};
        s.baselines[i][j] =
            bits(call_placed_by(Invoke{own, name, p[c.routine]}, c, j, NaN, nullptr).result);
      }
    }
    s.baselines_recorded = 1;
  } else if (s.step >= 0 && s.step < GROUP_COUNT) {
    Findings findings(s.tally, s.rows, GROUPS[s.step], s.csv != 0);
    Checks checks(p, module.handle(), s.path, runtime, findings, s);
    (checks.*GROUP_CHECKS[s.step])();
  }
}

// The memory runs share with this program, made on first use.
SharedMemory shared_block;
SharedMemory *shared_memory_block() { return &shared_block; }

// Clears what a group finds, before its run or in place of one.
void clear_findings(Shared &s) {
  memset(&s.control, 0, sizeof s.control);
  memset(&s.tally, 0, sizeof s.tally);
  memset(s.uses, 0, sizeof s.uses);
  memset(&s.stack, 0, sizeof s.stack);
  s.rows.used = 0;
  s.rows.lost = 0;
}

// Prepares the shared memory for a run of step and runs it.
Ending run_step(const Target &target, Shared &s, int32_t step) {
  clear_findings(s);
  s.step = step;
  s.load_state = 0;
  s.load_message[0] = '\0';
  s.control.records[0].idle = static_cast<int32_t>(Note::Loading);
  return run_isolated(*shared_memory_block(), run_work, limits_for(target.time_limit));
}

// A run's ending in words, where it did not complete: "loading the module
// (...): the run ended with a segmentation fault (SIGSEGV)".
void describe_ending(const Ending &e, const Shared &s, char (&text)[800]) {
  int which = e.timed_out ? e.record : s.control.fault_record - 1;
  for (int i = 0; i < MAX_CALLERS && which < 0; ++i) {
    which = in_call(&s.control.records[i]) ? i : -1;
  }
  const bool calling = which >= 0 && in_call(&s.control.records[which]);
  char call[512];
  describe_call(s.control.records[which >= 0 ? which : 0], calling, call);
  if (e.timed_out) {
    snprintf(text, sizeof text, "%s: %s within %g s", call,
             calling ? "did not return" : "did not finish", e.seconds);
  } else if (e.output_bytes > 0) {
    snprintf(text, sizeof text, "%s: the run ended with %s, having written \"%s\"", call, e.what,
             e.output);
  } else {
    snprintf(text, sizeof text, "%s: the run ended with %s", call, e.what);
  }
}

// Whether the module file's program headers ask for an executable stack
// (PT_GNU_STACK with PF_X): no property module needs one.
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

Shared *prepared_shared(const Target &target, bool csv) {
  SharedMemory &block = *shared_memory_block();
  if (block.base() == nullptr) {
    block.open(sizeof(Shared));
  }
  Shared *s = static_cast<Shared *>(block.base());
  if (s != nullptr) {
    copy_text(s->path, target.loader_path);
    s->csv = csv;
  }
  return s;
}

}  // namespace

LoadTrial try_loading(const Target &target, bool call_each) {
  LoadTrial trial = {LoadTrial::Ended, "", "", false};
  Shared *s = prepared_shared(target, false);
  if (s == nullptr) {
    copy_text(trial.message, "the system gives no memory to share with the process that loads it");
    return trial;
  }
  s->call_each = call_each;
  const Ending e = run_step(target, *s, STEP_LOAD);
  if (e.completed && s->load_state > 0) {
    trial.state = static_cast<LoadTrial::State>(s->load_state - 1);
    copy_text(trial.message, s->load_message);
    make_printable(trial.message);
    copy_text(trial.c_runtime, s->c_runtime);
    trial.services_watched = s->services_watched != 0;
  } else if (e.completed) {
    copy_text(trial.message, "the process that loaded it ended without a word");
  } else {
    char text[800];
    describe_ending(e, *s, text);
    copy_text(trial.message, text);
  }
  return trial;
}

int verify(const Target &target, const LoadTrial &trial, const Group *only, bool csv, FILE *out) {
  Shared *s = prepared_shared(target, csv);
  if (s == nullptr) {
    fprintf(out, "velmorax-probe --verify: the system gives no memory to record the checks in\n");
    return BROKEN;
  }
  Report report(out, csv);
  report.header(target.path);
  char warning[512] = "";
  if (executable_stack(target.path)) {
    snprintf(warning, sizeof warning,
             "the module asks for an executable stack (PT_GNU_STACK with execute permission), "
             "which no property module needs");
  }
  if (trial.state == LoadTrial::Loaded && !trial.services_watched) {
    const size_t n = strlen(warning);
    snprintf(warning + n, sizeof warning - n,
             "%sthe C runtime's services a call uses were not watched: this system's modules "
             "have no table of imported addresses the probe can read",
             n > 0 ? "; " : "");
  }
  if (trial.state != LoadTrial::Loaded) {
    report.loading_ended(trial.message);
    return report.finish(target.path, target.platform,
                         "C runtime: not known (the module could not be loaded)", warning, only);
  }
  bool baselines_tried = false;
  s->baselines_recorded = 0;
  for (int g = 0; g < GROUP_COUNT; ++g) {
    if (only != nullptr && only != &GROUPS[g]) {
      continue;
    }
    if (compares_with_baselines(g) && !baselines_tried) {
      baselines_tried = true;
      const Ending e = run_step(target, *s, STEP_BASELINES);
      if (!e.completed || s->baselines_recorded == 0) {
        s->baselines_recorded = 0;
        describe_ending(e, *s, s->baselines_problem);
      }
    }
    if (compares_with_baselines(g) && s->baselines_recorded == 0) {
      // Not run: what kept the results with nothing varied from being
      // recorded is its failure.
      char message[900];
      snprintf(message, sizeof message, "no results with nothing varied to compare with: %s",
               s->baselines_problem);
      clear_findings(*s);
      const Ending skipped = {true, false, -1, 0.0, "", 0, ""};
      report.group(GROUPS[g], s->tally, s->rows, skipped, s->control, s->uses, s->stack, message);
      continue;
    }
    const Ending e = run_step(target, *s, g);
    report.group(GROUPS[g], s->tally, s->rows, e, s->control, s->uses, s->stack, nullptr);
  }
  return report.finish(target.path, target.platform, trial.c_runtime, warning, only);
}

int isolated_run(const char *argument) {
  const size_t n = sizeof ISOLATED_RUN_OPTION - 1;
  if (argument == nullptr || strncmp(argument, ISOLATED_RUN_OPTION, n) != 0) {
    return -1;
  }
#if defined(_WIN32)
  void *memory = attach_isolated_run(argument + n);
  if (memory == nullptr) {
    return 3;
  }
  run_work(memory);
  static_cast<RunControl *>(memory)->finished = 1;
  fflush(nullptr);
  return 0;
#else
  return -1;
#endif
}

}  // namespace velmorax_probe
