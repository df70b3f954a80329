// The groups of the results against the case table and the documented
// formula (checks.h). C headers only.
#include <stdio.h>

#include "checks.h"
#include "formula.h"
#include "random_states.h"

namespace velmorax_probe {

namespace {

// Random states of each kind (physical, mixed, any bits) that the formula
// group checks, besides every case of the table.
constexpr int FORMULA_STATES = 3000;

// Inputs as users type them, which the formula group checks too: every
// temperature from 0 to 3000 K in steps of 0.5 K (each exact in binary) for
// air, an equal mixture and each gas alone (count 2); and at ten
// temperatures users type, the first fraction k/100 with the second
// (100 - k)/100, k from 0 to 100, each the double nearest the decimal a
// user types (the quotient of the two integers, correctly rounded as every
// division is), not 1 - x, which for some k differs from it in the last
// bit.
constexpr int SWEEP_STEPS = 6000;  // 0.5 K each
constexpr double TYPED_COMPOSITIONS[][2] = {{0.79, 0.21}, {0.5, 0.5}, {1.0, 0.0}, {0.0, 1.0}};
constexpr double TYPED_TEMPERATURES[] = {200.0,  250.0, 273.15, 288.15, 293.15,
                                         298.15, 300.0, 373.15, 500.0,  1000.0};
constexpr int TYPED_STATES =
    (SWEEP_STEPS + 1) * 4 + 101 * static_cast<int>(sizeof TYPED_TEMPERATURES / sizeof(double));

bool table_case(const Case &c) { return !tests_count(c); }
bool count_case(const Case &c) { return tests_count(c); }

// The rows of the table that test component counts (counts), or the
// others: every placement, the result against the expected bits, and
// nothing else of the host's arrays changed.
void case_table(GroupContext &g, bool counts) {
  int through_pow = 0;
  const int within_before = g.report.tally().within;
  each_case_in_each_placement(
      g, counts ? count_case : table_case, PLAIN, [&](int i, int j, const Called &o, char *why) {
        const Case &c = CASES[i];
        const double want = c.ncomp > 2 ? from_bits(TOO_MANY_COMPONENTS_BITS) : c.expected;
        const bool exact = case_result(c, o.result);
        const bool right = exact || within_bound_or_exact(g, c, o.result);
        through_pow += c.via_pow;
        char name[512], where[128];
        placement_name(j, where);
        snprintf(name, sizeof name, "%s: %s [%s]", routine_name(c.routine), c.what, where);
        g.report.value(name, exact ? "exact" : right ? "within-bound" : "wrong", want, o.result);
        const bool slot_only = o.work_unchanged && o.others_unchanged;
        char w[40], shown[40], off[64] = "";
        hex(want, w);
        hex(o.result, shown);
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
          snprintf(why + n, WHY - n, "expected %s (%.17g), got %s (%.17g)%s", w, want, shown,
                   o.result, off);
        }
        return right && slot_only;
      });
  const Tally &t = g.report.tally();
  const int within = t.within - within_before;
  int selected = 0;
  for (const Case &c : CASES) {
    selected += tests_count(c) == counts;
  }
  if (counts) {
    g.report.summary(
        "%d cases x %d placements: <= 0 gives zero, > 2 the quiet NaN "
        "0x7FF8000000000000",
        selected, PLACEMENT_COUNT);
  } else if (within == 0 && t.failed == 0) {
    g.report.summary("%d cases x %d placements: every result exact", selected, PLACEMENT_COUNT);
  } else {
    g.report.summary(
        "%d cases x %d placements; %d results go through pow: %d exact, %d within %d "
        "ulp (largest %llu)",
        selected, PLACEMENT_COUNT, through_pow, through_pow - within, within, POW_ULP_BOUND,
        t.largest_ulps);
  }
}

// One call against the formula; a failure names the state, which is case
// case_index of the table, or else what names it.
void check_formula(GroupContext &g, Routine r, const State &s, int case_index, Note what_state,
                   int j) {
  const double want = r == Routine::MolarMass ? formula::molar_mass(s.ncomp, s.x1, s.x2)
                      : r == Routine::Enthalpy
                          ? formula::enthalpy(s.ncomp, s.t, s.x1, s.x2)
                          : formula::viscosity(g.runtime.pow, s.ncomp, s.t, s.x1, s.x2);
  const char *what =
      case_index >= 0 ? CASES[case_index].what : note_text(static_cast<int32_t>(what_state));
  const Case c{what, r, s.ncomp, s.t, s.x1, s.x2, want, false};
  const double got = call_case(g, c, case_index, what_state, j, PLAIN).result;
  const bool ok = s.ncomp > 2 ? bits(got) == TOO_MANY_COMPONENTS_BITS : same_result(got, want);
  char w[40] = "", shown[40] = "", off[32] = "";
  if (!ok) {
    hex(want, w);
    hex(got, shown);
    const unsigned long long d = ulps(got, want);
    if (d != 0) {
      snprintf(off, sizeof off, ", %llu ulp", d);
    }
  }
  g.report.check(ok,
                 "%s: %s, count %lld, T = %.17g K, x = (%.17g, %.17g): the formula gives %s "
                 "(%.17g), the module %s (%.17g)%s",
                 routine_name(r), c.what, static_cast<long long>(s.ncomp), s.t, s.x1, s.x2, w, want,
                 shown, got, off);
}

// Every routine for each typed input against the formula; n counts the
// calls, which take the placements in turn.
void typed_inputs(GroupContext &g, int &n) {
  const auto each_routine = [&](const State &st) {
    for (const Routine r : ROUTINES) {
      check_formula(g, r, st, -1, Note::TypedInput, n++ % PLACEMENT_COUNT);
    }
  };
  for (const auto &x : TYPED_COMPOSITIONS) {
    for (int k = 0; k <= SWEEP_STEPS; ++k) {
      each_routine(State{2, k * 0.5, x[0], x[1]});
    }
  }
  for (int k = 0; k <= 100; ++k) {
    for (const double t : TYPED_TEMPERATURES) {
      each_routine(State{2, t, k / 100.0, (100 - k) / 100.0});
    }
  }
}

}  // namespace

void cases(GroupContext &g) { case_table(g, false); }
void counts(GroupContext &g) { case_table(g, true); }

// Every case, FORMULA_STATES random states of each kind from the run's
// seed and the typed inputs against the documented formula evaluated here
// with the module's own pow: no bound, every bit.
void documented_formula(GroupContext &g) {
  const formula::Pow pow = g.runtime.pow;
  g.report.check(pow != nullptr,
                 "no pow found in the module's C runtime to evaluate the formula with");
  if (pow != nullptr) {
    int n = 0;
    for (int i = 0; i < CASE_COUNT; ++i) {
      const Case &c = CASES[i];
      check_formula(g, c.routine, State{c.ncomp, c.t, c.x1, c.x2}, i, Note::None,
                    n++ % PLACEMENT_COUNT);
    }
    const Draw draws[] = {Draw::Physical, Draw::Mixed, Draw::Wild};
    for (const Draw draw : draws) {
      RandomStates states(g.seed, draw);
      for (int i = 0; i < FORMULA_STATES; ++i) {
        const State st = states.next();
        for (const Routine r : ROUTINES) {
          check_formula(g, r, st, -1, Note::RandomState, n++ % PLACEMENT_COUNT);
        }
      }
    }
    typed_inputs(g, n);
  }
  g.report.summary(
      "%d cases, %d typed inputs (T 0 to 3000 K by 0.5 K at 4 compositions, x = k/100 at 10 "
      "temperatures) and %d random states, every result the formula's with this C runtime's pow",
      CASE_COUNT, TYPED_STATES, 3 * FORMULA_STATES);
}

}  // namespace velmorax_probe
