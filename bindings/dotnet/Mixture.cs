// A small safe wrapper over the velmorax procedures: the mixture's properties
// from a temperature and one or two mole fractions, with the host arrays laid
// out here. Temperatures in kelvin; mole fractions nitrogen first, then
// oxygen (one fraction means nitrogen alone), used as given, not normalised.
using System;

namespace Velmorax
{
    public static class Mixture
    {
        /// Mean molar mass of the mixture, g/mol.
        public static double MolarMass(params double[] x)
        {
            long ncomp = Count(x);
            // Work array: the fractions at positions 3 and 4 (positions 1
            // and 2, T and the second state value, are not read here).
            double[] work = Work(double.NaN, x);
            double[] result = new double[1];
            long first = 3, resultPos = 1;
            NativeMethods.VX27QD_PUAVMOLW(work, ref ncomp, result, IntPtr.Zero, ref first,
                                          ref resultPos, IntPtr.Zero);
            return result[0];
        }

        /// Molar enthalpy at the temperature (K) relative to 273.15 K, kJ/mol.
        public static double Enthalpy(double temperatureK, params double[] x)
        {
            return Call(NativeMethods.VX27QD_PUGENTHM, temperatureK, x);
        }

        /// Viscosity at the temperature (K), Pa s.
        public static double Viscosity(double temperatureK, params double[] x)
        {
            return Call(NativeMethods.VX27QD_PUGVISC, temperatureK, x);
        }

        delegate void Procedure(double[] work, ref long ncomp, double[] result, IntPtr reserved4,
                                long[] pos, ref long resultPos, IntPtr reserved7);

        static double Call(Procedure procedure, double temperatureK, double[] x)
        {
            long ncomp = Count(x);
            // Work array: T at position 1, the second state value (never
            // read) at 2, the fractions from 3.
            double[] work = Work(temperatureK, x);
            double[] result = new double[1];
            long[] pos = { 1, 2, 3 };
            long resultPos = 1;
            procedure(work, ref ncomp, result, IntPtr.Zero, pos, ref resultPos, IntPtr.Zero);
            return result[0];
        }

        static long Count(double[] x)
        {
            if (x == null)
                throw new ArgumentNullException(nameof(x), "mole fractions (N2, O2) are needed");
            if (x.Length < 1 || x.Length > 2)
                throw new ArgumentException(
                    "the module knows two components (N2, O2): give one or two mole fractions, not " +
                    x.Length, nameof(x));
            return x.Length;
        }

        static double[] Work(double temperatureK, double[] x)
        {
            double[] work = { temperatureK, double.NaN, x[0], x.Length > 1 ? x[1] : double.NaN };
            return work;
        }
    }
}
