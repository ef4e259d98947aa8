// Accuracy over many random Hermitian matrices: uniform entries across each
// routine's stated range of scales, and spectra with nearly repeated
// eigenvalues.  Errors are in units of the rounding unit 2^-52: eigenvalues
// relative to the largest eigenvalue magnitude against a 256-bit reference,
// residuals and the tridiagonal reproduction relative to the largest entry.
//
// Bounds.  A backward-stable method on 3x3 matrices has residuals and
// orthogonality errors of a few rounding units; over these samples zhetrd3
// and zheevq3 stay below 15 units, and the bounds of 16 and 32 leave room
// for other seeds while still catching any real fault (a wrong term or sign
// costs of order 2^52 units; lost bits of grouping are caught bit for bit by
// the build identity test).
// The closed form is less accurate where eigenvalues nearly coincide:
// - zheevc3 computes sqrt(p) from p = m^2 - 3 c1 with an absolute rounding
//   error of order eps m^2, so nearly repeated eigenvalues carry errors of
//   order sqrt(eps) = 2^-26 of the largest one: bound 2^27 units.
// - zheevh3 accepts a closed-form vector when its squared length exceeds
//   2^-44 t^4 (t >= 1), i.e. its length is at least 2^-22 t^2, while its
//   rounding error is about eps t^2: relative errors up to 2^-30, which is
//   2^22 units, bound 2^23.  Uniform random matrices rarely come close to
//   that (about 150 units over these samples; bound 1024).
#include "ulp_measures.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace torvelin_test {
namespace {

struct Worst {
  double eigenvalues = 0.0;
  double residual = 0.0;
  double orthogonality = 0.0;
  double tridiagonal = 0.0;
};

// Printed so that a run shows the margins, not only pass or fail.
void report(const char* name, const Worst& worst)
{
  std::printf("%s worst, in units of 2^-52: eigenvalues %.3g, residual %.3g, orthogonality %.3g, "
              "tridiagonal %.3g\n",
              name, worst.eigenvalues, worst.residual, worst.orthogonality, worst.tridiagonal);
}

std::vector<double> decades(int first, int last, int step)
{
  std::vector<double> scales;
  for (int decade = first; decade <= last; decade += step) {
    scales.push_back(std::pow(10.0, decade));
  }
  return scales;
}

// Samples per scale: enough to meet the rare bad cases of each method while
// the 256-bit reference keeps the whole suite within seconds.
constexpr int samples_per_scale = 300;

Worst measure_uniform(const std::vector<double>& scales, int seed,
                      void (*measure)(const Matrix&, Worst&))
{
  MersenneDraws random(seed);
  Worst worst;
  for (const double scale : scales) {
    for (int n = 0; n < samples_per_scale; n++) {
      measure(uniform_hermitian(random, scale), worst);
    }
  }
  return worst;
}

void measure_analytic(const Matrix& A, Worst& worst)
{
  Matrix copy = A;
  double w[3];
  ASSERT_EQ(zheevc3(copy.a, w), 0);
  worst.eigenvalues = std::max(worst.eigenvalues, eigenvalue_error_ulps(w, reference_eigenvalues(A)));
}

void measure_tridiagonal(const Matrix& A, Worst& worst)
{
  Matrix copy = A;
  Matrix Q;
  double d[3];
  double e[2];
  zhetrd3(copy.a, Q.a, d, e);
  ASSERT_GE(e[1], 0.0);
  worst.tridiagonal = std::max(worst.tridiagonal, tridiagonal_ulps(A, Q, d, e));
  worst.orthogonality = std::max(worst.orthogonality, orthogonality_ulps(Q));
}

template <int (*solve)(std::complex<double> (*)[3], std::complex<double> (*)[3], double*)>
void measure_decomposition(const Matrix& A, Worst& worst)
{
  Matrix copy = A;
  Matrix Q;
  double w[3];
  ASSERT_EQ(solve(copy.a, Q.a, w), 0);
  worst.eigenvalues = std::max(worst.eigenvalues, eigenvalue_error_ulps(w, reference_eigenvalues(A)));
  worst.residual = std::max(worst.residual, residual_ulps(A, Q, w));
  worst.orthogonality = std::max(worst.orthogonality, orthogonality_ulps(Q));
}

TEST(Accuracy, AnalyticEigenvaluesFrom1eMinus50To1e48)
{
  const Worst worst = measure_uniform(decades(-50, 48, 7), 101, measure_analytic);
  report("zheevc3", worst);
  EXPECT_LT(worst.eigenvalues, 16.0);
}

TEST(Accuracy, TridiagonalisationFrom1eMinus75To1e75)
{
  const Worst worst = measure_uniform(decades(-75, 75, 10), 102, measure_tridiagonal);
  report("zhetrd3", worst);
  EXPECT_LT(worst.tridiagonal, 16.0);
  EXPECT_LT(worst.orthogonality, 16.0);
}

TEST(Accuracy, QlFrom1eMinus75To1e75)
{
  const Worst worst = measure_uniform(decades(-75, 75, 10), 103, measure_decomposition<zheevq3>);
  report("zheevq3", worst);
  EXPECT_LT(worst.eigenvalues, 16.0);
  EXPECT_LT(worst.residual, 32.0);
  EXPECT_LT(worst.orthogonality, 16.0);
}

TEST(Accuracy, HybridFrom1eMinus75To1e75)
{
  const Worst worst = measure_uniform(decades(-75, 75, 5), 104, measure_decomposition<zheevh3>);
  report("zheevh3", worst);
  EXPECT_LT(worst.eigenvalues, 16.0);
  EXPECT_LT(worst.residual, 1024.0);
  EXPECT_LT(worst.orthogonality, 1024.0);
}

TEST(Accuracy, NearlyRepeatedEigenvalues)
{
  MersenneDraws random(105);
  Worst analytic;
  Worst ql;
  Worst hybrid;
  for (int decade = 3; decade <= 12; decade++) {
    const double gap = std::pow(10.0, -decade);
    for (int n = 0; n < 100; n++) {
      const Matrix A = hermitian_with_spectrum(random, {0.5, 0.5 + gap, -1.0});
      measure_analytic(A, analytic);
      measure_decomposition<zheevq3>(A, ql);
      measure_decomposition<zheevh3>(A, hybrid);
    }
  }
  report("zheevc3 nearly repeated", analytic);
  report("zheevq3 nearly repeated", ql);
  report("zheevh3 nearly repeated", hybrid);
  EXPECT_LT(analytic.eigenvalues, 0x1p27);
  EXPECT_LT(ql.eigenvalues, 16.0);
  EXPECT_LT(ql.residual, 32.0);
  EXPECT_LT(ql.orthogonality, 16.0);
  EXPECT_LT(hybrid.eigenvalues, 0x1p27);
  EXPECT_LT(hybrid.residual, 0x1p23);
  EXPECT_LT(hybrid.orthogonality, 0x1p23);
}

// A = c I + delta H with c large against delta: the cubic's coefficients
// cancel and zheevc3 loses up to about delta/c of the largest eigenvalue
// (1e-3 for c/delta = 1000).  zheevh3 must not return such eigenvalues with
// its closed-form vectors: its orthogonality test sends these matrices to
// zheevq3, and what it accepts is orthogonal to 2^-26 (2^26 units), with
// eigenvalue errors of at most about 2^-26 (c/delta)^-2 relative.
TEST(Accuracy, ClusteredSpectraFarFromZero)
{
  MersenneDraws random(106);
  Worst analytic;
  Worst hybrid;
  for (const double offset : {1.0, 10.0, 100.0}) {
    for (const double spread : {1.0, 0.1, 0.01, 0.001}) {
      for (int n = 0; n < 100; n++) {
        Matrix A = uniform_hermitian(random, spread);
        for (int i = 0; i < 3; i++) {
          A[i][i] += offset;
        }
        measure_analytic(A, analytic);
        measure_decomposition<zheevh3>(A, hybrid);
      }
    }
  }
  report("zheevc3 clustered", analytic);
  report("zheevh3 clustered", hybrid);
  EXPECT_GT(analytic.eigenvalues, 0x1p40);  // the weakness that the test guards against
  EXPECT_LT(hybrid.eigenvalues, 0x1p30);
  EXPECT_LT(hybrid.orthogonality, 0x1p27);
  EXPECT_LT(hybrid.residual, 0x1p30);
}

}  // namespace
}  // namespace torvelin_test
