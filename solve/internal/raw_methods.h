// The raw methods (Method::analytic, hybrid, ql) on one matrix of a batch,
// with the routine known at compile time.
//
// A matrix whose upper triangle is finite and, with Options::scale, whose
// largest entry magnitude lies in the window [2^-160, 2^160] (or is zero)
// is one the per-matrix functions hand to the routine as it is: no scaling,
// no status but the routine's own and the finiteness of its results.  Such
// a matrix goes to the routine directly here, the order and the phase
// follow as eigvalsh and eigh apply them, and every other matrix (scaled or
// non-finite: rare) goes through eigvalsh or eigh themselves, so the bits
// and the statuses are theirs in every case.  What this saves per matrix is
// the option dispatch, a second scan of the entries for the window and the
// finiteness, and the call into the exported function.
#ifndef TORVELIN_SOLVE_RAW_METHODS_H
#define TORVELIN_SOLVE_RAW_METHODS_H

#include "ascending_order.h"
#include "matrix_scaling.h"
#include "solution_fixups.h"
#include "torvelin_solve.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"

#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>

namespace torvelin::internal {

// The sums of the twelve part magnitudes of the upper triangle with the
// diagonal for which a matrix is solved as it is.  The largest magnitude M
// and the sum S satisfy M <= S <= 12 M, and S as computed (eleven
// additions of non-negative terms) is within 1.3e-15 of it relatively, so
//   S <= 2^159          gives M <= 2^160, the top of the scaling window;
//   S >= 2^-156 = 16 * 2^-160   gives M >= 2^-160, its bottom;
// without scaling, a finite S gives finite parts.  A NaN part makes S NaN
// and an infinite one S infinite, both outside.  Matrices whose largest
// part lies within a factor 16 of the window's edges (and zero matrices)
// go the long way, which gives the same bits; uniform matrices never do.
struct DirectRange {
  double smallest_sum;
  double largest_sum;
};

inline DirectRange direct_range(const Options& options)
{
  if (options.scale) {
    return {16.0 * scaling_window_smallest, 0.5 * scaling_window_largest};
  }
  return {0.0, std::numeric_limits<double>::max()};
}

// Whether A's sum of part magnitudes lies in range: then A is finite and
// (with scaling) window_exponent(A) is 0, so that eigvalsh and eigh would
// hand it to the routine as it is.  One pass over the six entries as pairs
// (real, imaginary) in 16-byte vectors.
inline bool solvable_as_is(const Complex A[3][3], const DirectRange& range)
{
  typedef double Pair __attribute__((vector_size(16)));
  typedef std::int64_t PairBits __attribute__((vector_size(16)));
  const PairBits magnitude_bits = {0x7fffffffffffffff, 0x7fffffffffffffff};
  Pair sum = {0.0, 0.0};
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      Pair entry;
      std::memcpy(&entry, &A[i][j], sizeof entry);
      sum += reinterpret_cast<Pair>(reinterpret_cast<PairBits>(entry)
                                    & magnitude_bits);  // |re|, |im|
    }
  }
  const double total = sum[0] + sum[1];
  return (total >= range.smallest_sum) & (total <= range.largest_sum);
}

// sort_ascending(w, nullptr), without branches: the same three
// compare-and-swap steps on the values (a swap where w[low] > w[high], so
// ties and NaN stay in place), as selects.  The order of the routines'
// eigenvalues varies from matrix to matrix, and a mispredicted branch on
// values that come last out of the routine throws away the work already
// begun on the next matrix.
inline void sort_values_ascending(double w[3])
{
  double first = w[0], second = w[1], third = w[2];
  const auto sort_pair = [](double& low, double& high) {
    const bool swap = low > high;
    const double smaller = swap ? high : low;
    high = swap ? low : high;
    low = smaller;
  };
  sort_pair(first, second);
  sort_pair(second, third);
  sort_pair(first, second);
  w[0] = first;
  w[1] = second;
  w[2] = third;
}

// eigvalsh(A, w, options) for options.method == method, a raw method.
// Inlined into the batch loop (as raw_eigh), which GCC does not always
// choose by itself: the call and its spills cost more than the work.
template <Method method>
[[gnu::always_inline]] inline Status raw_eigvalsh(const Complex A[3][3],
                                                  double w[3],
                                                  const Options& options,
                                                  const DirectRange& range)
{
  static_assert(method == Method::analytic || method == Method::hybrid
                || method == Method::ql);
  if (!solvable_as_is(A, range)) {
    return eigvalsh(A, w, options);
  }
  // The routines take A as non-const but never write it.
  Complex(*matrix)[3] = const_cast<Complex(*)[3]>(A);
  int result;
  if constexpr (method == Method::analytic) {
    result = zheevc3(matrix, w);
  } else {
    MatrixStorage vectors;
    result = method == Method::ql ? zheevq3(matrix, vectors.matrix(), w)
                                  : zheevh3(matrix, vectors.matrix(), w);
  }
  if (options.sort) {
    sort_values_ascending(w);
  }
  if (result != 0) {
    return Status::iteration_limit;
  }
  return all_finite(w, 3) ? Status::ok : Status::non_finite_result;
}

// eigh(A, w, Q, options) for options.method == method, a raw method that
// eigh accepts.
template <Method method>
[[gnu::always_inline]] inline Status raw_eigh(const Complex A[3][3],
                                              double w[3], Complex Q[3][3],
                                              const Options& options,
                                              const DirectRange& range)
{
  static_assert(method == Method::hybrid || method == Method::ql);
  if (!solvable_as_is(A, range)) {
    return eigh(A, w, Q, options);
  }
  Complex(*matrix)[3] = const_cast<Complex(*)[3]>(A);
  const int result =
      method == Method::ql ? zheevq3(matrix, Q, w) : zheevh3(matrix, Q, w);
  if (options.sort) {
    sort_ascending(w, Q);
  }
  if (options.canonical_phase) {
    make_phase_canonical(Q);
  }
  if (result != 0) {
    return Status::iteration_limit;
  }
  return all_finite(w, 3) && all_finite(reinterpret_cast<double*>(Q), 18)
             ? Status::ok
             : Status::non_finite_result;
}

}  // namespace torvelin::internal

#endif
