using System;
using Velmorax;

class Example
{
    static void Main()
    {
        double[] air = { 0.79, 0.21 };  // mole fractions: N2, O2
        Console.WriteLine("molar mass  {0:R} g/mol", Mixture.MolarMass(air));
        foreach (double t in new[] { 250.0, 300.0, 500.0 })  // K
            Console.WriteLine("T = {0} K: H = {1:R} kJ/mol, mu = {2:R} Pa s", t,
                              Mixture.Enthalpy(t, air), Mixture.Viscosity(t, air));

        // The procedures themselves: the molar mass takes the position of x1
        // alone (ref long), the others the vector { T, state value, x1 }.
        double[] work = { 300.0, 101325.0, 0.79, 0.21 };  // positions 1 to 4
        double[] result = new double[1];
        long ncomp = 2, firstFraction = 3, resultPos = 1;
        long[] pos = { 1, 2, 3 };
        NativeMethods.VX27QD_PUAVMOLW(work, ref ncomp, result, IntPtr.Zero, ref firstFraction,
                                      ref resultPos, IntPtr.Zero);
        Console.WriteLine("molar mass of air: {0:R} g/mol", result[0]);
        NativeMethods.VX27QD_PUGENTHM(work, ref ncomp, result, IntPtr.Zero, pos, ref resultPos,
                                      IntPtr.Zero);
        Console.WriteLine("enthalpy of air at 300 K: {0:R} kJ/mol", result[0]);
        NativeMethods.VX27QD_PUGVISC(work, ref ncomp, result, IntPtr.Zero, pos, ref resultPos,
                                     IntPtr.Zero);
        Console.WriteLine("viscosity of air at 300 K: {0:R} Pa s", result[0]);
    }
}
