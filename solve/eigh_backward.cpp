// eigh_backward_batch, eigvalsh_backward_batch: the cotangent of A from
// those of eigh's eigenvalues and eigenvectors, over strided stacks.
//
// Method
//   One pass per matrix (internal/lanes/backward_lanes.h, W matrices at once, W
//   the lane width of the forward's batch forms), on local copies of w, Q,
//   w_bar and Q_bar:
//     X_ij = sum_k conj(Q_ki) Q_bar_kj           (only what S and the
//     S_ij = (X_ij - conj(X_ji)) * 0.5, i < j     phase check need)
//     M    = diag(w_bar) + S o F, Hermitian: M_ij = S_ij / (w_j - w_i),
//            M_ji = conj(M_ij), M_kk = w_bar_k
//     T    = Q M,  A_bar_ab = sum_j T_aj conj(Q_bj) for a <= b, mirrored.
//   Every sum runs over its index in increasing order, each product and
//   sum rounded on its own (the library's -ffp-contract=off), so the bits
//   do not depend on the width, the threads or the layout; the real
//   kernel is the complex one with the zero imaginary parts left out,
//   which changes no value.  S o F is a division by the gap itself, one
//   rounding, as PyTorch's divides by w_j - w_i.
//
// Special cases
//   Degenerate pairs and complex phases: see torvelin_solve.h.  Q_bar null:
//   S = 0 and no decision is made (eigvalsh_backward_batch).  Non-finite
//   input: NaN out, non_finite_input, checked before any decision (a NaN
//   would fail every comparison).  A_bar beyond the double range:
//   non_finite_result.
//
// Accuracy
//   A_bar carries the conditioning of the eigenvectors, |S_ij| / |w_j -
//   w_i|, which no reformulation removes.  Measured: within 1e-10 of
//   PyTorch's backward on random spectra and within 1e-6 (relative) of
//   central differences through eigh, down to a repeated pair at 2^60
//   (tests/python/test_torch.py, tests/solve/eigh_backward_test.cpp).
#include "torvelin_solve.h"

#include "internal/lanes/backward_lanes.h"
#include "internal/lane_targets.h"
#include "internal/parallel_ranges.h"

#include <complex>

namespace torvelin {
namespace internal {

GradientResult solve_backward_range(const BackwardBatch& batch,
                                    std::ptrdiff_t begin, std::ptrdiff_t end)
{
  return solve_backward_range_at<2>(batch, begin, end);
}

}  // namespace internal

namespace {

using Complex = std::complex<double>;
using internal::BackwardBatch;

// The epsilons GradientOptions may give: double's up to a precision of
// ten bits (half precision has 2^-10).
constexpr double smallest_epsilon = 0x1p-52;
constexpr double largest_epsilon = 0x1p-10;

template <class Stack>
bool has_a_place_per_matrix(std::ptrdiff_t count, const Stack& stack)
{
  return count <= 0
         || (stack.data != nullptr && (count == 1 || stack.matrix_stride != 0));
}

GradientResult rejected()
{
  GradientResult result;
  result.first_status = GradientStatus::invalid_argument;
  return result;
}

template <class Element>
const char* bytes(const Element* data)
{
  return reinterpret_cast<const char*>(data);
}

// Both functions: Q_bar.data null for eigvalsh's (w then unused, may be
// null).
template <class Element>
GradientResult backward_stack(std::ptrdiff_t count,
                              const VectorStack<const double>& w,
                              const MatrixStack<const Element>& Q,
                              const VectorStack<const double>& w_bar,
                              const MatrixStack<const Element>& Q_bar,
                              const MatrixStack<Element>& A_bar,
                              const VectorStack<GradientStatus>& status,
                              const GradientOptions& options, int threads)
{
  const bool with_vectors = Q_bar.data != nullptr;
  const bool valid =
      count >= 0 && threads >= 0 && options.epsilon >= smallest_epsilon
      && options.epsilon <= largest_epsilon && (count == 0 || Q.data != nullptr)
      && (!with_vectors || count == 0 || w.data != nullptr)
      && has_a_place_per_matrix(count, A_bar)
      && (status.data == nullptr || has_a_place_per_matrix(count, status));
  if (!valid) {
    return rejected();
  }
  const BackwardBatch batch{
      sizeof(Element) == sizeof(Complex),
      with_vectors,
      options.epsilon,
      bytes(w.data),
      w.matrix_stride,
      w.element_stride,
      bytes(w_bar.data),
      w_bar.matrix_stride,
      w_bar.element_stride,
      bytes(Q.data),
      Q.matrix_stride,
      Q.row_stride,
      Q.column_stride,
      bytes(Q_bar.data),
      Q_bar.matrix_stride,
      Q_bar.row_stride,
      Q_bar.column_stride,
      reinterpret_cast<char*>(A_bar.data),
      A_bar.matrix_stride,
      A_bar.row_stride,
      A_bar.column_stride,
      reinterpret_cast<char*>(status.data),
      status.matrix_stride,
  };
  GradientResult (*solve_range)(const BackwardBatch&, std::ptrdiff_t,
                                std::ptrdiff_t) =
      internal::solve_backward_range;
  switch (internal::lane_width()) {
  case 8:
    solve_range = internal::solve_backward_range_avx512;
    break;
  case 4:
    solve_range = internal::solve_backward_range_avx2;
    break;
  default:
    break;
  }
  return internal::run_in_ranges(count, threads,
                                 [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                                   return solve_range(batch, begin, end);
                                 });
}

}  // namespace

const char* gradient_status_name(GradientStatus status) noexcept
{
  switch (status) {
  case GradientStatus::ok:
    return "ok";
  case GradientStatus::non_finite_input:
    return "non-finite-input";
  case GradientStatus::non_finite_result:
    return "non-finite-result";
  case GradientStatus::basis_dependent:
    return "basis-dependent";
  case GradientStatus::phase_dependent:
    return "phase-dependent";
  case GradientStatus::invalid_argument:
    return "invalid-argument";
  }
  return "unknown";
}

GradientResult eigh_backward_batch(
    std::ptrdiff_t count, VectorStack<const double> w,
    MatrixStack<const Complex> Q, VectorStack<const double> w_bar,
    MatrixStack<const Complex> Q_bar, MatrixStack<Complex> A_bar,
    VectorStack<GradientStatus> status, const GradientOptions& options,
    int threads) noexcept
{
  if (w.data == nullptr && count > 0) {
    return rejected();
  }
  return backward_stack(count, w, Q, w_bar, Q_bar, A_bar, status, options,
                        threads);
}

GradientResult eigh_backward_batch(
    std::ptrdiff_t count, VectorStack<const double> w,
    MatrixStack<const double> Q, VectorStack<const double> w_bar,
    MatrixStack<const double> Q_bar, MatrixStack<double> A_bar,
    VectorStack<GradientStatus> status, const GradientOptions& options,
    int threads) noexcept
{
  if (w.data == nullptr && count > 0) {
    return rejected();
  }
  return backward_stack(count, w, Q, w_bar, Q_bar, A_bar, status, options,
                        threads);
}

GradientResult eigvalsh_backward_batch(std::ptrdiff_t count,
                                       MatrixStack<const Complex> Q,
                                       VectorStack<const double> w_bar,
                                       MatrixStack<Complex> A_bar,
                                       VectorStack<GradientStatus> status,
                                       const GradientOptions& options,
                                       int threads) noexcept
{
  return backward_stack(count, VectorStack<const double>(), Q, w_bar,
                        MatrixStack<const Complex>{nullptr}, A_bar, status,
                        options, threads);
}

GradientResult eigvalsh_backward_batch(std::ptrdiff_t count,
                                       MatrixStack<const double> Q,
                                       VectorStack<const double> w_bar,
                                       MatrixStack<double> A_bar,
                                       VectorStack<GradientStatus> status,
                                       const GradientOptions& options,
                                       int threads) noexcept
{
  return backward_stack(count, VectorStack<const double>(), Q, w_bar,
                        MatrixStack<const double>{nullptr}, A_bar, status,
                        options, threads);
}

}  // namespace torvelin
