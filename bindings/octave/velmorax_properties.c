/* velmorax from Octave and MATLAB: a MEX file.

     [M, H, mu] = velmorax_properties(T, x)

   T: temperatures in K, a double array of any size; x: one or two mole
   fractions (N2, then O2), used as given. M is the mean molar mass in
   g/mol, H the molar enthalpy relative to 273.15 K in kJ/mol and mu the
   viscosity in Pa s, each an array the size of T.

   The module takes 64-bit integers for the count and the positions, which
   Octave and MATLAB would pass only as int64 arrays through a foreign
   function interface; here the C code lays out the host arrays, so the
   caller passes doubles only. Built with Octave's mkoctfile --mex or
   MATLAB's mex, linked against the module (libvelmorax.so, or velmorax.lib
   on Windows). */
#include <stddef.h>
#include <stdint.h>

#include "mex.h"
#include "velmorax.h"

void mexFunction(int nlhs, mxArray *plhs[], int nrhs, const mxArray *prhs[]) {
  if (nrhs != 2 || !mxIsDouble(prhs[0]) || !mxIsDouble(prhs[1]) || mxIsComplex(prhs[0]) ||
      mxIsComplex(prhs[1]) || nlhs > 3) {
    mexErrMsgIdAndTxt("velmorax:usage",
                      "usage: [M, H, mu] = velmorax_properties(T, x): T in K, x one or two "
                      "mole fractions (N2, O2)");
  }
  const size_t n = mxGetNumberOfElements(prhs[0]);
  const size_t nx = mxGetNumberOfElements(prhs[1]);
  if (nx < 1 || nx > 2) {
    mexErrMsgIdAndTxt("velmorax:fractions",
                      "the module knows two components: give one or two mole fractions");
  }
  const double *t = mxGetPr(prhs[0]);
  const double *x = mxGetPr(prhs[1]);
  double *results[3];
  for (int k = 0; k < 3; ++k) {
    plhs[k] = mxCreateNumericArray(mxGetNumberOfDimensions(prhs[0]), mxGetDimensions(prhs[0]),
                                   mxDOUBLE_CLASS, mxREAL);
    results[k] = mxGetPr(plhs[k]);
  }
  /* Work array: T at position 1, the second state value (never read) at 2,
     the fractions at 3 and 4; each result at position 1 of its slot. The
     molar mass takes one position, that of x1; the others take three. */
  double work[4] = {0.0, 0.0, x[0], nx > 1 ? x[1] : 0.0};
  const int64_t ncomp = (int64_t)nx;
  const int64_t pos[3] = {1, 2, 3};
  const int64_t first_fraction = 3;
  const int64_t result_pos = 1;
  for (size_t i = 0; i < n; ++i) {
    work[0] = t[i];
    VX27QD_PUAVMOLW(work, &ncomp, &results[0][i], NULL, &first_fraction, &result_pos, NULL);
    VX27QD_PUGENTHM(work, &ncomp, &results[1][i], NULL, pos, &result_pos, NULL);
    VX27QD_PUGVISC(work, &ncomp, &results[2][i], NULL, pos, &result_pos, NULL);
  }
}
