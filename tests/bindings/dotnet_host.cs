// A .NET host (built with Mono's C# compiler): for every case that
// check_output.py feeds it from the case table, one per line
//   ROUTINE NCOMP T X1 X2   (ROUTINE 0 molar mass, 1 enthalpy, 2 viscosity;
//                            the doubles as 16 hex digits of their bits)
// it prints the result of the Mixture wrapper and of the raw P/Invoke
// declarations of bindings/dotnet (a host layout: T at position 4, an unused
// pressure at 2, the fractions at 7 and 8, the result at 3, every other
// element a signalling NaN), then OK, or WRITTEN if another element of the
// result array changed. First it checks what the wrapper refuses.
using System;
using Velmorax;

static class DotnetHost
{
    const long Guard = 0x7FF40000DEADBEEF;

    static double FromHex(string hex)
    {
        return BitConverter.Int64BitsToDouble(Convert.ToInt64(hex, 16));
    }

    static string Hex(double v)
    {
        return BitConverter.DoubleToInt64Bits(v).ToString("X16");
    }

    static int Main()
    {
        if (IntPtr.Size != 8)
        {
            Console.Error.WriteLine("not a 64-bit process");
            return 1;
        }
        try
        {
            Mixture.Viscosity(300.0, 0.5, 0.3, 0.2);
            Console.Error.WriteLine("three fractions accepted");
            return 1;
        }
        catch (ArgumentException e) when (e.Message.Contains("two components"))
        {
        }
        try
        {
            Mixture.MolarMass(null);
            Console.Error.WriteLine("no fractions accepted");
            return 1;
        }
        catch (ArgumentNullException)
        {
        }

        string line;
        while ((line = Console.ReadLine()) != null)
        {
            string[] f = line.Split(' ');
            int routine = int.Parse(f[0]);
            long ncomp = long.Parse(f[1]);
            double t = FromHex(f[2]);
            double[] x = ncomp == 1 ? new[] { FromHex(f[3]) } : new[] { FromHex(f[3]), FromHex(f[4]) };
            double wrapped = routine == 0 ? Mixture.MolarMass(x)
                           : routine == 1 ? Mixture.Enthalpy(t, x)
                                          : Mixture.Viscosity(t, x);

            double guard = BitConverter.Int64BitsToDouble(Guard);
            double[] work = new double[8];
            double[] result = new double[5];
            for (int i = 0; i < work.Length; i++) work[i] = guard;
            for (int i = 0; i < result.Length; i++) result[i] = guard;
            work[3] = t; work[1] = 101325.0; work[6] = FromHex(f[3]); work[7] = FromHex(f[4]);
            long[] pos = { 4, 2, 7 };
            long first = 7, resultPos = 3;
            if (routine == 0)
                NativeMethods.VX27QD_PUAVMOLW(work, ref ncomp, result, IntPtr.Zero, ref first,
                                              ref resultPos, IntPtr.Zero);
            else if (routine == 1)
                NativeMethods.VX27QD_PUGENTHM(work, ref ncomp, result, IntPtr.Zero, pos,
                                              ref resultPos, IntPtr.Zero);
            else
                NativeMethods.VX27QD_PUGVISC(work, ref ncomp, result, IntPtr.Zero, pos,
                                             ref resultPos, IntPtr.Zero);
            bool untouched = true;
            for (int i = 0; i < result.Length; i++)
                untouched &= i == 2 || BitConverter.DoubleToInt64Bits(result[i]) == Guard;
            Console.WriteLine("{0} {1} {2}", Hex(wrapped), Hex(result[2]), untouched ? "OK" : "WRITTEN");
        }
        return 0;
    }
}
