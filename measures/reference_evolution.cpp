// The exponential by scaling and squaring at 256 bits: X / 2^s with
// |X / 2^s|_1 <= 2^-8, its Taylor series to 40 terms (the first omitted
// term below 2^-320 / 40!), then s squarings, each of which at most doubles
// the relative error: far below the long double the result is rounded to
// for every |t| |A| the tools use.  t A is formed exactly (a double times a
// double fits 256 bits).
#include "reference_evolution.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <mpreal.h>

namespace torvelin_measures {
namespace {

constexpr int reference_bits = 256;
constexpr int taylor_terms = 40;

using mpfr::mpreal;

struct Number {
  mpreal re = 0;
  mpreal im = 0;
};

// Square complex matrices of order n, row-major.
using Matrix = std::vector<Number>;

Matrix product(const Matrix& x, const Matrix& y, int n)
{
  Matrix z(n * n);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      mpreal re = 0;
      mpreal im = 0;
      for (int k = 0; k < n; k++) {
        const Number& a = x[i * n + k];
        const Number& b = y[k * n + j];
        re += a.re * b.re - a.im * b.im;
        im += a.re * b.im + a.im * b.re;
      }
      z[i * n + j] = {re, im};
    }
  }
  return z;
}

Matrix exponential(Matrix x, int n)
{
  double norm = 0.0;  // |X|_1, roughly
  for (int j = 0; j < n; j++) {
    double column = 0.0;
    for (int i = 0; i < n; i++) {
      column += std::fabs(x[i * n + j].re.toDouble())
                + std::fabs(x[i * n + j].im.toDouble());
    }
    norm = std::max(norm, column);
  }
  int squarings = 0;
  if (norm > 0.0) {
    squarings = std::max(0, static_cast<int>(std::ceil(std::log2(norm))) + 8);
  }
  for (Number& entry : x) {
    entry.re = mpfr::ldexp(entry.re, -squarings);
    entry.im = mpfr::ldexp(entry.im, -squarings);
  }
  // Horner: I + X (I + X/2 (I + X/3 (...))).
  Matrix sum(n * n);
  for (int i = 0; i < n; i++) {
    sum[i * n + i].re = 1;
  }
  for (int k = taylor_terms; k >= 1; k--) {
    Matrix term = product(x, sum, n);
    for (Number& entry : term) {
      entry.re /= k;
      entry.im /= k;
    }
    for (int i = 0; i < n; i++) {
      term[i * n + i].re += 1;
    }
    sum = term;
  }
  for (int s = 0; s < squarings; s++) {
    sum = product(sum, sum, n);
  }
  return sum;
}

// -i t M as a block of order n at (row, column): (t Im M) - i (t Re M).
void place(Matrix& x, int n, int row, int column,
           const std::complex<double> M[3][3], double t, bool hermitian)
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      std::complex<double> entry = M[i][j];
      if (hermitian) {
        entry = i < j    ? M[i][j]
                : i == j ? std::complex<double>(M[i][i].real(), 0.0)
                         : std::conj(M[j][i]);
      }
      Number& target = x[(row + i) * n + column + j];
      target.re = mpreal(t) * mpreal(entry.imag());
      target.im = -(mpreal(t) * mpreal(entry.real()));
    }
  }
}

LongComplex rounded(const Number& number)
{
  return {number.re.toLDouble(), number.im.toLDouble()};
}

}  // namespace

void reference_evolution(const std::complex<double> A[3][3], double t,
                         LongComplex U[3][3])
{
  mpreal::set_default_prec(reference_bits);
  Matrix x(9);
  place(x, 3, 0, 0, A, t, true);
  const Matrix result = exponential(x, 3);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      U[i][j] = rounded(result[i * 3 + j]);
    }
  }
}

void reference_evolution_frechet(const std::complex<double> A[3][3],
                                 const std::complex<double> E[3][3], double t,
                                 LongComplex L[3][3])
{
  mpreal::set_default_prec(reference_bits);
  Matrix x(36);
  place(x, 6, 0, 0, A, t, true);
  place(x, 6, 3, 3, A, t, true);
  place(x, 6, 0, 3, E, t, false);
  const Matrix result = exponential(x, 6);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      L[i][j] = rounded(result[i * 6 + 3 + j]);
    }
  }
}

}  // namespace torvelin_measures
