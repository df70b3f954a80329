// The three velmorax procedures for .NET (P/Invoke), as the module exports
// them: void procedures, seven arguments each, every one by address, with the
// platform's calling convention for them (CallingConvention.Winapi):
// __stdcall in a 32-bit Windows process, the one x64 convention on Windows
// x64, the C convention elsewhere. Positions are 1-based: position p is
// work[p - 1].
//
// - The DLL's bitness is the process's: velmorax.dll of the 64-bit package
//   in a 64-bit process, of the 32-bit package in a 32-bit one (x86, or
//   AnyCPU with "Prefer 32-bit"). The other gets a BadImageFormatException.
// - Counts and positions are 64-bit integers: long, never int. An int makes
//   the module read four bytes past it: wrong results or a crash.
// - The loader finds the module by name: velmorax.dll beside the program or
//   on its DLL search path on Windows; libvelmorax.so on the loader's library
//   path elsewhere (LD_LIBRARY_PATH, or beside the assembly with Mono).
using System;
using System.Runtime.InteropServices;

namespace Velmorax
{
    public static class NativeMethods
    {
        public const string Library = "velmorax";

        /// Mean molar mass, g/mol. pos: the position of the first mole fraction.
        [DllImport(Library, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern void VX27QD_PUAVMOLW(double[] work, ref long ncomp, double[] result,
                                                  IntPtr reserved4, ref long pos, ref long resultPos,
                                                  IntPtr reserved7);

        /// Molar enthalpy relative to 273.15 K, kJ/mol. pos: { T, second state value, x1 }.
        [DllImport(Library, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern void VX27QD_PUGENTHM(double[] work, ref long ncomp, double[] result,
                                                  IntPtr reserved4, long[] pos, ref long resultPos,
                                                  IntPtr reserved7);

        /// Viscosity, Pa s. pos: { T, second state value, x1 }.
        [DllImport(Library, CallingConvention = CallingConvention.Winapi, ExactSpelling = true)]
        public static extern void VX27QD_PUGVISC(double[] work, ref long ncomp, double[] result,
                                                 IntPtr reserved4, long[] pos, ref long resultPos,
                                                 IntPtr reserved7);
    }
}
