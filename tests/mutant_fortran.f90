! What the mutant module trace_fortran does on every call besides the
! arithmetic of mutant_module.c, which calls mutant_extra_work(): a debug
! trace line through the Fortran run-time library (libgfortran), to a unit
! it opens on its first call (the null device: a trace left in).
subroutine mutant_extra_work(position) bind(C, name='mutant_extra_work')
  use, intrinsic :: iso_c_binding, only: c_int64_t
  implicit none
  integer(c_int64_t), value :: position
  logical, save :: tried = .false., opened = .false.
  integer, save :: unit = 0
  integer :: status
  if (.not. tried) then
    tried = .true.
    open (newunit=unit, file='/dev/null', action='write', iostat=status)
    opened = status == 0
  end if
  if (opened) then
    write (unit, '(a, i0)', iostat=status) 'velmorax: a result for position ', position
  end if
end subroutine mutant_extra_work
