// velmorax from Go through cgo: a host that keeps T at position 4, an unused
// pressure at position 2, the mole fractions at positions 7 and 8, and wants
// each result at position 3 of its result array.
//
// The header declares the procedures, so cgo checks every argument's type:
// a C.int (32 bits) where the header says int64_t does not compile. Where
// the header and the module are is given at build time (CGO_CFLAGS,
// CGO_LDFLAGS).
package main

/*
#cgo LDFLAGS: -lvelmorax
#include "velmorax.h"
*/
import "C"

import "fmt"

func main() {
	var work [8]C.double
	var result [5]C.double
	ncomp := C.int64_t(2)
	pos := [3]C.int64_t{4, 2, 7}  // enthalpy, viscosity: T, second state value, x1
	firstFraction := C.int64_t(7) // molar mass: the position of x1 only
	resultPos := C.int64_t(3)

	work[3] = 300.0    // position 4: temperature, K
	work[1] = 101325.0 // position 2: second state value, unused
	work[6] = 0.79     // position 7: mole fraction of N2
	work[7] = 0.21     // position 8: mole fraction of O2

	C.VX27QD_PUAVMOLW(&work[0], &ncomp, &result[0], nil, &firstFraction, &resultPos, nil)
	fmt.Printf("molar mass of air: %v g/mol\n", float64(result[2]))
	C.VX27QD_PUGENTHM(&work[0], &ncomp, &result[0], nil, &pos[0], &resultPos, nil)
	fmt.Printf("enthalpy of air at 300 K: %v kJ/mol\n", float64(result[2]))
	C.VX27QD_PUGVISC(&work[0], &ncomp, &result[0], nil, &pos[0], &resultPos, nil)
	fmt.Printf("viscosity of air at 300 K: %v Pa s\n", float64(result[2]))
	// result[0], [1], [3] and [4] are untouched.
}
