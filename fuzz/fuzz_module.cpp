// libFuzzer target: the fuzzer chooses the procedure, every input value (any
// bit pattern), the component count (any 64-bit value) and the positions; the
// module is called on exactly sized heap arrays in which every element it
// must not touch is poisoned, so AddressSanitizer stops at any stray read or
// write. The result must equal a straight-line formulation of the arithmetic.
//
// Input bytes (missing ones read as zero):
//   0       procedure: molar mass, enthalpy or viscosity (value mod 3)
//   1-8     component count, int64
//   9-40    T, second state value, x1, x2: four doubles, raw bits
//   41-43   positions of T, x1 and the result: 1 to 16
//   44-51   position of the second state value: any int64 (it is never read)
#include <sanitizer/asan_interface.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "call.h"
#include "formula.h"
#include "load_module.h"

namespace {

using namespace velmorax_probe;

// This C library's pow, which the module calls too.
constexpr formula::Pow LIBM_POW = [](double b, double e) { return std::pow(b, e); };

// The module under test, loaded once from the path the build gives.
const Procedures &module() {
  static const LoadedModule loaded(VELMORAX_MODULE_PATH);
  static const Procedures procedures = loaded.procedures();
  return procedures;
}

struct Input {
  const std::uint8_t *data;
  std::size_t size;
  std::size_t at = 0;

  template <typename T> T take() {
    T value{};
    std::uint8_t bytes[sizeof(T)] = {};
    for (std::size_t i = 0; i < sizeof(T) && at < size; ++i) {
      bytes[i] = data[at++];
    }
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
};

// An exactly sized heap array whose elements are poisoned except those named.
class Poisoned {
public:
  explicit Poisoned(std::size_t n) : v_(n) {}
  ~Poisoned() { ASAN_UNPOISON_MEMORY_REGION(v_.data(), v_.size() * sizeof(double)); }
  double *data() { return v_.data(); }
  double &at_position(std::int64_t p) { return v_[static_cast<std::size_t>(p - 1)]; }
  void poison_all_but(const std::vector<std::int64_t> &positions) {
    for (std::size_t i = 0; i < v_.size(); ++i) {
      bool keep = false;
      for (const std::int64_t p : positions) {
        keep = keep || static_cast<std::size_t>(p - 1) == i;
      }
      if (!keep) {
        ASAN_POISON_MEMORY_REGION(&v_[i], sizeof(double));
      }
    }
  }

private:
  std::vector<double> v_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in{data, size};
  const Routine routine = static_cast<Routine>(in.take<std::uint8_t>() % 3);
  const std::int64_t ncomp = in.take<std::int64_t>();
  const double t = in.take<double>();
  const double state2 = in.take<double>();
  const double x[2] = {in.take<double>(), in.take<double>()};
  const std::int64_t t_pos = 1 + in.take<std::uint8_t>() % 16;
  const std::int64_t x_pos = 1 + in.take<std::uint8_t>() % 16;
  const std::int64_t result_pos = 1 + in.take<std::uint8_t>() % 16;
  const std::int64_t state2_pos = in.take<std::int64_t>();

  const std::int64_t fractions = ncomp >= 1 && ncomp <= 2 ? ncomp : 0;
  const bool reads_t =
      routine == Routine::Enthalpy ? ncomp <= 2 : routine == Routine::Viscosity && fractions > 0;

  // The work array ends with the last element a call may read.
  std::int64_t work_size = x_pos + (fractions > 0 ? fractions - 1 : 0);
  if (routine != Routine::MolarMass && t_pos > work_size) {
    work_size = t_pos;
  }
  Poisoned work(static_cast<std::size_t>(work_size));
  // The second state value, where its position falls inside the array; the
  // inputs the call reads are written over it.
  if (state2_pos >= 1 && state2_pos <= work_size) {
    work.at_position(state2_pos) = state2;
  }
  std::vector<std::int64_t> readable;
  for (std::int64_t k = 0; k < fractions; ++k) {
    work.at_position(x_pos + k) = x[k];
    readable.push_back(x_pos + k);
  }
  if (reads_t) {
    work.at_position(t_pos) = t;  // where T and a fraction share a position, T wins
    readable.push_back(t_pos);
  }
  const double t_seen = reads_t ? work.at_position(t_pos) : t;
  const double x1 = fractions >= 1 ? work.at_position(x_pos) : 0.0;
  const double x2 = fractions >= 2 ? work.at_position(x_pos + 1) : 0.0;
  work.poison_all_but(readable);

  Poisoned result(static_cast<std::size_t>(result_pos));
  result.poison_all_but({result_pos});
  result.at_position(result_pos) = from_bits(GUARD_BITS);

  const std::int64_t positions[3] = {t_pos, state2_pos, x_pos};
  const std::int64_t *pos = routine == Routine::MolarMass ? &x_pos : positions;
  module()[routine](work.data(), &ncomp, result.data(), reinterpret_cast<const void *>(8), pos,
                    &result_pos, nullptr);
  const double got = result.at_position(result_pos);

  double want = 0.0;
  switch (routine) {
    case Routine::MolarMass:
      want = formula::molar_mass(ncomp, x1, x2);
      break;
    case Routine::Enthalpy:
      want = formula::enthalpy(ncomp, t_seen, x1, x2);
      break;
    case Routine::Viscosity:
      want = formula::viscosity(LIBM_POW, ncomp, t_seen, x1, x2);
      break;
  }
  if (ncomp > 2 && bits(got) != TOO_MANY_COMPONENTS_BITS) {
    std::abort();  // counts above two write exactly the quiet NaN
  }
  if (!same_result(got, want)) {
    std::abort();
  }
  return 0;
}
