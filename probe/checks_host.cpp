// The groups of what a call leaves of the host's state and what the
// host's state changes of a call (checks.h): the second state value, the
// reserved arguments, errno, the floating-point settings and exceptions,
// the x87 precision. C headers only.
#include <errno.h>
#include <fenv.h>
#include <math.h>
#include <stdio.h>

#include "checks.h"
#include "fp_control.h"
#include "random_states.h"

namespace velmorax_probe {

namespace {

// The inputs for which no procedure raises the invalid, divide-by-zero or
// overflow exception (the header's "Floating-point exceptions"): T from
// FP_SAFE_T_MIN_K to FP_SAFE_T_MAX_K, mole fractions in [0, 1], counts 0
// to 2. The floating-point groups call the edges of that range, a grid of
// temperatures, FP_SPREAD_STATES random states with T spread evenly over
// its decades and FP_PHYSICAL_STATES as they are drawn (20 to 5020 K).
constexpr double FP_SAFE_T_MIN_K = 1.0;
constexpr double FP_SAFE_T_MAX_K = 1e50;
constexpr int FP_SPREAD_STATES = 3000;
constexpr int FP_PHYSICAL_STATES = 1000;
constexpr int FP_GRID_K = 50;  // the grid's step, from 50 K to 5000 K
constexpr int FP_GRID_STATES = 2 * 5000 / FP_GRID_K;
constexpr int FP_EDGE_STATES = 6 * 6 * 3;
constexpr int FP_STATE_COUNT =
    FP_EDGE_STATES + FP_GRID_STATES + FP_SPREAD_STATES + FP_PHYSICAL_STATES;
// The calls from one host state: every case of the table, then each state
// with each routine.
constexpr int FP_CALLS = CASE_COUNT + 3 * FP_STATE_COUNT;

// The states a host may run its calls from: the probe's own (rounding to
// nearest, nothing flushed, no flag raised), the same with every flag
// raised (in these two the results are compared to the bit too), each
// other rounding mode, flush-to-zero and denormals-are-zero where the CPU
// has them, and several at once.
struct HostFp {
  Note name;
  int rounding;    // FE_ mode
  unsigned flush;  // FLUSH_TO_ZERO, DENORMALS_ARE_ZERO
  bool flags;      // every exception flag raised
};
constexpr HostFp HOST_FP[] = {
    {Note::FlagsCleared, FE_TONEAREST, 0, false},
    {Note::FlagsRaised, FE_TONEAREST, 0, true},
    {Note::RoundDown, FE_DOWNWARD, 0, false},
    {Note::RoundUp, FE_UPWARD, 0, false},
    {Note::RoundToZero, FE_TOWARDZERO, 0, false},
    {Note::FlushToZero, FE_TONEAREST, FLUSH_TO_ZERO, false},
    {Note::DenormalsAreZero, FE_TONEAREST, DENORMALS_ARE_ZERO, false},
    {Note::BothFlushModes, FE_TONEAREST, FLUSH_TO_ZERO | DENORMALS_ARE_ZERO, false},
    {Note::AllAtOnce, FE_DOWNWARD, FLUSH_TO_ZERO, true},
};
constexpr int HOST_FP_COUNT = static_cast<int>(sizeof HOST_FP / sizeof HOST_FP[0]);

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

// The floating-point exceptions that one call raises (of those a host
// traps).
int call_raising(GroupContext &g, Routine r, const State &s, Note variation) {
  const CallName name = {r, -1, Note::None, s, -1, variation};
  return exceptions_raised_by(Invoke{g.records[0], name, g.procedures[r]}, r, s.ncomp, s.t, s.x1,
                              s.x2, TRAPPED);
}

// The states of the range, in a fixed order: its edges, the grid, then
// random ones.
void fp_states(uint64_t seed, State (&states)[FP_STATE_COUNT]) {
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
  for (int t = FP_GRID_K; t <= 5000; t += FP_GRID_K) {
    states[n++] = State{1, static_cast<double>(t), 1.0, 0.0};
    states[n++] = State{2, static_cast<double>(t), 0.79, 0.21};
  }
  RandomStates draw(seed ^ 0xF10A7E5CULL, Draw::Physical);
  for (int i = 0; i < FP_SPREAD_STATES; ++i) {
    State s = draw.next();
    const State spread = draw.next();
    s.t = FP_SAFE_T_MIN_K * pow(FP_SAFE_T_MAX_K / FP_SAFE_T_MIN_K, spread.x1);
    s.ncomp = spread.x2 < 0.1 ? 0 : s.ncomp;
    states[n++] = s;
  }
  for (int i = 0; i < FP_PHYSICAL_STATES; ++i) {
    states[n++] = draw.next();
  }
}

// Whether a state is in the range where no call raises invalid,
// divide-by-zero or overflow.
bool fp_safe(int64_t ncomp, double t, double x1, double x2) {
  return ncomp >= 0 && ncomp <= 2 && t >= FP_SAFE_T_MIN_K && t <= FP_SAFE_T_MAX_K && x1 >= 0.0 &&
         x1 <= 1.0 && (ncomp < 2 || (x2 >= 0.0 && x2 <= 1.0));
}

// The environment of the host state h, made from the probe's own, plain
// (flags cleared), as the CPU takes it; false where it takes it otherwise
// or this CPU lacks a mode (valgrind, for one, has no flush-to-zero and
// keeps no flags).
bool host_environment(const FpEnvironment &plain, const HostFp &h, FpEnvironment &e) {
  if ((h.flush & ~flush_modes_here()) != 0) {
    return false;
  }
  const bool rounded = fesetround(h.rounding) == 0;
  e = fp_environment();
  e.control |= flush_bits(h.flush);
  if (h.flags) {
    with_every_flag(e);
  }
  set_fp_environment(e);
  const FpEnvironment took = fp_environment();
  set_fp_environment(plain);
  return rounded && took == e;
}

// Whether the results from the host state h are compared to the bit: with
// rounding to nearest and nothing flushed.
bool compared(const HostFp &h) { return h.rounding == FE_TONEAREST && h.flush == 0; }

// Call n of the FP_CALLS: a case of the table, or a state with a routine.
Case fp_call(const State *states, int n) {
  if (n < CASE_COUNT) {
    return CASES[n];
  }
  const State &s = states[(n - CASE_COUNT) / 3];
  return Case{
      "a state of the range", ROUTINES[(n - CASE_COUNT) % 3], s.ncomp, s.t, s.x1, s.x2, NaN, false};
}

// "viscosity: air at 300 K", "enthalpy at T = 4050 K, x = 1, 0, count 1"
void call_text(const State *states, int n, char (&s)[WHY]) {
  const Case c = fp_call(states, n);
  if (n < CASE_COUNT) {
    snprintf(s, sizeof s, "%s: %s", routine_name(c.routine), c.what);
  } else {
    snprintf(s, sizeof s, "%s at T = %.17g K, x = %.17g, %.17g, count %lld",
             routine_name(c.routine), c.t, c.x1, c.x2, static_cast<long long>(c.ncomp));
  }
}

// " invalid overflow"
void flag_text(int flags, char (&s)[64]) {
  snprintf(s, sizeof s, "%s%s%s%s%s", (flags & FE_INVALID) ? " invalid" : "",
           (flags & FE_DIVBYZERO) ? " divide-by-zero" : "",
           (flags & FE_OVERFLOW) ? " overflow" : "", (flags & FE_UNDERFLOW) ? " underflow" : "",
           (flags & FE_INEXACT) ? " inexact" : "");
}

// What a call did from a host state: what it changed of the environment,
// and its result.
struct FpCalled {
  FpChange change;
  double result;
};

// The calls from one host state that a check found wrong: how many, and
// what the first did.
struct Wrong {
  int count;
  char first[2 * WHY + 8];
};
constexpr int FP_CHECKS = 3;  // the checks a group makes of each call

// Calls the case table and the states of the range from each host state
// this CPU has, the environment set just before each call and the probe's
// own restored just after; judge(h, n, called, wrong) judges call n from
// the host state h, noting what it finds in wrong[0 to FP_CHECKS - 1],
// which say what they check in what[] (nullptr: no more checks). One
// check per host state and check; the host states this CPU lacks are named in lacking.
template <typename Judge> int from_each_host_state(GroupContext &g, const State *states,
                                                   const char *const (&what)[FP_CHECKS],
                                                   Judge judge, char (&lacking)[256]) {
  feclearexcept(FE_ALL_EXCEPT);
  const FpEnvironment plain = fp_environment();
  int run = 0;
  lacking[0] = '\0';
  for (const HostFp &h : HOST_FP) {
    FpEnvironment host;
    if (!host_environment(plain, h, host)) {
      snprintf(lacking + strlen(lacking), sizeof lacking - strlen(lacking), "%s%s",
               lacking[0] != '\0' ? "; " : "", note_text(static_cast<int32_t>(h.name)));
      continue;
    }
    ++run;
    const Variation v = {h.name, NaN, nullptr, 0};
    Wrong wrong[FP_CHECKS] = {};
    for (int n = 0; n < FP_CALLS; ++n) {
      const Case c = fp_call(states, n);
      set_fp_environment(host);
      const Called o = n < CASE_COUNT ? call(g, n, n % PLACEMENT_COUNT, v)
                                      : call_state(g, c, Note::FpSafeState, n % PLACEMENT_COUNT, v);
      set_fp_environment(plain);
      judge(h, n, FpCalled{fp_change(g.records[0].fp_found, g.records[0].fp_left), o.result},
            wrong);
    }
    for (int k = 0; k < FP_CHECKS && what[k] != nullptr; ++k) {
      g.report.check(wrong[k].count == 0, "%s, %s: %d of %d calls, the first %s",
                     note_text(static_cast<int32_t>(h.name)), what[k], wrong[k].count, FP_CALLS,
                     wrong[k].first);
    }
  }
  return run;
}

// "MXCSR 0x1f80, x87 control word 0x37f, x87 top and registers in use 0"
void control_text(const FpEnvironment &e, char (&s)[128]) {
  if (HAS_X87) {
    snprintf(s, sizeof s, "MXCSR %#x, x87 control word %#x, x87 top and registers in use %#x",
             e.control, e.x87_control, e.x87_stack);
  } else {
    snprintf(s, sizeof s, "control %#x, traps %#x", e.control, e.traps);
  }
}

// Notes call n as wrong in w, with what message says of it after its name.
void note_wrong(Wrong &w, const State *states, int n, const char *message) {
  if (w.count++ == 0) {
    char name[WHY];
    call_text(states, n, name);
    snprintf(w.first, sizeof w.first, "%s: %.*s", name, WHY, message);
  }
}

}  // namespace

void second_state_value(GroupContext &g) {
  const Variation values[] = {{Note::State2Zero, 0.0, nullptr, 0},
                              {Note::State2MinusInf, -INF, nullptr, 0},
                              {Note::State2Huge, 1.0e308, nullptr, 0},
                              {Note::State2Signalling, from_bits(GUARD_BITS), nullptr, 0}};
  for (const Variation &v : values) {
    each_case_in_each_placement(g, any_case, v, [&g](int i, int j, const Called &o, char *why) {
      return same_as_plain(g, i, j, o, why);
    });
  }
  g.report.summary("its value never changes a result");
}

void reserved_arguments(GroupContext &g) {
  static const double something = 1.0;
  const Variation v = {Note::ReservedSet, NaN, &something, 0};
  each_case_in_each_placement(g, any_case, v, [&g](int i, int j, const Called &o, char *why) {
    return same_as_plain(g, i, j, o, why);
  });
  g.report.summary("null or not, they change nothing");
}

void host_errno(GroupContext &g) {
  const Variation EDOM_BEFORE = {Note::ErrnoEdom, NaN, nullptr, 0};
  // Exponents (N2, O2): 0.05 K: 1804, 1711; 0.25 K: 359, 341 (between the
  // module's fast-path limit of 300 and overflow near 308.25); -0.01 K and
  // -0.26 K: the same below zero, where pow underflows to zero.
  const double temperatures[] = {300.0, 0.05, 0.25, -0.01, -0.26, 1.0e-300, -1.0e-300};
  for (const double t : temperatures) {
    for (const Routine r : ROUTINES) {
      const Case c{"a state where pow may overflow or underflow", r, 2, t, 0.79, 0.21, 0.0, false};
      errno = EDOM;
      call_state(g, c, Note::PowEdge, LINE_DOUBLES, EDOM_BEFORE);
      const int after = errno;
      g.report.check(after == EDOM, "%s at T = %g K changed errno from EDOM to %d", routine_name(r),
                     t, after);
    }
  }
  g.report.summary("kept, also where pow overflows or underflows");
}

void floating_point_settings(GroupContext &g) {
  static State states[FP_STATE_COUNT];
  fp_states(g.seed, states);
  const char *const what[FP_CHECKS] = {"the control state left otherwise", nullptr, nullptr};
  char lacking[256];
  const int run = from_each_host_state(
      g, states, what,
      [&g](const HostFp &, int n, const FpCalled &c, Wrong(&wrong)[FP_CHECKS]) {
        if (c.change.control) {
          char found[128], left[128], message[WHY];
          control_text(g.records[0].fp_found, found);
          control_text(g.records[0].fp_left, left);
          snprintf(message, sizeof message, "found %.110s, left %.110s", found, left);
          note_wrong(wrong[0], states, n, message);
        }
      },
      lacking);
  g.report.summary(
      "the case table and %d states from %d of %d host states (each rounding mode, "
      "flush-to-zero and denormals-are-zero, flags raised): %s as each call found "
      "it%s%s",
      FP_STATE_COUNT, run, HOST_FP_COUNT, FP_ENVIRONMENT_WHAT,
      lacking[0] != '\0' ? "; not here: " : "", lacking);
}

void floating_point_exceptions(GroupContext &g) {
  static State states[FP_STATE_COUNT];
  static uint64_t plain_bits[FP_CALLS];
  fp_states(g.seed, states);
  const char *const what[FP_CHECKS] = {"flags the host had raised cleared",
                                       "invalid, divide-by-zero or overflow raised",
                                       "results other than with the flags cleared"};
  char lacking[256];
  const int run = from_each_host_state(
      g, states, what,
      [](const HostFp &h, int n, const FpCalled &c, Wrong(&wrong)[FP_CHECKS]) {
        char flags[64], message[WHY];
        if (c.change.cleared != 0) {
          flag_text(c.change.cleared, flags);
          snprintf(message, sizeof message, "cleared%s", flags);
          note_wrong(wrong[0], states, n, message);
        }
        const Case k = fp_call(states, n);
        if (!h.flags && c.change.raised != 0 && fp_safe(k.ncomp, k.t, k.x1, k.x2)) {
          flag_text(c.change.raised, flags);
          snprintf(message, sizeof message, "raised%s", flags);
          note_wrong(wrong[1], states, n, message);
        }
        // The results with the flags cleared are the case table's, as
        // the groups of results check them; with every flag raised they
        // must be the same bits.
        if (compared(h) && !h.flags) {
          plain_bits[n] = bits(c.result);
        } else if (compared(h) && bits(c.result) != plain_bits[n]) {
          char got[40], plain[40];
          hex(c.result, got);
          hex(from_bits(plain_bits[n]), plain);
          snprintf(message, sizeof message, "%s, where with the flags cleared it gives %s", got,
                   plain);
          note_wrong(wrong[2], states, n, message);
        }
      },
      lacking);

  // Unmasked, as a Delphi or Free Pascal host runs: one raised traps, and
  // the trap ends the run, naming the state. (Where a flag was raised
  // above, that state would trap too: the failures above say more.)
  bool trapping = false;
  if (g.report.tally().failed == 0) {
    UnmaskedExceptions unmasked;
    trapping = unmasked.ok();
    for (int i = 0; i < FP_STATE_COUNT && trapping; ++i) {
      for (const Routine r : ROUTINES) {
        call_raising(g, r, states[i], Note::Unmasked);
      }
    }
  }
  g.report.summary(
      "the case table and %d states, T from %g to %g K, fractions in [0, 1], from %d of %d "
      "host states: no flag the host raised cleared, no invalid, divide-by-zero or overflow, the "
      "same "
      "bits with every flag raised%s%s%s",
      FP_STATE_COUNT, FP_SAFE_T_MIN_K, FP_SAFE_T_MAX_K, run, HOST_FP_COUNT,
      g.report.tally().failed > 0 ? " expected"
      : trapping                  ? ", and no trap with those unmasked"
                                  : " (this CPU cannot trap them: the flags were checked)",
      lacking[0] != '\0' ? "; not here: " : "", lacking);
}

// The case table in every placement, then random states, with the x87
// control word at 53-bit and at 64-bit precision. The molar mass and the
// enthalpy are the module's own SSE2 (or non-x87) arithmetic: the same
// bits under both words everywhere. So is the viscosity, except on 32-bit
// Windows, where the C runtime's pow computes with the x87 unit and
// follows the word: there it may differ, within the bound of results
// through pow where the fractions are in [0, 1] (the header's promise);
// the summary says how often it did.
void x87_precision(GroupContext &g) {
  const Variation words[] = {{Note::X87Double, NaN, nullptr, X87_DOUBLE_PRECISION},
                             {Note::X87Extended, NaN, nullptr, X87_EXTENDED_PRECISION}};
  for (const Variation &v : words) {
    each_case_in_each_placement(g, any_case, v, [&g](int i, int j, const Called &o, char *why) {
      if (!o.x87_kept) {
        snprintf(why, WHY, "the module changed the x87 control word");
        return false;
      }
      // Where the viscosity follows the word, a case's result within
      // the bound is as promised.
      const Case &c = CASES[i];
      return same_as_plain(g, i, j, o, why) ||
             (VISCOSITY_FOLLOWS_X87 && c.routine == Routine::Viscosity &&
              within_bound_or_exact(g, c, o.result));
    });
  }
  // Random states: physical ones, and any bits.
  int states = 0, physical_states = 0, viscosity_differs = 0;
  unsigned long long largest = 0;
  const Draw draws[] = {Draw::Physical, Draw::Wild};
  for (const Draw draw : draws) {
    RandomStates random(g.seed ^ 0x387ULL, draw);
    for (int k = 0; k < X87_STATES; ++k, ++states) {
      const State st = random.next();
      const bool in_range = physical(st);
      physical_states += in_range;
      for (const Routine r : ROUTINES) {
        const Case c{"random state", r, st.ncomp, st.t, st.x1, st.x2, NaN, false};
        const int j = states % PLACEMENT_COUNT;
        const Called a = call_state(g, c, Note::RandomState, j, words[0]);
        const Called b = call_state(g, c, Note::RandomState, j, words[1]);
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
        g.report.check(a.x87_kept && b.x87_kept,
                       "%s: random state: the module changed the x87 "
                       "control word",
                       routine_name(r));
        g.report.check(same || (follows && (!in_range || d <= POW_ULP_BOUND)),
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
    g.report.summary(
        "the case table and %d random states at 0x27F and 0x37F: the molar mass and the "
        "enthalpy the same bits; the viscosity, through the C runtime's x87 pow, differs in %d "
        "of %d physical states, by at most %llu ulp (the page promises at most %d)",
        states, viscosity_differs, physical_states, largest, POW_ULP_BOUND);
  } else {
    g.report.summary(
        "the case table and %d random states at 0x27F and 0x37F: every result the same bits, "
        "as promised",
        states);
  }
}

}  // namespace velmorax_probe
