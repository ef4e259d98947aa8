! The Fortran module torvelin: the transposing wrappers read the upper
! triangle a(i,j), i <= j, and return q(:,k) as the eigenvector of w(k).
! a = I + v v^H with v = (1, i, 1) has the eigenvalues 1, 1, 4 and v as the
! eigenvector of 4; a wrapper that passed a untransposed would solve
! conj(a), whose eigenvector is conj(v).
program fortran_test
  use torvelin
  use, intrinsic :: ieee_arithmetic, only: ieee_value, ieee_quiet_nan
  use, intrinsic :: iso_fortran_env, only: int64
  implicit none
  complex(c_double_complex), parameter :: i1 = (0.0_c_double, 1.0_c_double)
  complex(c_double_complex) :: a(3,3), q(3,3), stack(3,3,3), vectors(3,3,3)
  real(c_double) :: w(3), d(3), e(2), values(3,3), t(3,3), diagonals(3,3), off_diagonals(2,3)
  integer(c_int32_t) :: statuses(3)
  type(torvelin_options) :: options
  integer :: failures, k
  ! The C side's ptrdiff_t: a first failure beyond the default integer's range
  ! must fit.
  integer(c_ptrdiff_t) :: first
  complex(c_double_complex) :: nan_entry

  failures = 0
  ! Only the upper triangle is set; the lower one holds garbage.
  a = reshape([complex(c_double_complex) :: 2, (99, 99), 99, &   ! column 1: a(1,1), then garbage
               -i1, 2, (-99, 1), &                                ! column 2: a(1,2), a(2,2)
               1, i1, 2], [3, 3])                                 ! column 3: a(1,3), a(2,3), a(3,3)

  call check(torvelin_eigh(a, w, q) == TORVELIN_STATUS_OK, "eigh status")
  call check(all(abs(w - [1.0_c_double, 1.0_c_double, 4.0_c_double]) < 1e-14_c_double), "eigh values")
  ! q(:,3) is v / |v| up to a phase: q(2,3) = i q(1,3), q(3,3) = q(1,3).
  call check(abs(q(2,3) - i1 * q(1,3)) < 1e-14_c_double .and. abs(q(3,3) - q(1,3)) < 1e-14_c_double, &
             "eigenvector of 4 is q(:,3) of a, not of conj(a)")
  call check(residual(full(a), q, w) < 1e-14_c_double, "a q = q diag(w)")

  options = torvelin_default_options()
  options%method = TORVELIN_METHOD_ANALYTIC
  call check(torvelin_eigvalsh(a, w, options) == TORVELIN_STATUS_OK, "eigvalsh status")
  call check(all(abs(w - [1.0_c_double, 1.0_c_double, 4.0_c_double]) < 1e-14_c_double), "eigvalsh values")
  call check(torvelin_eigh(a, w, q, options) == TORVELIN_ERROR_BAD_OPTION, "eigh rejects analytic")
  call check(torvelin_status_name(TORVELIN_ERROR_BAD_OPTION) == "bad-option", "status name")

  ! a = q T q^H with T tridiagonal from d and e.
  call check(torvelin_tridiagonalize(a, d, e, q) == TORVELIN_STATUS_OK, "tridiagonalize status")
  t = 0
  do k = 1, 3
    t(k, k) = d(k)
  end do
  t(1, 2) = e(1); t(2, 1) = e(1); t(2, 3) = e(2); t(3, 2) = e(2)
  call check(maxval(abs(matmul(q, matmul(t, conjg(transpose(q)))) - full(a))) < 1e-14_c_double, &
             "a = q T q^H")

  ! Batches: Fortran's strides, the second matrix with a NaN.
  nan_entry = cmplx(ieee_value(1.0_c_double, ieee_quiet_nan), 0.0_c_double, c_double_complex)
  do k = 1, 3
    stack(:, :, k) = a
  end do
  stack(1, 2, 2) = nan_entry
  call check(torvelin_eigh_batch(stack, values, vectors, statuses, threads=2, first_failure=first) == 1, &
             "eigh_batch failures")
  call check(first == 2 .and. all(statuses == [0, 1, 0]), "eigh_batch first failure and statuses")
  call check(torvelin_eigh(a, w, q) == 0, "eigh again")
  do k = 1, 3, 2
    call check(same_values(values(:, k), w) .and. same_vectors(vectors(:, :, k), q), &
               "eigh_batch gives the bits of eigh")
  end do
  call check(torvelin_eigvalsh(a, w) == 0, "eigvalsh again")
  call check(torvelin_eigvalsh_batch(stack(:, :, 1:1), values) == 0 .and. same_values(values(:, 1), w), &
             "eigvalsh_batch gives the bits of eigvalsh")
  call check(torvelin_eigh_batch(stack, values(:, 1:2), vectors) == TORVELIN_ERROR_BAD_STRIDE, &
             "eigh_batch rejects a short w")

  ! The tridiagonal batch: the bits of tridiagonalize for each matrix, in
  ! Fortran's order, with the statuses and the 1-based first failure.
  statuses = -1
  first = -7
  call check(torvelin_tridiagonalize_batch(stack, diagonals, off_diagonals, vectors, statuses, &
                                           threads=2, first_failure=first) == 1, &
             "tridiagonalize_batch failures")
  call check(first == 2 .and. all(statuses == [0, 1, 0]), &
             "tridiagonalize_batch first failure and statuses")
  call check(torvelin_tridiagonalize(a, d, e, q) == 0, "tridiagonalize again")
  do k = 1, 3, 2
    call check(same_values(diagonals(:, k), d) .and. same_values(off_diagonals(:, k), e) &
               .and. same_vectors(vectors(:, :, k), q), &
               "tridiagonalize_batch gives the bits of tridiagonalize")
  end do
  call check(torvelin_tridiagonalize_batch(stack(:, :, 1:1), diagonals, off_diagonals, vectors, &
                                           first_failure=first) == 0 .and. first == 0, &
             "tridiagonalize_batch with no failure")
  call check(torvelin_tridiagonalize_batch(stack, diagonals, off_diagonals(:, 1:2), vectors) &
             == TORVELIN_ERROR_BAD_STRIDE, "tridiagonalize_batch rejects a short e")
  call check(torvelin_tridiagonalize_batch(stack, diagonals(1:2, :), off_diagonals, vectors) &
             == TORVELIN_ERROR_BAD_STRIDE, "tridiagonalize_batch rejects d of 2 rows")

  ! No matrix: the options are still checked, as the C functions check
  ! them; good ones give no failure.
  options = torvelin_default_options()
  options%sort = 2
  call check(torvelin_eigh_batch(stack(:, :, 1:0), values, vectors, options=options) &
             == TORVELIN_ERROR_BAD_OPTION, "eigh_batch of no matrix checks the options")
  call check(torvelin_eigvalsh_batch(stack(:, :, 1:0), values, options=options) &
             == TORVELIN_ERROR_BAD_OPTION, "eigvalsh_batch of no matrix checks the options")
  call check(torvelin_tridiagonalize_batch(stack(:, :, 1:0), diagonals, off_diagonals, vectors, &
                                           options=options) == TORVELIN_ERROR_BAD_OPTION, &
             "tridiagonalize_batch of no matrix checks the options")
  options = torvelin_default_options()
  options%method = TORVELIN_METHOD_ANALYTIC
  call check(torvelin_eigh_batch(stack(:, :, 1:0), values, vectors, options=options) &
             == TORVELIN_ERROR_BAD_OPTION, "eigh_batch of no matrix rejects analytic")
  call check(torvelin_eigvalsh_batch(stack(:, :, 1:0), values, options=options) == 0, &
             "eigvalsh_batch of no matrix takes analytic")
  first = -7
  call check(torvelin_eigh_batch(stack(:, :, 1:0), values, vectors, first_failure=first) == 0 &
             .and. first == 0, "eigh_batch of no matrix")

  print "(a, a, a, 3f10.6)", "torvelin ", torvelin_version(), ": eigenvalues", w
  if (failures > 0) error stop 1

contains

  subroutine check(condition, what)
    logical, intent(in) :: condition
    character(len=*), intent(in) :: what
    if (.not. condition) then
      print "(a, a)", "FAILED: ", what
      failures = failures + 1
    end if
  end subroutine

  logical function same_values(x, y)
    real(c_double), intent(in) :: x(:), y(:)
    same_values = all(transfer(x, [0_int64]) == transfer(y, [0_int64]))
  end function

  logical function same_vectors(x, y)
    complex(c_double_complex), intent(in) :: x(:,:), y(:,:)
    same_vectors = all(transfer(x, [0_int64]) == transfer(y, [0_int64]))
  end function

  ! The Hermitian matrix of the upper triangle of a.
  function full(a) result(h)
    complex(c_double_complex), intent(in) :: a(3,3)
    complex(c_double_complex) :: h(3,3)
    integer :: i, j
    do j = 1, 3
      do i = 1, 3
        if (i <= j) then
          h(i, j) = a(i, j)
        else
          h(i, j) = conjg(a(j, i))
        end if
      end do
    end do
  end function

  function residual(h, q, w) result(r)
    complex(c_double_complex), intent(in) :: h(3,3), q(3,3)
    real(c_double), intent(in) :: w(3)
    real(c_double) :: r
    integer :: k
    r = 0
    do k = 1, 3
      r = max(r, maxval(abs(matmul(h, q(:, k)) - w(k) * q(:, k))))
    end do
  end function
end program
