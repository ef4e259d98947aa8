// The block of W matrices that the vectorised closed forms solve at once,
// in structure-of-arrays form, and the functions that solve one, one per
// width (lanes_baseline.cpp, lanes_avx2.cpp, lanes_avx512.cpp).
#ifndef TORVELIN_SOLVE_LANE_BLOCK_H
#define TORVELIN_SOLVE_LANE_BLOCK_H

#include "torvelin_methods.h"
#include "torvelin_solve.h"

#include <complex>
#include <cstddef>

namespace torvelin::internal {

// Where the parts of one matrix lie in LaneBlock::input: the upper
// triangle, the imaginary parts of the diagonal last (only checked to be
// finite: the diagonal of a Hermitian matrix is real).
enum LaneInput {
  input_a00,
  input_a11,
  input_a22,
  input_a01_real,
  input_a01_imag,
  input_a02_real,
  input_a02_imag,
  input_a12_real,
  input_a12_imag,
  input_a00_imag,
  input_a11_imag,
  input_a22_imag,
  input_parts,
};

// What the stages of the lanes (lanes/lane_range.h) did with a lane.  The
// first three are accepted: the lane's outputs are final, and the outcome
// names the stage that solved it (the route measurements tell them apart,
// accurate_routes.h).  The others leave the lane to the next stage and, in
// the end, to the scalar route, which is given the outcome.
enum class LaneOutcome : unsigned char {
  // Accepted, by:
  accepted_closed_form,  // the closed form, checked (eigh: the certificate;
                         // eigvalsh: the root separation)
  accepted_deflation,    // a fallback stage: the deflation of the
                         // well-separated eigenpair, the 2x2 rest in
                         // closed form
  accepted_lane_ql,      // a fallback stage: zheevq3's iteration on the
                         // lanes (the scalar QL route's bits)
  // Not accepted:
  not_attempted,  // outside what the closed form takes (graded, near the
                  // ends of the double range); after the fallback stage,
                  // graded only
  rejected,       // the closed form rejected itself (eigh: zheevh3's
                  // fallback conditions; eigvalsh: roots too close)
  uncertified,    // eigh: the certificate failed
  non_finite,     // a part of the upper triangle is not finite: the scalar
                  // route rejects the input
  diagonal,       // no off-diagonal entry: the scalar route gives the
                  // diagonal exactly
};

// Whether a stage accepted the lane (its outputs are final).
constexpr bool is_accepted(LaneOutcome outcome)
{
  return outcome == LaneOutcome::accepted_closed_form
         || outcome == LaneOutcome::accepted_deflation
         || outcome == LaneOutcome::accepted_lane_ql;
}

// Whether the lane goes on to the fallback stage: not accepted by the
// closed form, finite, with an off-diagonal entry.
constexpr bool needs_fallback(LaneOutcome outcome)
{
  return outcome == LaneOutcome::not_attempted
         || outcome == LaneOutcome::rejected
         || outcome == LaneOutcome::uncertified;
}

// input: parts of lane l at input[part][l]; values[k][l] the eigenvalue k
// of lane l; vectors[2 (3 i + k) + 0 or 1][l] the real or imaginary part of
// Q[i][k] of lane l.  Outputs are written for every lane; only accepted
// lanes' outputs mean anything.
template <int W>
struct alignas(64) LaneBlock {
  double input[input_parts][W];
  double values[3][W];
  double vectors[18][W];
  LaneOutcome outcome[W];
};

// What a block solver is asked for.
struct LaneRequest {
  bool vectors;  // eigh (values and vectors) or eigvalsh (values only)
  bool sort;     // ascending values, vectors moved with them
  // The one-lane closed form may leave out the step that clears negligible
  // off-diagonal entries: the caller has found none below
  // negligible_entry_bound times the largest entry (route_thresholds.h).
  // Wider blocks always take the step.
  bool no_negligible_entry = false;
};

// W consecutive matrices of a stack in the layout Element[count][3][3],
// which the block solvers read directly instead of block.input, and the
// outputs they may write directly.
struct LaneStack {
  enum class Layout {
    block,          // none: block.input holds the matrices
    complex_upper,  // std::complex<double>, upper triangle read
    complex_lower,  // the lower triangle, mirrored
    real_upper,     // double
    real_lower,
  } layout = Layout::block;
  // Real matrices (a real stack, or block.input filled from one, its
  // imaginary parts zero): solved in real arithmetic, every nonzero
  // output the bits of the complex kernel, the vectors' imaginary parts
  // +0.
  bool real = false;
  const void* first = nullptr;  // matrix 0 of the block
  // Where the solvers write the outputs of all W lanes, in the layouts
  // double[W][3] and std::complex<double>[W][3][3] (vectors: eigh only;
  // at any byte address),
  // instead of into the block; null: into the block.  Lanes that are not
  // accepted get meaningless outputs there too.
  char* values = nullptr;
  char* vectors = nullptr;
};

// A stack that the solvers of each width walk themselves, block by block
// (the range loop of the accurate batch forms: it runs in the width's own
// code, so that no block pays for a change between the baseline's and the
// wider target's instructions).  Plain data: the stacks as byte offsets.
struct LaneBatch {
  // The input: entries (0,0), (1,1), (2,2), (0,1), (0,2), (1,2) of the
  // upper triangle at these byte offsets from matrix n at input + n *
  // input_stride (for the lower triangle, the entries (j, i) that stand
  // for them); complex or real elements; contiguous: the layout
  // Element[count][3][3].
  const char* input;
  std::ptrdiff_t input_stride;
  std::ptrdiff_t input_entry[6];
  bool input_complex;
  bool input_lower;
  bool input_contiguous;
  // The outputs: value k of matrix n at values + n * value_stride +
  // value_offset[k]; entry (i, k) of Q at vectors + n * vector_stride +
  // vector_offset[3 i + k] (vectors null: eigvalsh); contiguous: double
  // [count][3] and std::complex<double>[count][3][3].
  char* values;
  std::ptrdiff_t value_stride;
  std::ptrdiff_t value_offset[3];
  char* vectors;
  std::ptrdiff_t vector_stride;
  std::ptrdiff_t vector_offset[9];
  bool outputs_contiguous;
  // One Status per matrix at statuses + n * status_stride, or null.
  char* statuses;
  std::ptrdiff_t status_stride;
  bool sort;
  bool canonical_phase;
  // The scalar route for matrix n, whose lane had the given outcome, and
  // the matrices the lanes accepted whose vectors get the canonical phase
  // (lane_values, lane_vectors: the lane's outputs, the vectors' parts as
  // LaneBlock::vectors orders them): writes n's outputs, returns its
  // status.  context is the caller's.
  Status (*finish)(const LaneBatch& batch, std::ptrdiff_t n,
                   LaneOutcome outcome, const double lane_values[3],
                   const double lane_vectors[18]);
  const void* context;
  // Where the range writes its number of lanes per block, W (for the test
  // of the dispatch table), or null.
  int* lanes_per_block = nullptr;
};

// The matrices [begin, end) of the batch, each width's blocks in its own
// code (lanes/lane_range.h); the failures counted, the first in index
// order.  One per target (lane_targets.h): sse2, avx2, avx512.
BatchResult solve_lane_range(const LaneBatch& batch, std::ptrdiff_t begin,
                             std::ptrdiff_t end);
BatchResult solve_lane_range_avx2(const LaneBatch& batch, std::ptrdiff_t begin,
                                  std::ptrdiff_t end);
BatchResult solve_lane_range_avx512(const LaneBatch& batch,
                                    std::ptrdiff_t begin, std::ptrdiff_t end);

// The stages of the lanes on the W matrices of block.input, each width in
// its own code (LaneRange::solve_block): the lanes left unaccepted are the
// caller's to finish.  They solve A itself, as the accurate methods do
// (accurate_routes.cpp): the matrix as given, or scaled and shifted into C
// of unit size, and the eigenvalues back in the units of A.
void solve_lane_block(LaneBlock<1>& block, LaneRequest request,
                      const LaneStack& stack = LaneStack{});
void solve_lane_block(LaneBlock<2>& block, LaneRequest request,
                      const LaneStack& stack = LaneStack{});
void solve_lane_block_avx2(LaneBlock<4>& block, LaneRequest request,
                           const LaneStack& stack = LaneStack{});
void solve_lane_block_avx512(LaneBlock<8>& block, LaneRequest request,
                             const LaneStack& stack = LaneStack{});

// The per-matrix calls' stages 1 and 3 on A, read in place (upper
// triangle): the closed form writes w and Q (Q null: eigvalsh) in place,
// the fallback stage through the block; block.outcome[0] says whether a
// stage accepted the lane, whose outputs are then final.  Returns false
// for an accepted lane with an eigenvalue beyond the double range (only
// the fallback stage takes the matrices near its ends), true otherwise.
// w and Q must not overlap A.
// One lane, but compiled for each target (the per-matrix calls take the
// chosen target's, lane_targets.h: the wider targets' three-operand
// instructions save the register copies of the baseline's, with the same
// bits).
bool solve_lane_matrix(LaneBlock<1>& block, LaneRequest request,
                       const std::complex<double> A[3][3], double w[3],
                       std::complex<double> (*Q)[3]);
bool solve_lane_matrix_avx2(LaneBlock<1>& block, LaneRequest request,
                            const std::complex<double> A[3][3], double w[3],
                            std::complex<double> (*Q)[3]);
bool solve_lane_matrix_avx512(LaneBlock<1>& block, LaneRequest request,
                              const std::complex<double> A[3][3], double w[3],
                              std::complex<double> (*Q)[3]);

// The matrix C of a matrix A near the ends of the double range, as the
// lanes' fallback stage solves it (lanes/range_ends.h), at one lane: for
// the scalar route's QL on the C of a lane that stage did not accept.  In:
// A in lane 0 of block.input, finite, with an off-diagonal entry, not
// graded.  Out: C in its place (the imaginary parts of the diagonal zero),
// and C = 2^j (2^k A - mu I), mu in the units of 2^k A, with the
// certificate's size min(1, 2^(k + j) |A|_max).
void scale_lane_at_the_range_ends(LaneBlock<1>& block, double& shift,
                                  int& input_exponent, int& shift_exponent,
                                  double& certificate_size);

// Fills lane l of block.input from the upper triangle of A.
template <int W>
inline void set_lane_input(LaneBlock<W>& block, int lane,
                           const std::complex<double> A[3][3])
{
  block.input[input_a00][lane] = A[0][0].real();
  block.input[input_a11][lane] = A[1][1].real();
  block.input[input_a22][lane] = A[2][2].real();
  block.input[input_a01_real][lane] = A[0][1].real();
  block.input[input_a01_imag][lane] = A[0][1].imag();
  block.input[input_a02_real][lane] = A[0][2].real();
  block.input[input_a02_imag][lane] = A[0][2].imag();
  block.input[input_a12_real][lane] = A[1][2].real();
  block.input[input_a12_imag][lane] = A[1][2].imag();
  block.input[input_a00_imag][lane] = A[0][0].imag();
  block.input[input_a11_imag][lane] = A[1][1].imag();
  block.input[input_a22_imag][lane] = A[2][2].imag();
}

template <int W>
inline void get_lane_values(const LaneBlock<W>& block, int lane, double w[3])
{
  for (int k = 0; k < 3; k++) {
    w[k] = block.values[k][lane];
  }
}

template <int W>
inline void get_lane_vectors(const LaneBlock<W>& block, int lane,
                             std::complex<double> Q[3][3])
{
  for (int i = 0; i < 3; i++) {
    for (int k = 0; k < 3; k++) {
      Q[i][k] = {block.vectors[2 * (3 * i + k)][lane],
                 block.vectors[2 * (3 * i + k) + 1][lane]};
    }
  }
}

}  // namespace torvelin::internal

#endif
