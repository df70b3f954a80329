# velmorax from R, through the .C shim velmorax_r (velmorax_r.c, beside this
# file), built as a shared library that links the module; the shim's path
# is the first argument: Rscript example.R SHIM
dyn.load(commandArgs(trailingOnly = TRUE)[1])

# The three properties at temperatures t (K) for mole fractions x (N2, O2).
velmorax <- function(t, x) {
  r <- .C("velmorax_r", as.double(t), as.integer(length(t)), as.double(x),
          as.integer(length(x)), M = double(length(t)), H = double(length(t)),
          mu = double(length(t)))
  list(M = r$M, H = r$H, mu = r$mu)
}

air <- c(0.79, 0.21)  # mole fractions: N2, O2
p <- velmorax(300, air)
cat(sprintf("molar mass of air: %.17g g/mol\n", p$M))
cat(sprintf("enthalpy of air at 300 K: %.17g kJ/mol\n", p$H))
cat(sprintf("viscosity of air at 300 K: %.17g Pa s\n", p$mu))
cat(sprintf("viscosity at %g K: %.6g Pa s\n", c(250, 300, 500),
            velmorax(c(250, 300, 500), air)$mu), sep = "")
