// The backward of eigh on W matrices at once (eigh_backward.cpp): the
// kernel, in structure-of-arrays form on the lane types of lanes.h.
//
// Each lane computes exactly what one lane computes (every operation is
// the IEEE operation lane by lane, the decisions are masks), so the bits
// do not depend on the width; eigh_backward.cpp runs W = 1 for the rest of
// a range and for the widths the processor lacks, and each wider width is
// compiled in a source of its own (eigh_backward_avx2.cpp,
// eigh_backward_avx512.cpp) in an unnamed namespace, as lanes.h explains.
//
// The order of the operations, which fixes the bits:
//   X_ij = ((0 + p_0) + p_1) + p_2, p_k = conj(Q_ki) Q_bar_kj,
//          re p = qr br + qi bi, im p = qr bi - qi br;
//   S_ij = (X_ij - conj(X_ji)) * 0.5;  M_ij = S_ij / (w_j - w_i);
//   T_aj = sum_l Q_al M_lj, A_bar_ab = sum_j T_aj conj(Q_bj), each sum
//          from 0 in increasing index.
// Real stacks leave out the products with a zero imaginary part, which
// changes no value (x + 0 * 0 = x, x - 0 = x, up to the sign of a zero).
#ifndef TORVELIN_SOLVE_BACKWARD_LANES_H
#define TORVELIN_SOLVE_BACKWARD_LANES_H

#include "lanes.h"
#include "torvelin_solve.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torvelin::internal {
namespace {

// Two copies of a repeated eigenvalue differ by at most twice the
// forward's error bound of 50 ulp of max |w| (torvelin_solve.h); 128 ulp
// leaves room.  The data's own rounding to its stored precision (epsilon)
// adds one ulp of that precision.
constexpr double backward_degenerate_gap_ulps = 128.0;
constexpr double backward_double_epsilon = 0x1p-52;

// S_ij and im X_kk of a loss that does not turn with the basis (does not
// depend on the phase) are rounding errors: of the three-term products of
// X and of Q's orthonormality (a few epsilon each), and of whatever chain
// of operations computed Q_bar in the data's precision.  256 epsilon of
// the cotangent's size leaves room for long chains; a loss that depends on
// the basis gives an S_ij of the order of the cotangent itself.
constexpr double backward_rounding_level_ulps = 256.0;

// W matrices' data, lane k of every array from matrix k; the imaginary
// parts stay unread for real stacks.
template <int W>
struct BackwardBlock {
  double w[3][W];
  double w_bar[3][W];
  double q_re[3][3][W], q_im[3][3][W];
  double b_re[3][3][W], b_im[3][3][W];  // Q_bar
  double g_re[3][3][W], g_im[3][3][W];  // A_bar, out
  GradientStatus status[W];             // out
};

template <int W, bool complex_entries, bool with_vectors>
struct BackwardLanes {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;

  static Value at(const double (&lanes)[W]) { return L::load(lanes); }

  // 0 for finite lanes, NaN where x is not finite.
  static Value marker(Value x) { return x * 0.0; }

  static void solve(BackwardBlock<W>& block, double epsilon)
  {
    Value q_re[3][3], q_im[3][3], b_re[3][3], b_im[3][3];
    Value w[3], w_bar[3];
    Value poison = L::broadcast(0.0);
    for (int k = 0; k < 3; k++) {
      w_bar[k] = at(block.w_bar[k]);
      poison += marker(w_bar[k]);
      if constexpr (with_vectors) {
        w[k] = at(block.w[k]);
        poison += marker(w[k]);
      }
    }
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        q_re[i][j] = at(block.q_re[i][j]);
        poison += marker(q_re[i][j]);
        if constexpr (complex_entries) {
          q_im[i][j] = at(block.q_im[i][j]);
          poison += marker(q_im[i][j]);
        }
        if constexpr (with_vectors) {
          b_re[i][j] = at(block.b_re[i][j]);
          poison += marker(b_re[i][j]);
          if constexpr (complex_entries) {
            b_im[i][j] = at(block.b_im[i][j]);
            poison += marker(b_im[i][j]);
          }
        }
      }
    }
    const Mask non_finite = poison != poison;

    // M, Hermitian; the diagonal is w_bar.
    Value m_re[3][3], m_im[3][3];
    const Value zero = L::broadcast(0.0);
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        m_re[i][j] = i == j ? w_bar[i] : zero;
        m_im[i][j] = zero;
      }
    }
    Mask phase_dependent = non_finite & 0;
    Mask basis_dependent = non_finite & 0;
    if constexpr (with_vectors) {
      // The size of each eigenvector's cotangent: its largest part.
      Value column_size[3];
      for (int k = 0; k < 3; k++) {
        Value largest = zero;
        for (int i = 0; i < 3; i++) {
          largest = L::larger(largest, L::absolute(b_re[i][k]));
          if constexpr (complex_entries) {
            largest = L::larger(largest, L::absolute(b_im[i][k]));
          }
        }
        column_size[k] = largest;
      }
      const Value level = L::broadcast(backward_rounding_level_ulps * epsilon);
      if constexpr (complex_entries) {
        for (int k = 0; k < 3; k++) {
          Value phase = zero;  // im X_kk
          for (int i = 0; i < 3; i++) {
            phase += q_re[i][k] * b_im[i][k] - q_im[i][k] * b_re[i][k];
          }
          phase_dependent |= !(L::absolute(phase) <= level * column_size[k]);
        }
      }
      const Value largest_value = L::larger(
          L::larger(L::absolute(w[0]), L::absolute(w[1])), L::absolute(w[2]));
      const Value degenerate_gap =
          L::broadcast(backward_degenerate_gap_ulps * backward_double_epsilon
                       + epsilon)
          * largest_value;
      for (int i = 0; i < 3; i++) {
        for (int j = i + 1; j < 3; j++) {
          Value xij_re = zero, xij_im = zero, xji_re = zero, xji_im = zero;
          for (int k = 0; k < 3; k++) {
            if constexpr (complex_entries) {
              xij_re += q_re[k][i] * b_re[k][j] + q_im[k][i] * b_im[k][j];
              xij_im += q_re[k][i] * b_im[k][j] - q_im[k][i] * b_re[k][j];
              xji_re += q_re[k][j] * b_re[k][i] + q_im[k][j] * b_im[k][i];
              xji_im += q_re[k][j] * b_im[k][i] - q_im[k][j] * b_re[k][i];
            } else {
              xij_re += q_re[k][i] * b_re[k][j];
              xji_re += q_re[k][j] * b_re[k][i];
            }
          }
          const Value s_re = (xij_re - xji_re) * 0.5;
          const Value gap = w[j] - w[i];
          const Mask degenerate = L::absolute(gap) <= degenerate_gap;
          const Value rounding =
              level * L::larger(column_size[i], column_size[j]);
          Mask beyond_rounding = !(L::absolute(s_re) <= rounding);
          const Value m_ij_re = degenerate ? zero : s_re / gap;
          m_re[i][j] = m_ij_re;
          m_re[j][i] = m_ij_re;
          if constexpr (complex_entries) {
            const Value s_im = (xij_im + xji_im) * 0.5;
            beyond_rounding |= !(L::absolute(s_im) <= rounding);
            const Value m_ij_im = degenerate ? zero : s_im / gap;
            m_im[i][j] = m_ij_im;
            m_im[j][i] = 0.0 - m_ij_im;
          }
          basis_dependent |= degenerate & beyond_rounding;
        }
      }
    }

    // T = Q M.
    Value t_re[3][3], t_im[3][3];
    for (int a = 0; a < 3; a++) {
      for (int j = 0; j < 3; j++) {
        Value sum_re = zero, sum_im = zero;
        for (int l = 0; l < 3; l++) {
          if constexpr (complex_entries) {
            sum_re += q_re[a][l] * m_re[l][j] - q_im[a][l] * m_im[l][j];
            sum_im += q_re[a][l] * m_im[l][j] + q_im[a][l] * m_re[l][j];
          } else {
            sum_re += q_re[a][l] * m_re[l][j];
          }
        }
        t_re[a][j] = sum_re;
        t_im[a][j] = sum_im;
      }
    }
    // A_bar = T Q^H: the upper triangle, mirrored; NaN for the lanes that
    // have no gradient.
    const Mask failed = non_finite | phase_dependent | basis_dependent;
    const Value nan = L::broadcast(__builtin_nan(""));
    Value result_poison = zero;
    for (int a = 0; a < 3; a++) {
      for (int b = a; b < 3; b++) {
        Value g_re = zero, g_im = zero;
        for (int j = 0; j < 3; j++) {
          if constexpr (complex_entries) {
            g_re += t_re[a][j] * q_re[b][j] + t_im[a][j] * q_im[b][j];
            g_im += t_im[a][j] * q_re[b][j] - t_re[a][j] * q_im[b][j];
          } else {
            g_re += t_re[a][j] * q_re[b][j];
          }
        }
        if (a == b) {
          g_im = zero;
        }
        result_poison += marker(g_re) + marker(g_im);
        g_re = failed ? nan : g_re;
        g_im = failed ? nan : g_im;
        L::store(block.g_re[a][b], g_re);
        L::store(block.g_im[a][b], g_im);
        if (a != b) {
          L::store(block.g_re[b][a], g_re);
          L::store(block.g_im[b][a], 0.0 - g_im);
        }
      }
    }
    const Mask non_finite_result = result_poison != result_poison;
    for (int lane = 0; lane < W; lane++) {
      block.status[lane] =
          non_finite[lane]          ? GradientStatus::non_finite_input
          : phase_dependent[lane]   ? GradientStatus::phase_dependent
          : basis_dependent[lane]   ? GradientStatus::basis_dependent
          : non_finite_result[lane] ? GradientStatus::non_finite_result
                                    : GradientStatus::ok;
    }
  }
};

}  // namespace

// A stack of backward problems with its element type erased: the base
// addresses and byte strides of every array (data null: none).
struct BackwardBatch {
  bool complex_entries;
  bool with_vectors;  // Q_bar given (eigh); else w is not read
  double epsilon;
  const char* w;
  std::ptrdiff_t w_stride, w_element;
  const char* w_bar;
  std::ptrdiff_t w_bar_stride, w_bar_element;
  const char* Q;
  std::ptrdiff_t Q_stride, Q_row, Q_column;
  const char* Q_bar;
  std::ptrdiff_t Q_bar_stride, Q_bar_row, Q_bar_column;
  char* A_bar;
  std::ptrdiff_t A_bar_stride, A_bar_row, A_bar_column;
  char* status;
  std::ptrdiff_t status_stride;
};

namespace {

template <int W, bool complex_entries, bool with_vectors>
struct BackwardRange {
  static double read(const char* address)
  {
    double value;
    std::memcpy(&value, address, sizeof value);
    return value;
  }

  static void write(char* address, double value)
  {
    std::memcpy(address, &value, sizeof value);
  }

  static void load(const BackwardBatch& batch, std::ptrdiff_t n,
                   BackwardBlock<W>& block, int lane)
  {
    const char* values = batch.w + n * batch.w_stride;
    const char* value_cotangents = batch.w_bar + n * batch.w_bar_stride;
    for (int k = 0; k < 3; k++) {
      block.w[k][lane] =
          with_vectors ? read(values + k * batch.w_element) : 0.0;
      block.w_bar[k][lane] =
          batch.w_bar != nullptr
              ? read(value_cotangents + k * batch.w_bar_element)
              : 0.0;
    }
    const char* vectors = batch.Q + n * batch.Q_stride;
    const char* vector_cotangents = batch.Q_bar + n * batch.Q_bar_stride;
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        const char* entry = vectors + i * batch.Q_row + j * batch.Q_column;
        block.q_re[i][j][lane] = read(entry);
        block.q_im[i][j][lane] =
            complex_entries ? read(entry + sizeof(double)) : 0.0;
        if constexpr (with_vectors) {
          const char* cotangent =
              vector_cotangents + i * batch.Q_bar_row + j * batch.Q_bar_column;
          block.b_re[i][j][lane] = read(cotangent);
          block.b_im[i][j][lane] =
              complex_entries ? read(cotangent + sizeof(double)) : 0.0;
        }
      }
    }
  }

  static void store(const BackwardBatch& batch, std::ptrdiff_t n,
                    const BackwardBlock<W>& block, int lane)
  {
    char* matrix = batch.A_bar + n * batch.A_bar_stride;
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        char* entry = matrix + i * batch.A_bar_row + j * batch.A_bar_column;
        write(entry, block.g_re[i][j][lane]);
        if constexpr (complex_entries) {
          write(entry + sizeof(double), block.g_im[i][j][lane]);
        }
      }
    }
    if (batch.status != nullptr) {
      std::memcpy(batch.status + n * batch.status_stride, &block.status[lane],
                  sizeof(GradientStatus));
    }
  }

  // Matrices [begin, end): blocks of W, the rest one at a time.
  static GradientResult solve(const BackwardBatch& batch, std::ptrdiff_t begin,
                              std::ptrdiff_t end)
  {
    GradientResult part;
    std::ptrdiff_t n = begin;
    const auto run = [&](auto& block) {
      constexpr int width = sizeof(block.status) / sizeof(GradientStatus);
      using Range = BackwardRange<width, complex_entries, with_vectors>;
      for (int lane = 0; lane < width; lane++) {
        Range::load(batch, n + lane, block, lane);
      }
      BackwardLanes<width, complex_entries, with_vectors>::solve(block,
                                                                 batch.epsilon);
      for (int lane = 0; lane < width; lane++) {
        Range::store(batch, n + lane, block, lane);
        if (block.status[lane] != GradientStatus::ok && part.failures++ == 0) {
          part.first_failure = n + lane;
          part.first_status = block.status[lane];
        }
      }
      n += width;
    };
    BackwardBlock<W> block;
    while (end - n >= W) {
      run(block);
    }
    BackwardBlock<1> single;
    while (n < end) {
      run(single);
    }
    return part;
  }
};

// The range loop of width W for the batch's kind of stack.
template <int W>
GradientResult solve_backward_range_at(const BackwardBatch& batch,
                                       std::ptrdiff_t begin, std::ptrdiff_t end)
{
  if (batch.complex_entries) {
    return batch.with_vectors
               ? BackwardRange<W, true, true>::solve(batch, begin, end)
               : BackwardRange<W, true, false>::solve(batch, begin, end);
  }
  return batch.with_vectors
             ? BackwardRange<W, false, true>::solve(batch, begin, end)
             : BackwardRange<W, false, false>::solve(batch, begin, end);
}

}  // namespace

// The range loop at each width: eigh_backward.cpp (2), and the sources
// compiled for their targets (4: AVX2, 8: AVX-512F), called only where the
// processor has them.
GradientResult solve_backward_range(const BackwardBatch& batch,
                                    std::ptrdiff_t begin, std::ptrdiff_t end);
GradientResult solve_backward_range_avx2(const BackwardBatch& batch,
                                         std::ptrdiff_t begin,
                                         std::ptrdiff_t end);
GradientResult solve_backward_range_avx512(const BackwardBatch& batch,
                                           std::ptrdiff_t begin,
                                           std::ptrdiff_t end);

}  // namespace torvelin::internal

#endif
