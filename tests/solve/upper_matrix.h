// A 3x3 complex matrix given by its upper triangle, as the layer reads it,
// for the tests' tables of cases.
#ifndef TORVELIN_TESTS_UPPER_MATRIX_H
#define TORVELIN_TESTS_UPPER_MATRIX_H

#include <complex>

namespace torvelin_tests {

struct Matrix {
  std::complex<double> a[3][3];
};

// The diagonal a00, a11, a22 and the entries a01, a02, a12; the strictly
// lower triangle zero (nothing reads it).
inline Matrix upper(double a00, double a11, double a22,
                    std::complex<double> a01, std::complex<double> a02,
                    std::complex<double> a12)
{
  return Matrix{{{a00, a01, a02}, {0.0, a11, a12}, {0.0, 0.0, a22}}};
}

// Every entry times factor.
inline Matrix scaled(Matrix A, double factor)
{
  for (auto& row : A.a) {
    for (std::complex<double>& entry : row) {
      entry *= factor;
    }
  }
  return A;
}

}  // namespace torvelin_tests

#endif
