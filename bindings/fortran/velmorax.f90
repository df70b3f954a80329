! velmorax.f90 - Fortran interfaces to the velmorax property module.
!
! Compile this file with your program and `use velmorax`. The interfaces bind
! the exact exported names: without them, gfortran would lower-case and
! decorate the names (vx27qd_puavmolw_), and a plain `call VX27QD_PUAVMOLW`
! would not link.
!
! All arguments are passed by reference, as the module expects:
!   work        real(c_double) array, read only: temperature and mole fractions
!   ncomp       integer(c_int64_t): number of mole fractions (N2, then O2)
!   result      real(c_double) array: the element at result_pos is written
!   reserved4   anything (type(*)): never read; pass 0, a variable or c_null_ptr
!   pos         integer(c_int64_t): position of x1 (VX27QD_PUAVMOLW), or the
!               position vector (/ T, second state value, x1 /) (the others)
!   result_pos  integer(c_int64_t): position of the result in result
!   reserved7   anything (type(*)): never read; pass 0, a variable or c_null_ptr
!
! Positions are 1-based, as Fortran array indices with lower bound 1.
! Counts and positions are 64-bit (integer(c_int64_t), INTEGER*8): with these
! interfaces a default INTEGER there is a compile-time error instead of a
! wrong read. The procedures use the C calling convention with every argument
! by reference and no hidden arguments; in 32-bit Windows programs they are
! __stdcall, and the 32-bit Windows package's copy of this file has a line
! !GCC$ ATTRIBUTES STDCALL in each interface, which makes gfortran call them
! so (elsewhere gfortran warns that it ignores the attribute). Fortran 2018
! (assumed-type dummies).
! Units: T in K; results in g/mol, kJ/mol (zero at 273.15 K) and Pa s.
! A count of zero or less gives a zero, a count above two a quiet NaN.
module velmorax
  use, intrinsic :: iso_c_binding, only: c_double, c_int64_t
  implicit none
  private
  public :: VX27QD_PUAVMOLW, VX27QD_PUGENTHM, VX27QD_PUGVISC

  interface
    ! Mean molar mass of the mixture, g/mol.
    subroutine VX27QD_PUAVMOLW(work, ncomp, result, reserved4, pos, result_pos, reserved7) &
        bind(C, name='VX27QD_PUAVMOLW')
      import :: c_double, c_int64_t
      real(c_double), intent(in) :: work(*)
      integer(c_int64_t), intent(in) :: ncomp
      real(c_double), intent(inout) :: result(*)
      type(*), intent(in) :: reserved4
      integer(c_int64_t), intent(in) :: pos
      integer(c_int64_t), intent(in) :: result_pos
      type(*), intent(in) :: reserved7
    end subroutine VX27QD_PUAVMOLW

    ! Molar enthalpy of the mixture relative to 273.15 K, kJ/mol.
    subroutine VX27QD_PUGENTHM(work, ncomp, result, reserved4, pos, result_pos, reserved7) &
        bind(C, name='VX27QD_PUGENTHM')
      import :: c_double, c_int64_t
      real(c_double), intent(in) :: work(*)
      integer(c_int64_t), intent(in) :: ncomp
      real(c_double), intent(inout) :: result(*)
      type(*), intent(in) :: reserved4
      integer(c_int64_t), intent(in) :: pos(3)
      integer(c_int64_t), intent(in) :: result_pos
      type(*), intent(in) :: reserved7
    end subroutine VX27QD_PUGENTHM

    ! Viscosity of the mixture, Pa s.
    subroutine VX27QD_PUGVISC(work, ncomp, result, reserved4, pos, result_pos, reserved7) &
        bind(C, name='VX27QD_PUGVISC')
      import :: c_double, c_int64_t
      real(c_double), intent(in) :: work(*)
      integer(c_int64_t), intent(in) :: ncomp
      real(c_double), intent(inout) :: result(*)
      type(*), intent(in) :: reserved4
      integer(c_int64_t), intent(in) :: pos(3)
      integer(c_int64_t), intent(in) :: result_pos
      type(*), intent(in) :: reserved7
    end subroutine VX27QD_PUGVISC
  end interface
end module velmorax
