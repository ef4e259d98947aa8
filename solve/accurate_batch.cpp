// The accurate methods over a stack: the matrices in blocks of W (W the
// lane width of the process's target, lane_targets.cpp) through the stages
// of the lanes, each range loop in its target's own code
// (internal/lanes/lane_range.h), then each matrix the lanes did not accept
// through the rest of the scalar route
// (solve_accurate_after_lanes), with the order and the phase as eigh and
// eigvalsh give them.  A lane gives the bits of one lane, so the results
// are those of the per-matrix calls at every width, thread count and
// layout.
#include "internal/accurate_batch.h"

#include "internal/accurate_routes.h"
#include "internal/ascending_order.h"
#include "internal/lane_block.h"
#include "internal/lane_targets.h"
#include "internal/matrix_scaling.h"
#include "internal/parallel_ranges.h"
#include "internal/solution_fixups.h"
#include "internal/stack_access.h"

namespace torvelin::internal {
namespace {

template <class Element>
struct Stacks {
  const MatrixStack<const Element>& A;
  const VectorStack<double>& w;
  const MatrixStack<Complex>& Q;
  const Options& options;
};

// LaneBatch::finish: a matrix the lanes did not accept solved as eigh and
// eigvalsh solve it after their own one-lane pass, or an accepted one's
// vectors given the canonical phase.
template <class Element>
Status finish_matrix(const LaneBatch& batch, std::ptrdiff_t n,
                     LaneOutcome outcome, const double lane_values[3],
                     const double lane_vectors[18])
{
  const Stacks<Element>& stacks =
      *static_cast<const Stacks<Element>*>(batch.context);
  const bool want_vectors = batch.vectors != nullptr;
  double values[3];
  MatrixStorage vectors;
  Complex(*Q)[3] = want_vectors ? vectors.matrix() : nullptr;
  Status status = Status::ok;
  if (is_accepted(outcome)) {
    for (int k = 0; k < 3; k++) {
      values[k] = lane_values[k];
    }
    for (int i = 0; i < 3 && want_vectors; i++) {
      for (int k = 0; k < 3; k++) {
        Q[i][k] = {lane_vectors[2 * (3 * i + k)],
                   lane_vectors[2 * (3 * i + k) + 1]};
      }
    }
    // Near the ends of the range an eigenvalue may lie beyond it.
    status = all_finite(values, 3) ? Status::ok : Status::non_finite_result;
  } else {
    MatrixStorage matrix;
    load_matrix(stacks.A, n, matrix.matrix());
    Route route;
    status =
        solve_accurate_after_lanes(matrix.matrix(), values, Q, route, outcome);
    if (status != Status::non_finite_input && batch.sort) {
      sort_ascending(values, Q);
    }
  }
  if (want_vectors && batch.canonical_phase
      && status != Status::non_finite_input) {
    make_phase_canonical(Q);
  }
  store_vector(stacks.w, n, values, 3);
  if (want_vectors) {
    store_matrix(stacks.Q, n, Q);
  }
  return status;
}

template <class Element>
LaneBatch describe(const Stacks<Element>& stacks,
                   const VectorStack<Status>& status)
{
  const MatrixStack<const Element>& A = stacks.A;
  const VectorStack<double>& w = stacks.w;
  const MatrixStack<Complex>& Q = stacks.Q;
  constexpr std::ptrdiff_t element = sizeof(Element);
  LaneBatch batch{};
  batch.input = reinterpret_cast<const char*>(A.data);
  batch.input_stride = A.matrix_stride;
  batch.input_complex = element == sizeof(Complex);
  batch.input_lower = A.triangle == Triangle::lower;
  // The lower triangle is the upper one of the transpose (stack_access.h).
  const std::ptrdiff_t row = batch.input_lower ? A.column_stride : A.row_stride;
  const std::ptrdiff_t column =
      batch.input_lower ? A.row_stride : A.column_stride;
  const int rows[6] = {0, 1, 2, 0, 0, 1};
  const int columns[6] = {0, 1, 2, 1, 2, 2};
  for (int k = 0; k < 6; k++) {
    batch.input_entry[k] = rows[k] * row + columns[k] * column;
  }
  batch.input_contiguous = A.matrix_stride == 9 * element
                           && A.row_stride == 3 * element
                           && A.column_stride == element;

  batch.values = reinterpret_cast<char*>(w.data);
  batch.value_stride = w.matrix_stride;
  for (int k = 0; k < 3; k++) {
    batch.value_offset[k] = k * w.element_stride;
  }
  batch.vectors = reinterpret_cast<char*>(Q.data);
  batch.vector_stride = Q.matrix_stride;
  for (int i = 0; i < 3; i++) {
    for (int k = 0; k < 3; k++) {
      batch.vector_offset[3 * i + k] = i * Q.row_stride + k * Q.column_stride;
    }
  }
  batch.outputs_contiguous = w.matrix_stride == 3 * sizeof(double)
                             && w.element_stride == sizeof(double)
                             && (Q.data == nullptr
                                 || (Q.matrix_stride == 9 * sizeof(Complex)
                                     && Q.row_stride == 3 * sizeof(Complex)
                                     && Q.column_stride == sizeof(Complex)));

  batch.statuses = reinterpret_cast<char*>(status.data);
  batch.status_stride = status.matrix_stride;
  batch.sort = stacks.options.sort;
  batch.canonical_phase = stacks.options.canonical_phase;
  batch.finish = finish_matrix<Element>;
  batch.context = &stacks;
  return batch;
}

}  // namespace

template <class Element>
BatchResult accurate_batch(std::ptrdiff_t count,
                           const MatrixStack<const Element>& A,
                           const VectorStack<double>& w,
                           const MatrixStack<Complex>& Q,
                           const VectorStack<Status>& status,
                           const Options& options, int threads)
{
  const Stacks<Element> stacks{A, w, Q, options};
  const LaneBatch batch = describe(stacks, status);
  BatchResult (*solve_range)(const LaneBatch&, std::ptrdiff_t, std::ptrdiff_t) =
      lane_target().solve_range;
  return run_in_ranges(count, threads,
                       [&](std::ptrdiff_t begin, std::ptrdiff_t end) {
                         return solve_range(batch, begin, end);
                       });
}

template BatchResult accurate_batch(std::ptrdiff_t,
                                    const MatrixStack<const Complex>&,
                                    const VectorStack<double>&,
                                    const MatrixStack<Complex>&,
                                    const VectorStack<Status>&, const Options&,
                                    int);
template BatchResult accurate_batch(std::ptrdiff_t,
                                    const MatrixStack<const double>&,
                                    const VectorStack<double>&,
                                    const MatrixStack<Complex>&,
                                    const VectorStack<Status>&, const Options&,
                                    int);

}  // namespace torvelin::internal
