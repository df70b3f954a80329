<?php
// velmorax from PHP through its FFI extension: a host that keeps T at
// position 4, an unused pressure at position 2, the mole fractions at
// positions 7 and 8, and wants each result at position 3 of its result
// array.
//
// FFI::cdef reads the declarations of velmorax_cdef.h (VELMORAX_CDEF names
// that file where it is not in the current folder) and checks every
// argument against them: an int32_t where they say int64_t is refused at
// the call with an FFI\Exception.
$declarations = file_get_contents(getenv('VELMORAX_CDEF') ?: 'velmorax_cdef.h');
// The module file's path: VELMORAX_LIBRARY (velmorax.dll on Windows; with
// 32-bit PHP, the 32-bit package's, whose declarations file says __stdcall).
$vx = FFI::cdef($declarations, getenv('VELMORAX_LIBRARY'));

$work = FFI::new('double[8]');  // positions 1 to 8 are $work[0] to $work[7]
$work[3] = 300.0;               // position 4: temperature, K
$work[1] = 101325.0;            // position 2: second state value, unused
$work[6] = 0.79;                // position 7: mole fraction of N2
$work[7] = 0.21;                // position 8: mole fraction of O2
$result = FFI::new('double[5]');
$ncomp = FFI::new('int64_t');   // counts and positions are 64-bit, never int32_t
$ncomp->cdata = 2;
$pos = FFI::new('int64_t[3]');  // enthalpy, viscosity: T, second state value, x1
$pos[0] = 4;
$pos[1] = 2;
$pos[2] = 7;
$firstFraction = FFI::new('int64_t');  // molar mass: the position of x1 only
$firstFraction->cdata = 7;
$resultPos = FFI::new('int64_t');
$resultPos->cdata = 3;
// Scalars are passed by address: FFI::addr. Arrays are passed as they are.
$ncompAt = FFI::addr($ncomp);
$resultPosAt = FFI::addr($resultPos);

$vx->VX27QD_PUAVMOLW($work, $ncompAt, $result, null, FFI::addr($firstFraction), $resultPosAt, null);
printf("molar mass of air: %.17g g/mol\n", $result[2]);
$vx->VX27QD_PUGENTHM($work, $ncompAt, $result, null, $pos, $resultPosAt, null);
printf("enthalpy of air at 300 K: %.17g kJ/mol\n", $result[2]);
$vx->VX27QD_PUGVISC($work, $ncompAt, $result, null, $pos, $resultPosAt, null);
printf("viscosity of air at 300 K: %.17g Pa s\n", $result[2]);
// $result[0], [1], [3] and [4] are untouched.
