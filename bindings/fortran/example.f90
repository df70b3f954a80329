program example
  use, intrinsic :: iso_c_binding, only: c_double, c_int64_t, c_null_ptr
  use velmorax
  implicit none
  real(c_double) :: work(8), result(5)
  integer(c_int64_t) :: ncomp, pos(3), first_fraction, result_pos

  work(4) = 300.0_c_double     ! temperature, K
  work(2) = 101325.0_c_double  ! second state value, never read
  work(7) = 0.79_c_double      ! mole fraction of N2
  work(8) = 0.21_c_double      ! mole fraction of O2
  ncomp = 2
  pos = [4_c_int64_t, 2_c_int64_t, 7_c_int64_t]  ! enthalpy, viscosity: T, state value, x1
  first_fraction = 7                             ! molar mass: the position of x1 only
  result_pos = 3

  call VX27QD_PUAVMOLW(work, ncomp, result, c_null_ptr, first_fraction, result_pos, c_null_ptr)
  print '(a, es24.17, a)', 'molar mass of air: ', result(3), ' g/mol'
  call VX27QD_PUGENTHM(work, ncomp, result, c_null_ptr, pos, result_pos, c_null_ptr)
  print '(a, es24.17, a)', 'enthalpy of air at 300 K: ', result(3), ' kJ/mol'
  call VX27QD_PUGVISC(work, ncomp, result, c_null_ptr, pos, result_pos, c_null_ptr)
  print '(a, es24.17, a)', 'viscosity of air at 300 K: ', result(3), ' Pa s'
end program example
