% velmorax from Octave or MATLAB, through the MEX file velmorax_properties.
air = [0.79 0.21];  % mole fractions: N2, O2
[M, H, mu] = velmorax_properties(300, air);
fprintf('molar mass of air: %.17g g/mol\n', M);
fprintf('enthalpy of air at 300 K: %.17g kJ/mol\n', H);
fprintf('viscosity of air at 300 K: %.17g Pa s\n', mu);
% Arrays of temperatures give arrays of the same size.
[~, ~, mu] = velmorax_properties([250 300 500], air);
fprintf('viscosity at 250, 300, 500 K: %.6g %.6g %.6g Pa s\n', mu);
