! The Fortran module torvelin: the transposing wrappers read the upper
! triangle a(i,j), i <= j, and return q(:,k) as the eigenvector of w(k).
! a = I + v v^H with v = (1, i, 1) has the eigenvalues 1, 1, 4 and v as the
! eigenvector of 4; a wrapper that passed a untransposed would solve
! conj(a), whose eigenvector is conj(v).  The evolution operator of a is
! exp(-i t) (I + (exp(-3 i t) - 1) v v^H / 3): the wrappers of
! torvelin_evolution must give it, not exp(-i t conj(a)) nor its transpose.
program fortran_test
  use torvelin
  use, intrinsic :: ieee_arithmetic, only: ieee_value, ieee_quiet_nan, ieee_is_nan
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
  ! The evolution operator: u = exp(-i t a), l its derivative in the direction b.
  complex(c_double_complex) :: u(3,3), l(3,3), b(3,3), expected(3,3), v(3), a_lower(3,3)
  complex(c_double_complex) :: evolved(3,3,3), derivatives(3,3,3), directions(3,3,3)
  real(c_double) :: times(3)
  real(c_double), parameter :: time = 0.7_c_double, step = 1e-5_c_double
  ! Return codes kept apart from the checks that read the outputs.
  integer(c_int) :: code
  integer(c_ptrdiff_t) :: batch_code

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

  ! The evolution operator of a, against its closed form; unitary.
  v = [complex(c_double_complex) :: 1, i1, 1]
  expected = 0
  do k = 1, 3
    expected(k, k) = 1
  end do
  expected = exp(-i1 * time) * (expected + (exp(-3 * i1 * time) - 1) / 3 &
                                * spread(v, 2, 3) * spread(conjg(v), 1, 3))
  call check(torvelin_evolution(a, time, u) == TORVELIN_STATUS_OK, "evolution status")
  call check(maxval(abs(u - expected)) < 1e-14_c_double, "u = exp(-i t a), not of conj(a) or a^T")
  call check(maxval(abs(matmul(conjg(transpose(u)), u) - identity())) < 1e-15_c_double, &
             "u^H u = I")
  ! The lower triangle with options%triangle: the same bits.
  a_lower = conjg(transpose(full(a)))
  do k = 1, 3
    a_lower(1:k - 1, k) = (77, -77)  ! garbage above the diagonal
  end do
  options = torvelin_default_options()
  options%triangle = TORVELIN_TRIANGLE_LOWER
  code = torvelin_evolution(a_lower, time, l, options)
  call check(code == 0 .and. same_vectors(l, u), &
             "evolution reads the lower triangle with options%triangle")
  options = torvelin_default_options()
  options%method = TORVELIN_METHOD_QL
  call check(torvelin_evolution(a, time, u, options) == TORVELIN_ERROR_BAD_OPTION, &
             "evolution rejects a method other than accurate")
  call check(torvelin_evolution_frechet(a, a, time, l, options) == TORVELIN_ERROR_BAD_OPTION, &
             "evolution_frechet rejects a method other than accurate")

  ! The derivative: along a itself it is -i t a u; along a complex b that
  ! does not commute with a, the central difference of torvelin_evolution.
  call check(torvelin_evolution(a, time, u) == 0, "evolution again")
  call check(torvelin_evolution_frechet(a, full(a), time, l) == TORVELIN_STATUS_OK, &
             "evolution_frechet status")
  call check(maxval(abs(l + i1 * time * matmul(full(a), u))) < 1e-14_c_double, &
             "the derivative along a is -i t a u")
  b = reshape([complex(c_double_complex) :: 0.5, (0.25, -1), (-0.75, 0.5), &
               (0.25, 1), -1, (0, 0.3), &
               (-0.75, -0.5), (0, -0.3), 2], [3, 3])
  call check(torvelin_evolution(a + step * b, time, expected) == 0, "evolution at a + step b")
  call check(torvelin_evolution(a - step * b, time, u) == 0, "evolution at a - step b")
  expected = (expected - u) / (2 * step)
  code = torvelin_evolution_frechet(a, b, time, l)
  call check(code == 0 .and. maxval(abs(l - expected)) < 1e-8_c_double, &
             "the derivative along b is the central difference")

  ! Batches of the evolution operator: a time per matrix or one time, the
  ! bits of the one-matrix wrappers, the second matrix with a NaN.
  times = [time, -1.25_c_double, 3.0_c_double]
  do k = 1, 3
    directions(:, :, k) = k * b
  end do
  statuses = -1
  first = -7
  call check(torvelin_evolution_batch(stack, times, evolved, statuses, threads=2, &
                                      first_failure=first) == 1, "evolution_batch failures")
  call check(first == 2 .and. all(statuses == [0, 1, 0]), &
             "evolution_batch first failure and statuses")
  call check(all(ieee_is_nan(real(evolved(:, :, 2)))), "evolution_batch: NaN for the failed matrix")
  statuses = -1
  first = -7
  call check(torvelin_evolution_frechet_batch(stack, directions, times, derivatives, statuses, &
                                              first_failure=first) == 1, &
             "evolution_frechet_batch failures")
  call check(first == 2 .and. all(statuses == [0, 1, 0]), &
             "evolution_frechet_batch first failure and statuses")
  do k = 1, 3, 2
    code = torvelin_evolution(a, times(k), u)
    call check(code == 0 .and. same_vectors(evolved(:, :, k), u), &
               "evolution_batch gives the bits of evolution at t(n)")
    code = torvelin_evolution_frechet(a, directions(:, :, k), times(k), l)
    call check(code == 0 .and. same_vectors(derivatives(:, :, k), l), &
               "evolution_frechet_batch gives the bits of evolution_frechet at t(n)")
  end do
  first = -7
  batch_code = torvelin_evolution_batch(stack(:, :, 3:3), time, evolved, first_failure=first)
  call check(batch_code == 0 .and. first == 0, "evolution_batch with one time and no failure")
  code = torvelin_evolution(a, time, u)
  call check(code == 0 .and. same_vectors(evolved(:, :, 1), u), &
             "evolution_batch with one time gives the bits of evolution")
  call check(torvelin_evolution_frechet_batch(stack(:, :, 3:3), directions(:, :, 3:3), time, &
                                              derivatives) == 0, &
             "evolution_frechet_batch with one time")
  code = torvelin_evolution_frechet(a, directions(:, :, 3), time, l)
  call check(code == 0 .and. same_vectors(derivatives(:, :, 1), l), &
             "evolution_frechet_batch with one time gives the bits of evolution_frechet")
  options = torvelin_default_options()
  options%triangle = TORVELIN_TRIANGLE_LOWER
  do k = 1, 3
    stack(:, :, k) = a_lower
  end do
  call check(torvelin_evolution_batch(stack, times, evolved, options=options) == 0, &
             "evolution_batch of the lower triangles")
  code = torvelin_evolution(a, times(2), u)
  call check(code == 0 .and. same_vectors(evolved(:, :, 2), u), &
             "evolution_batch reads the lower triangle with options%triangle")
  call check(torvelin_evolution_batch(stack, times(1:2), evolved) == TORVELIN_ERROR_BAD_STRIDE, &
             "evolution_batch rejects a short t")
  call check(torvelin_evolution_batch(stack, time, evolved(:, :, 1:2)) &
             == TORVELIN_ERROR_BAD_STRIDE, "evolution_batch rejects a short u")
  call check(torvelin_evolution_frechet_batch(stack, directions(:, :, 1:2), time, derivatives) &
             == TORVELIN_ERROR_BAD_STRIDE, "evolution_frechet_batch rejects a short e")
  call check(torvelin_evolution_frechet_batch(stack, directions, times(1:2), derivatives) &
             == TORVELIN_ERROR_BAD_STRIDE, "evolution_frechet_batch rejects a short t")

  ! No matrix: the options are still checked.
  options = torvelin_default_options()
  options%method = TORVELIN_METHOD_HYBRID
  call check(torvelin_evolution_batch(stack(:, :, 1:0), time, evolved, options=options) &
             == TORVELIN_ERROR_BAD_OPTION, "evolution_batch of no matrix checks the method")
  call check(torvelin_evolution_frechet_batch(stack(:, :, 1:0), directions, times(1:0), &
                                              derivatives, options=options) &
             == TORVELIN_ERROR_BAD_OPTION, &
             "evolution_frechet_batch of no matrix checks the method")
  first = -7
  batch_code = torvelin_evolution_batch(stack(:, :, 1:0), times(1:0), evolved, &
                                        first_failure=first)
  call check(batch_code == 0 .and. first == 0, "evolution_batch of no matrix")
  call check(torvelin_evolution_frechet_batch(stack(:, :, 1:0), directions, time, derivatives, &
                                              threads=-1) == TORVELIN_ERROR_NEGATIVE_COUNT, &
             "evolution_frechet_batch of no matrix checks the threads")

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

  function identity() result(i)
    complex(c_double_complex) :: i(3,3)
    integer :: k
    i = 0
    do k = 1, 3
      i(k, k) = 1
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
