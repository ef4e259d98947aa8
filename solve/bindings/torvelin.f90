! torvelin.f90: the Fortran module torvelin, over the C interface of
! libTorvelinSolve (torvelin_solve_c.h): eigenvalues, eigenvectors and the
! tridiagonal form of 3x3 complex Hermitian matrices, accurate by default;
! the evolution operator exp(-i t a) and its Frechet derivative.
!
! Installed as source beside the C and C++ headers; compile it with the
! program (Fortran 2018, which has c_ptrdiff_t; CI compiles it with -std=f2018):
!   gfortran -std=f2018 torvelin.f90 prog.f90 -lTorvelinSolve
!
!   use torvelin
!   complex(c_double_complex) :: a(3,3), q(3,3)
!   real(c_double) :: w(3)
!   status = torvelin_eigh(a, w, q)         ! optional: options
!   status = torvelin_evolution(a, t, u)    ! u = exp(-i t a), real(c_double) t
!
! Layout.  The wrappers take matrices in Fortran's own order: a(i,j) is
! entry (i,j) of the matrix.  They transpose a into the row-major layout of
! the C interface and transpose the result back, so:
!   - the upper triangle a(i,j), i <= j, is read (with the diagonal, taken
!     as real by the default method); the strictly lower triangle is never
!     read and a is not changed;
!   - q(:,k) is the unit eigenvector of w(k);
!   - eigenvalues are ascending unless options%sort = 0.
! The batch wrappers take a(3,3,n), w(3,n), q(3,3,n) (d(3,n) and e(2,n) for
! the tridiagonal form, u(3,3,n), e(3,3,n) and l(3,3,n) for the evolution
! operator, with one time t or a time t(n) per matrix) in the same order; they pass Fortran's strides to the
! C batch functions and copy nothing.  Their first_failure is an
! integer(c_ptrdiff_t), the C side's ptrdiff_t, as are their results.
!
! Return values are the C codes: TORVELIN_STATUS_OK (0) and the other
! statuses (> 0) per matrix, the number of failed matrices for the batch
! wrappers, and TORVELIN_ERROR_* (< 0) for rejected arguments: then the C
! functions write nothing (the intent(out) arguments are formally undefined).  torvelin_status_name(code) gives the name.
!
! The bind(C) interfaces c_torvelin_* are public too, for callers that
! manage the C layout and strides themselves.
module torvelin
  use, intrinsic :: iso_c_binding, only: c_int, c_int32_t, c_ptrdiff_t, c_double, &
                                         c_double_complex, c_ptr, c_null_ptr, c_loc, &
                                         c_char, c_f_pointer, c_associated
  implicit none
  private

  public :: c_int, c_int32_t, c_ptrdiff_t, c_double, c_double_complex

  ! The methods and statuses: the rows of torvelin::method_table and
  ! status_table (torvelin_methods.h), their names in capitals, with their
  ! codes (tests/solve/method_table_test.cpp holds them to the table).
  integer(c_int), parameter, public :: TORVELIN_METHOD_ACCURATE = 0
  integer(c_int), parameter, public :: TORVELIN_METHOD_HYBRID = 1
  integer(c_int), parameter, public :: TORVELIN_METHOD_QL = 2
  integer(c_int), parameter, public :: TORVELIN_METHOD_ANALYTIC = 3

  ! options%triangle: the triangle of a that is read (upper by default).
  integer(c_int), parameter, public :: TORVELIN_TRIANGLE_UPPER = 0
  integer(c_int), parameter, public :: TORVELIN_TRIANGLE_LOWER = 1

  integer(c_int), parameter, public :: TORVELIN_STATUS_OK = 0
  integer(c_int), parameter, public :: TORVELIN_STATUS_NON_FINITE_INPUT = 1
  integer(c_int), parameter, public :: TORVELIN_STATUS_ITERATION_LIMIT = 2
  integer(c_int), parameter, public :: TORVELIN_STATUS_NON_FINITE_RESULT = 3
  integer(c_int), parameter, public :: TORVELIN_STATUS_INACCURATE = 4
  integer(c_int), parameter, public :: TORVELIN_STATUS_INVALID_ARGUMENT = 5

  integer(c_int), parameter, public :: TORVELIN_ERROR_NULL_POINTER = -1
  integer(c_int), parameter, public :: TORVELIN_ERROR_NEGATIVE_COUNT = -2
  integer(c_int), parameter, public :: TORVELIN_ERROR_OVERLAP = -3
  integer(c_int), parameter, public :: TORVELIN_ERROR_BAD_OPTION = -4
  integer(c_int), parameter, public :: TORVELIN_ERROR_BAD_STRIDE = -5

  ! torvelin_options of the C header; get the defaults from
  ! torvelin_default_options() and change fields.
  type, bind(C), public :: torvelin_options
    integer(c_int) :: method
    integer(c_int) :: sort
    integer(c_int) :: scale
    integer(c_int) :: canonical_phase
    integer(c_int) :: triangle
  end type torvelin_options

  public :: torvelin_default_options, torvelin_available_cores
  public :: torvelin_eigh, torvelin_eigvalsh, torvelin_tridiagonalize
  public :: torvelin_eigh_batch, torvelin_eigvalsh_batch, torvelin_tridiagonalize_batch
  public :: torvelin_status_name, torvelin_version
  public :: c_torvelin_eigh, c_torvelin_eigvalsh, c_torvelin_tridiagonalize
  public :: c_torvelin_eigh_batch, c_torvelin_eigvalsh_batch, c_torvelin_tridiagonalize_batch
  public :: torvelin_evolution, torvelin_evolution_frechet
  public :: torvelin_evolution_batch, torvelin_evolution_frechet_batch
  public :: c_torvelin_evolution, c_torvelin_evolution_frechet
  public :: c_torvelin_evolution_batch, c_torvelin_evolution_frechet_batch

  ! The batch forms of the evolution operator, with one time for the stack
  ! (a scalar t) or a time per matrix (t(n)).
  interface torvelin_evolution_batch
    module procedure evolution_batch_one_time, evolution_batch_times
  end interface
  interface torvelin_evolution_frechet_batch
    module procedure evolution_frechet_batch_one_time, evolution_frechet_batch_times
  end interface

  ! Byte sizes of the elements, for the strides of the batch wrappers.
  integer(c_ptrdiff_t), parameter :: complex_bytes = 16, real_bytes = 8, status_bytes = 4

  interface
    function torvelin_default_options() bind(C, name="torvelin_default_options")
      import :: torvelin_options
      type(torvelin_options) :: torvelin_default_options
    end function

    function torvelin_available_cores() bind(C, name="torvelin_available_cores")
      import :: c_int
      integer(c_int) :: torvelin_available_cores
    end function

    ! The C functions on one matrix; a and q in the C (row-major) layout.
    function c_torvelin_eigh(a, w, q, options) bind(C, name="torvelin_eigh")
      import :: c_int, c_double, c_double_complex, c_ptr
      complex(c_double_complex), intent(in) :: a(3,3)
      real(c_double), intent(out) :: w(3)
      complex(c_double_complex), intent(out) :: q(3,3)
      type(c_ptr), value :: options
      integer(c_int) :: c_torvelin_eigh
    end function

    function c_torvelin_eigvalsh(a, w, options) bind(C, name="torvelin_eigvalsh")
      import :: c_int, c_double, c_double_complex, c_ptr
      complex(c_double_complex), intent(in) :: a(3,3)
      real(c_double), intent(out) :: w(3)
      type(c_ptr), value :: options
      integer(c_int) :: c_torvelin_eigvalsh
    end function

    function c_torvelin_tridiagonalize(a, d, e, q, options) bind(C, name="torvelin_tridiagonalize")
      import :: c_int, c_double, c_double_complex, c_ptr
      complex(c_double_complex), intent(in) :: a(3,3)
      real(c_double), intent(out) :: d(3), e(2)
      complex(c_double_complex), intent(out) :: q(3,3)
      type(c_ptr), value :: options
      integer(c_int) :: c_torvelin_tridiagonalize
    end function

    ! The C batch functions: base addresses and byte strides.
    function c_torvelin_eigh_batch(count, a, a_matrix_stride, a_row_stride, a_column_stride, &
                                   w, w_matrix_stride, w_element_stride, &
                                   q, q_matrix_stride, q_row_stride, q_column_stride, &
                                   status, status_stride, options, threads, first_failure) &
        bind(C, name="torvelin_eigh_batch")
      import :: c_int, c_ptrdiff_t, c_ptr
      integer(c_ptrdiff_t), value :: count
      type(c_ptr), value :: a, w, q, status, options, first_failure
      integer(c_ptrdiff_t), value :: a_matrix_stride, a_row_stride, a_column_stride
      integer(c_ptrdiff_t), value :: w_matrix_stride, w_element_stride
      integer(c_ptrdiff_t), value :: q_matrix_stride, q_row_stride, q_column_stride
      integer(c_ptrdiff_t), value :: status_stride
      integer(c_int), value :: threads
      integer(c_ptrdiff_t) :: c_torvelin_eigh_batch
    end function

    function c_torvelin_eigvalsh_batch(count, a, a_matrix_stride, a_row_stride, a_column_stride, &
                                       w, w_matrix_stride, w_element_stride, &
                                       status, status_stride, options, threads, first_failure) &
        bind(C, name="torvelin_eigvalsh_batch")
      import :: c_int, c_ptrdiff_t, c_ptr
      integer(c_ptrdiff_t), value :: count
      type(c_ptr), value :: a, w, status, options, first_failure
      integer(c_ptrdiff_t), value :: a_matrix_stride, a_row_stride, a_column_stride
      integer(c_ptrdiff_t), value :: w_matrix_stride, w_element_stride
      integer(c_ptrdiff_t), value :: status_stride
      integer(c_int), value :: threads
      integer(c_ptrdiff_t) :: c_torvelin_eigvalsh_batch
    end function

    function c_torvelin_tridiagonalize_batch(count, a, a_matrix_stride, a_row_stride, &
                                             a_column_stride, d, d_matrix_stride, &
                                             d_element_stride, e, e_matrix_stride, &
                                             e_element_stride, q, q_matrix_stride, &
                                             q_row_stride, q_column_stride, status, &
                                             status_stride, options, threads, first_failure) &
        bind(C, name="torvelin_tridiagonalize_batch")
      import :: c_int, c_ptrdiff_t, c_ptr
      integer(c_ptrdiff_t), value :: count
      type(c_ptr), value :: a, d, e, q, status, options, first_failure
      integer(c_ptrdiff_t), value :: a_matrix_stride, a_row_stride, a_column_stride
      integer(c_ptrdiff_t), value :: d_matrix_stride, d_element_stride
      integer(c_ptrdiff_t), value :: e_matrix_stride, e_element_stride
      integer(c_ptrdiff_t), value :: q_matrix_stride, q_row_stride, q_column_stride
      integer(c_ptrdiff_t), value :: status_stride
      integer(c_int), value :: threads
      integer(c_ptrdiff_t) :: c_torvelin_tridiagonalize_batch
    end function

    ! The evolution operator and its derivative; matrices in the C layout.
    function c_torvelin_evolution(a, t, u, options) bind(C, name="torvelin_evolution")
      import :: c_int, c_double, c_double_complex, c_ptr
      complex(c_double_complex), intent(in) :: a(3,3)
      real(c_double), value :: t
      complex(c_double_complex), intent(out) :: u(3,3)
      type(c_ptr), value :: options
      integer(c_int) :: c_torvelin_evolution
    end function

    function c_torvelin_evolution_frechet(a, e, t, l, options) &
        bind(C, name="torvelin_evolution_frechet")
      import :: c_int, c_double, c_double_complex, c_ptr
      complex(c_double_complex), intent(in) :: a(3,3), e(3,3)
      real(c_double), value :: t
      complex(c_double_complex), intent(out) :: l(3,3)
      type(c_ptr), value :: options
      integer(c_int) :: c_torvelin_evolution_frechet
    end function

    function c_torvelin_evolution_batch(count, a, a_matrix_stride, a_row_stride, &
                                        a_column_stride, t, t_stride, u, u_matrix_stride, &
                                        u_row_stride, u_column_stride, status, status_stride, &
                                        options, threads, first_failure) &
        bind(C, name="torvelin_evolution_batch")
      import :: c_int, c_ptrdiff_t, c_ptr
      integer(c_ptrdiff_t), value :: count
      type(c_ptr), value :: a, t, u, status, options, first_failure
      integer(c_ptrdiff_t), value :: a_matrix_stride, a_row_stride, a_column_stride
      integer(c_ptrdiff_t), value :: t_stride
      integer(c_ptrdiff_t), value :: u_matrix_stride, u_row_stride, u_column_stride
      integer(c_ptrdiff_t), value :: status_stride
      integer(c_int), value :: threads
      integer(c_ptrdiff_t) :: c_torvelin_evolution_batch
    end function

    function c_torvelin_evolution_frechet_batch(count, a, a_matrix_stride, a_row_stride, &
                                                a_column_stride, e, e_matrix_stride, &
                                                e_row_stride, e_column_stride, t, t_stride, &
                                                l, l_matrix_stride, l_row_stride, &
                                                l_column_stride, status, status_stride, &
                                                options, threads, first_failure) &
        bind(C, name="torvelin_evolution_frechet_batch")
      import :: c_int, c_ptrdiff_t, c_ptr
      integer(c_ptrdiff_t), value :: count
      type(c_ptr), value :: a, e, t, l, status, options, first_failure
      integer(c_ptrdiff_t), value :: a_matrix_stride, a_row_stride, a_column_stride
      integer(c_ptrdiff_t), value :: e_matrix_stride, e_row_stride, e_column_stride
      integer(c_ptrdiff_t), value :: t_stride
      integer(c_ptrdiff_t), value :: l_matrix_stride, l_row_stride, l_column_stride
      integer(c_ptrdiff_t), value :: status_stride
      integer(c_int), value :: threads
      integer(c_ptrdiff_t) :: c_torvelin_evolution_frechet_batch
    end function

    function c_torvelin_status_name(code) bind(C, name="torvelin_status_name")
      import :: c_int, c_ptr
      integer(c_int), value :: code
      type(c_ptr) :: c_torvelin_status_name
    end function

    function c_torvelin_version() bind(C, name="torvelin_version")
      import :: c_ptr
      type(c_ptr) :: c_torvelin_version
    end function
  end interface

contains

  ! The address of the options, or NULL (the defaults) when absent.
  function options_address(options) result(address)
    type(torvelin_options), intent(in), optional, target :: options
    type(c_ptr) :: address
    address = c_null_ptr
    if (present(options)) address = c_loc(options)
  end function

  ! torvelin_eigh: eigenvalues w and eigenvectors q(:,k) of w(k).
  !   a        (in)  Hermitian, the upper triangle a(i,j), i <= j, is read.
  !   w        (out) the eigenvalues, ascending by default.
  !   q        (out) column k the unit eigenvector of w(k).
  !   options  (in, optional) not TORVELIN_METHOD_ANALYTIC.
  ! Returns a status (>= 0) or TORVELIN_ERROR_BAD_OPTION.
  function torvelin_eigh(a, w, q, options) result(status)
    complex(c_double_complex), intent(in) :: a(3,3)
    real(c_double), intent(out) :: w(3)
    complex(c_double_complex), intent(out) :: q(3,3)
    type(torvelin_options), intent(in), optional, target :: options
    integer(c_int) :: status
    complex(c_double_complex) :: row_major(3,3), q_row_major(3,3)
    row_major = transpose(a)
    status = c_torvelin_eigh(row_major, w, q_row_major, options_address(options))
    if (status >= 0) q = transpose(q_row_major)
  end function

  ! torvelin_eigvalsh: eigenvalues only; every method.
  function torvelin_eigvalsh(a, w, options) result(status)
    complex(c_double_complex), intent(in) :: a(3,3)
    real(c_double), intent(out) :: w(3)
    type(torvelin_options), intent(in), optional, target :: options
    integer(c_int) :: status
    complex(c_double_complex) :: row_major(3,3)
    row_major = transpose(a)
    status = c_torvelin_eigvalsh(row_major, w, options_address(options))
  end function

  ! torvelin_tridiagonalize: a = q T q^H, T real tridiagonal with diagonal
  ! d and off-diagonal e (T(1,2) = T(2,1) = e(1), T(2,3) = T(3,2) = e(2));
  ! row 1 and column 1 of q are those of the identity.
  function torvelin_tridiagonalize(a, d, e, q, options) result(status)
    complex(c_double_complex), intent(in) :: a(3,3)
    real(c_double), intent(out) :: d(3), e(2)
    complex(c_double_complex), intent(out) :: q(3,3)
    type(torvelin_options), intent(in), optional, target :: options
    integer(c_int) :: status
    complex(c_double_complex) :: row_major(3,3), q_row_major(3,3)
    row_major = transpose(a)
    status = c_torvelin_tridiagonalize(row_major, d, e, q_row_major, options_address(options))
    if (status >= 0) q = transpose(q_row_major)
  end function

  ! torvelin_eigh_batch: torvelin_eigh for a(:,:,n), n = 1..size(a,3),
  ! into w(:,n) and q(:,:,n), with the C batch function and Fortran's
  ! strides (a(i,j,n): row stride 16, column stride 48, matrix stride 144
  ! bytes), on threads threads (1 by default, 0: every core).
  !   status        (out, optional) status(n) of matrix n.
  !   first_failure (out, optional) integer(c_ptrdiff_t): the first n whose
  !                 status is not TORVELIN_STATUS_OK, 0 when there is none.
  ! Returns the number of failed matrices or a TORVELIN_ERROR_ code, also
  ! TORVELIN_ERROR_BAD_STRIDE when the shapes do not fit: a not 3x3xn, w
  ! not 3 x at least n, q not 3x3 x at least n, status shorter than n.
  ! With no matrix (size(a,3) = 0) the options and threads are checked as
  ! the C function checks them (TORVELIN_ERROR_BAD_OPTION,
  ! TORVELIN_ERROR_NEGATIVE_COUNT), and 0 is returned otherwise.
  function torvelin_eigh_batch(a, w, q, status, options, threads, first_failure) result(failures)
    complex(c_double_complex), intent(in), target, contiguous :: a(:,:,:)
    real(c_double), intent(out), target, contiguous :: w(:,:)
    complex(c_double_complex), intent(out), target, contiguous :: q(:,:,:)
    integer(c_int32_t), intent(out), optional, target, contiguous :: status(:)
    type(torvelin_options), intent(in), optional, target :: options
    integer, intent(in), optional :: threads
    integer(c_ptrdiff_t), intent(out), optional :: first_failure
    integer(c_ptrdiff_t) :: failures
    integer(c_ptrdiff_t), target :: first
    integer(c_ptrdiff_t) :: count
    type(c_ptr) :: status_pointer
    integer(c_int) :: thread_number
    ! A place for the C function's pointers when there is no matrix.
    complex(c_double_complex), target :: no_matrix(9)
    count = size(a, 3, kind=c_ptrdiff_t)
    ! Absent optional arguments are only asked about, never passed on.
    status_pointer = c_null_ptr
    if (present(status)) status_pointer = c_loc(status)
    thread_number = 1
    if (present(threads)) thread_number = int(threads, c_int)
    failures = TORVELIN_ERROR_BAD_STRIDE
    if (size(a, 1) /= 3 .or. size(a, 2) /= 3 .or. size(w, 1) /= 3 .or. size(w, 2) < count &
        .or. size(q, 1) /= 3 .or. size(q, 2) /= 3 .or. size(q, 3) < count) return
    if (present(status)) then
      if (size(status) < count) return
    end if
    if (count == 0) then
      ! No element to point at: the C function still checks the options
      ! (and the thread count), given a place of its own for every array.
      failures = c_torvelin_eigh_batch(count, c_loc(no_matrix), 0_c_ptrdiff_t, 0_c_ptrdiff_t, &
                                       0_c_ptrdiff_t, c_loc(no_matrix), 0_c_ptrdiff_t, &
                                       0_c_ptrdiff_t, c_loc(no_matrix), 0_c_ptrdiff_t, &
                                       0_c_ptrdiff_t, 0_c_ptrdiff_t, c_null_ptr, 0_c_ptrdiff_t, &
                                       options_address(options), thread_number, c_loc(first))
    else
      failures = c_torvelin_eigh_batch(count, c_loc(a), 9 * complex_bytes, complex_bytes, &
                                       3 * complex_bytes, c_loc(w), 3 * real_bytes, real_bytes, &
                                       c_loc(q), 9 * complex_bytes, complex_bytes, &
                                       3 * complex_bytes, status_pointer, status_bytes, &
                                       options_address(options), thread_number, c_loc(first))
    end if
    if (failures >= 0 .and. present(first_failure)) first_failure = first + 1
  end function

  ! torvelin_eigvalsh_batch: torvelin_eigvalsh for a(:,:,n) into w(:,n);
  ! the arguments as for torvelin_eigh_batch; every method.
  function torvelin_eigvalsh_batch(a, w, status, options, threads, first_failure) result(failures)
    complex(c_double_complex), intent(in), target, contiguous :: a(:,:,:)
    real(c_double), intent(out), target, contiguous :: w(:,:)
    integer(c_int32_t), intent(out), optional, target, contiguous :: status(:)
    type(torvelin_options), intent(in), optional, target :: options
    integer, intent(in), optional :: threads
    integer(c_ptrdiff_t), intent(out), optional :: first_failure
    integer(c_ptrdiff_t) :: failures
    integer(c_ptrdiff_t), target :: first
    integer(c_ptrdiff_t) :: count
    type(c_ptr) :: status_pointer
    integer(c_int) :: thread_number
    ! A place for the C function's pointers when there is no matrix.
    complex(c_double_complex), target :: no_matrix(9)
    count = size(a, 3, kind=c_ptrdiff_t)
    ! Absent optional arguments are only asked about, never passed on.
    status_pointer = c_null_ptr
    if (present(status)) status_pointer = c_loc(status)
    thread_number = 1
    if (present(threads)) thread_number = int(threads, c_int)
    failures = TORVELIN_ERROR_BAD_STRIDE
    if (size(a, 1) /= 3 .or. size(a, 2) /= 3 .or. size(w, 1) /= 3 .or. size(w, 2) < count) return
    if (present(status)) then
      if (size(status) < count) return
    end if
    if (count == 0) then
      ! The options checked as by torvelin_eigh_batch.
      failures = c_torvelin_eigvalsh_batch(count, c_loc(no_matrix), 0_c_ptrdiff_t, &
                                           0_c_ptrdiff_t, 0_c_ptrdiff_t, c_loc(no_matrix), &
                                           0_c_ptrdiff_t, 0_c_ptrdiff_t, c_null_ptr, &
                                           0_c_ptrdiff_t, options_address(options), &
                                           thread_number, c_loc(first))
    else
      failures = c_torvelin_eigvalsh_batch(count, c_loc(a), 9 * complex_bytes, complex_bytes, &
                                           3 * complex_bytes, c_loc(w), 3 * real_bytes, &
                                           real_bytes, status_pointer, status_bytes, &
                                           options_address(options), thread_number, &
                                           c_loc(first))
    end if
    if (failures >= 0 .and. present(first_failure)) first_failure = first + 1
  end function

  ! torvelin_tridiagonalize_batch: torvelin_tridiagonalize for a(:,:,n)
  ! into d(:,n), e(:,n) and q(:,:,n); the other arguments as for
  ! torvelin_eigh_batch; every method (only options%scale is used).
  ! TORVELIN_ERROR_BAD_STRIDE also when d is not 3 x at least n or e not
  ! 2 x at least n.
  function torvelin_tridiagonalize_batch(a, d, e, q, status, options, threads, first_failure) &
      result(failures)
    complex(c_double_complex), intent(in), target, contiguous :: a(:,:,:)
    real(c_double), intent(out), target, contiguous :: d(:,:), e(:,:)
    complex(c_double_complex), intent(out), target, contiguous :: q(:,:,:)
    integer(c_int32_t), intent(out), optional, target, contiguous :: status(:)
    type(torvelin_options), intent(in), optional, target :: options
    integer, intent(in), optional :: threads
    integer(c_ptrdiff_t), intent(out), optional :: first_failure
    integer(c_ptrdiff_t) :: failures
    integer(c_ptrdiff_t), target :: first
    integer(c_ptrdiff_t) :: count
    type(c_ptr) :: status_pointer
    integer(c_int) :: thread_number
    ! A place for the C function's pointers when there is no matrix.
    complex(c_double_complex), target :: no_matrix(9)
    count = size(a, 3, kind=c_ptrdiff_t)
    ! Absent optional arguments are only asked about, never passed on.
    status_pointer = c_null_ptr
    if (present(status)) status_pointer = c_loc(status)
    thread_number = 1
    if (present(threads)) thread_number = int(threads, c_int)
    failures = TORVELIN_ERROR_BAD_STRIDE
    if (size(a, 1) /= 3 .or. size(a, 2) /= 3 .or. size(d, 1) /= 3 .or. size(d, 2) < count &
        .or. size(e, 1) /= 2 .or. size(e, 2) < count .or. size(q, 1) /= 3 .or. size(q, 2) /= 3 &
        .or. size(q, 3) < count) return
    if (present(status)) then
      if (size(status) < count) return
    end if
    if (count == 0) then
      ! The options checked as by torvelin_eigh_batch.
      failures = c_torvelin_tridiagonalize_batch(count, c_loc(no_matrix), 0_c_ptrdiff_t, &
                                                 0_c_ptrdiff_t, 0_c_ptrdiff_t, c_loc(no_matrix), &
                                                 0_c_ptrdiff_t, 0_c_ptrdiff_t, c_loc(no_matrix), &
                                                 0_c_ptrdiff_t, 0_c_ptrdiff_t, c_loc(no_matrix), &
                                                 0_c_ptrdiff_t, 0_c_ptrdiff_t, 0_c_ptrdiff_t, &
                                                 c_null_ptr, 0_c_ptrdiff_t, &
                                                 options_address(options), thread_number, &
                                                 c_loc(first))
    else
      failures = c_torvelin_tridiagonalize_batch(count, c_loc(a), 9 * complex_bytes, &
                                                 complex_bytes, 3 * complex_bytes, c_loc(d), &
                                                 3 * real_bytes, real_bytes, c_loc(e), &
                                                 2 * real_bytes, real_bytes, c_loc(q), &
                                                 9 * complex_bytes, complex_bytes, &
                                                 3 * complex_bytes, status_pointer, &
                                                 status_bytes, options_address(options), &
                                                 thread_number, c_loc(first))
    end if
    if (failures >= 0 .and. present(first_failure)) first_failure = first + 1
  end function

  ! torvelin_evolution: u = exp(-i t a), from the accurate eigen-decomposition
  ! (max |(u^H u - I)(i,j)| <= 16 ulp; |u - exp(-i t a)| <= 20 ulp
  ! (1 + |t| |a|_1)).
  !   a        (in)  Hermitian, the upper triangle a(i,j), i <= j, is read
  !                  (the lower one with options%triangle).
  !   t        (in)  the time, real(c_double).
  !   u        (out) exp(-i t a); NaN on every status but TORVELIN_STATUS_OK
  !                  and TORVELIN_STATUS_INACCURATE.
  !   options  (in, optional) the method must be TORVELIN_METHOD_ACCURATE.
  ! Returns a status (>= 0): TORVELIN_STATUS_NON_FINITE_INPUT for NaN or
  ! infinity in a's triangle or in t, TORVELIN_STATUS_NON_FINITE_RESULT for a
  ! phase t w(k) beyond the double range; or TORVELIN_ERROR_BAD_OPTION.
  function torvelin_evolution(a, t, u, options) result(status)
    complex(c_double_complex), intent(in) :: a(3,3)
    real(c_double), intent(in) :: t
    complex(c_double_complex), intent(out) :: u(3,3)
    type(torvelin_options), intent(in), optional, target :: options
    integer(c_int) :: status
    complex(c_double_complex) :: row_major(3,3), u_row_major(3,3)
    row_major = transpose(a)
    status = c_torvelin_evolution(row_major, t, u_row_major, options_address(options))
    if (status >= 0) u = transpose(u_row_major)
  end function

  ! torvelin_evolution_frechet: l = d/ds exp(-i t (a + s e)) at s = 0, the
  ! Frechet derivative of the evolution operator in the direction e.
  !   e        (in)  the direction, read whole (every entry e(i,j)); it need
  !                  not be Hermitian.
  !   l        (out) the derivative.
  ! The other arguments and the statuses as for torvelin_evolution
  ! (TORVELIN_STATUS_NON_FINITE_INPUT also for NaN or infinity in e).
  function torvelin_evolution_frechet(a, e, t, l, options) result(status)
    complex(c_double_complex), intent(in) :: a(3,3), e(3,3)
    real(c_double), intent(in) :: t
    complex(c_double_complex), intent(out) :: l(3,3)
    type(torvelin_options), intent(in), optional, target :: options
    integer(c_int) :: status
    complex(c_double_complex) :: row_major(3,3), e_row_major(3,3), l_row_major(3,3)
    row_major = transpose(a)
    e_row_major = transpose(e)
    status = c_torvelin_evolution_frechet(row_major, e_row_major, t, l_row_major, &
                                          options_address(options))
    if (status >= 0) l = transpose(l_row_major)
  end function

  ! torvelin_evolution_batch: torvelin_evolution for a(:,:,n) into u(:,:,n),
  ! n = 1..size(a,3), with one time t for the stack or t(n) for matrix n.
  ! The arguments and the return value as for torvelin_eigh_batch;
  ! TORVELIN_ERROR_BAD_STRIDE also when u is not 3x3 x at least n or t(:)
  ! is shorter than n.  With no matrix the options and threads are
  ! checked as the C function checks them (a method other than
  ! TORVELIN_METHOD_ACCURATE: TORVELIN_ERROR_BAD_OPTION).
  function evolution_batch_one_time(a, t, u, status, options, threads, first_failure) &
      result(failures)
    complex(c_double_complex), intent(in), target, contiguous :: a(:,:,:)
    real(c_double), intent(in), target :: t
    complex(c_double_complex), intent(out), target, contiguous :: u(:,:,:)
    integer(c_int32_t), intent(out), optional, target, contiguous :: status(:)
    type(torvelin_options), intent(in), optional, target :: options
    integer, intent(in), optional :: threads
    integer(c_ptrdiff_t), intent(out), optional :: first_failure
    integer(c_ptrdiff_t) :: failures
    integer(c_ptrdiff_t) :: first
    integer(c_int) :: thread_count
    type(c_ptr) :: status_pointer
    integer(c_ptrdiff_t) :: status_length
    ! Absent optional arguments are only asked about, never passed on.
    thread_count = 1
    if (present(threads)) thread_count = int(threads, c_int)
    status_pointer = c_null_ptr
    status_length = -1
    if (present(status)) then
      status_pointer = c_loc(status)
      status_length = size(status, kind=c_ptrdiff_t)
    end if
    failures = evolution_batch_at(a, c_loc(t), 0_c_ptrdiff_t, u, status_pointer, &
                                  status_length, options_address(options), &
                                  thread_count, first)
    if (failures >= 0 .and. present(first_failure)) first_failure = first
  end function

  function evolution_batch_times(a, t, u, status, options, threads, first_failure) &
      result(failures)
    complex(c_double_complex), intent(in), target, contiguous :: a(:,:,:)
    real(c_double), intent(in), target, contiguous :: t(:)
    complex(c_double_complex), intent(out), target, contiguous :: u(:,:,:)
    integer(c_int32_t), intent(out), optional, target, contiguous :: status(:)
    type(torvelin_options), intent(in), optional, target :: options
    integer, intent(in), optional :: threads
    integer(c_ptrdiff_t), intent(out), optional :: first_failure
    integer(c_ptrdiff_t) :: failures
    integer(c_ptrdiff_t) :: first
    integer(c_int) :: thread_count
    type(c_ptr) :: status_pointer
    integer(c_ptrdiff_t) :: status_length
    ! Absent optional arguments are only asked about, never passed on.
    thread_count = 1
    if (present(threads)) thread_count = int(threads, c_int)
    status_pointer = c_null_ptr
    status_length = -1
    if (present(status)) then
      status_pointer = c_loc(status)
      status_length = size(status, kind=c_ptrdiff_t)
    end if
    failures = TORVELIN_ERROR_BAD_STRIDE
    if (size(t) < size(a, 3)) return
    failures = evolution_batch_at(a, first_time(t), real_bytes, u, status_pointer, &
                                  status_length, options_address(options), &
                                  thread_count, first)
    if (failures >= 0 .and. present(first_failure)) first_failure = first
  end function

  ! torvelin_evolution_frechet_batch: torvelin_evolution_frechet for
  ! a(:,:,n) and the direction e(:,:,n) into l(:,:,n), with one time t or
  ! t(n) as for torvelin_evolution_batch; TORVELIN_ERROR_BAD_STRIDE also
  ! when e or l is not 3x3 x at least n.
  function evolution_frechet_batch_one_time(a, e, t, l, status, options, threads, &
                                            first_failure) result(failures)
    complex(c_double_complex), intent(in), target, contiguous :: a(:,:,:), e(:,:,:)
    real(c_double), intent(in), target :: t
    complex(c_double_complex), intent(out), target, contiguous :: l(:,:,:)
    integer(c_int32_t), intent(out), optional, target, contiguous :: status(:)
    type(torvelin_options), intent(in), optional, target :: options
    integer, intent(in), optional :: threads
    integer(c_ptrdiff_t), intent(out), optional :: first_failure
    integer(c_ptrdiff_t) :: failures
    integer(c_ptrdiff_t) :: first
    integer(c_int) :: thread_count
    type(c_ptr) :: status_pointer
    integer(c_ptrdiff_t) :: status_length
    ! Absent optional arguments are only asked about, never passed on.
    thread_count = 1
    if (present(threads)) thread_count = int(threads, c_int)
    status_pointer = c_null_ptr
    status_length = -1
    if (present(status)) then
      status_pointer = c_loc(status)
      status_length = size(status, kind=c_ptrdiff_t)
    end if
    failures = evolution_frechet_batch_at(a, e, c_loc(t), 0_c_ptrdiff_t, l, &
                                          status_pointer, status_length, &
                                          options_address(options), thread_count, &
                                          first)
    if (failures >= 0 .and. present(first_failure)) first_failure = first
  end function

  function evolution_frechet_batch_times(a, e, t, l, status, options, threads, first_failure) &
      result(failures)
    complex(c_double_complex), intent(in), target, contiguous :: a(:,:,:), e(:,:,:)
    real(c_double), intent(in), target, contiguous :: t(:)
    complex(c_double_complex), intent(out), target, contiguous :: l(:,:,:)
    integer(c_int32_t), intent(out), optional, target, contiguous :: status(:)
    type(torvelin_options), intent(in), optional, target :: options
    integer, intent(in), optional :: threads
    integer(c_ptrdiff_t), intent(out), optional :: first_failure
    integer(c_ptrdiff_t) :: failures
    integer(c_ptrdiff_t) :: first
    integer(c_int) :: thread_count
    type(c_ptr) :: status_pointer
    integer(c_ptrdiff_t) :: status_length
    ! Absent optional arguments are only asked about, never passed on.
    thread_count = 1
    if (present(threads)) thread_count = int(threads, c_int)
    status_pointer = c_null_ptr
    status_length = -1
    if (present(status)) then
      status_pointer = c_loc(status)
      status_length = size(status, kind=c_ptrdiff_t)
    end if
    failures = TORVELIN_ERROR_BAD_STRIDE
    if (size(t) < size(a, 3)) return
    failures = evolution_frechet_batch_at(a, e, first_time(t), real_bytes, l, &
                                          status_pointer, status_length, &
                                          options_address(options), thread_count, &
                                          first)
    if (failures >= 0 .and. present(first_failure)) first_failure = first
  end function

  ! The address of t(1), or NULL for an empty t (no element to point at;
  ! then there is no matrix either).
  function first_time(t) result(address)
    real(c_double), intent(in), target, contiguous :: t(:)
    type(c_ptr) :: address
    address = c_null_ptr
    if (size(t) > 0) address = c_loc(t(1))
  end function

  ! The batch of torvelin_evolution with the times at time_address, every
  ! time_stride bytes (0: one time).
  function evolution_batch_at(a, time_address, time_stride, u, status_pointer, status_length, &
                              options_pointer, threads, first_failure) result(failures)
    complex(c_double_complex), intent(in), target, contiguous :: a(:,:,:)
    type(c_ptr), intent(in) :: time_address
    integer(c_ptrdiff_t), intent(in) :: time_stride
    complex(c_double_complex), intent(out), target, contiguous :: u(:,:,:)
    type(c_ptr), intent(in) :: status_pointer, options_pointer
    integer(c_ptrdiff_t), intent(in) :: status_length
    integer(c_int), intent(in) :: threads
    integer(c_ptrdiff_t), intent(out) :: first_failure
    integer(c_ptrdiff_t) :: failures
    integer(c_ptrdiff_t), target :: first
    integer(c_ptrdiff_t) :: count
    ! A place for the C function's pointers when there is no matrix.
    complex(c_double_complex), target :: no_matrix(9)
    count = size(a, 3, kind=c_ptrdiff_t)
    first_failure = 0
    failures = TORVELIN_ERROR_BAD_STRIDE
    if (size(a, 1) /= 3 .or. size(a, 2) /= 3 .or. size(u, 1) /= 3 .or. size(u, 2) /= 3 &
        .or. size(u, 3) < count) return
    if (status_length >= 0 .and. status_length < count) return
    if (count == 0) then
      ! The options checked as by torvelin_eigh_batch.
      failures = c_torvelin_evolution_batch(count, c_loc(no_matrix), 0_c_ptrdiff_t, &
                                            0_c_ptrdiff_t, 0_c_ptrdiff_t, c_loc(no_matrix), &
                                            0_c_ptrdiff_t, c_loc(no_matrix), 0_c_ptrdiff_t, &
                                            0_c_ptrdiff_t, 0_c_ptrdiff_t, c_null_ptr, &
                                            0_c_ptrdiff_t, options_pointer, threads, &
                                            c_loc(first))
    else
      failures = c_torvelin_evolution_batch(count, c_loc(a), 9 * complex_bytes, complex_bytes, &
                                            3 * complex_bytes, time_address, time_stride, &
                                            c_loc(u), 9 * complex_bytes, complex_bytes, &
                                            3 * complex_bytes, status_pointer, status_bytes, &
                                            options_pointer, threads, c_loc(first))
    end if
    if (failures >= 0) first_failure = first + 1
  end function

  ! The batch of torvelin_evolution_frechet, the times as for
  ! evolution_batch_at.
  function evolution_frechet_batch_at(a, e, time_address, time_stride, l, status_pointer, &
                                      status_length, options_pointer, threads, first_failure) &
      result(failures)
    complex(c_double_complex), intent(in), target, contiguous :: a(:,:,:), e(:,:,:)
    type(c_ptr), intent(in) :: time_address
    integer(c_ptrdiff_t), intent(in) :: time_stride
    complex(c_double_complex), intent(out), target, contiguous :: l(:,:,:)
    type(c_ptr), intent(in) :: status_pointer, options_pointer
    integer(c_ptrdiff_t), intent(in) :: status_length
    integer(c_int), intent(in) :: threads
    integer(c_ptrdiff_t), intent(out) :: first_failure
    integer(c_ptrdiff_t) :: failures
    integer(c_ptrdiff_t), target :: first
    integer(c_ptrdiff_t) :: count
    ! A place for the C function's pointers when there is no matrix.
    complex(c_double_complex), target :: no_matrix(9)
    count = size(a, 3, kind=c_ptrdiff_t)
    first_failure = 0
    failures = TORVELIN_ERROR_BAD_STRIDE
    if (size(a, 1) /= 3 .or. size(a, 2) /= 3 .or. size(e, 1) /= 3 .or. size(e, 2) /= 3 &
        .or. size(e, 3) < count .or. size(l, 1) /= 3 .or. size(l, 2) /= 3 &
        .or. size(l, 3) < count) return
    if (status_length >= 0 .and. status_length < count) return
    if (count == 0) then
      ! The options checked as by torvelin_eigh_batch.
      failures = c_torvelin_evolution_frechet_batch(count, c_loc(no_matrix), 0_c_ptrdiff_t, &
                                                    0_c_ptrdiff_t, 0_c_ptrdiff_t, &
                                                    c_loc(no_matrix), 0_c_ptrdiff_t, &
                                                    0_c_ptrdiff_t, 0_c_ptrdiff_t, &
                                                    c_loc(no_matrix), 0_c_ptrdiff_t, &
                                                    c_loc(no_matrix), 0_c_ptrdiff_t, &
                                                    0_c_ptrdiff_t, 0_c_ptrdiff_t, c_null_ptr, &
                                                    0_c_ptrdiff_t, options_pointer, threads, &
                                                    c_loc(first))
    else
      failures = c_torvelin_evolution_frechet_batch(count, c_loc(a), 9 * complex_bytes, &
                                                    complex_bytes, 3 * complex_bytes, c_loc(e), &
                                                    9 * complex_bytes, complex_bytes, &
                                                    3 * complex_bytes, time_address, &
                                                    time_stride, c_loc(l), 9 * complex_bytes, &
                                                    complex_bytes, 3 * complex_bytes, &
                                                    status_pointer, status_bytes, &
                                                    options_pointer, threads, c_loc(first))
    end if
    if (failures >= 0) first_failure = first + 1
  end function

  ! The name of a return code ("ok", "non-finite-input", ..., "overlap").
  function torvelin_status_name(code) result(name)
    integer(c_int), intent(in) :: code
    character(len=:), allocatable :: name
    name = c_string(c_torvelin_status_name(code))
  end function

  ! The loaded library's version, "major.minor.patch".
  function torvelin_version() result(version)
    character(len=:), allocatable :: version
    version = c_string(c_torvelin_version())
  end function

  function c_string(address) result(text)
    type(c_ptr), intent(in) :: address
    character(len=:), allocatable :: text
    character(kind=c_char), pointer :: characters(:)
    integer :: length, i
    length = 0
    if (c_associated(address)) then
      call c_f_pointer(address, characters, [64])  ! the names and versions are shorter
      do while (length < 64)
        if (characters(length + 1) == char(0)) exit
        length = length + 1
      end do
    end if
    allocate(character(len=length) :: text)
    do i = 1, length
      text(i:i) = characters(i)
    end do
  end function

end module torvelin
