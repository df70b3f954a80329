// The calling conventions as a host relies on them: which elements are read
// for each count, the NaN written for counts the table cannot serve, the
// host's errno and floating-point settings left alone, calls from many
// threads, and agreement with a second formulation over random states.
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "cases.h"
#include "host.h"
#include "reference.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <xmmintrin.h>
#define VELMORAX_TEST_X86_CONTROL 1
#endif

namespace velmorax_test {
namespace {

constexpr std::uint64_t QUIET_NAN_BITS = 0x7FF8000000000000ull;
constexpr std::int64_t INT64_HIGHEST = std::numeric_limits<std::int64_t>::max();

void call_raw(Routine r, const double *work, std::int64_t ncomp, const std::int64_t *pos,
              double *result) {
  const std::int64_t result_pos = 1;
  module()[r](work, &ncomp, result, nullptr, pos, &result_pos, nullptr);
}

#if !defined(_WIN32)
// A work array whose first `readable` elements are followed directly by a
// page the process may not touch: any access at position readable + 1 or
// beyond ends the test program with a fault.
class GuardedWork {
public:
  explicit GuardedWork(std::size_t readable) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void *mem =
        mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mem == MAP_FAILED) {
      return;
    }
    mem_ = static_cast<char *>(mem);
    if (mprotect(mem_ + page_, page_, PROT_NONE) != 0) {
      return;
    }
    base_ = reinterpret_cast<double *>(mem_ + page_) - readable;
  }
  ~GuardedWork() {
    if (mem_ != nullptr) {
      munmap(mem_, 2 * page_);
    }
  }
  GuardedWork(const GuardedWork &) = delete;
  GuardedWork &operator=(const GuardedWork &) = delete;
  double *data() const { return base_; }

private:
  std::size_t page_ = 0;
  char *mem_ = nullptr;
  double *base_ = nullptr;
};

// Positions 1 to 4 are readable; 5 and beyond are not.
constexpr std::size_t READABLE = 4;
constexpr std::int64_t FORBIDDEN = READABLE + 1;

struct NoRead {
  Routine routine;
  std::int64_t ncomp;
  bool reads_t;  // whether this count still reads the temperature
  std::uint64_t expected;
};

TEST(Counts, EmptyAndOversizedMixturesReadNoMoleFraction) {
  // Fractions (and, where the routine does not need it, T) lie on the
  // forbidden page: a read would fault.
  const NoRead cases[] = {
      {Routine::MolarMass, 0, false, 0},
      {Routine::MolarMass, -1, false, 0},
      {Routine::MolarMass, INT64_LOWEST, false, 0},
      {Routine::MolarMass, 3, false, QUIET_NAN_BITS},
      {Routine::MolarMass, INT64_HIGHEST, false, QUIET_NAN_BITS},
      {Routine::Enthalpy, 0, true, 0},  // T = 300 K, above TREF: +0.0
      {Routine::Enthalpy, INT64_LOWEST, true, 0},
      {Routine::Enthalpy, 3, false, QUIET_NAN_BITS},
      {Routine::Enthalpy, INT64_HIGHEST, false, QUIET_NAN_BITS},
      {Routine::Viscosity, 0, false, 0},
      {Routine::Viscosity, -2, false, 0},
      {Routine::Viscosity, 3, false, QUIET_NAN_BITS},
      {Routine::Viscosity, INT64_HIGHEST, false, QUIET_NAN_BITS},
  };
  GuardedWork work(READABLE);
  ASSERT_NE(work.data(), nullptr);
  work.data()[0] = 300.0;
  work.data()[1] = NaN;
  for (const NoRead &c : cases) {
    SCOPED_TRACE("routine " + std::to_string(static_cast<int>(c.routine)) + ", count " +
                 std::to_string(c.ncomp));
    const std::int64_t t_pos = c.reads_t ? 1 : FORBIDDEN;
    const std::int64_t positions[3] = {t_pos, 2, FORBIDDEN};
    const std::int64_t *pos = c.routine == Routine::MolarMass ? &positions[2] : positions;
    double result = GUARD;
    call_raw(c.routine, work.data(), c.ncomp, pos, &result);
    EXPECT_EQ(bits(result), c.expected);
  }
}

TEST(Counts, OneComponentReadsNothingPastTheFirstFraction) {
  GuardedWork work(READABLE);
  ASSERT_NE(work.data(), nullptr);
  work.data()[0] = 300.0;
  work.data()[1] = NaN;
  work.data()[3] = 0.5;  // x1 at position 4, the last readable element
  const std::int64_t positions[3] = {1, 2, 4};
  double result = GUARD;

  call_raw(Routine::MolarMass, work.data(), 1, &positions[2], &result);
  EXPECT_EQ(bits(result), bits(0.5 * 28.013));
  call_raw(Routine::Enthalpy, work.data(), 1, positions, &result);
  EXPECT_EQ(bits(result), bits(reference::enthalpy(1, 300.0, 0.5, NaN)));
  call_raw(Routine::Viscosity, work.data(), 1, positions, &result);
  EXPECT_EQ(bits(result), bits(reference::viscosity(1, 300.0, 0.5, NaN)));
}
#endif  // !_WIN32

TEST(Counts, AboveTwoWriteTheQuietNaNPattern) {
  const double work[4] = {300.0, 0.0, 0.79, 0.21};
  const std::int64_t positions[3] = {1, 2, 3};
  for (const std::int64_t n : {std::int64_t{3}, std::int64_t{4}, INT64_HIGHEST}) {
    for (const Routine r : {Routine::MolarMass, Routine::Enthalpy, Routine::Viscosity}) {
      double result = 0.0;
      call_raw(r, work, n, r == Routine::MolarMass ? &positions[2] : positions, &result);
      EXPECT_EQ(bits(result), QUIET_NAN_BITS) << "count " << n;
    }
  }
}

TEST(HostState, ErrnoIsKeptWhenPowOverflowsOrUnderflows) {
  // Only meaningful where pow reports range errors through errno at all.
  errno = 0;
  volatile double huge_exponent = 1.0e4;
  volatile double sink = std::pow(10.0, huge_exponent);
  (void)sink;
  if (errno != ERANGE) {
    GTEST_SKIP() << "this C library's pow does not set errno";
  }
  const std::int64_t positions[3] = {1, 2, 3};
  // Exponents (N2, O2): 0.05 K: 1804, 1711; 0.25 K: 359, 341 (between the
  // module's fast-path limit of 300 and overflow near 308.25); -0.01 K and
  // -0.26 K: the same below zero, where pow underflows to zero.
  for (const double t : {0.05, 0.25, -0.01, -0.26, 1.0e-300, -1.0e-300}) {
    const double work[4] = {t, 0.0, 0.79, 0.21};
    double result = 0.0;
    errno = EDOM;
    call_raw(Routine::Viscosity, work, 2, positions, &result);
    EXPECT_EQ(errno, EDOM) << "T = " << t;
  }
}

#if defined(VELMORAX_TEST_X86_CONTROL)
std::uint16_t x87_control_word() {
  std::uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

TEST(HostState, FloatingPointControlIsLeftAlone) {
  // Control bits only: the sticky status flags (the low six bits of MXCSR)
  // record what the arithmetic raised, as they do for the host's own.
  const unsigned mxcsr_before = _mm_getcsr() & ~0x3Fu;
  const std::uint16_t x87_before = x87_control_word();
  for (const Case &c : CASES) {
    call(c, HOST_LAYOUT, NaN);
  }
  EXPECT_EQ(_mm_getcsr() & ~0x3Fu, mxcsr_before);
  EXPECT_EQ(x87_control_word(), x87_before);
}
#endif

TEST(Threads, ConcurrentCallsGiveIdenticalBits) {
  const Layout &layout = HOST_LAYOUT;
  std::vector<double> expected;
  for (const Case &c : CASES) {
    expected.push_back(call(c, layout, NaN).result);
  }
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 2000;
  std::vector<int> mismatches(THREADS, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t i = 0; i < std::size(CASES); ++i) {
          mismatches[t] += bits(call(CASES[i], layout, NaN).result) != bits(expected[i]);
        }
      }
    });
  }
  for (std::thread &t : threads) {
    t.join();
  }
  for (int t = 0; t < THREADS; ++t) {
    EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  }
}

// Random host states: counts around the valid range, temperatures and
// fractions mostly physical, sometimes any bit pattern at all.
TEST(SecondFormulation, RandomStatesAgreeBitForBit) {
  std::mt19937_64 rng(0x5EED2026u);
  std::uniform_real_distribution<double> temperature(1.0, 3000.0);
  std::uniform_real_distribution<double> fraction(-0.5, 1.5);
  std::uniform_int_distribution<int> count(-1, 3);
  std::uniform_int_distribution<int> one_in(0, 9);
  const auto any_double = [&] { return from_bits(rng()); };
  const Layout &layout = LAYOUTS[2];

  int failures = 0;
  for (int i = 0; i < 100000 && failures < 10; ++i) {
    Case c{"random",      Routine::MolarMass, count(rng), temperature(rng),
           fraction(rng), fraction(rng),      0.0,        false};
    if (one_in(rng) == 0) {
      c.t = any_double();
    }
    if (one_in(rng) == 0) {
      c.x1 = any_double();
      c.x2 = any_double();
    }
    const double want[] = {reference::molar_mass(c.ncomp, c.x1, c.x2),
                           reference::enthalpy(c.ncomp, c.t, c.x1, c.x2),
                           reference::viscosity(c.ncomp, c.t, c.x1, c.x2)};
    for (const Routine r : {Routine::MolarMass, Routine::Enthalpy, Routine::Viscosity}) {
      c.routine = r;
      const double got = call(c, layout, any_double()).result;
      if (!matches(got, want[static_cast<int>(r)])) {
        ++failures;
        ADD_FAILURE() << "routine " << static_cast<int>(r) << " n=" << c.ncomp << " T=" << c.t
                      << " x=(" << c.x1 << ", " << c.x2 << "): got " << got << ", want "
                      << want[static_cast<int>(r)];
      }
    }
  }
}

}  // namespace
}  // namespace velmorax_test
