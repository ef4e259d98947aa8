// torvelin_solve.h: accurate-by-default eigen-decomposition of 3x3 complex
// Hermitian matrices, one at a time or over strided stacks, on top of the
// routines of libTorvelin (zheevc3, zhetrd3, zheevq3, zheevh3).
//
//   #include "torvelin_solve.h"
//   double w[3];
//   std::complex<double> Q[3][3];
//   if (torvelin::eigh(A, w, Q) != torvelin::Status::ok) { ... }
//
// Link with libTorvelinSolve (CMake target Torvelin::Solve, pkg-config
// torvelin-solve).
//
// What the default calls guarantee
//   Every matrix that eigh, eigvalsh or their batch forms return with
//   Status::ok under the default method (Method::accurate), at every scale
//   of the double range, meets LAPACK's acceptance tests for Hermitian
//   eigensolvers with ulp = 2^-52 and n = 3:
//     residual       |A - Q diag(w) Q^H|_1 / (|A|_1 n ulp)  < 50
//     orthogonality  |I - Q^H Q|_1 / (n ulp)                < 50
//     eigenvalues    max_k |w_k - lambda_k| / (max_k |lambda_k| ulp) < 50
//   (|.|_1 the largest column sum of moduli, lambda the exact eigenvalues
//   ascending, w sorted).  Every finite matrix is solved (a status other
//   than ok for finite input means an eigenvalue beyond the double range).
//   Excluded: matrices whose entries or eigenvalues, or the products their
//   decomposition is made of, lie in the subnormal range (below 2^-1022,
//   about 2.2e-308), where fewer significant bits are left than ulp assumes.  Measured there:
//   residual 23 and eigenvalue ratio 70 for entries about 1e-310, residual
//   81 and eigenvalue ratio 255 for rank-one matrices k v v^H with k about
//   1e-155.  LAPACK's zheev (numpy.linalg.eigh) does the same.
//   Each eigenpair of eigh also meets |A v_k - w_k v_k|_2 <= 8 n ulp
//   max |a_ij| (for entries above 2^-1022; subnormal results are rounded
//   to their grid).  A matrix without off-diagonal entries gives its
//   diagonal, exactly, with unit vectors; graded matrices (rows of very
//   different sizes) keep the relative accuracy of their small eigenvalues
//   that QL gives.  See Method::accurate.
//
// The matrix
//   A is std::complex<double>[3][3], row-major, Hermitian.  Only the upper
//   triangle with the diagonal is read; the strictly lower triangle is
//   never read and A is never written.  (The batch forms can read the
//   lower triangle instead: see Triangle.)  The accurate methods take the
//   diagonal as real; the raw methods read what their routine reads (see
//   the routine's header).  Outputs must not overlap A or each other.
//   Eigenvalues come with their eigenvectors as columns: Q[i][k] is entry i
//   of the unit eigenvector of w[k].
//
// Threads and memory
//   No global state; nothing is allocated by the per-matrix functions, and
//   the batch forms allocate only for the threads they start.  Concurrent
//   calls on distinct outputs are safe.  No function throws.
#ifndef TORVELIN_SOLVE_H
#define TORVELIN_SOLVE_H

#include <complex>
#include <cstddef>
#include <cstdint>

#include "torvelin_methods.h"
#include "torvelin_solve_export.h"

namespace torvelin {

// Status, Method and their table (names, codes, which functions accept
// each method) are in torvelin_methods.h.

// The status's name in status_table: "ok", "non-finite-input",
// "iteration-limit", "non-finite-result", "inaccurate", "invalid-argument";
// "unknown" for any other value.
TORVELIN_SOLVE_EXPORT const char* status_name(Status status) noexcept;

struct Options {
  Method method = Method::accurate;
  // Eigenvalues ascending, eigenvectors moved with them.  The sort is
  // stable: equal eigenvalues keep the routine's order.  false keeps the
  // routine's own order (zheevc3: largest, smallest, middle).
  bool sort = true;
  // Raw methods and tridiagonalize: a matrix whose largest entry magnitude
  // (over the real and imaginary parts of the upper triangle) lies outside
  // [2^-160, 2^160] is multiplied by the power of two that brings it into
  // [0.5, 1), and the eigenvalues (d and e) are multiplied back.  Exact,
  // except that entries below 2^-1022 relative to the largest may become
  // subnormal or zero.  Method::accurate always scales this way, whatever
  // this option says: its bound depends on it.
  bool scale = true;
  // Each eigenvector (eigh) is multiplied by the unit complex number that
  // makes its entry of largest modulus (the lowest index on ties, compared
  // as |re|^2 + |im|^2) real and non-negative.  That entry is set to its
  // modulus exactly; the other entries are rounded products (an error of at
  // most about 2 ulp of each, so the guarantees above still hold).  Off by
  // default: the routines' own phases are kept.
  bool canonical_phase = false;
};

// eigh: eigenvalues and eigenvectors.
//   A  (in)  the Hermitian matrix (upper triangle read).
//   w  (out) double[3], the eigenvalues (ascending with sort).
//   Q  (out) std::complex<double>[3][3], column k the unit eigenvector of
//            w[k].
// Returns Status::ok, or one of non_finite_input, iteration_limit,
// non_finite_result, inaccurate (accurate method only), invalid_argument
// (Method::analytic; w and Q are set to NaN).
[[nodiscard]] TORVELIN_SOLVE_EXPORT Status
eigh(const std::complex<double> A[3][3], double w[3],
     std::complex<double> Q[3][3], const Options& options = Options()) noexcept;

// eigvalsh: eigenvalues only.
//   A  (in)  the Hermitian matrix (upper triangle read).
//   w  (out) double[3], the eigenvalues (ascending with sort).
// Returns Status::ok, non_finite_input, iteration_limit (hybrid, ql),
// non_finite_result or inaccurate (the accurate method's fallback could not
// be checked to the bound; not observed in practice).
[[nodiscard]] TORVELIN_SOLVE_EXPORT Status
eigvalsh(const std::complex<double> A[3][3], double w[3],
         const Options& options = Options()) noexcept;

// tridiagonalize: A = Q T Q^H by zhetrd3, T real symmetric tridiagonal.
//   A  (in)  the Hermitian matrix (upper triangle read, as zhetrd3 reads it).
//   d  (out) double[3], the diagonal of T.
//   e  (out) double[2], the off-diagonal of T (T[0][1] = e[0], T[1][2] = e[1]).
//   Q  (out) std::complex<double>[3][3], unitary, row 0 and column 0 those
//            of the identity.
// Only options.scale is used.  Returns Status::ok, non_finite_input or
// non_finite_result.
[[nodiscard]] TORVELIN_SOLVE_EXPORT Status tridiagonalize(
    const std::complex<double> A[3][3], double d[3], double e[2],
    std::complex<double> Q[3][3], const Options& options = Options()) noexcept;

// ---------------------------------------------------------------------------
// Batch forms: the same functions over a stack of matrices.
//
// A stack is given by a base pointer and strides in bytes (any sign, any
// alignment of the strides that the element type allows; NumPy's layouts
// are all accepted): matrix n has entry (i, j) at
//   (const char*)data + n * matrix_stride + i * row_stride + j * column_stride.
// Each matrix's upper triangle is read, or its lower one when the stack's
// triangle is Triangle::lower.  Real symmetric stacks (double elements) are
// read in place, as if each entry had a zero imaginary part; their
// eigenvectors (eigh, every method and option, wherever the status is ok)
// have imaginary parts that are exactly zero.  A complex matrix that is
// real (its off-diagonal imaginary parts +0 as read, its diagonal's zero),
// here and in the per-matrix functions, gives the bits it gives in a real
// stack, signed zeros included.  Output vectors (w, d, e, statuses) are
// given by base pointer and two strides (matrix, element), output matrices
// by three.  Outputs must not overlap the input, each other or themselves
// (see below: the batch forms reject them).
//
// threads: 1 (the default) solves on the calling thread; 0 uses every core
// the process may run on (its CPU affinity mask); a larger number is capped
// at those cores and at one thread per 256 matrices, since more gain
// nothing.  If a thread cannot be started its share is done by the calling
// thread.  The results are identical, bit for bit, for every thread count.
// Nothing is allocated per matrix.
//
// Vector lanes: Method::accurate solves 2, 4 or 8 matrices at once, as many
// as the processor's widest vector unit holds (SSE2, AVX2, AVX-512F, chosen
// at run time), and finishes the few the vectorised closed forms leave one
// by one.  Every width gives exactly the bits of the per-matrix functions,
// which run the same kernel at one lane.  The environment variable
// TORVELIN_SIMD=sse2, avx2 or avx512, read once per process, asks for a
// width (a width the processor lacks gives the widest it has; any other
// value is reported on standard error, once, and gives the widest), so that
// the widths can be compared on one machine.  vector_target() (below) says
// which one a process runs.
// The raw methods call their routines, bit for bit, at every width.

// The triangle of each input matrix that the batch forms read, with the
// diagonal.
//   upper  entries (i, j), i <= j, as they are (the default, and what the
//          per-matrix functions read).
//   lower  entries (i, j), i >= j: entry (j, i) of the upper triangle is
//          taken as the conjugate of entry (i, j) (its imaginary part
//          negated, a zero one kept +0), and the diagonal as its real part
//          (imaginary parts ignored, as LAPACK's UPLO = 'L' does).  For an
//          exactly Hermitian matrix both reads give the same matrix, and so
//          the same bits.  Real stacks read the lower entries unchanged.
enum class Triangle : std::int32_t {
  upper = 0,
  lower = 1,
};

template <class Element>
struct MatrixStack {
  Element* data = nullptr;  // entry (0, 0) of matrix 0
  std::ptrdiff_t matrix_stride = 9 * sizeof(Element);  // defaults: contiguous
  std::ptrdiff_t row_stride = 3 * sizeof(Element);
  std::ptrdiff_t column_stride = sizeof(Element);
  // Input stacks: the triangle read (see Triangle).  Output stacks are
  // written whole and do not look at it.
  Triangle triangle = Triangle::upper;
};

// No matrix_stride fits every output (3 values for w and d, 2 for e, 1
// status), so a stack of vectors is made with its matrix_stride given:
//   VectorStack<double> w{values, 3 * sizeof(double)};  // double[count][3]
// A default-constructed VectorStack (data null) means "none" where an
// output is optional (the statuses).
//
// The batch forms reject, with Status::invalid_argument and nothing
// computed or written, while count > 0:
//   - a required stack (the input, an output other than the statuses)
//     whose data is null;
//   - an output stack whose elements share bytes: a matrix_stride of 0
//     while count > 1, which would write every matrix's results to the
//     same place, or strides that do not nest (ordered by magnitude, each
//     stride at least the span of the dimensions below it, as in every
//     array, transposed or reversed, of NumPy or Fortran);
//   - an output whose bytes, from its lowest to its highest, meet those of
//     the input or of another output: eigenvectors written over the
//     matrices (LAPACK's habit), w inside A.  Two stacks that are fields of
//     one array of records (the same matrix_stride, each matrix's bytes in
//     the gap between two of the other's) are accepted; any other
//     interleaving is rejected even where no element is shared (the C
//     interface rejects those too).  The input may overlap itself.
//   - a stack that the count and strides take outside the address space.
// The test costs a few multiplies per stack, whatever the count.
template <class Element>
struct VectorStack {
  Element* data = nullptr;  // element 0 of matrix 0
  std::ptrdiff_t matrix_stride = 0;
  std::ptrdiff_t element_stride = sizeof(Element);

  VectorStack() = default;  // none
  VectorStack(Element* data, std::ptrdiff_t matrix_stride,
              std::ptrdiff_t element_stride = sizeof(Element)) noexcept
      : data(data), matrix_stride(matrix_stride), element_stride(element_stride)
  {
  }
};

struct BatchResult {
  std::ptrdiff_t failures = 0;  // matrices whose status is not ok
  std::ptrdiff_t first_failure =
      -1;                            // index of the first of them, -1 when none
  Status first_status = Status::ok;  // its status; invalid_argument when the
      // arguments were rejected and nothing was done
  bool ok() const noexcept
  {
    return failures == 0 && first_status == Status::ok;
  }
};

// status: one Status per matrix, or data == nullptr for none.
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult
eigh_batch(std::ptrdiff_t count, MatrixStack<const std::complex<double>> A,
           VectorStack<double> w, MatrixStack<std::complex<double>> Q,
           VectorStack<Status> status, const Options& options = Options(),
           int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult eigh_batch(
    std::ptrdiff_t count, MatrixStack<const double> A, VectorStack<double> w,
    MatrixStack<std::complex<double>> Q, VectorStack<Status> status,
    const Options& options = Options(), int threads = 1) noexcept;

[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult
eigvalsh_batch(std::ptrdiff_t count, MatrixStack<const std::complex<double>> A,
               VectorStack<double> w, VectorStack<Status> status,
               const Options& options = Options(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult
eigvalsh_batch(std::ptrdiff_t count, MatrixStack<const double> A,
               VectorStack<double> w, VectorStack<Status> status,
               const Options& options = Options(), int threads = 1) noexcept;

[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult tridiagonalize_batch(
    std::ptrdiff_t count, MatrixStack<const std::complex<double>> A,
    VectorStack<double> d, VectorStack<double> e,
    MatrixStack<std::complex<double>> Q, VectorStack<Status> status,
    const Options& options = Options(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult tridiagonalize_batch(
    std::ptrdiff_t count, MatrixStack<const double> A, VectorStack<double> d,
    VectorStack<double> e, MatrixStack<std::complex<double>> Q,
    VectorStack<Status> status, const Options& options = Options(),
    int threads = 1) noexcept;

// Contiguous stacks: arrays of count matrices, count rows of w (d, e), and
// count statuses (status may be null).
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult eigh_batch(
    std::ptrdiff_t count, const std::complex<double> (*A)[3][3], double (*w)[3],
    std::complex<double> (*Q)[3][3], Status* status = nullptr,
    const Options& options = Options(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult
eigvalsh_batch(std::ptrdiff_t count, const std::complex<double> (*A)[3][3],
               double (*w)[3], Status* status = nullptr,
               const Options& options = Options(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult tridiagonalize_batch(
    std::ptrdiff_t count, const std::complex<double> (*A)[3][3], double (*d)[3],
    double (*e)[2], std::complex<double> (*Q)[3][3], Status* status = nullptr,
    const Options& options = Options(), int threads = 1) noexcept;

// Cores the batch forms use for threads = 0: the process's CPU affinity
// mask, at least 1.
TORVELIN_SOLVE_EXPORT int available_cores() noexcept;

// The library's version, "major.minor.patch".
TORVELIN_SOLVE_EXPORT const char* version() noexcept;

// The vector target the batch forms of the accurate methods run on in this
// process: "avx512" (8 matrices at once), "avx2" (4) or "sse2" (2), the
// widest the processor has unless the environment variable TORVELIN_SIMD
// names a narrower one (read once, at the first batch call or query; a
// value that names no target is reported on standard error, once, and the
// widest is used).  Every target gives the same bits; vector_lanes() is
// the target's number of matrices per block.  Never null.
TORVELIN_SOLVE_EXPORT const char* vector_target() noexcept;
TORVELIN_SOLVE_EXPORT int vector_lanes() noexcept;

// ---------------------------------------------------------------------------
// Packed stacks: fields of matrices held as their six independent
// components (a diffusion tensor per voxel, a structure tensor or Hessian
// per pixel), read in place, without a (count, 3, 3) stack being built.
//
// The components of matrix n, in the order of the layout:
//   upper  a00, a01, a02, a11, a12, a22  (the upper triangle, row by row)
//   lower  a00, a10, a11, a20, a21, a22  (the lower triangle, row by row:
//          Dxx, Dxy, Dyy, Dxz, Dyz, Dzz of diffusion imaging)
// Component k of matrix n lies at
//   (const char*)component[k] + n * matrix_stride[k]
// (strides in bytes, any sign, any alignment): six arrays of their own, or
// one array of records with a component stride (packed_stack below).  The
// packed functions give, bit for bit, what the batch forms give on the
// assembled stack (MatrixStack) with Triangle::upper or Triangle::lower:
// every method, option, width and thread count.  For complex elements the
// off-diagonal components are taken as written in their triangle (lower:
// each the conjugate of the upper entry it stands for, as Triangle::lower
// reads it) and the diagonal components as real: their imaginary parts are
// ignored, as Triangle::lower ignores them, for both layouts.  Elements of
// single precision (float, std::complex<float>) are widened to double
// exactly, as a cast does.
//
// Memory: each thread gathers 128 matrices at a time into a buffer on its
// own stack (18 KiB for complex elements, twice that with one vector) and
// solves them there; nothing is allocated but the threads.
enum class PackedLayout : std::int32_t {
  upper = 0,
  lower = 1,
};

template <class Element>
struct PackedStack {
  Element* component[6] = {};            // component k of matrix 0
  std::ptrdiff_t matrix_stride[6] = {};  // bytes from matrix n to n + 1
  PackedLayout layout = PackedLayout::upper;
};

// The packed stack of one array of records: component k of matrix n at
// (char*)data + n * matrix_stride + k * component_stride (an array of shape
// (count, 6) in C order: matrix_stride 6 * sizeof(Element), component_stride
// sizeof(Element); shape (6, count): the other way round).
template <class Element>
inline PackedStack<Element> packed_stack(
    Element* data, std::ptrdiff_t matrix_stride,
    std::ptrdiff_t component_stride,
    PackedLayout layout = PackedLayout::upper) noexcept
{
  PackedStack<Element> stack;
  for (int k = 0; k < 6; k++) {
    stack.component[k] = reinterpret_cast<Element*>(
        const_cast<char*>(reinterpret_cast<const char*>(data))
        + k * component_stride);
    stack.matrix_stride[k] = matrix_stride;
  }
  stack.layout = layout;
  return stack;
}

// Which eigenvectors eigh_packed_batch writes.
enum class Eigenvectors : std::int32_t {
  all = 0,       // Q, 3 x 3: column k the eigenvector of w[k]
  smallest = 1,  // one vector, of the smallest eigenvalue
  largest = 2,   // one vector, of the largest eigenvalue
};

// The packed functions' options beside Options.
//   descending  values in descending order, the vectors moved with them:
//               w[k] and column k of Q are w[2 - k] and column 2 - k of the
//               ascending result, bit for bit.  Needs Options::sort.
//   vectors     Eigenvectors::smallest or largest: one vector per matrix,
//               the very bits of the column of Q that belongs to that
//               eigenvalue (the decomposition is made and checked whole,
//               so that the vector and its acceptance are those of the
//               full eigh).  Needs Options::sort.
struct PackedOptions {
  bool descending = false;
  Eigenvectors vectors = Eigenvectors::all;
};

// eigh_packed_batch: eigenvalues and eigenvectors of a packed stack.
//   count    (in)  the number of matrices, >= 0.
//   A        (in)  the packed stack (layout, components, strides).
//   w        (out) VectorStack of 3 eigenvalues per matrix, ascending
//                  (descending with packed.descending).
//   Q        (out) packed.vectors == all: column k the unit eigenvector of
//                  w[k].  Not written otherwise (data may be null).
//   v        (out) packed.vectors == smallest or largest: VectorStack of
//                  the 3 entries of that one eigenvector.  Not written
//                  otherwise (data may be null).
//   status   (out) one Status per matrix, or data null for none.
//   options  (in)  as for eigh_batch (method, scale, canonical_phase; sort
//                  must be true with descending or one vector).
//   packed   (in)  the order and the vectors.
//   threads  (in)  as for the batch forms: the same bits for every count.
// Preconditions: none on the values (NaN and infinities give their
// statuses); the outputs overlap neither the components, nor each other,
// nor themselves (the rules of the batch forms, each component one input
// region).
// Returns the failures as eigh_batch does, or, with nothing computed or
// written while count > 0, first_status Status::invalid_argument for: a
// negative count or thread number; a null component or a null required
// output; a layout or packed.vectors that is no enumerator; descending or
// one vector without options.sort; a method that eigh does not accept
// (Method::analytic); outputs that overlap as above or that the count and
// strides take outside the address space.
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult eigh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const double>& A,
    VectorStack<double> w, MatrixStack<std::complex<double>> Q,
    VectorStack<std::complex<double>> v, VectorStack<Status> status,
    const Options& options = Options(),
    const PackedOptions& packed = PackedOptions(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult eigh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const std::complex<double>>& A,
    VectorStack<double> w, MatrixStack<std::complex<double>> Q,
    VectorStack<std::complex<double>> v, VectorStack<Status> status,
    const Options& options = Options(),
    const PackedOptions& packed = PackedOptions(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult eigh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const float>& A,
    VectorStack<double> w, MatrixStack<std::complex<double>> Q,
    VectorStack<std::complex<double>> v, VectorStack<Status> status,
    const Options& options = Options(),
    const PackedOptions& packed = PackedOptions(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult eigh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const std::complex<float>>& A,
    VectorStack<double> w, MatrixStack<std::complex<double>> Q,
    VectorStack<std::complex<double>> v, VectorStack<Status> status,
    const Options& options = Options(),
    const PackedOptions& packed = PackedOptions(), int threads = 1) noexcept;

// eigvalsh_packed_batch: eigenvalues only, every method eigvalsh_batch
// takes; packed.vectors is not looked at.  Arguments and returns as for
// eigh_packed_batch without Q and v.
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult eigvalsh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const double>& A,
    VectorStack<double> w, VectorStack<Status> status,
    const Options& options = Options(),
    const PackedOptions& packed = PackedOptions(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult eigvalsh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const std::complex<double>>& A,
    VectorStack<double> w, VectorStack<Status> status,
    const Options& options = Options(),
    const PackedOptions& packed = PackedOptions(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult eigvalsh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const float>& A,
    VectorStack<double> w, VectorStack<Status> status,
    const Options& options = Options(),
    const PackedOptions& packed = PackedOptions(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult eigvalsh_packed_batch(
    std::ptrdiff_t count, const PackedStack<const std::complex<float>>& A,
    VectorStack<double> w, VectorStack<Status> status,
    const Options& options = Options(),
    const PackedOptions& packed = PackedOptions(), int threads = 1) noexcept;

// ---------------------------------------------------------------------------
// Gradients: the reverse-mode derivatives of eigh and eigvalsh over stacks,
// for automatic differentiation (the Python module's torvelin.torch).
//
// For a real loss L of the outputs (w, Q) of eigh, the cotangents are
// w_bar = dL/dw and Q_bar = dL/dQ, a complex entry's cotangent being
// dL/d(re) + i dL/d(im) (PyTorch's convention).  The cotangent of A is
//   A_bar = Q (diag(w_bar) + S o F) Q^H,  X = Q^H Q_bar,  S = (X - X^H) / 2,
//   (S o F)_ij = S_ij / (w_j - w_i) for i != j,
// the Hermitian matrix PyTorch's eigh returns as the gradient of a
// Hermitian input (it does not fold the gradient onto the triangle read).
// eigvalsh_backward_batch gives Q diag(w_bar) Q^H, its Q from eigh on the
// same matrices.  The gap w_j - w_i is that difference of the stored
// eigenvalues, so that F keeps its accuracy when the eigenvalues are large
// (2^60 apart from a gap of 1).
//
// Degenerate pairs: where |w_j - w_i| <= (128 * 2^-52 + epsilon) max_k |w_k|
// (the forward's eigenvalue error bound of 50 ulp, twice, with room, plus
// the rounding of w to its stored precision), the eigenvectors of the pair
// are any basis of their plane, and
//   - S_ij at rounding level, |re S_ij| and |im S_ij| at most
//     256 * epsilon * (the largest part of columns i and j of Q_bar): the
//     loss does not turn with that basis, and (S o F)_ij is 0;
//   - else Status basis_dependent: the loss depends on the basis chosen
//     inside a repeated eigenspace, and has no gradient.
// The rule is exact for losses that depend on a repeated eigenspace only
// through its projector, and on its eigenvalues symmetrically (gradient
// descent through a crossing of two eigenvalues, the projector onto a
// degenerate plane, smooth functions of the eigenvalues).  A loss that
// rebuilds a function of A from w and Q (Q f(w) Q^H) is smooth in A too,
// but its gradient's part inside the repeated eigenspace is not in the
// cotangents at that point; the rule gives that part's diagonal only.
// Complex phases: each eigenvector is fixed only up to a factor e^(i phi);
// a loss that depends on it (|im X_kk| above the same rounding level,
// taken from column k of Q_bar) gets Status phase_dependent, as PyTorch
// raises.  Real stacks have no such freedom and no such check.
enum class GradientStatus : std::int32_t {
  ok = 0,
  // An entry of w, Q, w_bar or Q_bar is NaN or infinite; A_bar is NaN.
  non_finite_input = 1,
  // Finite input, but an entry of A_bar is not finite (eigenvalues so
  // close and so small that 1 / (w_j - w_i) overflows); A_bar as computed.
  non_finite_result = 2,
  // A degenerate pair whose S_ij is not at rounding level (above); A_bar
  // is NaN.
  basis_dependent = 3,
  // Complex stacks: im X_kk not at rounding level (above); A_bar is NaN.
  phase_dependent = 4,
  // A negative count or thread number, a null A_bar or w (eigh_backward)
  // or Q, an output matrix_stride of 0 for more than one matrix, an epsilon
  // that is not in [2^-52, 2^-10]; nothing is computed.
  invalid_argument = 5,
};

// "ok", "non-finite-input", "non-finite-result", "basis-dependent",
// "phase-dependent", "invalid-argument"; "unknown" for any other value.
TORVELIN_SOLVE_EXPORT const char* gradient_status_name(
    GradientStatus status) noexcept;

struct GradientOptions {
  // The machine epsilon of the precision w, Q and the cotangents were
  // rounded to before they were widened to double: 2^-52 for double data
  // (the default), 2^-23 for single precision.  It sets the rounding
  // levels above.
  double epsilon = 0x1p-52;
};

struct GradientResult {
  std::ptrdiff_t failures = 0;        // matrices whose status is not ok
  std::ptrdiff_t first_failure = -1;  // the first of them, -1 when none
  GradientStatus first_status = GradientStatus::ok;  // its status;
      // invalid_argument when the arguments were rejected
  bool ok() const noexcept
  {
    return failures == 0 && first_status == GradientStatus::ok;
  }
};

// eigh_backward_batch: A_bar for count matrices, one pass over each.
//   w       (in)  the eigenvalues of eigh, ascending, VectorStack of 3.
//   Q       (in)  the eigenvectors of eigh (column k for w[k]), read whole.
//   w_bar   (in)  the eigenvalues' cotangents; data null: all zero.
//   Q_bar   (in)  the eigenvectors' cotangents, read whole; data null: all
//                 zero (then no decision is made and S is 0).
//   A_bar   (out) the cotangents of A, Hermitian (symmetric) exactly: the
//                 upper triangle is computed and mirrored, the diagonal's
//                 imaginary parts are 0.
//   status  (out) one GradientStatus per matrix, or data null for none.
// The input stacks' triangle fields are not looked at.  Threads as for the
// other batch forms: the same bits for every count, stride and layout; a
// real stack gives the bits of the complex one with zero imaginary parts.
// Returns the failures; GradientStatus::invalid_argument with nothing
// written for rejected arguments.
[[nodiscard]] TORVELIN_SOLVE_EXPORT GradientResult eigh_backward_batch(
    std::ptrdiff_t count, VectorStack<const double> w,
    MatrixStack<const std::complex<double>> Q, VectorStack<const double> w_bar,
    MatrixStack<const std::complex<double>> Q_bar,
    MatrixStack<std::complex<double>> A_bar, VectorStack<GradientStatus> status,
    const GradientOptions& options = GradientOptions(),
    int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT GradientResult eigh_backward_batch(
    std::ptrdiff_t count, VectorStack<const double> w,
    MatrixStack<const double> Q, VectorStack<const double> w_bar,
    MatrixStack<const double> Q_bar, MatrixStack<double> A_bar,
    VectorStack<GradientStatus> status,
    const GradientOptions& options = GradientOptions(),
    int threads = 1) noexcept;

// eigvalsh_backward_batch: A_bar = Q diag(w_bar) Q^H, as eigh_backward_batch
// with Q_bar null (w is not needed: no pair is compared).  Statuses ok,
// non_finite_input, non_finite_result, invalid_argument.
[[nodiscard]] TORVELIN_SOLVE_EXPORT GradientResult eigvalsh_backward_batch(
    std::ptrdiff_t count, MatrixStack<const std::complex<double>> Q,
    VectorStack<const double> w_bar, MatrixStack<std::complex<double>> A_bar,
    VectorStack<GradientStatus> status,
    const GradientOptions& options = GradientOptions(),
    int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT GradientResult eigvalsh_backward_batch(
    std::ptrdiff_t count, MatrixStack<const double> Q,
    VectorStack<const double> w_bar, MatrixStack<double> A_bar,
    VectorStack<GradientStatus> status,
    const GradientOptions& options = GradientOptions(),
    int threads = 1) noexcept;

// ---------------------------------------------------------------------------
// The evolution operator U = exp(-i t A) of a Hermitian A and real t, and
// its Frechet derivative, from the accurate eigen-decomposition of eigh
// (method and accuracy in evolution.cpp):
//   U = V diag(e^{-i t w_k}) V^H, formed as
//   U = e^{-i t w_1} (I + sum_{k = 0, 2} (e^{-i t (w_k - w_1)} - 1) v_k v_k^H)
// with w ascending and v_0, v_2 re-orthonormalised in double.  Each phase
// is the C library's sincos of the rounded product (exact argument
// reduction at every magnitude of t w).  Measured against a 256-bit
// reference (docs/accuracy.md): max_ij |(U^H U - I)_ij| <= 16 ulp for every
// finite A and t, repeated, close and scaled spectra included (1e-150 with
// t = 1e150), and |U - U_ref|_max <= 20 ulp (1 + |t| |A|_1), the phase error
// growing with |t| |A|.  t = 0 gives I exactly; a diagonal A gives a
// diagonal U.
//
// Options: only method is looked at, and must be Method::accurate (the
// default); any other gives Status::invalid_argument and NaN outputs (the
// batch forms: nothing written).  A is read as eigh reads it (the upper
// triangle; the batch forms: the stack's triangle).
//
// Statuses (U NaN for every status but ok and inaccurate):
//   non_finite_input   an entry of A (or of E), or t, is NaN or infinite;
//   non_finite_result  an eigenvalue beyond the double range, or a phase
//                      t w_k or t (w_k - w_j) that overflows (|t| |A| near
//                      the largest double), where no phase is defined; for
//                      evolution_frechet also an entry of L beyond the
//                      double range;
//   inaccurate         eigh's certificate failed (not observed); U formed
//                      from that decomposition.
[[nodiscard]] TORVELIN_SOLVE_EXPORT Status
evolution(const std::complex<double> A[3][3], double t,
          std::complex<double> U[3][3],
          const Options& options = Options()) noexcept;

// evolution_frechet: L = d/ds exp(-i t (A + s E)) at s = 0, for any complex
// E (read whole; Hermitian E keeps A + s E Hermitian), by the
// Daleckii-Krein formula L = V (F o (V^H E V)) V^H with the divided
// differences
//   F_ij = (e^{-i t w_i} - e^{-i t w_j}) / (w_i - w_j)
//        = -2i e^{-i t (w_i + w_j) / 2} sin(t (w_i - w_j) / 2) / (w_i - w_j),
//   F_kk = -i t e^{-i t w_k},
// evaluated as -i t e^{-i t (w_i + w_j) / 2} sin(x) / x, x = t (w_i - w_j) / 2,
// whose value at x = 0 is F_kk's: no cancellation at close eigenvalues and
// a finite derivative at repeated ones.  The adjoint of E -> L (for the
// reverse mode: the cotangent of A from that of U) is E -> L at -t.
//   A  (in)  the Hermitian matrix (upper triangle read).
//   E  (in)  std::complex<double>[3][3], the direction, read whole.
//   t  (in)  the time.
//   L  (out) the derivative; must not overlap A or E.
[[nodiscard]] TORVELIN_SOLVE_EXPORT Status evolution_frechet(
    const std::complex<double> A[3][3], const std::complex<double> E[3][3],
    double t, std::complex<double> L[3][3],
    const Options& options = Options()) noexcept;

// Batch forms: the layouts, threads, vector lanes, argument checks and
// statuses of eigh_batch, with the same bits as the per-matrix functions
// for every width, thread count and layout.  t is one time for the whole
// stack, or a VectorStack of one time per matrix (t_n at (const char*)t.data
// + n * t.matrix_stride; element_stride is not used; a matrix_stride of 0
// repeats one time).  The E stack (evolution_frechet_batch) is read whole,
// its triangle field not looked at.
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult
evolution_batch(std::ptrdiff_t count, MatrixStack<const std::complex<double>> A,
                double t, MatrixStack<std::complex<double>> U,
                VectorStack<Status> status, const Options& options = Options(),
                int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult
evolution_batch(std::ptrdiff_t count, MatrixStack<const std::complex<double>> A,
                VectorStack<const double> t,
                MatrixStack<std::complex<double>> U, VectorStack<Status> status,
                const Options& options = Options(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult
evolution_batch(std::ptrdiff_t count, MatrixStack<const double> A, double t,
                MatrixStack<std::complex<double>> U, VectorStack<Status> status,
                const Options& options = Options(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult
evolution_batch(std::ptrdiff_t count, MatrixStack<const double> A,
                VectorStack<const double> t,
                MatrixStack<std::complex<double>> U, VectorStack<Status> status,
                const Options& options = Options(), int threads = 1) noexcept;

[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult evolution_frechet_batch(
    std::ptrdiff_t count, MatrixStack<const std::complex<double>> A,
    MatrixStack<const std::complex<double>> E, double t,
    MatrixStack<std::complex<double>> L, VectorStack<Status> status,
    const Options& options = Options(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult evolution_frechet_batch(
    std::ptrdiff_t count, MatrixStack<const std::complex<double>> A,
    MatrixStack<const std::complex<double>> E, VectorStack<const double> t,
    MatrixStack<std::complex<double>> L, VectorStack<Status> status,
    const Options& options = Options(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult evolution_frechet_batch(
    std::ptrdiff_t count, MatrixStack<const double> A,
    MatrixStack<const std::complex<double>> E, double t,
    MatrixStack<std::complex<double>> L, VectorStack<Status> status,
    const Options& options = Options(), int threads = 1) noexcept;
[[nodiscard]] TORVELIN_SOLVE_EXPORT BatchResult evolution_frechet_batch(
    std::ptrdiff_t count, MatrixStack<const double> A,
    MatrixStack<const std::complex<double>> E, VectorStack<const double> t,
    MatrixStack<std::complex<double>> L, VectorStack<Status> status,
    const Options& options = Options(), int threads = 1) noexcept;

}  // namespace torvelin

#endif
