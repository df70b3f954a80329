// A .NET host (built with Mono's C# compiler): the wrapper and the raw P/Invoke
// declarations of bindings/dotnet give the case table's bits (derived by
// derive_expected.py, written here as bit patterns), only the result slot
// changes, and more than two fractions are refused.
using System;
using Velmorax;

static class DotnetHost
{
    static int failures;

    static void Check(bool ok, string what)
    {
        if (!ok)
        {
            failures++;
            Console.WriteLine("FAILED: " + what);
        }
    }

    static void Bits(double got, long want, string what)
    {
        long bits = BitConverter.DoubleToInt64Bits(got);
        Check(bits == want, string.Format("{0}: got {1:X16}, want {2:X16}", what, bits, want));
    }

    static int Main()
    {
        double[] air = { 0.79, 0.21 };
        Bits(Mixture.MolarMass(air), 0x403CD99D883BA345, "air molar mass");
        Bits(Mixture.MolarMass(1.0), 0x403C0353F7CED917, "N2 molar mass, one fraction");
        Bits(Mixture.Enthalpy(300.0, air), 0x3FE91B8082B07BF9, "air enthalpy at 300 K");
        Bits(Mixture.Enthalpy(250.0, air), unchecked((long)0xBFE5A299AE141C29), "air enthalpy at 250 K");
        Bits(Mixture.Viscosity(300.0, air), 0x3EFB81C1F1AB2B48, "air viscosity at 300 K");
        Bits(Mixture.Viscosity(300.0, 1.0), 0x3EF725E0A4D6059F, "N2 viscosity at 300 K");

        // The raw declarations with a host's own layout: T at position 4, an
        // unused pressure at 2, the fractions at 7 and 8, the result at 3.
        double guard = BitConverter.Int64BitsToDouble(0x7FF40000DEADBEEF);
        double[] work = new double[8];
        for (int i = 0; i < work.Length; i++) work[i] = guard;
        work[3] = 300.0; work[1] = 101325.0; work[6] = 0.79; work[7] = 0.21;
        double[] result = new double[5];
        for (int i = 0; i < result.Length; i++) result[i] = guard;
        long ncomp = 2, resultPos = 3;
        long[] pos = { 4, 2, 7 };
        NativeMethods.VX27QD_PUGVISC(work, ref ncomp, result, IntPtr.Zero, pos, ref resultPos,
                                     IntPtr.Zero);
        Bits(result[2], 0x3EFB81C1F1AB2B48, "raw viscosity at result position 3");
        for (int i = 0; i < result.Length; i++)
            if (i != 2) Bits(result[i], 0x7FF40000DEADBEEF, "result element " + (i + 1) + " untouched");
        long first = 7;
        NativeMethods.VX27QD_PUAVMOLW(work, ref ncomp, result, IntPtr.Zero, ref first, ref resultPos,
                                      IntPtr.Zero);
        Bits(result[2], 0x403CD99D883BA345, "raw molar mass");

        try
        {
            Mixture.Viscosity(300.0, 0.5, 0.3, 0.2);
            Check(false, "three fractions accepted");
        }
        catch (ArgumentException e)
        {
            Check(e.Message.Contains("two components"), "message names the two components: " + e.Message);
        }
        try
        {
            Mixture.MolarMass(null);
            Check(false, "no fractions accepted");
        }
        catch (ArgumentNullException)
        {
        }
        Check(IntPtr.Size == 8, "a 64-bit process");

        Console.WriteLine(failures == 0 ? ".NET host: all checks passed" : failures + " check(s) failed");
        return failures == 0 ? 0 : 1;
    }
}
