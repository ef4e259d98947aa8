// The deflated closed form on its own: close, exactly repeated and widely
// spread pairs on either side of the isolated eigenvalue are solved and
// certified, a wrong isolated eigenvalue is not, and a NaN lane leaves the
// others' bits alone.
#include "internal/lanes/closed_form.h"
#include "internal/lanes/deflation.h"
#include "random_matrices.h"
#include "reference_eigenvalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>

namespace {

using torvelin::internal::ClosedForm;
using torvelin::internal::DeflationLanes;
using torvelin_measures::Complex;
using torvelin_measures::Matrix3;

template <int W>
using Matrix = typename torvelin::internal::ShiftedLanes<W>::Matrix;

// Lane `lane` of C from the upper triangle of A.
template <int W>
void set_lane(Matrix<W>& C, int lane, const Matrix3& A)
{
  C.a[lane] = A[0][0].real();
  C.b[lane] = A[1][1].real();
  C.c[lane] = A[2][2].real();
  C.d_real[lane] = A[0][1].real();
  C.d_imag[lane] = A[0][1].imag();
  C.e_real[lane] = A[1][2].real();
  C.e_imag[lane] = A[1][2].imag();
  C.f_real[lane] = A[0][2].real();
  C.f_imag[lane] = A[0][2].imag();
}

struct Solved {
  double w[3];
  Complex Q[3][3];
  bool eigh_certified;
  double values_only[3];
  bool eigvalsh_certified;
};

// The deflation of lane `lane`, from the closed form's eigenvalues (moved
// by shift, in the isolated one's slot, to make them wrong).
template <int W>
Solved solve(const Matrix<W>& C, int lane, double shift = 0.0)
{
  using Value = typename ClosedForm<W>::Value;
  Value w[3];
  ClosedForm<W>::eigenvalues(C, w);
  const auto top = DeflationLanes<W>::isolated_on_top(w);
  for (int l = 0; l < W; l++) {
    w[top[l] ? 0 : 1][l] += shift;
  }
  Value values_only[3] = {w[0], w[1], w[2]};
  typename DeflationLanes<W>::Vectors vectors;
  const auto every_lane = Value{} == 0.0;
  const auto eigh =
      DeflationLanes<W>::eigh(C, every_lane, w, vectors, Value{} + 1.0);
  const auto eigvalsh =
      DeflationLanes<W>::eigvalsh(C, values_only, Value{} + 1.0);
  Solved s;
  for (int k = 0; k < 3; k++) {
    s.w[k] = w[k][lane];
    s.values_only[k] = values_only[k][lane];
    for (int i = 0; i < 3; i++) {
      s.Q[i][k] = {vectors.real(3 * i + k)[lane],
                   vectors.imaginary(3 * i + k)[lane]};
    }
  }
  s.eigh_certified = eigh[lane] != 0;
  s.eigvalsh_certified = eigvalsh[lane] != 0;
  return s;
}

// Spectra of unit size with a trace near zero, as the closed forms see them.
struct Case {
  const char* name;
  std::array<double, 3> spectrum;
};

constexpr Case cases[] = {
    {"exactly repeated pair below", {-0.5, -0.5, 1.0}},
    {"exactly repeated pair above", {-1.0, 0.5, 0.5}},
    {"pair apart by 1e-12", {-0.5, -0.5 + 1e-12, 1.0}},
    {"pair apart by 1e-6 above", {-1.0, 0.5 - 1e-6, 0.5}},
    {"pair apart by 0.1", {-0.55, -0.45, 1.0}},
    {"zero pair", {0.0, 0.0, 0.75}},
};

TEST(Deflation, ClosePairsAreSolvedAndCertified)
{
  torvelin_measures::RandomBits random(2718);
  for (const Case& c : cases) {
    for (int trial = 0; trial < 50; trial++) {
      const Matrix3 A =
          torvelin_measures::hermitian_with_spectrum(random, c.spectrum);
      Matrix<1> C;
      set_lane<1>(C, 0, A);
      const Solved s = solve<1>(C, 0);
      const std::string name =
          std::string(c.name) + " #" + std::to_string(trial);
      ASSERT_TRUE(s.eigh_certified) << name;
      ASSERT_TRUE(s.eigvalsh_certified) << name;
      const std::array<long double, 3> exact =
          torvelin_measures::reference_eigenvalues(A.a);
      std::array<double, 3> sorted = {s.w[0], s.w[1], s.w[2]};
      std::array<double, 3> values = {s.values_only[0], s.values_only[1],
                                      s.values_only[2]};
      std::sort(sorted.begin(), sorted.end());
      std::sort(values.begin(), values.end());
      for (int k = 0; k < 3; k++) {
        EXPECT_LE(std::fabs(sorted[k] - exact[k]), 32 * 0x1p-52) << name;
        EXPECT_LE(std::fabs(values[k] - exact[k]), 32 * 0x1p-52) << name;
      }
      // Q unitary and each column an eigenvector of its value.
      for (int k = 0; k < 3; k++) {
        for (int j = 0; j < 3; j++) {
          Complex inner = 0.0;
          for (int i = 0; i < 3; i++) {
            inner += std::conj(s.Q[i][k]) * s.Q[i][j];
          }
          EXPECT_LE(std::abs(inner - (j == k ? 1.0 : 0.0)), 16 * 0x1p-52)
              << name;
        }
        for (int i = 0; i < 3; i++) {
          Complex r = -s.w[k] * s.Q[i][k];
          for (int j = 0; j < 3; j++) {
            r += A[i][j] * s.Q[j][k];
          }
          EXPECT_LE(std::abs(r), 16 * 0x1p-52) << name;
        }
      }
    }
  }
}

// An isolated eigenvalue off by more than rounding makes its vector's
// residual too large: neither form certifies, whatever the pair.
TEST(Deflation, AWrongIsolatedEigenvalueIsNotCertified)
{
  torvelin_measures::RandomBits random(31);
  for (const Case& c : cases) {
    for (const double shift : {1e-12, -1e-9, 1e-3}) {
      const Matrix3 A =
          torvelin_measures::hermitian_with_spectrum(random, c.spectrum);
      Matrix<1> C;
      set_lane<1>(C, 0, A);
      const Solved s = solve<1>(C, 0, shift);
      EXPECT_FALSE(s.eigh_certified) << c.name << " " << shift;
      EXPECT_FALSE(s.eigvalsh_certified) << c.name << " " << shift;
    }
  }
}

// Four lanes, one of them NaN: the NaN lane is not certified, and the
// others give the bits of one lane.
TEST(Deflation, ANanLaneLeavesTheOthersBits)
{
  torvelin_measures::RandomBits random(5);
  Matrix3 A[4];
  for (int lane = 0; lane < 4; lane++) {
    A[lane] = torvelin_measures::hermitian_with_spectrum(random,
                                                         cases[lane].spectrum);
  }
  A[2][0][1] = Complex(NAN, 0.0);
  Matrix<4> C;
  for (int lane = 0; lane < 4; lane++) {
    set_lane<4>(C, lane, A[lane]);
  }
  for (int lane = 0; lane < 4; lane++) {
    const Solved wide = solve<4>(C, lane);
    Matrix<1> one;
    set_lane<1>(one, 0, A[lane]);
    const Solved alone = solve<1>(one, 0);
    if (lane == 2) {
      EXPECT_FALSE(wide.eigh_certified);
      EXPECT_FALSE(wide.eigvalsh_certified);
      continue;
    }
    EXPECT_TRUE(wide.eigh_certified) << lane;
    EXPECT_EQ(std::memcmp(wide.w, alone.w, sizeof wide.w), 0) << lane;
    EXPECT_EQ(std::memcmp(wide.Q, alone.Q, sizeof wide.Q), 0) << lane;
    EXPECT_EQ(std::memcmp(wide.values_only, alone.values_only,
                          sizeof wide.values_only),
              0)
        << lane;
  }
}

}  // namespace
