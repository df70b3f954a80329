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
// to 2. The group fp-exceptions checks them, FP_STATES random states and
// the edges, with those exceptions unmasked.
constexpr double FP_SAFE_T_MIN_K = 1.0;
constexpr double FP_SAFE_T_MAX_K = 1e50;
constexpr int FP_STATES = 3000;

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
  const FpControl before = fp_control();
  for (int i = 0; i < CASE_COUNT; ++i) {
    call(g, i, i % PLACEMENT_COUNT);
  }
  const FpControl after = fp_control();
  g.report.check(before == after, "changed from %#x/%#x to %#x/%#x", before.a, before.b, after.a,
                 after.b);
  g.report.summary("%s unchanged", FP_CONTROL_WHAT);
}

void floating_point_exceptions(GroupContext &g) {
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
      const int raised = call_raising(g, r, states[i], Note::FlagsCleared);
      g.report.check(raised == 0, "%s at T = %.17g K, x = %.17g, %.17g, count %lld raised%s%s%s",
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
  if (g.report.tally().failed == 0) {
    UnmaskedExceptions unmasked;
    trapping = unmasked.ok();
    for (int i = 0; i < n && trapping; ++i) {
      for (const Routine r : ROUTINES) {
        call_raising(g, r, states[i], Note::Unmasked);
      }
    }
  }
  g.report.summary(
      "%d states, T from %g to %g K, fractions in [0, 1]: no invalid, divide-by-zero or "
      "overflow%s",
      n, FP_SAFE_T_MIN_K, FP_SAFE_T_MAX_K,
      g.report.tally().failed > 0 ? " expected"
      : trapping                  ? ", and no trap with them unmasked"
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
    RandomStates random(0x387ULL, draw);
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
