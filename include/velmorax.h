/*
 * velmorax.h - property routines for a nitrogen/oxygen gas mixture.
 *
 * The module is a shared library (velmorax.dll on Windows, libvelmorax.so
 * elsewhere) that exports exactly three procedures:
 *
 *   name               ordinal  result written           unit
 *   VX27QD_PUAVMOLW    1        mean molar mass          g/mol
 *   VX27QD_PUGENTHM    2        molar enthalpy           kJ/mol  (0 at 273.15 K)
 *   VX27QD_PUGVISC     3        dynamic viscosity        Pa s
 *
 * A host usually loads the module at run time and resolves the names
 * (dlopen/dlsym, LoadLibrary/GetProcAddress); the function-pointer types
 * below give the exact signature to cast to. Hosts that link the module
 * directly may call the declarations instead.
 *
 * ---------------------------------------------------------------------------
 * Argument list (shared by all three procedures)
 * ---------------------------------------------------------------------------
 * Every argument is an address; nothing is passed by value and nothing is
 * returned. Integers are 64-bit signed (int64_t, Fortran integer(c_int64_t),
 * C# long, VBA LongLong in 64-bit Office) on every platform, 32-bit Windows
 * included: a 32-bit integer in their place makes the module read four
 * bytes past it. 32-bit VBA has no LongLong: there the integer k is passed
 * as the Currency k / 10000, whose eight bytes are k's.
 * Reals are IEEE-754 binary64 (double, Fortran real(c_double)).
 *
 * Calling convention (VELMORAX_CALL below), per platform:
 *   64-bit Windows (x64)   the one x64 convention (no stdcall, no hidden
 *                          arguments); VELMORAX_CALL is empty.
 *   32-bit Windows (x86)   __stdcall: the arguments (seven 4-byte addresses)
 *                          on the stack, removed by the procedure, as 32-bit
 *                          VBA's Declare and most 32-bit Windows DLLs call.
 *                          The DLL exports the names undecorated; a C
 *                          compiler asks for _VX27QD_PUAVMOLW@28, which the
 *                          import libraries map to the undecorated export.
 *                          A host that declares the procedures itself must
 *                          declare them stdcall: one that calls them as C
 *                          (cdecl) functions removes the arguments a second
 *                          time, and its stack is 28 bytes off after each
 *                          call.
 *   Linux and the others   the platform's standard C calling convention;
 *                          VELMORAX_CALL is empty.
 * Each DLL loads only into a host of its own bitness: velmorax.dll for
 * 64-bit Windows into 64-bit processes, the one for 32-bit Windows into
 * 32-bit processes (32-bit Office among them).
 *
 *   #  name        direction  points to
 *   1  work        in         host array of doubles holding the temperature
 *                             and the mole fractions; read only.
 *   2  ncomp       in         one int64_t: the number of mole fractions to use.
 *   3  result      out        host array of doubles; exactly one element,
 *                             result[*result_pos - 1], is written.
 *   4  reserved4   -          anything, NULL included; never read.
 *   5  pos         in         VX27QD_PUAVMOLW: one int64_t, the position of
 *                             the first mole fraction in work.
 *                             VX27QD_PUGENTHM, VX27QD_PUGVISC: the position
 *                             vector, three int64_t (see below).
 *   6  result_pos  in         one int64_t, the position of the result in
 *                             result.
 *   7  reserved7   -          anything, NULL included; never read.
 *
 * Positions are 1-based, as in Fortran: position p names work[p - 1] (the
 * element p - 1 counted from zero), at byte offset (p - 1) * 8.
 *
 * Position vector (argument 5 of VX27QD_PUGENTHM and VX27QD_PUGVISC):
 *   pos[0]  position in work of the temperature T, in kelvin;
 *   pos[1]  position in work of a second state value. The position is read
 *           but the value is never read: no result depends on it, so it may
 *           hold anything, NaN included;
 *   pos[2]  position in work of the first mole fraction.
 *
 * Mole fractions: *ncomp consecutive doubles starting at the first-fraction
 * position, in component order 1 = nitrogen (N2), 2 = oxygen (O2). They are
 * used as given: not normalised, not checked, may be negative and need not
 * sum to one.
 *
 * Component count (*ncomp):
 *   <= 0   empty mixture. No mole fraction is read. Molar mass and viscosity
 *          write +0.0; the enthalpy writes (0.0 * 0.001) * (T - 273.15 K),
 *          a zero signed like T - 273.15 K (+0.0 at or above the reference,
 *          -0.0 below it; NaN for a NaN or infinite T).
 *   1      nitrogen only: one mole fraction is read.
 *   2      nitrogen and oxygen: two mole fractions are read.
 *   > 2    the module knows two components only. No mole fraction and no
 *          temperature is read and the result slot receives a quiet NaN
 *          (bit pattern 0x7FF8000000000000), so that the fault shows in the
 *          host's results instead of a plausible but wrong number.
 *
 * Out-of-range input: positions are not checked. Every position read must
 * name an element inside the host's array (the second state value's
 * position included, though its element is not read); the host is
 * responsible for that. Temperatures are not checked: any double is
 * accepted and non-finite or non-physical values give the results of plain
 * IEEE-754 arithmetic (see each procedure).
 *
 * ---------------------------------------------------------------------------
 * What the host may rely on
 * ---------------------------------------------------------------------------
 * - Exactly one double is written, at the result slot; no other memory of
 *   the host's is written, and only the elements named above are read.
 * - IEEE-754 double arithmetic in a fixed evaluation order, with the C
 *   library's pow() as the only function called. The same module file with
 *   the same C library on the same CPU gives the same bits for the same
 *   inputs on every call, in every host and thread (on 32-bit Windows, in
 *   every host with the same x87 precision: see below).
 * - The molar mass and the enthalpy are the same bits on every platform
 *   the project tests (Linux x86-64, aarch64, s390x, ppc64le; Windows x64
 *   and x86).
 * - The viscosity follows the C library's pow(10, e), which C libraries (and
 *   glibc's versions for different CPUs) round differently in a few cases.
 *   For mole fractions in [0, 1] it stays within 4 ulp of the value with a
 *   correctly rounded pow. With a fraction outside [0, 1] the terms may
 *   cancel; the difference stays within 4 ulp of the larger term. (The
 *   figures measured across C libraries and CPUs are in docs/verifying.md,
 *   which every package holds; `velmorax-probe --verify` checks a module
 *   file on the machine that runs it.)
 * - On 32-bit Windows the C runtime's pow computes with the x87 unit and
 *   follows the x87 precision of the host (53 bits in hosts built with
 *   Visual Studio, 64 bits in MinGW-built ones), which the module neither
 *   reads nor sets: the viscosity may differ in its last bits between hosts
 *   of the two kinds, within the bound above. The module's own arithmetic
 *   is SSE2's, the same in both.
 * - A NaN result is NaN everywhere, but its bits are not fixed: a NaN the
 *   arithmetic creates (inf - inf, 0 * inf) has the sign bit set on x86 and
 *   clear on aarch64, s390x and ppc64le, and where inputs are NaN, which
 *   input's NaN comes out follows the compiler's operand order. The NaN for
 *   a count above two is always 0x7FF8000000000000.
 * - No state: the module allocates nothing, keeps nothing between calls,
 *   opens no file, takes no lock and runs no code of its own when it is
 *   loaded or unloaded. Every procedure may be called from any number of
 *   threads at once.
 * - The floating-point environment is neither read nor changed (rounding
 *   mode, precision, exception masks). The status flags record what the
 *   arithmetic raised, as for any arithmetic of the host's own.
 * - Floating-point exceptions, for hosts that unmask them (Delphi and Free
 *   Pascal programs unmask invalid, divide-by-zero and overflow): for T
 *   from 1 K to 1e50 K, mole fractions in [0, 1] and counts 0 to 2, no
 *   procedure raises invalid, divide-by-zero or overflow, so such a host is
 *   safe there without masking. Inexact is raised by nearly every call, and
 *   underflow where a mole fraction is subnormal. Outside that range, with
 *   the exceptions masked as the module expects, ordinary arithmetic and
 *   pow's special-value results raise (x1 is the first mole fraction):
 *     viscosity  T = +0 or -0: divide-by-zero (1/T); and invalid too where
 *                  a fraction is 0 (0 * inf)
 *                0 < T up to 0.2911 K: overflow (10^e; the last T that
 *                  overflows is 0.29109144862665154 K with glibc); invalid
 *                  too where a fraction is 0
 *                -0.3 K < T < 0: underflow, where the C library raises
 *                  it (glibc does, Wine's msvcrt.dll and ucrtbase.dll not)
 *                T = +-inf or NaN: nothing
 *     enthalpy   |T| above about 6e79 K: overflow; from about 1.3e154 K
 *                  invalid too (+inf - inf)
 *                T = +inf: invalid (-inf + inf); T = -inf or NaN: nothing
 *                count <= 0 with T = +-inf: invalid (0 * inf); with |T|
 *                  above 1.3e154 K, overflow in unoptimised builds (T*T,
 *                  which no term then uses)
 *     all three  fractions infinite of both signs: invalid; a fraction so
 *                  large that its term exceeds the largest double: overflow.
 *   A host that unmasks them masks them around calls outside the range
 *   (docs/languages.md shows it for Free Pascal and Delphi).
 *   `velmorax-probe --verify` checks the range with them unmasked.
 * - errno is left as the host had it, also where pow() overflows or
 *   underflows.
 * - Ownership: every array and integer belongs to the host; the module
 *   keeps no address after it returns.
 *
 * Reference temperature: the enthalpy is zero at TREF = 273.149993896484375 K,
 * which is 273.15 K rounded to single precision. At the double 273.15 the
 * enthalpy is a small positive value, not zero.
 */
#ifndef VELMORAX_H
#define VELMORAX_H

#include <stdint.h>

/* The version of this header and of the module it comes with, for a host
   to check when it is compiled, e.g.
       #if VELMORAX_VERSION_MAJOR != 1 || VELMORAX_VERSION_MINOR < 1
       #error "velmorax 1.1 or a later 1.x needed"
       #endif
   A new minor version adds to the contract and a new major version changes
   it; a new patch version changes neither. These three lines are the only
   place the project writes its version: the build reads it from them for
   the module file, the probe, the packages and the Python package. */
#define VELMORAX_VERSION_MAJOR 1
#define VELMORAX_VERSION_MINOR 2
#define VELMORAX_VERSION_PATCH 0
/* The version as text, "MAJOR.MINOR.PATCH" (a string literal made from the
   three numbers above). */
#define VELMORAX_VERSION_STRING \
  VELMORAX_VERSION_TEXT_(VELMORAX_VERSION_MAJOR, VELMORAX_VERSION_MINOR, VELMORAX_VERSION_PATCH)
#define VELMORAX_VERSION_TEXT_(major, minor, patch) VELMORAX_VERSION_QUOTE_(major.minor.patch)
#define VELMORAX_VERSION_QUOTE_(text) #text

/* The attribute on the declarations below. Defined empty by the caller for
   FFI declaration parsers (cffi's cdef, LuaJIT's ffi.cdef, PHP's FFI::cdef),
   which take the output of
       cc -E -P -DVELMORAX_API= include/velmorax.h
   as it is; share/velmorax/ffi/velmorax_cdef.h in the packages holds the
   same declarations ready for them. */
#if !defined(VELMORAX_API)
#if defined(_WIN32)
#if defined(VELMORAX_BUILDING_MODULE)
#define VELMORAX_API
#else
#define VELMORAX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define VELMORAX_API __attribute__((visibility("default")))
#else
#define VELMORAX_API
#endif
#endif

/* The calling convention of the three procedures and of velmorax_procedure:
   __stdcall on 32-bit Windows, the platform's C convention everywhere else
   (see "Calling convention" above). */
#if !defined(VELMORAX_CALL)
#if defined(_WIN32) && !defined(_WIN64)
#define VELMORAX_CALL __stdcall
#else
#define VELMORAX_CALL
#endif
#endif

/* Exported names, for dlsym/GetProcAddress. */
#define VELMORAX_NAME_AVMOLW "VX27QD_PUAVMOLW"
#define VELMORAX_NAME_GENTHM "VX27QD_PUGENTHM"
#define VELMORAX_NAME_GVISC "VX27QD_PUGVISC"

#ifdef __cplusplus
extern "C" {
#endif

/* The signature shared by all three procedures, for hosts that resolve the
   names at run time. */
typedef void(VELMORAX_CALL *velmorax_procedure)(const double *work, const int64_t *ncomp,
                                                double *result, const void *reserved4,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void *reserved7);

/*
 * VX27QD_PUAVMOLW - mean molar mass of the mixture, g/mol.
 *
 *   pos  -> one int64_t: position in work of the first mole fraction x1.
 *
 *   result = 0.0 + x1 * 28.013 + x2 * 31.999   (terms up to *ncomp, in order)
 *
 * Molar masses in g/mol: N2 28.013, O2 31.999. No temperature is read.
 */
VELMORAX_API void VELMORAX_CALL VX27QD_PUAVMOLW(const double *work, const int64_t *ncomp,
                                                double *result, const void *reserved4,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void *reserved7);

/*
 * VX27QD_PUGENTHM - molar enthalpy of the mixture relative to TREF, kJ/mol.
 *
 *   pos  -> position vector: {T, second state value, x1}.
 *
 *   Cp_k(T) = ((CPA_k + CPB_k*T) + CPC_k*T^2) + CPD_k*T^3   J/(mol K)
 *   S       = 0.0 + x1*Cp_1(T) + x2*Cp_2(T)                 (terms up to *ncomp)
 *   result  = (S * 0.001) * (T - TREF)                      kJ/mol
 *
 * The heat capacity is evaluated at T and multiplied by the temperature
 * difference; it is not integrated from TREF. T is read even when
 * *ncomp <= 0. A NaN or infinite T gives a NaN or infinite result.
 */
VELMORAX_API void VELMORAX_CALL VX27QD_PUGENTHM(const double *work, const int64_t *ncomp,
                                                double *result, const void *reserved4,
                                                const int64_t *pos, const int64_t *result_pos,
                                                const void *reserved7);

/*
 * VX27QD_PUGVISC - dynamic viscosity of the mixture, Pa s.
 *
 *   pos  -> position vector: {T, second state value, x1}.
 *
 *   mu_k   = pow(10.0, (1.0/T - 1.0/VISTO_k) * VISB_k)      centipoise
 *   result = (0.0 + x1*mu_1 + x2*mu_2) * 0.001               Pa s
 *
 * Linear mixing by mole fraction. With *ncomp <= 0 the result is +0.0 and
 * T is not read. T = 0 makes 1/T infinite, so pow() overflows to +inf; a
 * NaN T gives NaN. At T = VISTO_k component k has exactly 1 cP.
 */
VELMORAX_API void VELMORAX_CALL VX27QD_PUGVISC(const double *work, const int64_t *ncomp,
                                               double *result, const void *reserved4,
                                               const int64_t *pos, const int64_t *result_pos,
                                               const void *reserved7);

#ifdef __cplusplus
}
#endif

#endif /* VELMORAX_H */
