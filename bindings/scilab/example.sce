// velmorax from Scilab: a host that keeps T at position 4, an unused
// pressure at position 2, the mole fractions at positions 7 and 8, and
// wants each result at position 3 of its result array.
//
// Scilab's call passes numbers as doubles ("d") or as 32-bit integers
// ("i"), and the module reads 64-bit integers: an "i" count or position
// makes it read four bytes past the integer, which gives a NaN or crashes
// Scilab. So each count and position k goes as the double whose 64 bits
// are the integer k: k times the smallest subnormal double, 2^-1074, which
// the module reads as k.
if ~number_properties("denorm") then
    error("this Scilab flushes subnormal doubles to zero: the integers cannot be passed");
end
function d = int64_bits(k)
    // The double whose bits are the integer k, for 0 <= k < 2^52.
    d = k * number_properties("tiniest");
endfunction

// The module file's path: VELMORAX_LIBRARY (velmorax.dll on Windows, from
// 64-bit Scilab only).
link(getenv("VELMORAX_LIBRARY"), ["VX27QD_PUAVMOLW", "VX27QD_PUGENTHM", "VX27QD_PUGVISC"], "c");

work = zeros(8, 1);
work(4) = 300;      // position 4: temperature, K
work(2) = 101325;   // position 2: second state value, unused
work(7) = 0.79;     // position 7: mole fraction of N2
work(8) = 0.21;     // position 8: mole fraction of O2
result = zeros(5, 1);
ncomp = int64_bits(2);
pos = int64_bits([4; 2; 7]);     // enthalpy, viscosity: T, second state value, x1
first_fraction = int64_bits(7);  // molar mass: the position of x1 only
result_pos = int64_bits(3);

// Seven arguments, each given with its place and "d"; the reserved ones
// (4 and 7) take any value. "out", 3 returns argument 3, the result array.
result = call("VX27QD_PUAVMOLW", work, 1, "d", ncomp, 2, "d", result, 3, "d", 0, 4, "d", ..
              first_fraction, 5, "d", result_pos, 6, "d", 0, 7, "d", "out", 3);
mprintf("molar mass of air: %.17g g/mol\n", result(3));
result = call("VX27QD_PUGENTHM", work, 1, "d", ncomp, 2, "d", result, 3, "d", 0, 4, "d", ..
              pos, 5, "d", result_pos, 6, "d", 0, 7, "d", "out", 3);
mprintf("enthalpy of air at 300 K: %.17g kJ/mol\n", result(3));
result = call("VX27QD_PUGVISC", work, 1, "d", ncomp, 2, "d", result, 3, "d", 0, 4, "d", ..
              pos, 5, "d", result_pos, 6, "d", 0, 7, "d", "out", 3);
mprintf("viscosity of air at 300 K: %.17g Pa s\n", result(3));
// result(1), (2), (4) and (5) are untouched.
