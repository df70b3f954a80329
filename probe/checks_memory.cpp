// The groups of what a call reads and writes of the host's memory
// (checks.h): nothing outside its inputs, nothing beside its result slot,
// positions and counts as 64-bit integers. C headers only.
#include <stdio.h>
#include <string.h>

#include "checks.h"
#include "fenced_memory.h"
#include "formula.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace velmorax_probe {

namespace {

// Which inputs a call reads, as the header states it: the temperature
// (enthalpy for counts up to 2, viscosity for counts 1 and 2), and how many
// mole fractions.
bool reads_t(const Case &c) {
  return c.routine == Routine::Enthalpy    ? c.ncomp <= 2
         : c.routine == Routine::Viscosity ? c.ncomp >= 1 && c.ncomp <= 2
                                           : false;
}
int fractions_read(const Case &c) { return c.ncomp == 1 || c.ncomp == 2 ? int(c.ncomp) : 0; }

// The positions part of wide_integers(): every case with T, the fractions
// and the result at positions above 2^32, in 32 GiB of reserved address
// space of which only the two pages holding them are mapped. Says in
// checked what was checked, or why not.
void wide_positions(GroupContext &g, char (&checked)[256]) {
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
    call_module(g.records[0], name, g.procedures[c.routine], work, &c.ncomp, result, nullptr,
                c.routine == Routine::MolarMass ? &positions[2] : positions, &result_pos, nullptr);
    char want[40], got[40];
    want_and_got(c, result[HIGH + 2], want, got);
    g.report.check(within_bound_or_exact(g, c, result[HIGH + 2]), "%s: %s, %s: expected %s, got %s",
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

}  // namespace

// With every input that a call must not read on a no-access page and the
// inputs it reads read-only, every case gives its result: a read or write
// outside them faults, which ends the run as a failure naming the call.
void stray_reads(GroupContext &g) {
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
  g.report.check(ready, "the system gives no page the process may not touch");
  if (!ready) {
    g.report.summary("not checked");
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
    call_module(g.records[0], name, g.procedures[c.routine], work, count_page.as<int64_t>(), result,
                forbidden, c.routine == Routine::MolarMass ? single_page.as<int64_t>() : vector,
                result_pos_page.as<int64_t>(), forbidden);
    char want[40], got[40];
    want_and_got(c, result[1], want, got);
    g.report.check(within_bound_or_exact(g, c, result[1]) && bits(result[0]) == GUARD_BITS &&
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
  g.report.summary(
      "%d cases with the inputs they must not read on a no-access page, the others read-only: "
      "no fault",
      CASE_COUNT);
}

// With the result slot the last element of its page and a no-access
// page after it, then the first element of its page and a no-access page
// before it, every case gives its result: a write beside the slot, even
// of the value already there, faults, which ends the run as a failure
// naming the call.
void beside_result(GroupContext &g) {
  FencedMemory last_on_page(2 * sizeof(double)), first_on_page(2 * sizeof(double), true);
  g.report.check(last_on_page.ok() && first_on_page.ok(),
                 "the system gives no page the process may not touch");
  if (!last_on_page.ok() || !first_on_page.ok()) {
    g.report.summary("not checked");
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
      const CallName name = {c.routine, i, Note::None, State{c.ncomp, c.t, c.x1, c.x2}, -1, f.note};
      call_module(g.records[0], name, g.procedures[c.routine], work, &c.ncomp, f.result, nullptr,
                  c.routine == Routine::MolarMass ? &positions[2] : positions, &f.result_pos,
                  nullptr);
      char want[40], got[40];
      want_and_got(c, *slot, want, got);
      g.report.check(
          within_bound_or_exact(g, c, *slot) && bits(*f.other) == GUARD_BITS,
          "%s: %s, %s: expected %s, got %s%s", routine_name(c.routine), c.what,
          note_text(static_cast<int32_t>(f.note)), want, got,
          bits(*f.other) != GUARD_BITS ? ", and the element beside the slot changed" : "");
    }
  }
  g.report.summary("%d cases, the slot last on its page and first on its page: no write beside it",
                   CASE_COUNT);
}

// Positions above 2^32 whose low 32 bits alone name elements that lie on
// no-access pages (a module that reads a position as 32 bits faults), and
// counts whose low 32 bits alone say something else.
void wide_integers(GroupContext &g) {
  char positions_checked[256] = "";
  wide_positions(g, positions_checked);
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
      const double got = call_state(g, c, Note::WideCount, 0, PLAIN).result;
      char w[40], shown[40];
      hex(want, w);
      hex(got, shown);
      g.report.check(bits(got) == bits(want),
                     "%s: count %lld (low 32 bits %d): expected %s, got %s", routine_name(r),
                     static_cast<long long>(count),
                     static_cast<int32_t>(static_cast<uint32_t>(count)), w, shown);
    }
  }
  g.report.summary(
      "%s; 6 counts whose low 32 bits say something else: <= 0 gives zero, > 2 the "
      "quiet NaN",
      positions_checked);
}

}  // namespace velmorax_probe
