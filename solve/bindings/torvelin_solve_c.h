/* torvelin_solve_c.h: the C interface of libTorvelinSolve, the
   accurate-by-default eigen-decomposition of 3x3 complex Hermitian matrices
   (one at a time or over strided stacks, on several threads).

     #include "torvelin_solve_c.h"
     double a[18] = {...}, w[3], q[18];
     int status = torvelin_eigh(a, w, q, NULL);    NULL: the default options
     if (status != TORVELIN_STATUS_OK) { ... torvelin_status_name(status) ... }

   Compiles as C99 and as C++.  Link with -lTorvelinSolve (pkg-config
   torvelin-solve, CMake target Torvelin::Solve).  Every function calls the
   C++ functions of torvelin_solve.h (eigh, eigvalsh, tridiagonalize and
   their batch forms) and returns their results bit for bit, with the same
   defaults and the same accuracy guarantees, which that header states.

   Matrices
     A matrix is 18 doubles in the layout of std::complex<double>[3][3] (and
     of C99's double complex [3][3]): row-major, each entry real part then
     imaginary part, so entry (i, j) has its real part at a[6*i + 2*j] and
     its imaginary part at a[6*i + 2*j + 1].  A must be Hermitian; only the
     upper triangle with the diagonal (i <= j) is read, and A is never
     written.  (options->triangle = TORVELIN_TRIANGLE_LOWER reads the
     lower triangle, i >= j, instead.)  An eigenvector matrix q holds the unit eigenvector of w[k] in
     column k: entry i of it at q[6*i + 2*k] (real) and q[6*i + 2*k + 1]
     (imaginary).

   Return codes
     Functions on one matrix return a status, >= 0, or an argument error,
     < 0.  Batch functions return the number of matrices whose status is not
     TORVELIN_STATUS_OK, >= 0, or an argument error, < 0.  When the
     arguments are rejected nothing at all is written, and the outputs keep
     what they held.  When several errors apply, the first in this order is
     returned: TORVELIN_ERROR_NULL_POINTER, TORVELIN_ERROR_BAD_OPTION,
     TORVELIN_ERROR_NEGATIVE_COUNT, TORVELIN_ERROR_BAD_STRIDE,
     TORVELIN_ERROR_OVERLAP.

   Overlap
     Each argument occupies a region of bytes, from its lowest to its
     highest byte: 144 bytes for a matrix, 24 for w and d, 16 for e; in the
     batch forms the region of every element that the count and strides
     reach (also the 8 bytes of *first_failure and the int32 statuses).  No
     output region may intersect the input region or another output region,
     and the elements of one output must not share bytes.  The test is on
     the whole [lowest, highest] range: outputs interleaved with each other
     through their strides are rejected even if no element is shared.

   Threads and memory
     No global state; the functions on one matrix allocate nothing, the
     batch forms allocate only for the threads they start.  Concurrent calls
     on distinct outputs are safe.  Nothing is printed and nothing aborts. */
#ifndef TORVELIN_SOLVE_C_H
#define TORVELIN_SOLVE_C_H

#include <stddef.h>
#include <stdint.h>

#include "torvelin_solve_export.h"

/* The version of libTorvelinSolve that this header belongs to; compare
   with torvelin_version() at run time. */
#define TORVELIN_SOLVE_VERSION_MAJOR 1
#define TORVELIN_SOLVE_VERSION_MINOR 3
#define TORVELIN_SOLVE_VERSION_PATCH 0

/* Methods, the values of torvelin::Method (options->method), one per row
   of torvelin::method_table (torvelin_methods.h):
     TORVELIN_METHOD_ACCURATE  0  the default: certified, at every scale.
     TORVELIN_METHOD_HYBRID    1  zheevh3, raw.
     TORVELIN_METHOD_QL        2  zheevq3, raw.
     TORVELIN_METHOD_ANALYTIC  3  zheevc3, raw; eigenvalues only (not for
                                  the eigh functions). */
#define TORVELIN_METHOD_ACCURATE 0
#define TORVELIN_METHOD_HYBRID 1
#define TORVELIN_METHOD_QL 2
#define TORVELIN_METHOD_ANALYTIC 3

/* Triangles read, the values of torvelin::Triangle (options->triangle):
     TORVELIN_TRIANGLE_UPPER  0  the default: a(i, j), i <= j.
     TORVELIN_TRIANGLE_LOWER  1  a(i, j), i >= j: each entry taken as the
                                 conjugate of entry (j, i), the diagonal as
                                 real (LAPACK's UPLO = 'L'). */
#define TORVELIN_TRIANGLE_UPPER 0
#define TORVELIN_TRIANGLE_LOWER 1

/* Statuses of one matrix, the values of torvelin::Status (>= 0), one per
   row of torvelin::status_table (torvelin_methods.h):
     TORVELIN_STATUS_OK                 0  solved.
     TORVELIN_STATUS_NON_FINITE_INPUT   1  an entry of the upper triangle is
                                           NaN or infinite; the accurate
                                           method sets the outputs to NaN.
     TORVELIN_STATUS_ITERATION_LIMIT    2  the QL iteration did not converge;
                                           the outputs hold its partial
                                           values.
     TORVELIN_STATUS_NON_FINITE_RESULT  3  finite input, but an output is
                                           infinite or NaN.
     TORVELIN_STATUS_INACCURATE         4  accurate method: the QL route's
                                           result fails LAPACK's residual or
                                           orthogonality ratio (not
                                           observed).
     TORVELIN_STATUS_INVALID_ARGUMENT   5  the C++ layer's rejection; never
                                           returned here, where argument
                                           errors are the negative codes
                                           below. */
#define TORVELIN_STATUS_OK 0
#define TORVELIN_STATUS_NON_FINITE_INPUT 1
#define TORVELIN_STATUS_ITERATION_LIMIT 2
#define TORVELIN_STATUS_NON_FINITE_RESULT 3
#define TORVELIN_STATUS_INACCURATE 4
#define TORVELIN_STATUS_INVALID_ARGUMENT 5

/* Argument errors (< 0): nothing is computed and nothing is written.
     TORVELIN_ERROR_NULL_POINTER    -1  a required pointer is NULL.
     TORVELIN_ERROR_NEGATIVE_COUNT  -2  count < 0 or threads < 0.
     TORVELIN_ERROR_OVERLAP         -3  outputs overlap the input, each other
                                        or themselves (see "Overlap" above).
     TORVELIN_ERROR_BAD_OPTION      -4  options->method is not one of the
                                        codes above, or is
                                        TORVELIN_METHOD_ANALYTIC for an eigh
                                        function; or sort, scale or
                                        canonical_phase is neither 0 nor 1;
                                        or triangle is not one of the
                                        TORVELIN_TRIANGLE_ codes.
     TORVELIN_ERROR_BAD_STRIDE      -5  the count and strides place a region
                                        outside the address space. */
#define TORVELIN_ERROR_NULL_POINTER (-1)
#define TORVELIN_ERROR_NEGATIVE_COUNT (-2)
#define TORVELIN_ERROR_OVERLAP (-3)
#define TORVELIN_ERROR_BAD_OPTION (-4)
#define TORVELIN_ERROR_BAD_STRIDE (-5)

/* The options of torvelin::Options, as int.
     method           one of the TORVELIN_METHOD_ codes.
     sort             1: eigenvalues ascending, eigenvectors moved with them
                      (a stable sort); 0: the routine's own order.
     scale            1: the raw methods and tridiagonalize scale a matrix
                      whose largest entry lies outside [2^-160, 2^160] by an
                      exact power of two; 0: no scaling.  The accurate
                      method always scales.
     canonical_phase  1: each eigenvector is multiplied by the unit complex
                      number that makes its entry of largest modulus real
                      and non-negative; 0: the routine's phases.
     triangle         the triangle of a that is read, with the diagonal:
                      TORVELIN_TRIANGLE_UPPER (the default) or
                      TORVELIN_TRIANGLE_LOWER (see torvelin::Triangle).  For
                      an exactly Hermitian matrix both give the same bits.
   Start from torvelin_default_options() and change fields, so that a
   program keeps working when fields are added. */
typedef struct torvelin_options {
  int method;
  int sort;
  int scale;
  int canonical_phase;
  int triangle;
} torvelin_options;

#ifdef __cplusplus
extern "C" {
#endif

/* torvelin_default_options: the defaults, those of torvelin::Options and
   of a NULL options pointer: method TORVELIN_METHOD_ACCURATE, sort 1,
   scale 1, canonical_phase 0, triangle TORVELIN_TRIANGLE_UPPER. */
TORVELIN_SOLVE_EXPORT torvelin_options torvelin_default_options(void);

/* torvelin_eigh: eigenvalues and eigenvectors of one matrix.
     a        (in)  double[18], the Hermitian matrix; the upper triangle is
                    read (the diagonal's imaginary parts are taken as zero
                    by the accurate method), or the lower one with
                    options->triangle.  Unchanged.
     w        (out) double[3]; on exit the eigenvalues, ascending with sort.
     q        (out) double[18]; on exit column k is the unit eigenvector of
                    w[k].
     options  (in)  the options, or NULL for the defaults.  The method may
                    not be TORVELIN_METHOD_ANALYTIC.
   Preconditions: a, w and q are not NULL and do not overlap.
   Returns
     TORVELIN_STATUS_OK                 solved.
     TORVELIN_STATUS_NON_FINITE_INPUT   NaN or infinity in the upper triangle.
     TORVELIN_STATUS_ITERATION_LIMIT    QL did not converge (partial values).
     TORVELIN_STATUS_NON_FINITE_RESULT  an eigenvalue beyond the double range.
     TORVELIN_STATUS_INACCURATE         the accurate method's check failed.
     TORVELIN_ERROR_NULL_POINTER        a, w or q is NULL.
     TORVELIN_ERROR_BAD_OPTION          a bad option (see above), or
                                        TORVELIN_METHOD_ANALYTIC.
     TORVELIN_ERROR_OVERLAP             w or q overlaps a, or each other.
   On an error (< 0) w and q are not written. */
TORVELIN_SOLVE_EXPORT int torvelin_eigh(const double a[18], double w[3],
                                        double q[18],
                                        const torvelin_options* options);

/* torvelin_eigvalsh: eigenvalues of one matrix.
     a        (in)  double[18], the Hermitian matrix (upper triangle read).
     w        (out) double[3]; on exit the eigenvalues, ascending with sort.
     options  (in)  the options, or NULL for the defaults; every method.
   Preconditions: a and w are not NULL and do not overlap.
   Returns
     TORVELIN_STATUS_OK, TORVELIN_STATUS_NON_FINITE_INPUT,
     TORVELIN_STATUS_ITERATION_LIMIT (hybrid, ql),
     TORVELIN_STATUS_NON_FINITE_RESULT, TORVELIN_STATUS_INACCURATE
                                   as for torvelin_eigh.
     TORVELIN_ERROR_NULL_POINTER   a or w is NULL.
     TORVELIN_ERROR_BAD_OPTION     a bad option.
     TORVELIN_ERROR_OVERLAP        w overlaps a.
   On an error (< 0) w is not written. */
TORVELIN_SOLVE_EXPORT int torvelin_eigvalsh(const double a[18], double w[3],
                                            const torvelin_options* options);

/* torvelin_tridiagonalize: A = Q T Q^H by zhetrd3, T real symmetric
   tridiagonal.
     a        (in)  double[18], the Hermitian matrix (upper triangle read).
     d        (out) double[3]; on exit the diagonal of T.
     e        (out) double[2]; on exit the off-diagonal of T:
                    T[0][1] = T[1][0] = e[0], T[1][2] = T[2][1] = e[1].
     q        (out) double[18]; on exit the unitary Q, whose row 0 and
                    column 0 are those of the identity.
     options  (in)  the options, or NULL for the defaults.  Only scale is
                    used, but every field must be valid.
   Preconditions: a, d, e and q are not NULL and do not overlap.
   Returns
     TORVELIN_STATUS_OK, TORVELIN_STATUS_NON_FINITE_INPUT,
     TORVELIN_STATUS_NON_FINITE_RESULT
     TORVELIN_ERROR_NULL_POINTER   a, d, e or q is NULL.
     TORVELIN_ERROR_BAD_OPTION     a bad option.
     TORVELIN_ERROR_OVERLAP        d, e or q overlaps a or another output.
   On an error (< 0) d, e and q are not written. */
TORVELIN_SOLVE_EXPORT int torvelin_tridiagonalize(
    const double a[18], double d[3], double e[2], double q[18],
    const torvelin_options* options);

/* Batch forms: the functions above over a stack of count matrices.

   Strides are in bytes, of any sign; any alignment is accepted (entries are
   copied with memcpy).  Matrix n has the real part of entry (i, j) at
     (const char*)a + n*a_matrix_stride + i*a_row_stride + j*a_column_stride
   and its imaginary part 8 bytes after it.  Contiguous double[count][18]:
   strides 144, 48, 16.  A vector output (w, d, e) has element k of matrix n
   at (char*)w + n*w_matrix_stride + k*w_element_stride (contiguous
   double[count][3]: 24, 8).  An output matrix q is given like a; q with
   row and column strides swapped receives Q transposed (the layout of a
   column-major Fortran array q(3,3,count): 144, 16, 48).

   status (out, optional): NULL, or int32 statuses, the one of matrix n at
   (char*)status + n*status_stride (contiguous: 4); on exit each holds a
   TORVELIN_STATUS_ code.

   threads (in): 1 solves on the calling thread, 0 on every core of the
   process's CPU affinity mask (torvelin_available_cores()), a larger number
   is capped at those cores and at one thread per 256 matrices.  Results
   are identical, bit for bit, for every thread count, and to those of the
   functions on one matrix.  The accurate method solves 2, 4 or 8 matrices
   at once on the processor's vector lanes (SSE2, AVX2, AVX-512F), with
   the same bits at every width; TORVELIN_SIMD=sse2, avx2 or avx512 in the
   environment asks for a width (capped at the processor's widest).

   first_failure (out, optional): NULL, or on exit the index of the first
   matrix whose status is not TORVELIN_STATUS_OK, -1 when there is none.
   Not written when an error (< 0) is returned.

   Returns the number of matrices whose status is not TORVELIN_STATUS_OK
   (0 to count), or
     TORVELIN_ERROR_NULL_POINTER    a required pointer (a, w, q, d, e) is
                                    NULL, also when count is 0.
     TORVELIN_ERROR_BAD_OPTION      a bad option (for torvelin_eigh_batch
                                    also TORVELIN_METHOD_ANALYTIC).
     TORVELIN_ERROR_NEGATIVE_COUNT  count < 0 or threads < 0.
     TORVELIN_ERROR_BAD_STRIDE      a region reaches outside the address space.
     TORVELIN_ERROR_OVERLAP         an output region intersects the input, another
                                    output (status and *first_failure included)
                                    or itself (for example w_matrix_stride 0 with
                                    count > 1).  The input may overlap itself (a
                                    matrix stride of 0 repeats one matrix).
   With count == 0 nothing is read or written, the strides are not looked
   at and 0 is returned (first_failure set to -1); the pointers, the options
   and threads are checked as for any count. */

/* torvelin_eigh_batch: torvelin_eigh for each matrix.
     count    (in)  the number of matrices, >= 0.
     a, a_matrix_stride, a_row_stride, a_column_stride
              (in)  the stack of input matrices.
     w, w_matrix_stride, w_element_stride
              (out) on exit the eigenvalues of each matrix.
     q, q_matrix_stride, q_row_stride, q_column_stride
              (out) on exit the eigenvectors of each matrix (columns).
     status, status_stride  (out, optional) each matrix's status.
     options  (in)  NULL for the defaults; not TORVELIN_METHOD_ANALYTIC.
     threads  (in)  see above.
     first_failure  (out, optional) see above. */
TORVELIN_SOLVE_EXPORT ptrdiff_t torvelin_eigh_batch(
    ptrdiff_t count, const double* a, ptrdiff_t a_matrix_stride,
    ptrdiff_t a_row_stride, ptrdiff_t a_column_stride, double* w,
    ptrdiff_t w_matrix_stride, ptrdiff_t w_element_stride, double* q,
    ptrdiff_t q_matrix_stride, ptrdiff_t q_row_stride,
    ptrdiff_t q_column_stride, int32_t* status, ptrdiff_t status_stride,
    const torvelin_options* options, int threads, ptrdiff_t* first_failure);

/* torvelin_eigvalsh_batch: torvelin_eigvalsh for each matrix; the
   arguments as for torvelin_eigh_batch, without q; every method. */
TORVELIN_SOLVE_EXPORT ptrdiff_t torvelin_eigvalsh_batch(
    ptrdiff_t count, const double* a, ptrdiff_t a_matrix_stride,
    ptrdiff_t a_row_stride, ptrdiff_t a_column_stride, double* w,
    ptrdiff_t w_matrix_stride, ptrdiff_t w_element_stride, int32_t* status,
    ptrdiff_t status_stride, const torvelin_options* options, int threads,
    ptrdiff_t* first_failure);

/* torvelin_tridiagonalize_batch: torvelin_tridiagonalize for each matrix.
     d, d_matrix_stride, d_element_stride  (out) the diagonals, 3 per matrix.
     e, e_matrix_stride, e_element_stride  (out) the off-diagonals, 2 per matrix.
     q, q_matrix_stride, q_row_stride, q_column_stride  (out) each Q.
   The other arguments as for torvelin_eigh_batch; every method. */
TORVELIN_SOLVE_EXPORT ptrdiff_t torvelin_tridiagonalize_batch(
    ptrdiff_t count, const double* a, ptrdiff_t a_matrix_stride,
    ptrdiff_t a_row_stride, ptrdiff_t a_column_stride, double* d,
    ptrdiff_t d_matrix_stride, ptrdiff_t d_element_stride, double* e,
    ptrdiff_t e_matrix_stride, ptrdiff_t e_element_stride, double* q,
    ptrdiff_t q_matrix_stride, ptrdiff_t q_row_stride,
    ptrdiff_t q_column_stride, int32_t* status, ptrdiff_t status_stride,
    const torvelin_options* options, int threads, ptrdiff_t* first_failure);

/* Packed stacks: fields of matrices held as their six independent
   components (torvelin::PackedStack), read in place.

   Component k of matrix n lies at
     (const char*)a->component[k] + n*a->matrix_stride[k]
   in the order of a->layout, one of the table below, as an element of type
   a->element (double complex: real part, then imaginary part).  The
   results are those of torvelin_eigh_batch and torvelin_eigvalsh_batch on
   the assembled stack read from the layout's triangle, bit for bit: for
   complex elements the off-diagonal components are taken as written in
   their triangle and the diagonal components as real (their imaginary
   parts ignored, for both layouts); float elements are widened exactly.
     TORVELIN_PACKED_UPPER  0  a00, a01, a02, a11, a12, a22.
     TORVELIN_PACKED_LOWER  1  a00, a10, a11, a20, a21, a22 (diffusion
                               imaging's Dxx, Dxy, Dyy, Dxz, Dyz, Dzz). */
#define TORVELIN_PACKED_UPPER 0
#define TORVELIN_PACKED_LOWER 1

/* The element types of a packed stack (a->element):
     TORVELIN_ELEMENT_DOUBLE          0  double.
     TORVELIN_ELEMENT_COMPLEX_DOUBLE  1  double complex (two doubles).
     TORVELIN_ELEMENT_FLOAT           2  float.
     TORVELIN_ELEMENT_COMPLEX_FLOAT   3  float complex (two floats). */
#define TORVELIN_ELEMENT_DOUBLE 0
#define TORVELIN_ELEMENT_COMPLEX_DOUBLE 1
#define TORVELIN_ELEMENT_FLOAT 2
#define TORVELIN_ELEMENT_COMPLEX_FLOAT 3

/* The eigenvectors torvelin_eigh_packed_batch writes (vectors):
     TORVELIN_VECTORS_ALL       0  the 3 x 3 matrix q of each matrix.
     TORVELIN_VECTORS_SMALLEST  1  one vector, the smallest eigenvalue's.
     TORVELIN_VECTORS_LARGEST   2  one vector, the largest eigenvalue's. */
#define TORVELIN_VECTORS_ALL 0
#define TORVELIN_VECTORS_SMALLEST 1
#define TORVELIN_VECTORS_LARGEST 2

typedef struct torvelin_packed_stack {
  const void* component[6];
  ptrdiff_t matrix_stride[6];
  int layout;
  int element;
} torvelin_packed_stack;

/* torvelin_eigh_packed_batch: eigenvalues and eigenvectors of a packed
   stack.
     count    (in)  the number of matrices, >= 0.
     a        (in)  the packed stack; its components are never written.
     w, w_matrix_stride, w_element_stride
              (out) on exit the eigenvalues of each matrix, ascending, or
                    descending with descending = 1.
     q, q_matrix_stride, q_row_stride, q_column_stride
              (out) vectors = TORVELIN_VECTORS_ALL: each matrix's
                    eigenvectors as columns, as for torvelin_eigh_batch
                    (with descending, column k belongs to w[k], so the
                    columns are reversed too).  Otherwise one vector per
                    matrix, the very bits of that column of the full q:
                    entry i at (char*)q + n*q_matrix_stride + i*q_row_stride
                    (real part; imaginary part 8 bytes after it), and
                    q_column_stride is not looked at.
     vectors  (in)  one of the TORVELIN_VECTORS_ codes.
     descending  (in)  0: ascending; 1: descending (needs options->sort).
     status, status_stride  (out, optional) each matrix's status.
     options  (in)  NULL for the defaults; not TORVELIN_METHOD_ANALYTIC;
                    one vector needs sort = 1; triangle is not used (the
                    layout names the triangle) but must be valid.
     threads, first_failure  as for the batch forms.
   Returns the number of matrices whose status is not TORVELIN_STATUS_OK,
   or, with nothing written,
     TORVELIN_ERROR_NULL_POINTER    a, w or q is NULL, or (count > 0) a
                                    component.
     TORVELIN_ERROR_BAD_OPTION      a bad option; a layout, element or
                                    vectors code not in its table; descending
                                    not 0 or 1; descending or one vector
                                    with sort = 0.
     TORVELIN_ERROR_NEGATIVE_COUNT  count < 0 or threads < 0.
     TORVELIN_ERROR_BAD_STRIDE      a region reaches outside the address space.
     TORVELIN_ERROR_OVERLAP         an output region intersects a component
                                    (each one region), another output or
                                    itself. */
TORVELIN_SOLVE_EXPORT ptrdiff_t torvelin_eigh_packed_batch(
    ptrdiff_t count, const torvelin_packed_stack* a, double* w,
    ptrdiff_t w_matrix_stride, ptrdiff_t w_element_stride, double* q,
    ptrdiff_t q_matrix_stride, ptrdiff_t q_row_stride,
    ptrdiff_t q_column_stride, int vectors, int descending, int32_t* status,
    ptrdiff_t status_stride, const torvelin_options* options, int threads,
    ptrdiff_t* first_failure);

/* torvelin_eigvalsh_packed_batch: the eigenvalues of a packed stack; the
   arguments and returns as for torvelin_eigh_packed_batch without q and
   vectors; every method. */
TORVELIN_SOLVE_EXPORT ptrdiff_t torvelin_eigvalsh_packed_batch(
    ptrdiff_t count, const torvelin_packed_stack* a, double* w,
    ptrdiff_t w_matrix_stride, ptrdiff_t w_element_stride, int descending,
    int32_t* status, ptrdiff_t status_stride, const torvelin_options* options,
    int threads, ptrdiff_t* first_failure);

/* torvelin_status_name: a static string for a return code: "ok",
   "non-finite-input", "iteration-limit", "non-finite-result", "inaccurate",
   "invalid-argument" (the C++ names), "null-pointer", "negative-count",
   "overlap", "bad-option", "bad-stride"; "unknown" for any other value.
   Never NULL. */
TORVELIN_SOLVE_EXPORT const char* torvelin_status_name(int code);

/* torvelin_available_cores: the cores that threads = 0 uses, >= 1. */
TORVELIN_SOLVE_EXPORT int torvelin_available_cores(void);

/* torvelin_version: the library's version, "major.minor.patch" (a static
   string), the one of the loaded library: it may be newer than the
   TORVELIN_SOLVE_VERSION_ macros of the header a program was compiled
   with. */
TORVELIN_SOLVE_EXPORT const char* torvelin_version(void);

/* torvelin_vector_target: the vector target the batch functions of the
   accurate method run on in this process, "avx512", "avx2" or "sse2" (a
   static string; TORVELIN_SIMD may name a narrower one than the
   processor's widest), and torvelin_vector_lanes: its matrices per block,
   8, 4 or 2.  Every target gives the same bits. */
TORVELIN_SOLVE_EXPORT const char* torvelin_vector_target(void);
TORVELIN_SOLVE_EXPORT int torvelin_vector_lanes(void);

/* The evolution operator U = exp(-i t A) of a Hermitian A and real t, and
   its Frechet derivative L = d/ds exp(-i t (A + s E)) at s = 0, from the
   accurate eigen-decomposition (torvelin::evolution and
   torvelin::evolution_frechet of torvelin_solve.h, which state the method
   and the accuracy: max_ij |(U^H U - I)_ij| <= 16 ulp, |U - U_ref| <= 20
   ulp (1 + |t| |A|_1)).  Matrices as above; E (direction) is read whole,
   both triangles, and need not be Hermitian.

   torvelin_evolution
     a        (in)  double[18], the Hermitian matrix (upper triangle read,
                    or the lower one with options->triangle).
     t        (in)  the time.
     u        (out) double[18]; on exit U (NaN on every status but OK and
                    INACCURATE).
     options  (in)  NULL for the defaults; the method must be
                    TORVELIN_METHOD_ACCURATE.
   torvelin_evolution_frechet: the same with
     e        (in)  double[18], the direction.
     l        (out) double[18]; on exit L.
   Preconditions: the pointers are not NULL; the output overlaps no input.
   Returns
     TORVELIN_STATUS_OK
     TORVELIN_STATUS_NON_FINITE_INPUT   NaN or infinity in A's triangle, in
                                        E or in t.
     TORVELIN_STATUS_NON_FINITE_RESULT  an eigenvalue or a phase t w beyond
                                        the double range (or an entry of L).
     TORVELIN_STATUS_INACCURATE         the accurate method's check failed.
     TORVELIN_ERROR_NULL_POINTER, TORVELIN_ERROR_OVERLAP
     TORVELIN_ERROR_BAD_OPTION          a bad option, or a method other
                                        than TORVELIN_METHOD_ACCURATE.
   On an error (< 0) u (l) is not written. */
TORVELIN_SOLVE_EXPORT int torvelin_evolution(const double a[18], double t,
                                             double u[18],
                                             const torvelin_options* options);
TORVELIN_SOLVE_EXPORT int torvelin_evolution_frechet(
    const double a[18], const double e[18], double t, double l[18],
    const torvelin_options* options);

/* torvelin_evolution_batch: torvelin_evolution for each matrix, the
   arguments and the return value as for torvelin_eigh_batch, with
     t, t_stride  (in) the times: matrix n's at (const char*)t + n*t_stride
                  (t_stride 0: one time for the stack).
     u, u_matrix_stride, u_row_stride, u_column_stride  (out) each U.
   torvelin_evolution_frechet_batch: torvelin_evolution_frechet for each
   matrix, with
     e, e_matrix_stride, e_row_stride, e_column_stride  (in) each E.
     l, l_matrix_stride, l_row_stride, l_column_stride  (out) each L.
   The options' method must be TORVELIN_METHOD_ACCURATE. */
TORVELIN_SOLVE_EXPORT ptrdiff_t torvelin_evolution_batch(
    ptrdiff_t count, const double* a, ptrdiff_t a_matrix_stride,
    ptrdiff_t a_row_stride, ptrdiff_t a_column_stride, const double* t,
    ptrdiff_t t_stride, double* u, ptrdiff_t u_matrix_stride,
    ptrdiff_t u_row_stride, ptrdiff_t u_column_stride, int32_t* status,
    ptrdiff_t status_stride, const torvelin_options* options, int threads,
    ptrdiff_t* first_failure);
TORVELIN_SOLVE_EXPORT ptrdiff_t torvelin_evolution_frechet_batch(
    ptrdiff_t count, const double* a, ptrdiff_t a_matrix_stride,
    ptrdiff_t a_row_stride, ptrdiff_t a_column_stride, const double* e,
    ptrdiff_t e_matrix_stride, ptrdiff_t e_row_stride,
    ptrdiff_t e_column_stride, const double* t, ptrdiff_t t_stride, double* l,
    ptrdiff_t l_matrix_stride, ptrdiff_t l_row_stride,
    ptrdiff_t l_column_stride, int32_t* status, ptrdiff_t status_stride,
    const torvelin_options* options, int threads, ptrdiff_t* first_failure);

#ifdef __cplusplus
}
#endif

#endif
