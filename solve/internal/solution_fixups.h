// What every front-end function does to its outputs once a routine has
// run: NaN for rejected input, the canonical phase of the eigenvectors,
// and the finiteness test behind Status::non_finite_result.
#ifndef TORVELIN_SOLVE_SOLUTION_FIXUPS_H
#define TORVELIN_SOLVE_SOLUTION_FIXUPS_H

#include "matrix_scaling.h"

#include <cmath>
#include <complex>
#include <limits>

namespace torvelin::internal {

inline void fill_nan(double* values, int count)
{
  for (int i = 0; i < count; i++) {
    values[i] = std::numeric_limits<double>::quiet_NaN();
  }
}

inline void fill_nan(Complex Q[3][3])
{
  fill_nan(reinterpret_cast<double*>(Q), 18);
}

inline void set_identity(Complex Q[3][3])
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      Q[i][j] = Complex(i == j ? 1.0 : 0.0, 0.0);
    }
  }
}

// Multiplies each column of Q by the unit number that makes its entry of
// largest modulus (the first one on ties, compared as re^2 + im^2) real and
// non-negative.  The pivot becomes (|q|, 0) exactly, |q| = hypot(re, im);
// the other entries are multiplied by conj(q) / |q|, two roundings each.
// A zero or non-finite pivot leaves the column as it is.
inline void make_phase_canonical(Complex Q[3][3])
{
  for (int k = 0; k < 3; k++) {
    int pivot = 0;
    double largest = std::norm(Q[0][k]);
    for (int i = 1; i < 3; i++) {
      const double size = std::norm(Q[i][k]);
      if (size > largest) {
        largest = size;
        pivot = i;
      }
    }
    const Complex q = Q[pivot][k];
    const double modulus = std::hypot(q.real(), q.imag());
    if (!(modulus > 0.0) || !std::isfinite(modulus)) {
      continue;
    }
    const double re = q.real() / modulus;
    const double im = -q.imag() / modulus;  // conj(q) / |q|
    for (int i = 0; i < 3; i++) {
      if (i == pivot) {
        Q[i][k] = Complex(modulus, 0.0);
      } else {
        const Complex x = Q[i][k];
        Q[i][k] = Complex(x.real() * re - x.imag() * im,
                          x.real() * im + x.imag() * re);
      }
    }
  }
}

}  // namespace torvelin::internal

#endif
