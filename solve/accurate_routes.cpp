// The accurate methods: one decision per matrix between the exact diagonal,
// QL on the unshifted matrix, and a closed form, on the matrix as given or
// shifted, with QL behind it.
//
// Method
//   1. A matrix without off-diagonal entries is its own decomposition: w is
//      its diagonal, Q = I, exactly.
//   2. A graded matrix (rows of very different sizes, shifted_matrix.h) is
//      solved by QL on A scaled by a power of two, unshifted, which keeps
//      the relative accuracy of its small eigenvalues.  QL here is
//      zheevq3's method on the lanes (lanes/zheevq3_lanes.h) at one lane,
//      the kernel the batch forms run on wider blocks: its bits are its
//      own, the same at every width.
//   3. Every other matrix goes to a closed form: as it is given when it is
//      of moderate size and not clustered far from zero (shifted_matrix.h),
//      otherwise scaled and shifted by its mean diagonal into C of unit
//      size.  Call that matrix C in both cases, and its size s (its largest
//      entry magnitude as given; 1 for the shifted one).
//      The closed forms are the stages of the lanes (lanes/lane_range.h:
//      the closed form of lanes/closed_form_lanes.h, then the lane
//      fallback), here at one lane (the batch forms run them on wider
//      blocks first and come here, to solve_accurate_after_lanes, with the
//      lanes they did not accept): zheevc3's method with the project's own
//      arc tangent and sine and cosine (lanes/lane_math.h).
//      eigh: zheevh3's closed-form step on C.  When the step accepts, the
//      certificate checks each column's residual and the orthogonality;
//      where either rejects, QL solves C.
//      eigvalsh: the closed-form eigenvalues of C, unless its roots lie too
//      close together for the cubic.  Its roots come from rounded coefficients: an error delta
//      in the coefficients moves the root lambda_k by about
//      delta / |p'(lambda_k)|, p'(lambda_k) = prod_{j != k} (lambda_k -
//      lambda_j).  On C, of unit size and with a trace near zero, the
//      coefficients carry errors of a few ulp, so |p'| >= s^2 / 4 at every
//      computed root keeps the eigenvalue errors near 16 ulp of s (measured
//      on the shifted C: at most 15.8 ulp over 2e5 uniform matrices, 13.3
//      ulp over 1e5 nearly degenerate ones with |p'| >= 1/4; the sweep's
//      worst eigenvalue ratio over every kind is 16.9).  Closer roots go to
//      QL.
//   4. A result of QL is judged by the bound the methods promise, LAPACK's
//      residual and orthogonality ratios against A (acceptance_bound.cpp,
//      here its lane twin lanes/acceptance_ratios.h, with the same
//      decisions): Status::inaccurate only where they fail.  QL always
//      sees a matrix of unit size: 2^k A (graded, and a matrix solved as
//      given) or C.
//
// Special cases
//   The closed form's stage of the lanes takes only finite matrices with
//   an off-diagonal entry, not graded, within [2^-500, 2^500] (or solved
//   as given); near the ends of the double range the lanes' fallback stage
//   scales them by two powers of two (lanes/range_ends.h) and solves them
//   by the same closed form.  Those it rejects get QL here on the same C,
//   scaled by the same code at one lane (shifted_matrix.h).
//   Non-finite input, the imaginary diagonal included, gives
//   Status::non_finite_input and NaN outputs.  Finite input with an
//   eigenvalue beyond the double range gives Status::non_finite_result.
#include "internal/accurate_routes.h"

#include "internal/ascending_order.h"
#include "internal/lane_targets.h"
#include "internal/lane_block.h"
#include "internal/ql_lane_block.h"
#include "internal/shifted_matrix.h"
#include "internal/solution_fixups.h"

#include <cmath>
#include <cstring>

namespace torvelin::internal {
namespace {

// A's imaginary diagonal, which the accurate methods do not read (the
// diagonal of a Hermitian matrix is real) but which must be finite.
bool diagonal_imaginary_is_finite(const Complex A[3][3])
{
  const double parts[3] = {A[0][0].imag(), A[1][1].imag(), A[2][2].imag()};
  return all_finite(parts, 3);
}

// Every off-diagonal part of the upper triangle is zero (a NaN is not).
bool is_diagonal(const Complex A[3][3])
{
  return A[0][1] == 0.0 && A[0][2] == 0.0 && A[1][2] == 0.0;
}

Status rejected_input(double w[3], Complex (*Q)[3], Route& route)
{
  route = Route::rejected_input;
  fill_nan(w, 3);
  if (Q != nullptr) {
    fill_nan(Q);
  }
  return Status::non_finite_input;
}

// QL on the matrix M (upper triangle, real diagonal, of unit size), which
// is B = 2^exponent A itself (S null) or B shifted and scaled as S says;
// its result judged against B.  w comes back in the units of B.  The
// kernel handles subnormal parts itself (its deflation test and the
// scaled phase of its reduction): M is taken as it is.
Status checked_ql(const Complex A[3][3], int exponent, const Complex M[3][3],
                  const ShiftedMatrix* S, double w[3], Complex Q[3][3])
{
  QlLaneBlock<1> block;
  set_ql_lane_matrix(block.matrix, 0, M);
  solve_ql_lane_block(block, true);
  get_ql_lane_values(block, 0, w);
  get_ql_lane_vectors(block, 0, Q);
  if (S != nullptr) {
    values_of_scaled_input(*S, w);
  }
  if (!block.converged[0]) {
    return Status::iteration_limit;  // w and Q hold its partial values
  }
  if (S == nullptr) {
    std::memcpy(block.checked, block.matrix, sizeof block.checked);
  } else {
    MatrixStorage storage;
    Complex(*B)[3] = storage.matrix();
    copy_scaled_upper(A, exponent, B);
    set_ql_lane_matrix(block.checked, 0, B);
    set_ql_lane_values(block, 0, w);
  }
  check_ql_lane_block(block);
  return block.accepted[0] ? Status::ok : Status::inaccurate;
}

// QL on 2^k A, unshifted, k bringing its largest part into [0.5, 1) (the
// graded route, and the QL route of a matrix solved as given); w in the
// units of A.
Status solve_unshifted(const Complex A[3][3], int exponent, double w[3],
                       Complex Q[3][3])
{
  MatrixStorage storage;
  Complex(*B)[3] = storage.matrix();
  copy_scaled_upper(A, exponent, B);
  const Status status = checked_ql(A, exponent, B, nullptr, w, Q);
  scale_values(w, 3, -exponent);
  return status;
}

// No off-diagonal entry of A is negligible (route_thresholds.h): the
// smallest entry size is at least negligible_entry_bound times the
// largest (false for NaN).  Plain doubles, which the lane does not wait
// for.
bool no_negligible_entry(const Complex A[3][3])
{
  const double m01 = entry_size(A[0][1]);
  const double m02 = entry_size(A[0][2]);
  const double m12 = entry_size(A[1][2]);
  const double largest =
      larger(larger(std::fabs(A[0][0].real()), std::fabs(A[1][1].real())),
             larger(std::fabs(A[2][2].real()), larger(larger(m01, m02), m12)));
  const double smaller01 = m01 < m02 ? m01 : m02;
  const double smallest = smaller01 < m12 ? smaller01 : m12;
  return smallest >= largest * negligible_entry_bound;
}

}  // namespace

Status solve_accurate(const Complex A[3][3], double w[3], Complex (*Q)[3],
                      Route& route, bool sort)
{
  // A read in place as a stack of one matrix, the outputs written in place
  // by the lane itself.  eigvalsh's values are put in order by the lane,
  // and what it accepted is not read back (a load of outputs just stored
  // waits for the stores when their widths differ).  eigh's are put in
  // order here: at one lane the scalar sort, with its branches, is cheaper
  // than the lanes' compare-and-swap network on the vectors (the same
  // order: ascending_order.h).
  LaneBlock<1> block;
  static const auto solve_matrix = lane_target().solve_matrix;
  const bool sort_on_the_lane = sort && Q == nullptr;
  const bool finite = solve_matrix(
      block,
      LaneRequest{Q != nullptr, sort_on_the_lane, no_negligible_entry(A)}, A,
      w, Q);
  const LaneOutcome outcome = block.outcome[0];
  Status status = Status::ok;
  if (is_accepted(outcome)) {
    route = route_of_accepted(outcome);
    // Near the ends of the range an eigenvalue may lie beyond it.
    if (!finite) {
      status = Status::non_finite_result;
    }
    if (sort_on_the_lane) {
      return status;
    }
  } else {
    status = solve_accurate_after_lanes(A, w, Q, route, outcome);
  }
  if (sort && status != Status::non_finite_input) {
    sort_ascending(w, Q);
  }
  return status;
}

Status solve_accurate_after_lanes(const Complex A[3][3], double w[3],
                                  Complex (*Q)[3], Route& route,
                                  LaneOutcome outcome)
{
  if (!upper_triangle_is_finite(A) || !diagonal_imaginary_is_finite(A)) {
    return rejected_input(w, Q, route);
  }
  if (is_diagonal(A)) {
    route = Route::diagonal;
    w[0] = A[0][0].real();
    w[1] = A[1][1].real();
    w[2] = A[2][2].real();
    if (Q != nullptr) {
      set_identity(Q);
    }
    return Status::ok;
  }

  MatrixStorage scratch;  // Q for eigvalsh's QL route
  Complex(*vectors)[3] = Q != nullptr ? Q : scratch.matrix();
  ShiftedMatrix S;
  shift_and_scale(A, S);
  Status status = Status::ok;
  if (S.form == ShiftedMatrix::Form::graded) {
    route = Route::ql_graded;
    status = solve_unshifted(A, S.input_exponent, w, vectors);
  } else {
    // Every other matrix the lanes attempted (the closed form's stage, or
    // near the ends of the double range the fallback's), and did not
    // accept: QL on the C they solved.
    const bool as_given = S.form == ShiftedMatrix::Form::as_given;
    route = outcome == LaneOutcome::uncertified ? Route::ql_uncertified
                                                : Route::ql_rejected;
    status = as_given
                 ? solve_unshifted(A, normalising_exponent(S.size), w, vectors)
                 : checked_ql(A, S.input_exponent, S.C(), &S, w, vectors);
    if (!as_given) {
      scale_values(w, 3, -S.input_exponent);
    }
  }
  return status == Status::ok && !all_finite(w, 3) ? Status::non_finite_result
                                                   : status;
}

}  // namespace torvelin::internal
