// The default methods meet LAPACK's acceptance tests (threshold 50) on
// every kind of matrix, at every scale, against the 256-bit reference.
#include "acceptance_ratios.h"
#include "matrix_kinds.h"
#include "reference_eigenvalues.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <string>

namespace {

using Complex = std::complex<double>;
using namespace torvelin_measures;

// The worst ratios of the defaults over some matrices; every matrix must
// come back ok.
struct WorstRatios {
  double residual = 0.0;
  double orthogonality = 0.0;
  double eigh_eigenvalues = 0.0;
  double eigvalsh_eigenvalues = 0.0;
};

void measure(const Complex A[3][3], WorstRatios& worst, const std::string& name)
{
  double w[3];
  Complex Q[3][3];
  ASSERT_EQ(torvelin::eigh(A, w, Q), torvelin::Status::ok) << name;
  double values[3];
  ASSERT_EQ(torvelin::eigvalsh(A, values), torvelin::Status::ok) << name;
  const auto reference = reference_eigenvalues(A);
  worst.residual = std::max(worst.residual, residual_ratio(A, Q, w));
  worst.orthogonality = std::max(worst.orthogonality, orthogonality_ratio(Q));
  worst.eigh_eigenvalues =
      std::max(worst.eigh_eigenvalues, eigenvalue_ratio(w, reference));
  worst.eigvalsh_eigenvalues =
      std::max(worst.eigvalsh_eigenvalues, eigenvalue_ratio(values, reference));
}

void expect_accepted(const WorstRatios& worst, const std::string& name)
{
  EXPECT_LT(worst.residual, acceptance_threshold) << name;
  EXPECT_LT(worst.orthogonality, acceptance_threshold) << name;
  EXPECT_LT(worst.eigh_eigenvalues, acceptance_threshold) << name;
  EXPECT_LT(worst.eigvalsh_eigenvalues, acceptance_threshold) << name;
}

TEST(Acceptance, EveryKindOfMatrix)
{
  for (const MatrixKind kind : all_matrix_kinds) {
    RandomBits random(0x5eed + static_cast<int>(kind));
    WorstRatios worst;
    for (int n = 0; n < 1500; n++) {
      Complex A[3][3];
      make_matrix(kind, random, A);
      measure(A, worst, matrix_kind_name(kind));
    }
    expect_accepted(worst, matrix_kind_name(kind));
  }
}

// Matrices on which the raw defaults used to return wrong digits with
// status ok, at scales across the double range (exact powers of two, so the
// spectra scale exactly).
TEST(Acceptance, NamedMatricesAtEveryScale)
{
  const Complex isotropic_tensor[3][3] = {{0.9988, -0.0113, -0.0007},
                                          {-0.0113, 1.0017, 0.0031},
                                          {-0.0007, 0.0031, 0.9941}};
  const Complex offset_cluster[3][3] = {
      {100, .3, .2}, {.3, 100.5, .1}, {.2, .1, 99.7}};
  const Complex exactly_repeated[3][3] = {
      {2, 1, 1}, {1, 2, 1}, {1, 1, 2}};  // 4, 1, 1
  // A first row so nearly decoupled that the squares of its couplings left
  // the range of the reflection (NaN and iteration limits before).
  const Complex decoupled_row[3][3] = {
      {1, 1e-100, 0}, {1e-100, 0.5, 0}, {0, 0, 0.25}};
  const Complex decoupled_above_zeros[3][3] = {
      {1, 0, 1e-100}, {0, 0, 0}, {1e-100, 0, 0}};
  // Graded: rows of sizes 1, 1e-4 and 1e-8.
  const Complex graded[3][3] = {
      {1, 1e-2, 5e-5}, {1e-2, 1e-4, 1e-6}, {5e-5, 1e-6, 1e-8}};
  const Complex(*const matrices[])[3] = {
      isotropic_tensor,      offset_cluster, exactly_repeated, decoupled_row,
      decoupled_above_zeros, graded};
  for (const auto& matrix : matrices) {
    for (const int exponent :
         {-1000, -600, -161, -100, 0, 100, 161, 600, 1000}) {
      Complex A[3][3];
      for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
          A[i][j] = Complex(std::ldexp(matrix[i][j].real(), exponent), 0.0);
        }
      }
      WorstRatios worst;
      const std::string name = "scale 2^" + std::to_string(exponent);
      measure(A, worst, name);
      expect_accepted(worst, name);
    }
  }
}

// A NaN anywhere in a result makes its ratio NaN, never a passing number:
// a NaN in any column of Q, in any eigenvalue, or in A.
TEST(Acceptance, RatiosOfANanResultAreNan)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Complex A[3][3] = {{2, 0, 0}, {0, 3, 0}, {0, 0, 5}};
  const Complex I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const double w[3] = {2, 3, 5};
  const double no_coupling[2] = {0, 0};
  const std::array<long double, 3> exact = {2, 3, 5};
  EXPECT_LT(residual_ratio(A, I, w), 1.0);
  EXPECT_LT(orthogonality_ratio(I), 1.0);
  EXPECT_LT(eigenvalue_ratio(w, exact), 1.0);
  for (int k = 0; k < 3; k++) {
    const std::string where = "NaN in column " + std::to_string(k);
    Complex Q[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Q[1][k] = Complex(0.0, nan);
    EXPECT_TRUE(std::isnan(orthogonality_ratio(Q))) << where;
    EXPECT_TRUE(std::isnan(residual_ratio(A, Q, w))) << where;
    double values[3] = {2, 3, 5};
    values[k] = nan;
    EXPECT_TRUE(std::isnan(eigenvalue_ratio(values, exact))) << where;
    EXPECT_TRUE(std::isnan(residual_ratio(A, I, values))) << where;
    EXPECT_TRUE(
        std::isnan(tridiagonal_residual_ratio(A, I, values, no_coupling)))
        << where;
    Complex B[3][3] = {{2, 0, 0}, {0, 3, 0}, {0, 0, 5}};
    B[k][2] = Complex(nan, 0.0);
    EXPECT_TRUE(std::isnan(residual_ratio(B, I, w))) << where << " of A";
  }
}

}  // namespace
