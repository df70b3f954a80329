// Random host states that come out the same on every platform and compiler:
// a splitmix64 stream mapped to inputs with plain arithmetic, no library
// distributions. The verification checks the module over a few thousand of
// them; the tests compare builds of the module with each other over many
// more. C headers only.
#ifndef VELMORAX_PROBE_RANDOM_STATES_H
#define VELMORAX_PROBE_RANDOM_STATES_H

#include <stdint.h>
#include <string.h>

namespace velmorax_probe {

struct State {
  int64_t ncomp;
  double t;  // K
  double x1;
  double x2;
};

// Which states to draw:
//   Physical  count 1 or 2, T from 20 to about 5000 K, fractions in [0, 1];
//   Mixed     the same, with fractions from -0.5 to 1.5;
//   Wild      Mixed, but one state in eight has a count from -1 to 3, one in
//             eight a temperature and one in eight fractions of any bit
//             pattern (infinities, NaNs, subnormals included).
enum class Draw { Physical, Mixed, Wild };

// Whether a state is one the module's promises on physical input cover: a
// count of one or two, a temperature above zero, fractions in [0, 1].
inline bool physical(const State &st) {
  return (st.ncomp == 1 || st.ncomp == 2) && st.t > 0.0 && st.x1 >= 0.0 && st.x1 <= 1.0 &&
         (st.ncomp == 1 || (st.x2 >= 0.0 && st.x2 <= 1.0));
}

class RandomStates {
public:
  explicit RandomStates(uint64_t seed, Draw draw = Draw::Mixed) : s_(seed), draw_(draw) {}

  State next() {
    State st;
    st.ncomp = 1 + static_cast<int64_t>(bits() % 4 != 0);
    st.t = 20.0 + unit() * unit() * 5000.0;  // denser at low temperatures
    if (draw_ == Draw::Physical) {
      st.x1 = unit();
      st.x2 = unit();
      return st;
    }
    st.x1 = unit() * 2.0 - 0.5;
    st.x2 = unit() * 2.0 - 0.5;
    if (draw_ == Draw::Wild) {
      const uint64_t pick = bits();
      if ((pick & 7u) == 0) {
        st.ncomp = static_cast<int64_t>((pick >> 3) % 5) - 1;
      }
      if (((pick >> 8) & 7u) == 0) {
        st.t = any_double();
      }
      if (((pick >> 16) & 7u) == 0) {
        st.x1 = any_double();
        st.x2 = any_double();
      }
    }
    return st;
  }

private:
  uint64_t bits() {
    uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // A double in [0, 1) with 53 random bits.
  double unit() { return static_cast<double>(bits() >> 11) * 0x1.0p-53; }
  // Any bit pattern: mostly the exponents around 1, sometimes the special values.
  double any_double() {
    static const uint64_t SPECIAL[] = {0x7FF0000000000000ull, 0xFFF0000000000000ull,
                                       0x7FF8000000000000ull, 0x0000000000000000ull,
                                       0x8000000000000000ull, 0x0000000000000001ull};
    const uint64_t b = bits();
    uint64_t pattern = (b & 3u) == 0 ? SPECIAL[(b >> 2) % 6] : bits();
    double v;
    memcpy(&v, &pattern, sizeof v);
    return v;
  }

  uint64_t s_;
  Draw draw_;
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_RANDOM_STATES_H
