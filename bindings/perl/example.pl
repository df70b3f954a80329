# velmorax from Perl through FFI::Platypus: a host that keeps T at position
# 4, an unused pressure at position 2, the mole fractions at positions 7
# and 8, and wants each result at position 3 of its result array.
#
# The types are the host's own: FFI::Platypus does not read the header.
# The count and the positions are sint64 (int64_t); an int there is 32-bit,
# and nothing checks it. Arrays are passed as references to Perl arrays,
# copied into C memory for the call and back after it.
use strict;
use warnings;
use FFI::Platypus 2.00;

# The module file's path: VELMORAX_LIBRARY (velmorax.dll on Windows; with
# 32-bit Perl, the 32-bit package's, after $ffi->abi('stdcall'): its page).
my $module_file = $ENV{VELMORAX_LIBRARY} // die "set VELMORAX_LIBRARY to the module file\n";
my $ffi = FFI::Platypus->new(api => 2, lib => [$module_file]);
# Every procedure takes seven addresses and returns nothing. Argument 5 is
# one position for the molar mass and three for the others: an array.
for my $name (qw(VX27QD_PUAVMOLW VX27QD_PUGENTHM VX27QD_PUGVISC)) {
  $ffi->attach(
    $name => ['double[]', 'sint64*', 'double[]', 'opaque', 'sint64[]', 'sint64*', 'opaque'],
    'void'
  );
}

my @work = (0.0) x 8;
$work[3] = 300.0;       # position 4: temperature, K
$work[1] = 101325.0;    # position 2: second state value, unused
$work[6] = 0.79;        # position 7: mole fraction of N2
$work[7] = 0.21;        # position 8: mole fraction of O2
my @result = (0.0) x 5;
my $ncomp = 2;
my @pos = (4, 2, 7);         # enthalpy, viscosity: T, second state value, x1
my @first_fraction = (7);    # molar mass: the position of x1 only
my $result_pos = 3;

VX27QD_PUAVMOLW(\@work, \$ncomp, \@result, undef, \@first_fraction, \$result_pos, undef);
printf "molar mass of air: %.17g g/mol\n", $result[2];
VX27QD_PUGENTHM(\@work, \$ncomp, \@result, undef, \@pos, \$result_pos, undef);
printf "enthalpy of air at 300 K: %.17g kJ/mol\n", $result[2];
VX27QD_PUGVISC(\@work, \$ncomp, \@result, undef, \@pos, \$result_pos, undef);
printf "viscosity of air at 300 K: %.17g Pa s\n", $result[2];
# $result[0], [1], [3] and [4] are untouched.
