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
    }
}
