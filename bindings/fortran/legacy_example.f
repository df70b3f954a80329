C     velmorax from fixed-form Fortran, without the interface module,
C     through the static library velmorax_f77. Counts and positions are
C     INTEGER*8: the module reads eight bytes, a default INTEGER has four
C     (or compile with -fdefault-integer-8). Reserved slots take anything.
      PROGRAM LEGACY
      DOUBLE PRECISION WORK(8), RESULT(5)
      INTEGER*8 NCOMP, IPOS(3), IFIRST, IRPOS
C     Temperature in K at position 4, an unused pressure at 2, the mole
C     fractions of N2 and O2 at 7 and 8; the result goes to position 3.
C     The molar mass takes one position, that of the first fraction.
      WORK(4) = 300.0D0
      WORK(2) = 101325.0D0
      WORK(7) = 0.79D0
      WORK(8) = 0.21D0
      NCOMP = 2
      IPOS(1) = 4
      IPOS(2) = 2
      IPOS(3) = 7
      IFIRST = 7
      IRPOS = 3
      CALL VX27QD_PUAVMOLW(WORK, NCOMP, RESULT, 0, IFIRST, IRPOS, 0)
      WRITE (*, '(A, ES24.17, A)') ' molar mass of air:',
     &    RESULT(3), ' g/mol'
      CALL VX27QD_PUGENTHM(WORK, NCOMP, RESULT, 0, IPOS, IRPOS, 0)
      WRITE (*, '(A, ES24.17, A)') ' enthalpy of air at 300 K:',
     &    RESULT(3), ' kJ/mol'
      CALL VX27QD_PUGVISC(WORK, NCOMP, RESULT, 0, IPOS, IRPOS, 0)
      WRITE (*, '(A, ES24.17, A)') ' viscosity of air at 300 K:',
     &    RESULT(3), ' Pa s'
      END
