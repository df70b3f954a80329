! A Fortran host: lays out its work array as a simulator would and calls the
! three procedures through the velmorax interface module, for every case
! that check_output.py feeds it from the case table, one per line:
!   ROUTINE NCOMP T X1 X2   (ROUTINE 0 molar mass, 1 enthalpy, 2 viscosity;
!                            the doubles as 16 hex digits of their bits)
! Each case is called twice, with the reserved slots given c_null_ptr and
! given what legacy calls pass there (0 and a variable). It prints both
! results as 16 hex digits, then OK, or WRITTEN if an element of the result
! array other than the slot changed. Unused elements hold a signalling NaN.
program fortran_host
  use, intrinsic :: iso_c_binding, only: c_double, c_int64_t, c_null_ptr
  use, intrinsic :: ieee_arithmetic, only: ieee_value, ieee_signaling_nan
  use velmorax
  implicit none

  real(c_double) :: work(12), result(6), guard, got(2)
  integer(c_int64_t) :: ncomp, pos(3), first_fraction, result_pos, input(3)
  integer :: routine, n, route, ios
  logical :: untouched
  character(len=80) :: line

  guard = ieee_value(guard, ieee_signaling_nan)
  ! Temperature at 5, second state value at 9 (never read), fractions at 10, 11.
  pos = [5_c_int64_t, 9_c_int64_t, 10_c_int64_t]
  first_fraction = 10
  result_pos = 4

  do
    read (*, '(a)', iostat=ios) line
    if (ios /= 0) exit
    read (line, '(i1, 1x, i1, 3(1x, z16))') routine, n, input
    ncomp = n
    untouched = .true.
    do route = 1, 2
      work = guard
      result = guard
      work(5) = transfer(input(1), work(5))
      work(10) = transfer(input(2), work(10))
      work(11) = transfer(input(3), work(11))
      if (route == 1) then
        select case (routine)
        case (0)
          call VX27QD_PUAVMOLW(work, ncomp, result, c_null_ptr, first_fraction, result_pos, &
                               c_null_ptr)
        case (1)
          call VX27QD_PUGENTHM(work, ncomp, result, c_null_ptr, pos, result_pos, c_null_ptr)
        case default
          call VX27QD_PUGVISC(work, ncomp, result, c_null_ptr, pos, result_pos, c_null_ptr)
        end select
      else
        select case (routine)
        case (0)
          call VX27QD_PUAVMOLW(work, ncomp, result, 0, first_fraction, result_pos, ncomp)
        case (1)
          call VX27QD_PUGENTHM(work, ncomp, result, 0, pos, result_pos, ncomp)
        case default
          call VX27QD_PUGVISC(work, ncomp, result, 0, pos, result_pos, ncomp)
        end select
      end if
      got(route) = result(result_pos)
      result(result_pos) = guard
      untouched = untouched .and. all(transfer(result, 0_c_int64_t, size(result)) == &
                                      transfer(guard, 0_c_int64_t))
    end do
    if (untouched) then
      write (*, '(z16.16, 1x, z16.16, a)') transfer(got, 0_c_int64_t, 2), ' OK'
    else
      write (*, '(z16.16, 1x, z16.16, a)') transfer(got, 0_c_int64_t, 2), ' WRITTEN'
    end if
  end do

end program fortran_host
