#include "matrix_block.h"

#include <cmath>
#include <limits>

namespace torvelin_tool {
namespace {

using Complex = std::complex<double>;

// The block's arrays of InputMatrix and Solution are stacks whose matrix
// stride is the size of their struct.
constexpr std::ptrdiff_t input_stride = sizeof(InputMatrix);
constexpr std::ptrdiff_t solution_stride = sizeof(Solution);
constexpr std::ptrdiff_t row_stride = 3 * sizeof(Complex);
constexpr std::ptrdiff_t column_stride = sizeof(Complex);

}  // namespace

void MatrixBlock::solve(const Options& options,
                        const torvelin::Options& solve_options)
{
  const std::ptrdiff_t count = size_;
  const torvelin::MatrixStack<const Complex> A{
      &matrices_[0].entries[0][0], input_stride, row_stride, column_stride};
  const torvelin::VectorStack<double> values(solutions_[0].values,
                                             solution_stride);
  const torvelin::VectorStack<double> offdiagonal(solutions_[0].offdiagonal,
                                                  solution_stride);
  const torvelin::MatrixStack<Complex> vectors{
      &solutions_[0].vectors[0][0], solution_stride, row_stride, column_stride};
  const torvelin::VectorStack<torvelin::Status> statuses(&solutions_[0].status,
                                                         solution_stride);
  torvelin::BatchResult result;
  if (options.method.tridiagonal) {
    result = torvelin::tridiagonalize_batch(count, A, values, offdiagonal,
                                            vectors, statuses, solve_options);
  } else {
    result = options.values_only
                 ? torvelin::eigvalsh_batch(count, A, values, statuses,
                                            solve_options)
                 : torvelin::eigh_batch(count, A, values, vectors, statuses,
                                        solve_options);
  }
  if (result.first_status == torvelin::Status::invalid_argument
      && result.failures == 0) {
    // The batch form rejected the stacks and computed nothing, which the
    // stacks above never give; should it happen, every matrix is reported
    // unsolved rather than written with stale results.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    for (int n = 0; n < size_; n++) {
      Solution& solution = solutions_[n];
      solution.status = torvelin::Status::invalid_argument;
      for (double& value : solution.values) {
        value = nan;
      }
      for (auto& row : solution.vectors) {
        for (Complex& entry : row) {
          entry = {nan, nan};
        }
      }
    }
  }
}

}  // namespace torvelin_tool
