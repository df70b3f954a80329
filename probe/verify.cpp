// The checks of `velmorax-probe --verify`, one member of Checks per group of
// verify_groups.def, run against a loaded module, and the loop that runs
// each group in isolation and reports it. C headers only (see verify.h).
#include "verify.h"

#include <errno.h>
#include <fenv.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "c_runtime.h"
#include "cases.h"
#include "fenced_memory.h"
#include "formula.h"
#include "fp_control.h"
#include "isolation.h"
#include "module_exports.h"
#include "random_states.h"
#include "report.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace velmorax_probe {

namespace {

constexpr Routine ROUTINES[] = {Routine::MolarMass, Routine::Enthalpy, Routine::Viscosity};
constexpr const char *EXPORTED[] = {VELMORAX_NAME_AVMOLW, VELMORAX_NAME_GENTHM,
                                    VELMORAX_NAME_GVISC};
constexpr int THREADS = 8;
constexpr int THREAD_ROUNDS = 2000;

// How the calls of a group differ from a plain call, where the group checks
// that something other than the inputs changes nothing.
struct Variation {
  const char *name;           // for messages: "with the second state value -inf"
  double state2;              // the second state value
  const void *reserved;       // both reserved arguments
  uint16_t x87_control_word;  // 0: the host's
};
constexpr Variation PLAIN = {"", NaN, nullptr, 0};

// What a run is doing when it is not calling the module.
constexpr const char *BETWEEN_CALLS = "the group's own work, between calls";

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

class Checks {
public:
  Checks(const Target &target, const CRuntime &runtime, Report &report)
      : t_(target), runtime_(runtime), report_(report) {}

  // --- the groups ---------------------------------------------------------

  void exports() {
    const velmorax_procedure found[] = {t_.procedures.molar_mass, t_.procedures.enthalpy,
                                        t_.procedures.viscosity};
    for (int i = 0; i < 3; ++i) {
      report_.check(found[i] != nullptr, "%s is not exported", EXPORTED[i]);
    }
    Exports x;
    read_exports(t_.handle, t_.path, x);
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
      const HMODULE dll = static_cast<HMODULE>(t_.handle);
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
    for (const Case &c : CASES) {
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
      report_.tally().call = {c.routine,
                              c.what,
                              State{c.ncomp, c.t, c.x1, c.x2},
                              -1,
                              "with every input it must not read on a no-access page",
                              nullptr};
      t_.procedures[c.routine](work, count_page.as<int64_t>(), result, forbidden,
                               c.routine == Routine::MolarMass ? single_page.as<int64_t>() : vector,
                               result_pos_page.as<int64_t>(), forbidden);
      report_.tally().call.not_a_call = BETWEEN_CALLS;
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
      for (const Case &c : CASES) {
        check_formula(c.routine, State{c.ncomp, c.t, c.x1, c.x2}, c.what, n++ % PLACEMENT_COUNT);
      }
      const Draw draws[] = {Draw::Physical, Draw::Mixed, Draw::Wild};
      for (const Draw draw : draws) {
        RandomStates states(2026, draw);
        for (int i = 0; i < FORMULA_STATES; ++i) {
          const State st = states.next();
          for (const Routine r : ROUTINES) {
            check_formula(r, st, nullptr, n++ % PLACEMENT_COUNT);
          }
        }
      }
    }
    report_.summary(
        "%d cases and %d random states, every result the formula's with this C runtime's pow",
        CASE_COUNT, 3 * FORMULA_STATES);
  }

  void second_state_value() {
    const Variation values[] = {
        {"with the second state value 0", 0.0, nullptr, 0},
        {"with the second state value -inf", -INF, nullptr, 0},
        {"with the second state value 1e308", 1.0e308, nullptr, 0},
        {"with the second state value a signalling NaN", from_bits(GUARD_BITS), nullptr, 0}};
    for (const Variation &v : values) {
      each_case_in_each_placement(any_case, v, [this](int i, int j, const Outcome &o, char *why) {
        return same_as_plain(i, j, o, why);
      });
    }
    report_.summary("its value never changes a result");
  }

  void reserved_arguments() {
    static const double something = 1.0;
    const Variation v = {"with the reserved arguments not null", NaN, &something, 0};
    each_case_in_each_placement(any_case, v, [this](int i, int j, const Outcome &o, char *why) {
      return same_as_plain(i, j, o, why);
    });
    report_.summary("null or not, they change nothing");
  }

  void host_errno() {
    const Variation EDOM_BEFORE = {"with errno EDOM before the call", NaN, nullptr, 0};
    // Exponents (N2, O2): 0.05 K: 1804, 1711; 0.25 K: 359, 341 (between the
    // module's fast-path limit of 300 and overflow near 308.25); -0.01 K and
    // -0.26 K: the same below zero, where pow underflows to zero.
    const double temperatures[] = {300.0, 0.05, 0.25, -0.01, -0.26, 1.0e-300, -1.0e-300};
    for (const double t : temperatures) {
      for (const Routine r : ROUTINES) {
        const Case c{
            "a state where pow may overflow or underflow", r, 2, t, 0.79, 0.21, 0.0, false};
        errno = EDOM;
        call(c, LINE_DOUBLES, EDOM_BEFORE);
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
      call(CASES[i], i % PLACEMENT_COUNT);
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
        const int raised = call_raising(r, states[i], "");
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
          call_raising(r, states[i], "with invalid, divide-by-zero and overflow unmasked");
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

  void x87_precision() {
#if defined(VELMORAX_PROBE_X87)
    const Variation words[] = {
        {"with the x87 control word 0x27F", NaN, nullptr, X87_DOUBLE_PRECISION},
        {"with the x87 control word 0x37F", NaN, nullptr, X87_EXTENDED_PRECISION}};
    for (const Variation &v : words) {
      each_case_in_each_placement(any_case, v, [this](int i, int j, const Outcome &o, char *why) {
        if (!control_word_kept_) {
          snprintf(why, WHY, "the module changed the x87 control word");
          return false;
        }
        return same_as_plain(i, j, o, why);
      });
    }
    report_.summary("the same bits with the x87 control word at 0x27F and 0x37F");
#else
    report_.summary("no x87 unit on this CPU: nothing to check");
#endif
  }

  void threads() {
    for (int i = 0; i < CASE_COUNT; ++i) {
      for (int j = 0; j < PLACEMENT_COUNT; ++j) {
        baseline(i, j);
      }
    }
    Worker workers[THREADS];
    for (Worker &w : workers) {
      w.checks = this;
    }
    report_.tally().call = {Routine::MolarMass,
                            nullptr,
                            {},
                            -1,
                            nullptr,
                            "the case table, called from 8 threads at once"};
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

private:
  static constexpr int WHY = 256;  // the length of a judge's message

  // One call of a case in the placement j under the variation; the call is
  // recorded for the report of a fault in it.
  Outcome call(const Case &c, int j, const Variation &v = PLAIN) {
    report_.tally().call = {c.routine, c.what, State{c.ncomp, c.t, c.x1, c.x2}, j, v.name, nullptr};
#if defined(VELMORAX_PROBE_X87)
    const uint16_t host = x87_control_word();
    if (v.x87_control_word != 0) {
      set_x87_control_word(v.x87_control_word);
    }
    // As the CPU took it (valgrind, for one, keeps 64-bit precision).
    const uint16_t before = x87_control_word();
    const Outcome o = call_placed(t_.procedures[c.routine], c, j, v.state2, v.reserved);
    control_word_kept_ = x87_control_word() == before;
    set_x87_control_word(host);
#else
    const Outcome o = call_placed(t_.procedures[c.routine], c, j, v.state2, v.reserved);
#endif
    report_.tally().call.not_a_call = BETWEEN_CALLS;
    return o;
  }

  // The bits of case i in placement j with nothing varied: what the checks
  // of variations compare with. Recorded on first use.
  uint64_t baseline(int i, int j) {
    if (!recorded_[i][j]) {
      baselines_[i][j] = bits(call(CASES[i], j).result);
      recorded_[i][j] = true;
    }
    return baselines_[i][j];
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
        if (v.name[0] != '\0') {
          baseline(i, j);  // before the varied call, with nothing varied
        }
        const Outcome o = call(c, j, v);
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
      report_.check(wrong == 0, "%s: %s [%s]%s%s: %s%s", routine_name(c.routine), c.what, where,
                    v.name[0] != '\0' ? ", " : "", v.name, first_why, others);
    }
  }

  // A judge's verdict: the same bits as the call with nothing varied.
  bool same_as_plain(int i, int j, const Outcome &o, char *why) const {
    if (bits(o.result) == baselines_[i][j]) {
      return true;
    }
    char got[40], plain[40];
    hex(o.result, got);
    hex(from_bits(baselines_[i][j]), plain);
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
        counts ? count_case : table_case, PLAIN, [&](int i, int j, const Outcome &o, char *why) {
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
  void check_formula(Routine r, const State &s, const char *what, int j) {
    const double want = r == Routine::MolarMass ? formula::molar_mass(s.ncomp, s.x1, s.x2)
                        : r == Routine::Enthalpy
                            ? formula::enthalpy(s.ncomp, s.t, s.x1, s.x2)
                            : formula::viscosity(runtime_.pow, s.ncomp, s.t, s.x1, s.x2);
    const Case c{what != nullptr ? what : "random state", r, s.ncomp, s.t, s.x1, s.x2, want, false};
    const double got = call(c, j).result;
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
  // traps), the call recorded for the report of a trap.
  int call_raising(Routine r, const State &s, const char *variation) {
    report_.tally().call = {r, nullptr, s, -1, variation, nullptr};
    const int raised = exceptions_raised(t_.procedures[r], r, s.ncomp, s.t, s.x1, s.x2, TRAPPED);
    report_.tally().call.not_a_call = BETWEEN_CALLS;
    return raised;
  }

  struct Worker {
    Checks *checks = nullptr;
    int mismatches = 0;
    void run() {
      for (int round = 0; round < THREAD_ROUNDS; ++round) {
        const int j = round % PLACEMENT_COUNT;
        for (int i = 0; i < CASE_COUNT; ++i) {
          const Outcome o =
              call_placed(checks->t_.procedures[CASES[i].routine], CASES[i], j, NaN, nullptr);
          mismatches += bits(o.result) != checks->baselines_[i][j];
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

  const Target &t_;
  const CRuntime &runtime_;
  Report &report_;
  bool control_word_kept_ = true;
  uint64_t baselines_[CASE_COUNT][PLACEMENT_COUNT] = {};
  bool recorded_[CASE_COUNT][PLACEMENT_COUNT] = {};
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

struct GroupRun {
  Checks *checks;
  GroupCheck check;
};

void run_group(void *run) {
  GroupRun &r = *static_cast<GroupRun *>(run);
  (r.checks->*r.check)();
}

}  // namespace

int verify(const Target &target, const Group *only, bool csv, FILE *out) {
  Report report(out, csv);
  if (!report.ok()) {
    fprintf(out, "velmorax-probe --verify: the system gives no memory to record the checks in\n");
    return BROKEN;
  }
  const CRuntime runtime = find_c_runtime(target.handle);
  Checks checks(target, runtime, report);
  report.header(target.path);
  for (int g = 0; g < GROUP_COUNT; ++g) {
    if (only != nullptr && only != &GROUPS[g]) {
      continue;
    }
    report.begin(GROUPS[g]);
    GroupRun run = {&checks, GROUP_CHECKS[g]};
    report.end(run_isolated(run_group, &run, out));
  }
  return report.finish(target, runtime.description, only);
}

}  // namespace velmorax_probe
