// What `velmorax-probe --verify` cannot check on a user's machine, because a
// failure would crash the host or needs a program of a particular make:
// - inputs the module must not read lie on a page the process may not
//   touch, so that a stray read ends this program with a fault: the
//   fractions and T that a component count says are not read, the element
//   after the last fraction, the second state value's element, and what the
//   reserved arguments point to;
// - on Windows with MinGW, whose own pow uses the x87 unit: the module's
//   viscosity does not follow the x87 precision, where this program's pow
//   does.
// The results are compared with the same call on ordinary arrays; whether
// those are right is the verification's job. C headers only.
//
// usage: hazards TEST   (TEST: counts, one-component, state2, reserved, x87-pow)
// Exit status 0 if the test passes, 1 if it fails, 77 if it does not apply here.
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "call.h"
#include "fp_control.h"
#include "load_module.h"
#include "random_states.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using namespace velmorax_probe;

constexpr int SKIPPED = 77;
int failures = 0;

void check(bool ok, const char *what, long long detail = 0) {
  if (!ok) {
    ++failures;
    printf("FAILED: %s (%lld)\n", what, detail);
  }
}

// Positions 1 to READABLE of the work array are readable; the page after
// them may not be touched.
constexpr int64_t READABLE = 4;
constexpr int64_t FORBIDDEN = READABLE + 1;

// A work array of READABLE doubles followed directly by a no-access page.
class GuardedWork {
public:
  GuardedWork() {
#if defined(_WIN32)
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    page_ = info.dwPageSize;
    mem_ = static_cast<char *>(
        VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD old = 0;
    const bool sealed = mem_ != nullptr && VirtualProtect(mem_ + page_, page_, PAGE_NOACCESS, &old);
#else
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    void *mem =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    mem_ = mem == MAP_FAILED ? nullptr : static_cast<char *>(mem);
    const bool sealed = mem_ != nullptr && mprotect(mem_ + page_, page_, PROT_NONE) == 0;
#endif
    work_ = sealed ? reinterpret_cast<double *>(mem_ + page_) - READABLE : nullptr;
  }
  ~GuardedWork() {
#if defined(_WIN32)
    VirtualFree(mem_, 0, MEM_RELEASE);
#else
    munmap(mem_, 2 * page_);
#endif
  }
  GuardedWork(const GuardedWork &) = delete;
  GuardedWork &operator=(const GuardedWork &) = delete;
  double *work() const { return work_; }
  // An address on the no-access page.
  const void *forbidden() const { return mem_ + page_; }

private:
  size_t page_ = 0;
  char *mem_ = nullptr;
  double *work_ = nullptr;
};

double call(const Procedures &p, Routine r, const double *work, int64_t ncomp,
            const int64_t *positions, const void *reserved = nullptr) {
  const int64_t result_pos = 1;
  double result = from_bits(GUARD_BITS);
  p[r](work, &ncomp, &result, reserved, r == Routine::MolarMass ? &positions[2] : positions,
       &result_pos, reserved);
  return result;
}

constexpr Routine ROUTINES[] = {Routine::MolarMass, Routine::Enthalpy, Routine::Viscosity};

// Counts <= 0 and > 2 read no fraction; where the routine does not need T
// for that count, T lies on the no-access page too.
void counts(const Procedures &p, GuardedWork &g) {
  struct NoRead {
    Routine routine;
    int64_t ncomp;
    bool reads_t;  // whether this count still reads the temperature
    uint64_t expected;
  };
  const NoRead cases[] = {
      {Routine::MolarMass, 0, false, 0},
      {Routine::MolarMass, -1, false, 0},
      {Routine::MolarMass, INT64_MIN, false, 0},
      {Routine::MolarMass, 3, false, TOO_MANY_COMPONENTS_BITS},
      {Routine::MolarMass, INT64_MAX, false, TOO_MANY_COMPONENTS_BITS},
      {Routine::Enthalpy, 0, true, 0},  // T = 300 K, above TREF: +0.0
      {Routine::Enthalpy, INT64_MIN, true, 0},
      {Routine::Enthalpy, 3, false, TOO_MANY_COMPONENTS_BITS},
      {Routine::Enthalpy, INT64_MAX, false, TOO_MANY_COMPONENTS_BITS},
      {Routine::Viscosity, 0, false, 0},
      {Routine::Viscosity, -2, false, 0},
      {Routine::Viscosity, 3, false, TOO_MANY_COMPONENTS_BITS},
      {Routine::Viscosity, INT64_MAX, false, TOO_MANY_COMPONENTS_BITS},
  };
  g.work()[0] = 300.0;
  g.work()[1] = NaN;
  for (const NoRead &c : cases) {
    const int64_t positions[3] = {c.reads_t ? 1 : FORBIDDEN, 2, FORBIDDEN};
    const double got = call(p, c.routine, g.work(), c.ncomp, positions);
    check(bits(got) == c.expected, routine_name(c.routine), c.ncomp);
  }
}

// Count 1 reads nothing past the first fraction, the last readable element.
void one_component(const Procedures &p, GuardedWork &g) {
  const double inputs[4] = {300.0, NaN, 0.0, 0.5};  // x1 at position 4
  memcpy(g.work(), inputs, sizeof inputs);
  const double ordinary[5] = {300.0, NaN, 0.0, 0.5, 0.25};
  const int64_t positions[3] = {1, 2, 4};
  for (const Routine r : ROUTINES) {
    check(same_result(call(p, r, g.work(), 1, positions), call(p, r, ordinary, 1, positions)),
          routine_name(r));
  }
}

// The second state value's position is resolved but its element never read.
void second_state_value(const Procedures &p, GuardedWork &g) {
  const double inputs[4] = {300.0, NaN, 0.79, 0.21};
  memcpy(g.work(), inputs, sizeof inputs);
  const int64_t guarded[3] = {1, FORBIDDEN, 3};
  const int64_t ordinary[3] = {1, 2, 3};
  const Routine with_t[] = {Routine::Enthalpy, Routine::Viscosity};
  for (const Routine r : with_t) {
    for (int64_t n = -1; n <= 3; ++n) {
      check(same_result(call(p, r, g.work(), n, guarded), call(p, r, g.work(), n, ordinary)),
            routine_name(r), n);
    }
  }
}

// The reserved arguments are never dereferenced.
void reserved_arguments(const Procedures &p, GuardedWork &g) {
  const double inputs[4] = {300.0, NaN, 0.79, 0.21};
  memcpy(g.work(), inputs, sizeof inputs);
  const int64_t positions[3] = {1, 2, 3};
  for (const Routine r : ROUTINES) {
    check(same_result(call(p, r, g.work(), 2, positions, g.forbidden()),
                      call(p, r, g.work(), 2, positions)),
          routine_name(r));
  }
}

// The module's viscosity over random states under both x87 control words,
// and for comparison this program's own statically linked x87 pow.
int x87_pow(const Procedures &p) {
#if defined(__MINGW32__) && defined(VELMORAX_PROBE_X87)
  constexpr int STATES = 10000;
  int module_differs = 0;
  int x87_pow_differs = 0;
  const uint16_t host = x87_control_word();
  RandomStates states(7);
  const int64_t positions[3] = {1, 2, 3};
  for (int i = 0; i < STATES; ++i) {
    const State st = states.next();
    const double work[4] = {st.t, NaN, st.x1, st.x2};
    const volatile double exponent = (1.0 / st.t - 1.0 / 46.14) * 90.3;
    set_x87_control_word(X87_DOUBLE_PRECISION);
    const double mu53 = call(p, Routine::Viscosity, work, st.ncomp, positions);
    const double pow53 = pow(10.0, exponent);
    set_x87_control_word(X87_EXTENDED_PRECISION);
    const double mu64 = call(p, Routine::Viscosity, work, st.ncomp, positions);
    const double pow64 = pow(10.0, exponent);
    set_x87_control_word(host);
    module_differs += bits(mu53) != bits(mu64);
    x87_pow_differs += bits(pow53) != bits(pow64);
  }
  printf(
      "x87 control word 0x27F against 0x37F over %d states: module viscosity differs in %d, "
      "this program's x87 pow in %d\n",
      STATES, module_differs, x87_pow_differs);
  check(module_differs == 0, "module viscosity independent of the x87 precision", module_differs);
  // Shows that the control word took effect, so the line above proves something.
  check(x87_pow_differs > 0, "the x87 precision setting changes an x87 pow", x87_pow_differs);
  return failures == 0 ? 0 : 1;
#else
  (void)p;
  printf("skipped: this program's pow does not use the x87 unit\n");
  return SKIPPED;
#endif
}

}  // namespace

int main(int argc, char **argv) {
  const char *test = argc == 2 ? argv[1] : "";
  const LoadedModule module(VELMORAX_MODULE_PATH);
  const Procedures p = module.procedures();
  if (!module.ok() || p.missing() != nullptr) {
    printf("FAILED: %s\n", module.ok() ? "a procedure is missing" : module.error());
    return 1;
  }
  if (strcmp(test, "x87-pow") == 0) {
    return x87_pow(p);
  }
  GuardedWork guarded;
  if (guarded.work() == nullptr) {
    printf("FAILED: cannot set up a no-access page\n");
    return 1;
  }
  if (strcmp(test, "counts") == 0) {
    counts(p, guarded);
  } else if (strcmp(test, "one-component") == 0) {
    one_component(p, guarded);
  } else if (strcmp(test, "state2") == 0) {
    second_state_value(p, guarded);
  } else if (strcmp(test, "reserved") == 0) {
    reserved_arguments(p, guarded);
  } else {
    fprintf(stderr, "usage: hazards counts|one-component|state2|reserved|x87-pow\n");
    return 2;
  }
  printf("%s: %s\n", test, failures == 0 ? "ok" : "FAILED");
  return failures == 0 ? 0 : 1;
}
