// velmorax from Java through JNA: a host that keeps T at position 4, an
// unused pressure at position 2, the mole fractions at positions 7 and 8,
// and wants each result at position 3 of its result array.
import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Pointer;

public class Example {
  // The three procedures. Every argument is an address: JNA passes a long[]
  // (64-bit, as the count and the positions must be) or a double[] as the
  // address of its first element, and copies the array back after the
  // call; the reserved arguments take Pointer.NULL.
  public interface Velmorax extends Library {
    void VX27QD_PUAVMOLW(double[] work, long[] ncomp, double[] result, Pointer reserved4,
        long[] firstFraction, long[] resultPos, Pointer reserved7);

    void VX27QD_PUGENTHM(double[] work, long[] ncomp, double[] result, Pointer reserved4,
        long[] pos, long[] resultPos, Pointer reserved7);

    void VX27QD_PUGVISC(double[] work, long[] ncomp, double[] result, Pointer reserved4,
        long[] pos, long[] resultPos, Pointer reserved7);
  }

  public static void main(String[] args) {
    // The module file: VELMORAX_LIBRARY, a path.
    Velmorax vx = Native.load(System.getenv("VELMORAX_LIBRARY"), Velmorax.class);
    double[] work = new double[8];
    double[] result = new double[5];
    long[] ncomp = {2};
    long[] pos = {4, 2, 7}; // enthalpy, viscosity: T, second state value, x1
    long[] firstFraction = {7}; // molar mass: the position of x1 only
    long[] resultPos = {3};

    work[3] = 300.0; // position 4: temperature, K
    work[1] = 101325.0; // position 2: second state value, unused
    work[6] = 0.79; // position 7: mole fraction of N2
    work[7] = 0.21; // position 8: mole fraction of O2

    vx.VX27QD_PUAVMOLW(work, ncomp, result, Pointer.NULL, firstFraction, resultPos, Pointer.NULL);
    System.out.println("molar mass of air: " + result[2] + " g/mol");
    vx.VX27QD_PUGENTHM(work, ncomp, result, Pointer.NULL, pos, resultPos, Pointer.NULL);
    System.out.println("enthalpy of air at 300 K: " + result[2] + " kJ/mol");
    vx.VX27QD_PUGVISC(work, ncomp, result, Pointer.NULL, pos, resultPos, Pointer.NULL);
    System.out.println("viscosity of air at 300 K: " + result[2] + " Pa s");
    // result[0], [1], [3] and [4] are untouched.
  }
}
