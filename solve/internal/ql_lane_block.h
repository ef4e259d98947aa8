// The block of W matrices that the QL lanes solve and check at once, in
// structure-of-arrays form, and the functions that do it, one per width
// (lanes_baseline.cpp, lanes_avx2.cpp, lanes_avx512.cpp).  The kernels are
// lanes/zheevq3_lanes.h (the reduction and the QL iteration) and
// lanes/acceptance_ratios.h (LAPACK's ratios on the result).
#ifndef TORVELIN_SOLVE_QL_LANE_BLOCK_H
#define TORVELIN_SOLVE_QL_LANE_BLOCK_H

#include <complex>

namespace torvelin::internal {

// Where the parts of one matrix lie in QlLaneBlock::matrix and ::checked:
// the upper triangle, the diagonal real.
enum QlLanePart {
  ql_a00,
  ql_a11,
  ql_a22,
  ql_a01_real,
  ql_a01_imag,
  ql_a02_real,
  ql_a02_imag,
  ql_a12_real,
  ql_a12_imag,
  ql_matrix_parts,
};

// matrix: the parts of lane l's matrix M at matrix[part][l], the matrix
// QL solves: finite, largest part magnitude in [0.5, 1).
// values[k][l]: eigenvalue k of lane l (QL's order, unsorted).
// vectors[2 (3 i + k) + 0 or 1][l]: the real or imaginary part of Q[i][k]
// (the order of LaneBlock::vectors).
// converged[l]: whether lane l converged within the iteration limit; the
// outputs of a lane that did not hold the iteration's last values.
// checked: B, the matrix the result is judged against (its largest part
// magnitude in [2^-500, 2^500]); accepted[l]: whether values and vectors
// meet LAPACK's ratios against B (acceptance_bound.h).
template <int W>
struct alignas(64) QlLaneBlock {
  double matrix[ql_matrix_parts][W];
  double values[3][W];
  double vectors[18][W];
  double checked[ql_matrix_parts][W];
  bool converged[W];
  bool accepted[W];
};

// QL on the W matrices of block.matrix: values, vectors (with_vectors; left
// unwritten otherwise) and converged.  Every lane gives the bits of one
// lane, at every width.
void solve_ql_lane_block(QlLaneBlock<1>& block, bool with_vectors);
void solve_ql_lane_block(QlLaneBlock<2>& block, bool with_vectors);
void solve_ql_lane_block_avx2(QlLaneBlock<4>& block, bool with_vectors);
void solve_ql_lane_block_avx512(QlLaneBlock<8>& block, bool with_vectors);

// LAPACK's ratios of values and vectors against block.checked: accepted,
// with the decisions of meets_acceptance_bound.
void check_ql_lane_block(QlLaneBlock<1>& block);
void check_ql_lane_block(QlLaneBlock<2>& block);
void check_ql_lane_block_avx2(QlLaneBlock<4>& block);
void check_ql_lane_block_avx512(QlLaneBlock<8>& block);

// Fills lane l of parts (block.matrix or block.checked) from the upper
// triangle of M, its diagonal taken as real.
template <int W>
inline void set_ql_lane_matrix(double (&parts)[ql_matrix_parts][W], int lane,
                               const std::complex<double> M[3][3])
{
  parts[ql_a00][lane] = M[0][0].real();
  parts[ql_a11][lane] = M[1][1].real();
  parts[ql_a22][lane] = M[2][2].real();
  parts[ql_a01_real][lane] = M[0][1].real();
  parts[ql_a01_imag][lane] = M[0][1].imag();
  parts[ql_a02_real][lane] = M[0][2].real();
  parts[ql_a02_imag][lane] = M[0][2].imag();
  parts[ql_a12_real][lane] = M[1][2].real();
  parts[ql_a12_imag][lane] = M[1][2].imag();
}

template <int W>
inline void get_ql_lane_values(const QlLaneBlock<W>& block, int lane,
                               double w[3])
{
  for (int k = 0; k < 3; k++) {
    w[k] = block.values[k][lane];
  }
}

template <int W>
inline void set_ql_lane_values(QlLaneBlock<W>& block, int lane,
                               const double w[3])
{
  for (int k = 0; k < 3; k++) {
    block.values[k][lane] = w[k];
  }
}

template <int W>
inline void get_ql_lane_vectors(const QlLaneBlock<W>& block, int lane,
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
