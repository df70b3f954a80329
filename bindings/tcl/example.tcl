# velmorax from Tcl through critcl, which compiles the C code below with the
# system's C compiler the first time the script runs (and keeps what it
# builds in its cache, ~/.critcl): one Tcl command per procedure, taking T
# in K and the mole fractions of N2 and O2 and returning the result.
#
#   tclsh example.tcl INCLUDE_FOLDER MODULE_FOLDER
#
# INCLUDE_FOLDER holds velmorax.h, MODULE_FOLDER the module, which the
# commands link. Tcl's own integers are as wide as they need to be; the C
# code passes the module int64_t counts and positions. critcl shows no
# compiler warnings, so the one the header gives for a 32-bit int there is
# made an error (-Werror=incompatible-pointer-types): a slip stops the
# build instead of giving NaN.
package require critcl

lassign $argv include_folder module_folder
critcl::cheaders -I$include_folder
critcl::cflags -Werror=incompatible-pointer-types
critcl::clibraries -L$module_folder -lvelmorax -Wl,-rpath,$module_folder
critcl::ccode {
#include <stddef.h>
#include <stdint.h>

#include "velmorax.h"

/* The host's arrays: T at position 4, an unused pressure at position 2,
   the mole fractions at positions 7 and 8; the result at position 3. The
   molar mass takes one position, that of x1; the others take three. */
static double velmorax_call(velmorax_procedure procedure, int molar_mass, double t, double x_n2,
                            double x_o2) {
  double work[8] = {0.0};
  double result[5] = {0.0};
  const int64_t ncomp = 2;
  const int64_t pos[3] = {4, 2, 7}; /* enthalpy, viscosity: T, second state value, x1 */
  const int64_t first_fraction = 7; /* molar mass: the position of x1 only */
  const int64_t result_pos = 3;
  work[3] = t;        /* position 4: temperature, K             */
  work[1] = 101325.0; /* position 2: second state value, unused */
  work[6] = x_n2;     /* position 7: mole fraction of N2        */
  work[7] = x_o2;     /* position 8: mole fraction of O2        */
  procedure(work, &ncomp, result, NULL, molar_mass ? &first_fraction : pos, &result_pos, NULL);
  return result[2];
}
}
namespace eval velmorax {}
critcl::cproc velmorax::molar_mass {double x_n2 double x_o2} double {
  return velmorax_call(VX27QD_PUAVMOLW, 1, 0.0, x_n2, x_o2);
}
critcl::cproc velmorax::enthalpy {double t double x_n2 double x_o2} double {
  return velmorax_call(VX27QD_PUGENTHM, 0, t, x_n2, x_o2);
}
critcl::cproc velmorax::viscosity {double t double x_n2 double x_o2} double {
  return velmorax_call(VX27QD_PUGVISC, 0, t, x_n2, x_o2);
}
if {![critcl::load]} {
  error "critcl could not build the commands: its log is in [critcl::cache]"
}

puts "molar mass of air: [velmorax::molar_mass 0.79 0.21] g/mol"
puts "enthalpy of air at 300 K: [velmorax::enthalpy 300 0.79 0.21] kJ/mol"
puts "viscosity of air at 300 K: [velmorax::viscosity 300 0.79 0.21] Pa s"
