// The host's floating-point environment as a program can read and set it:
// on x86 MXCSR and the x87 unit's words (GNU inline assembly), on AArch64
// FPCR and FPSR, elsewhere the rounding mode, the flags and the trapped
// exceptions of fenv.h. The verification sets it to each state a host may
// run in before a call and checks what the call leaves of it, gives the
// same bits under both x87 precisions, and calls with the exceptions
// unmasked that Delphi and Free Pascal programs unmask. C headers only.
#ifndef VELMORAX_PROBE_FP_CONTROL_H
#define VELMORAX_PROBE_FP_CONTROL_H

#include <fenv.h>
#include <stdint.h>
#include <string.h>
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

// The floating-point environment as a call finds it and leaves it: the
// control state (the rounding mode, the exception masks, flush-to-zero and
// denormals-are-zero; on x86 also the x87 control word and the x87 stack's
// top and the registers in use) and the sticky exception flags. On x86 the
// SSE unit's MXCSR and the x87 unit's words are read with fxsave, on
// AArch64 FPCR and FPSR directly, elsewhere through fenv.h (the rounding
// mode, the flags and, with glibc, the trapped exceptions).
struct FpEnvironment {
  uint32_t control;      // x86: MXCSR bits 6 to 15; AArch64: FPCR; else the rounding mode
  uint32_t traps;        // elsewhere, with glibc: the trapped exceptions (FE_ bits)
  uint32_t flags;        // the sticky flags as FE_ bits (x86: of the SSE unit)
  uint32_t x87_control;  // x86: the x87 control word
  uint32_t x87_flags;    // x86: the x87 status word's flags as FE_ bits
  uint32_t x87_stack;    // x86: the x87 stack's top, and fxsave's byte of registers in use
  bool operator==(const FpEnvironment &o) const { return memcmp(this, &o, sizeof o) == 0; }
};

// The five exception flags of IEEE 754 (FE_ALL_EXCEPT holds x86's denormal
// too where the C library names it, as MinGW's does).
constexpr int EVERY_FLAG = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;

// Flush-to-zero (x86's FTZ, AArch64's FZ, which also reads subnormal inputs
// as zero) and denormals-are-zero (x86's DAZ), as bits of a set of modes.
constexpr unsigned FLUSH_TO_ZERO = 1;
constexpr unsigned DENORMALS_ARE_ZERO = 2;

#if defined(VELMORAX_PROBE_X87)
constexpr const char *FP_ENVIRONMENT_WHAT =
    "MXCSR, x87 control word, x87 status word's flags and top, x87 tag word";
// The exception flags of MXCSR and of the x87 status word (the same bits
// in both) and the FE_ bits of this C library's fenv.h (MSVC's differ).
constexpr uint32_t MXCSR_FLAGS = 0x3F;
constexpr int X86_FLAGS[][2] = {{0x01, FE_INVALID},
                                {0x04, FE_DIVBYZERO},
                                {0x08, FE_OVERFLOW},
                                {0x10, FE_UNDERFLOW},
                                {0x20, FE_INEXACT}};
inline uint32_t fe_flags(uint32_t unit) {
  uint32_t fe = 0;
  for (const auto &f : X86_FLAGS) {
    fe |= (unit & static_cast<uint32_t>(f[0])) != 0 ? static_cast<uint32_t>(f[1]) : 0;
  }
  return fe;
}
inline uint32_t unit_flags(uint32_t fe) {
  uint32_t unit = 0;
  for (const auto &f : X86_FLAGS) {
    unit |= (fe & static_cast<uint32_t>(f[1])) != 0 ? static_cast<uint32_t>(f[0]) : 0;
  }
  return unit;
}
constexpr uint32_t MXCSR_DAZ = 0x40;
constexpr uint32_t MXCSR_FTZ = 0x8000;

// What fxsave stores: the x87 control word at byte 0, the status word at 2,
// the registers in use at 4, MXCSR at 24 and MXCSR_MASK, the MXCSR bits
// this CPU has (0: the default, 0xFFBF), at 28.
struct alignas(16) FxsaveArea {
  unsigned char bytes[512];
  uint32_t word(int at) const {
    uint32_t w = 0;
    memcpy(&w, bytes + at, sizeof w);
    return w;
  }
};
inline void fxsave(FxsaveArea &a) { __asm__ volatile("fxsave %0" : "=m"(a.bytes)); }

inline FpEnvironment fp_environment() {
  FxsaveArea a;
  fxsave(a);
  const uint32_t mxcsr = a.word(24);
  const uint32_t status = a.word(0) >> 16;
  return {mxcsr & ~MXCSR_FLAGS, 0,
          fe_flags(mxcsr),      a.word(0) & 0xFFFF,
          fe_flags(status),     ((status >> 11) & 7) << 8 | (a.word(4) & 0xFF)};
}

// Sets the control state and the flags that e names (but the x87 stack).
// The x87 unit's flags can be set only through its whole environment
// (fnstenv and fldenv, which take a few times as long as the rest): only
// where e has some.
inline void set_fp_environment(const FpEnvironment &e) {
  const uint32_t mxcsr = e.control | unit_flags(e.flags);
  const uint16_t cw = static_cast<uint16_t>(e.x87_control);
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
  __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(cw));
  if (e.x87_flags != 0) {
    // The environment as fnstenv stores it in 32-bit form: the status word
    // at byte 4.
    uint32_t env[7];
    __asm__ volatile("fnstenv %0" : "=m"(env));
    env[1] = (env[1] & ~0xFFu) | unit_flags(e.x87_flags);
    __asm__ volatile("fldenv %0" : : "m"(env));
  }
}

inline unsigned flush_modes_here() {
  FxsaveArea a;
  fxsave(a);
  const uint32_t mask = a.word(28) != 0 ? a.word(28) : 0xFFBF;
  return FLUSH_TO_ZERO | ((mask & MXCSR_DAZ) != 0 ? DENORMALS_ARE_ZERO : 0);
}
inline uint32_t flush_bits(unsigned modes) {
  return ((modes & FLUSH_TO_ZERO) != 0 ? MXCSR_FTZ : 0) |
         ((modes & DENORMALS_ARE_ZERO) != 0 ? MXCSR_DAZ : 0);
}
inline unsigned flush_modes(const FpEnvironment &e) {
  return ((e.control & MXCSR_FTZ) != 0 ? FLUSH_TO_ZERO : 0) |
         ((e.control & MXCSR_DAZ) != 0 ? DENORMALS_ARE_ZERO : 0);
}
// Every flag, in both units.
inline void with_every_flag(FpEnvironment &e) {
  e.flags |= EVERY_FLAG;
  e.x87_flags |= EVERY_FLAG;
}
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
constexpr const char *FP_ENVIRONMENT_WHAT = "FPCR and FPSR's flags";
constexpr uint32_t FPCR_FZ = 1u << 24;
static_assert(FE_INVALID == 0x01 && FE_DIVBYZERO == 0x02 && FE_OVERFLOW == 0x04 &&
                  FE_UNDERFLOW == 0x08 && FE_INEXACT == 0x10,
              "FPSR's flags as fenv.h numbers them");

inline FpEnvironment fp_environment() {
  uint64_t fpcr = 0, fpsr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  __asm__ volatile("mrs %0, fpsr" : "=r"(fpsr));
  return {static_cast<uint32_t>(fpcr), 0, static_cast<uint32_t>(fpsr) & FE_ALL_EXCEPT, 0, 0, 0};
}
inline void set_fp_environment(const FpEnvironment &e) {
  const uint64_t fpcr = e.control, fpsr = e.flags;
  __asm__ volatile("msr fpcr, %0" : : "r"(fpcr));
  __asm__ volatile("msr fpsr, %0" : : "r"(fpsr));
}
inline unsigned flush_modes_here() { return FLUSH_TO_ZERO; }
inline uint32_t flush_bits(unsigned modes) { return (modes & FLUSH_TO_ZERO) != 0 ? FPCR_FZ : 0; }
inline unsigned flush_modes(const FpEnvironment &e) {
  return (e.control & FPCR_FZ) != 0 ? FLUSH_TO_ZERO : 0;
}
inline void with_every_flag(FpEnvironment &e) { e.flags |= EVERY_FLAG; }
#else
constexpr const char *FP_ENVIRONMENT_WHAT = "rounding mode, trapped exceptions and flags";
inline FpEnvironment fp_environment() {
#if defined(__GLIBC__)
  const int traps = fegetexcept();
#else
  const int traps = 0;
#endif
  return {static_cast<uint32_t>(fegetround()),
          static_cast<uint32_t>(traps),
          static_cast<uint32_t>(fetestexcept(FE_ALL_EXCEPT)),
          0,
          0,
          0};
}
inline void set_fp_environment(const FpEnvironment &e) {
  fesetround(static_cast<int>(e.control));
  feclearexcept(FE_ALL_EXCEPT);
  feraiseexcept(static_cast<int>(e.flags));
#if defined(__GLIBC__)
  fedisableexcept(FE_ALL_EXCEPT & ~static_cast<int>(e.traps));
  feenableexcept(static_cast<int>(e.traps));
#endif
}
// No flush-to-zero mode that fenv.h sets.
inline unsigned flush_modes_here() { return 0; }
inline uint32_t flush_bits(unsigned) { return 0; }
inline unsigned flush_modes(const FpEnvironment &) { return 0; }
inline void with_every_flag(FpEnvironment &e) { e.flags |= EVERY_FLAG; }
#endif

// What a call did to the environment it found: whether it left another
// control state, the flags it cleared and the trapped ones it raised.
struct FpChange {
  bool control;
  int cleared;
  int raised;
};

// The exceptions a host may unmask that the module must not raise in the
// range its header states.
constexpr int TRAPPED = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

inline FpChange fp_change(const FpEnvironment &found, const FpEnvironment &left) {
  const uint32_t cleared = (found.flags & ~left.flags) | (found.x87_flags & ~left.x87_flags);
  const uint32_t raised = (left.flags & ~found.flags) | (left.x87_flags & ~found.x87_flags);
  return {found.control != left.control || found.traps != left.traps ||
              found.x87_control != left.x87_control || found.x87_stack != left.x87_stack,
          static_cast<int>(cleared) & EVERY_FLAG, static_cast<int>(raised) & TRAPPED};
}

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
