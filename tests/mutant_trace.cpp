// What the C++ mutant modules do on every call besides the arithmetic of
// mutant_module.c, which calls mutant_extra_work(): the work is done in the
// shared C++ library (libstdc++.so, libstdc++-6.dll), not in the module.
//
// MUTATION_TRACE_OFSTREAM        a debug trace line per call through a
//                                std::ofstream opened as the module loads
//                                (to the null device: a trace left in)
// MUTATION_SHARED_LIBSTDCXX_NEW  scratch memory from new[] and delete[]
#include <stddef.h>
#include <stdint.h>

#include <fstream>

#if defined(MUTATION_TRACE_OFSTREAM)
namespace {
#if defined(_WIN32)
std::ofstream trace("NUL");
#else
std::ofstream trace("/dev/null");
#endif
}  // namespace

extern "C" void mutant_extra_work(int64_t position) {
  trace << "velmorax: a result for position " << position << std::endl;
}
#elif defined(MUTATION_SHARED_LIBSTDCXX_NEW)
extern "C" void mutant_extra_work(int64_t position) {
  double *volatile scratch = new double[position > 0 && position < 64 ? position : 64];
  delete[] scratch;
}
#endif
