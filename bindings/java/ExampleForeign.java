// velmorax from Java 22 or later through the foreign function and memory
// API (java.lang.foreign), with nothing but the JDK: a host that keeps T at
// position 4, an unused pressure at position 2, the mole fractions at
// positions 7 and 8, and wants each result at position 3 of its result
// array.
import static java.lang.foreign.ValueLayout.ADDRESS;
import static java.lang.foreign.ValueLayout.JAVA_DOUBLE;
import static java.lang.foreign.ValueLayout.JAVA_LONG;

import java.lang.foreign.Arena;
import java.lang.foreign.FunctionDescriptor;
import java.lang.foreign.Linker;
import java.lang.foreign.MemorySegment;
import java.lang.foreign.SymbolLookup;
import java.lang.invoke.MethodHandle;
import java.nio.file.Path;

public class ExampleForeign {
  public static void main(String[] args) throws Throwable {
    try (Arena arena = Arena.ofConfined()) {
      // The module file: VELMORAX_LIBRARY, a path.
      SymbolLookup module =
          SymbolLookup.libraryLookup(Path.of(System.getenv("VELMORAX_LIBRARY")), arena);
      // Every procedure takes seven addresses and returns nothing.
      FunctionDescriptor procedure =
          FunctionDescriptor.ofVoid(ADDRESS, ADDRESS, ADDRESS, ADDRESS, ADDRESS, ADDRESS, ADDRESS);
      Linker linker = Linker.nativeLinker();
      MethodHandle molarMass =
          linker.downcallHandle(module.find("VX27QD_PUAVMOLW").orElseThrow(), procedure);
      MethodHandle enthalpy =
          linker.downcallHandle(module.find("VX27QD_PUGENTHM").orElseThrow(), procedure);
      MethodHandle viscosity =
          linker.downcallHandle(module.find("VX27QD_PUGVISC").orElseThrow(), procedure);

      // Memory outside the Java heap, which the procedures read and write:
      // the count and the positions as JAVA_LONG (64-bit), the arrays as
      // JAVA_DOUBLE. The result is read from the segment after each call.
      MemorySegment work = arena.allocate(JAVA_DOUBLE, 8);
      MemorySegment result = arena.allocate(JAVA_DOUBLE, 5);
      MemorySegment ncomp = arena.allocateFrom(JAVA_LONG, 2L);
      // enthalpy, viscosity: T, second state value, x1
      MemorySegment pos = arena.allocateFrom(JAVA_LONG, 4L, 2L, 7L);
      MemorySegment firstFraction = arena.allocateFrom(JAVA_LONG, 7L); // molar mass: x1 only
      MemorySegment resultPos = arena.allocateFrom(JAVA_LONG, 3L);

      work.setAtIndex(JAVA_DOUBLE, 3, 300.0); // position 4: temperature, K
      work.setAtIndex(JAVA_DOUBLE, 1, 101325.0); // position 2: second state value, unused
      work.setAtIndex(JAVA_DOUBLE, 6, 0.79); // position 7: mole fraction of N2
      work.setAtIndex(JAVA_DOUBLE, 7, 0.21); // position 8: mole fraction of O2

      molarMass.invokeExact(
          work, ncomp, result, MemorySegment.NULL, firstFraction, resultPos, MemorySegment.NULL);
      System.out.println("molar mass of air: " + result.getAtIndex(JAVA_DOUBLE, 2) + " g/mol");
      enthalpy.invokeExact(
          work, ncomp, result, MemorySegment.NULL, pos, resultPos, MemorySegment.NULL);
      System.out.println(
          "enthalpy of air at 300 K: " + result.getAtIndex(JAVA_DOUBLE, 2) + " kJ/mol");
      viscosity.invokeExact(
          work, ncomp, result, MemorySegment.NULL, pos, resultPos, MemorySegment.NULL);
      System.out.println(
          "viscosity of air at 300 K: " + result.getAtIndex(JAVA_DOUBLE, 2) + " Pa s");
      // Elements 0, 1, 3 and 4 of the result are untouched.
    }
  }
}
