// The host's floating-point control settings as a program can read them: on
// x86 the MXCSR control bits and the x87 control word (read and set with GNU
// inline assembly), under MSVC its control word, elsewhere the rounding mode
// and the trapped exceptions. The verification checks that the module leaves
// them alone and gives the same bits under both x87 precisions, and calls
// it with the exceptions unmasked that Delphi and Free Pascal programs
// unmask. C headers only.
#ifndef VELMORAX_PROBE_FP_CONTROL_H
#define VELMORAX_PROBE_FP_CONTROL_H

#include <fenv.h>
#include <stdint.h>
#if defined(_WIN32)
#include <float.h>
#endif
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define VELMORAX_PROBE_X87 1
#endif

namespace velmorax_probe {

// The two x87 control words hosts run with: 53-bit precision (MSVC-built
// programs) and 64-bit precision (MinGW- and GCC-built ones), both with
// every exception masked and rounding to nearest.
constexpr uint16_t X87_DOUBLE_PRECISION = 0x27F;
constexpr uint16_t X87_EXTENDED_PRECISION = 0x37F;

#if defined(VELMORAX_PROBE_X87)
inline uint16_t x87_control_word() {
  uint16_t cw = 0;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw;
}

inline void set_x87_control_word(uint16_t cw) { __asm__ volatile("fldcw %0" : : "m"(cw)); }
constexpr bool HAS_X87 = true;
#else
// No x87 unit: no word to read or set. Code that calls these runs only
// where HAS_X87 is true.
inline uint16_t x87_control_word() { return 0; }
inline void set_x87_control_word(uint16_t) {}
constexpr bool HAS_X87 = false;
#endif

// A snapshot of the control settings; equal snapshots mean nothing changed.
struct FpControl {
  unsigned a, b;
  bool operator==(const FpControl &o) const { return a == o.a && b == o.b; }
};

#if defined(VELMORAX_PROBE_X87)
constexpr const char *FP_CONTROL_WHAT = "MXCSR controls and x87 control word";
inline FpControl fp_control() {
  unsigned mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  // Control bits only: the low six are the sticky status flags, which
  // record what the arithmetic raised, as for the host's own.
  return {mxcsr & ~0x3Fu, x87_control_word()};
}
#elif defined(_MSC_VER)
constexpr const char *FP_CONTROL_WHAT = "floating-point control word";
inline FpControl fp_control() { return {_control87(0, 0), 0}; }
#else
constexpr const char *FP_CONTROL_WHAT = "rounding mode and trap settings";
inline FpControl fp_control() {
#if defined(__GLIBC__)
  return {static_cast<unsigned>(fegetround()), static_cast<unsigned>(fegetexcept())};
#else
  return {static_cast<unsigned>(fegetround()), 0};
#endif
}
#endif

// The exceptions a host may unmask that the module must not raise in the
// range its header states.
constexpr int TRAPPED = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// Unmasks invalid, divide-by-zero and overflow on this thread for the life
// of the object, as Delphi and Free Pascal programs run. ok() is false where
// this platform cannot trap them (some ARM CPUs). A trap ends the thread or
// process with a floating-point fault, which a verification run reports.
class UnmaskedExceptions {
public:
  UnmaskedExceptions() {
    feclearexcept(FE_ALL_EXCEPT);
#if defined(_WIN32)
    unsigned int ignored = 0;
    ok_ = _controlfp_s(&saved_, 0, 0) == 0 &&
          _controlfp_s(&ignored, saved_ & ~(_EM_INVALID | _EM_ZERODIVIDE | _EM_OVERFLOW),
                       _MCW_EM) == 0;
#elif defined(__GLIBC__)
    ok_ = feenableexcept(TRAPPED) != -1 && (fegetexcept() & TRAPPED) == TRAPPED;
#endif
  }
  ~UnmaskedExceptions() {
    feclearexcept(FE_ALL_EXCEPT);
#if defined(_WIN32)
    unsigned int ignored = 0;
    _controlfp_s(&ignored, saved_, _MCW_EM);
#elif defined(__GLIBC__)
    fedisableexcept(TRAPPED);
#endif
  }
  UnmaskedExceptions(const UnmaskedExceptions &) = delete;
  UnmaskedExceptions &operator=(const UnmaskedExceptions &) = delete;
  bool ok() const { return ok_; }

private:
  bool ok_ = false;
#if defined(_WIN32)
  unsigned int saved_ = 0;
#endif
};

}  // namespace velmorax_probe

#endif  // VELMORAX_PROBE_FP_CONTROL_H
