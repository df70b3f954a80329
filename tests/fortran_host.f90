! A Fortran host: lays out its work array as a simulator would, calls the
! three procedures through the velmorax interface module and checks every
! result bit for bit. Expected bit patterns are those of the shared case
! table (derived by derive_expected.py), written as BOZ constants.
program fortran_host
  use, intrinsic :: iso_c_binding, only: c_double, c_int64_t, c_null_ptr
  use, intrinsic :: ieee_arithmetic, only: ieee_value, ieee_signaling_nan, ieee_quiet_nan
  use velmorax
  implicit none

  real(c_double) :: work(12), result(6), guard
  integer(c_int64_t) :: ncomp, pos(3), first_fraction, result_pos
  integer :: failures = 0

  guard = ieee_value(guard, ieee_signaling_nan)
  work = guard
  result = guard
  work(5) = 300.0_c_double                           ! temperature, K
  work(9) = ieee_value(work(9), ieee_quiet_nan)      ! second state value: never read
  work(10) = 0.79_c_double                           ! x(N2)
  work(11) = 0.21_c_double                           ! x(O2)
  ncomp = 2
  pos = [5_c_int64_t, 9_c_int64_t, 10_c_int64_t]
  first_fraction = 10
  result_pos = 4

  call VX27QD_PUAVMOLW(work, ncomp, result, c_null_ptr, first_fraction, result_pos, c_null_ptr)
  call check('air molar mass, g/mol', result, real(z'403CD99D883BA345', c_double))
  call VX27QD_PUGENTHM(work, ncomp, result, c_null_ptr, pos, result_pos, c_null_ptr)
  call check('air enthalpy at 300 K, kJ/mol', result, real(z'3FE91B8082B07BF9', c_double))
  call VX27QD_PUGVISC(work, ncomp, result, c_null_ptr, pos, result_pos, c_null_ptr)
  call check('air viscosity at 300 K, Pa s', result, real(z'3EFB81C1F1AB2B48', c_double))

  ! Nitrogen alone: the oxygen fraction is not read.
  ncomp = 1
  work(10) = 1.0_c_double
  work(11) = guard
  call VX27QD_PUAVMOLW(work, ncomp, result, c_null_ptr, first_fraction, result_pos, c_null_ptr)
  call check('N2 molar mass, g/mol', result, real(z'403C0353F7CED917', c_double))
  call VX27QD_PUGVISC(work, ncomp, result, c_null_ptr, pos, result_pos, c_null_ptr)
  call check('N2 viscosity at 300 K, Pa s', result, real(z'3EF725E0A4D6059F', c_double))
  work(5) = 250.0_c_double
  work(10) = 0.79_c_double
  work(11) = 0.21_c_double
  ncomp = 2
  call VX27QD_PUGENTHM(work, ncomp, result, c_null_ptr, pos, result_pos, c_null_ptr)
  call check('air enthalpy at 250 K, kJ/mol', result, real(z'BFE5A299AE141C29', c_double))

  ! The reserved slots take whatever a legacy call passes: 0, a variable.
  call VX27QD_PUAVMOLW(work, ncomp, result, 0, first_fraction, result_pos, ncomp)
  call check('air molar mass, reserved 0 and a variable', result, real(z'403CD99D883BA345', c_double))

  if (failures /= 0) then
    print '(i0, a)', failures, ' check(s) failed'
    error stop 1
  end if
  print '(a)', 'Fortran host: all checks passed'

contains

  subroutine check(what, res, expected)
    character(*), intent(in) :: what
    real(c_double), intent(in) :: res(:)
    real(c_double), intent(in) :: expected
    integer :: i
    if (transfer(res(result_pos), 0_c_int64_t) /= transfer(expected, 0_c_int64_t)) then
      print '(a, a, es25.17, a, es25.17)', what, ': got ', res(result_pos), ', want ', expected
      failures = failures + 1
    end if
    do i = 1, size(res)
      if (i /= result_pos .and. transfer(res(i), 0_c_int64_t) /= transfer(guard, 0_c_int64_t)) then
        print '(a, a, i0, a)', what, ': result element ', i, ' was written'
        failures = failures + 1
      end if
    end do
  end subroutine check

end program fortran_host
