// The matrices read and not yet written, solved together by one call of
// the layer's batch forms (torvelin::eigh_batch, eigvalsh_batch or
// tridiagonalize_batch), which give the bits of the per-matrix calls.
#ifndef TORVELIN_TOOL_MATRIX_BLOCK_H
#define TORVELIN_TOOL_MATRIX_BLOCK_H

#include "matrix_reader.h"
#include "options.h"
#include "solution.h"

#include <cstddef>

namespace torvelin_tool {

// 256 matrices: many enough that the batch call's fixed cost (checking its
// arguments, cutting the stack into ranges) is spread thin and a vectorised
// kernel runs full, few enough that the block's inputs and solutions
// (about 90 KiB) stay in the level-2 cache beside the read and output
// buffers between their reading, their solving and their writing.  The
// block is solved early, partial, wherever the input pauses or ends, so
// its size never delays an answer.
constexpr int matrices_per_block = 256;

class MatrixBlock {
 public:
  // Appends a copy of the matrix; the block must not be full.
  void add(const InputMatrix& matrix, bool not_hermitian)
  {
    matrices_[size_] = matrix;
    not_hermitian_[size_] = not_hermitian;
    ++size_;
  }
  int size() const { return size_; }
  bool full() const { return size_ == matrices_per_block; }
  void clear() { size_ = 0; }

  // Solves every matrix of the block as options say: torvelin::eigh,
  // eigvalsh with --values, tridiagonalize with --method tridiagonal.
  void solve(const Options& options, const torvelin::Options& solve_options);

  const InputMatrix& matrix(int n) const { return matrices_[n]; }
  // Whether matrix n, with a finite upper triangle, is not Hermitian.
  bool not_hermitian(int n) const { return not_hermitian_[n]; }
  const Solution& solution(int n) const { return solutions_[n]; }

 private:
  int size_ = 0;
  InputMatrix matrices_[matrices_per_block];
  bool not_hermitian_[matrices_per_block];
  Solution solutions_[matrices_per_block];
};

}  // namespace torvelin_tool

#endif
