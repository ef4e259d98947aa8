! Solves [[2, -i, 1], [i, 2, i], [1, -i, 2]], whose eigenvalues are 1, 1
! and 4, with the module torvelin (the installed torvelin.f90) over an
! installed libTorvelinSolve: one matrix, then a batch of two in which the
! second has a NaN entry.  Prints what it found and stops with 1 if it is
! not what it should be.
program consumer_fortran
  use torvelin
  use, intrinsic :: ieee_arithmetic, only: ieee_value, ieee_quiet_nan
  implicit none
  complex(c_double_complex), parameter :: i = (0.0_c_double, 1.0_c_double)
  complex(c_double_complex) :: a(3,3), q(3,3), stack(3,3,2), vectors(3,3,2)
  real(c_double) :: w(3), values(3,2)
  integer(c_int32_t) :: statuses(2)
  integer(c_ptrdiff_t) :: failures
  integer(c_ptrdiff_t) :: first
  logical :: good

  ! a(i,j) is entry (i,j); only the upper triangle, i <= j, is read.
  a = 0
  a(1,1) = 2; a(1,2) = -i; a(1,3) = 1
  a(2,2) = 2; a(2,3) = i
  a(3,3) = 2

  good = torvelin_eigh(a, w, q) == TORVELIN_STATUS_OK .and. is_spectrum(w)
  print "(a, 3(1x, f0.12))", "eigh:", w
  good = torvelin_eigvalsh(a, w) == TORVELIN_STATUS_OK .and. is_spectrum(w) .and. good
  print "(a, 3(1x, f0.12))", "eigvalsh:", w

  stack(:,:,1) = a
  stack(:,:,2) = a
  stack(1,2,2) = cmplx(ieee_value(1.0_c_double, ieee_quiet_nan), 0.0_c_double, c_double_complex)
  failures = torvelin_eigh_batch(stack, values, vectors, statuses, first_failure=first)
  good = failures == 1 .and. first == 2 .and. is_spectrum(values(:,1)) .and. good
  if (failures == 1) then
    print "(a, i0, 3a)", "batch: 2 matrices, ", failures, " failure (", &
          torvelin_status_name(int(statuses(first), c_int)), ")"
  else
    print "(a, i0, a)", "batch: 2 matrices, ", failures, " failures"
  end if
  if (.not. good) error stop 1

contains

  logical function is_spectrum(w)
    real(c_double), intent(in) :: w(3)
    is_spectrum = all(abs(w - [1.0_c_double, 1.0_c_double, 4.0_c_double]) < 1e-14_c_double)
  end function
end program
