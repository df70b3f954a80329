// velmorax from Node.js through koffi (npm install koffi): a host that keeps
// T at position 4, an unused pressure at position 2, the mole fractions at
// positions 7 and 8, and wants each result at position 3 of its result array.
'use strict';
const koffi = require('koffi');

// The module file: VELMORAX_LIBRARY, a path.
const lib = koffi.load(process.env.VELMORAX_LIBRARY);

// Every argument is an address. The count and the positions are int64_t,
// passed as BigInt64Array; the work and result arrays are double, passed as
// Float64Array, which the procedure reads and writes in place.
const prototype = (name) =>
  `void ${name}(const double *work, const int64_t *ncomp, double *result, ` +
  'const void *reserved4, const int64_t *pos, const int64_t *result_pos, const void *reserved7)';
const molarMass = lib.func(prototype('VX27QD_PUAVMOLW'));
const enthalpy = lib.func(prototype('VX27QD_PUGENTHM'));
const viscosity = lib.func(prototype('VX27QD_PUGVISC'));

const work = new Float64Array(8);
const result = new Float64Array(5);
const ncomp = BigInt64Array.of(2n);
const pos = BigInt64Array.of(4n, 2n, 7n); // enthalpy, viscosity: T, second state value, x1
const firstFraction = BigInt64Array.of(7n); // molar mass: the position of x1 only
const resultPos = BigInt64Array.of(3n);

work[3] = 300.0; // position 4: temperature, K
work[1] = 101325.0; // position 2: second state value, unused
work[6] = 0.79; // position 7: mole fraction of N2
work[7] = 0.21; // position 8: mole fraction of O2

molarMass(work, ncomp, result, null, firstFraction, resultPos, null);
console.log(`molar mass of air: ${result[2]} g/mol`);
enthalpy(work, ncomp, result, null, pos, resultPos, null);
console.log(`enthalpy of air at 300 K: ${result[2]} kJ/mol`);
viscosity(work, ncomp, result, null, pos, resultPos, null);
console.log(`viscosity of air at 300 K: ${result[2]} Pa s`);
// result[0], [1], [3] and [4] are untouched.
