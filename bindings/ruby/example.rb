# velmorax from Ruby through Fiddle, Ruby's own foreign function library: a
# host that keeps T at position 4, an unused pressure at position 2, the
# mole fractions at positions 7 and 8, and wants each result at position 3
# of its result array.
#
# Fiddle passes a String as the address of its bytes, so the host's arrays
# are packed: 'd' for the doubles, 'q' for the count and the positions,
# which are 64-bit. 'l' and 'i' pack 32-bit integers: the module would read
# four bytes past them, and nothing checks it.
require 'fiddle'

# The module file's path: VELMORAX_LIBRARY (velmorax.dll on Windows; with
# 32-bit Ruby, the 32-bit package's, with Fiddle::Function::STDCALL: its page).
module_file = Fiddle.dlopen(ENV.fetch('VELMORAX_LIBRARY'))
# Every procedure takes seven addresses and returns nothing.
procedure = lambda do |name|
  Fiddle::Function.new(module_file[name], [Fiddle::TYPE_VOIDP] * 7, Fiddle::TYPE_VOID)
end
molar_mass = procedure.call('VX27QD_PUAVMOLW')
enthalpy = procedure.call('VX27QD_PUGENTHM')
viscosity = procedure.call('VX27QD_PUGVISC')

work = Array.new(8, 0.0)
work[3] = 300.0    # position 4: temperature, K
work[1] = 101325.0 # position 2: second state value, unused
work[6] = 0.79     # position 7: mole fraction of N2
work[7] = 0.21     # position 8: mole fraction of O2
work = work.pack('d*')
ncomp = [2].pack('q')
pos = [4, 2, 7].pack('q*')     # enthalpy, viscosity: T, second state value, x1
first_fraction = [7].pack('q') # molar mass: the position of x1 only
result_pos = [3].pack('q')
# The result array, which the procedures write: memory of its own, read
# back at position 3 (bytes 16 to 23).
result = Fiddle::Pointer.malloc(5 * 8, Fiddle::RUBY_FREE)
at_position3 = -> { result[16, 8].unpack1('d') }

molar_mass.call(work, ncomp, result, nil, first_fraction, result_pos, nil)
puts "molar mass of air: #{at_position3.call} g/mol"
enthalpy.call(work, ncomp, result, nil, pos, result_pos, nil)
puts "enthalpy of air at 300 K: #{at_position3.call} kJ/mol"
viscosity.call(work, ncomp, result, nil, pos, result_pos, nil)
puts "viscosity of air at 300 K: #{at_position3.call} Pa s"
# The other elements of the result are untouched.
