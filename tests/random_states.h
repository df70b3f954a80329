// Random host states that come out the same on every platform and compiler:
// a splitmix64 stream mapped to inputs with plain arithmetic, no library
// distributions. Used to compare builds of the module with each other.
#ifndef VELMORAX_TESTS_RANDOM_STATES_H
#define VELMORAX_TESTS_RANDOM_STATES_H

#include <cstdint>

namespace velmorax_test {

struct State {
  std::int64_t ncomp;  // 1 or 2
  double t;            // K, 20 to about 5000
  double x1;           // -0.5 to 1.5
  double x2;           // -0.5 to 1.5
};

class RandomStates {
public:
  explicit RandomStates(std::uint64_t seed) : s_(seed) {}

  State next() {
    State st;
    st.ncomp = 1 + static_cast<std::int64_t>(bits() % 4 != 0);
    st.t = 20.0 + unit() * unit() * 5000.0;  // denser at low temperatures
    st.x1 = unit() * 2.0 - 0.5;
    st.x2 = unit() * 2.0 - 0.5;
    return st;
  }

private:
  std::uint64_t bits() {
    std::uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A double in [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(bits() >> 11) * 0x1.0p-53; }

  std::uint64_t s_;
};

}  // namespace velmorax_test

#endif  // VELMORAX_TESTS_RANDOM_STATES_H
