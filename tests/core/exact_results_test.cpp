// Results that are known exactly: special matrices whose eigenvalues,
// tridiagonal form or eigenvectors come out bit for bit, the signs of
// zeros, the failure codes and the fallbacks of the hybrid solver; and
// each table's matrices scaled by powers of two, which scale the results
// exactly.
#include "routine_table.h"
#include "ulp_measures.h"
#include "zheevh3_fallback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace torvelin_test {
namespace {

using torvelin_measures::routine_named;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Exact comparison that also tells -0.0 from +0.0 and accepts NaN == NaN.
bool same_double(double x, double y)
{
  if (std::isnan(x) || std::isnan(y)) {
    return std::isnan(x) && std::isnan(y);
  }
  return x == y && std::signbit(x) == std::signbit(y);
}

::testing::AssertionResult same_values(const double* actual,
                                       std::array<double, 3> expected,
                                       int count = 3)
{
  for (int i = 0; i < count; i++) {
    if (!same_double(actual[i], expected[i])) {
      return ::testing::AssertionFailure()
             << "value " << i << " is " << actual[i] << " (sign "
             << std::signbit(actual[i]) << "), expected " << expected[i]
             << " (sign " << std::signbit(expected[i]) << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

bool is_identity(const Matrix& Q)
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      if (Q[i][j] != Complex(i == j ? 1.0 : 0.0, 0.0)) {
        return false;
      }
    }
  }
  return true;
}

// The mixed example used for the scale tests.
Matrix example_matrix(double scale = 1.0)
{
  return hermitian(1.0 * scale, -1.0 * scale, 0.7 * scale,
                   Complex(2.0, 1.0) * scale, Complex(0.1, -0.2) * scale,
                   Complex(0.5, 0.3) * scale);
}

Matrix signed_zero_matrix()
{
  Matrix A;
  for (auto& row : A.a) {
    for (auto& entry : row) {
      entry = Complex(-0.0, -0.0);
    }
  }
  return A;
}

Matrix nearly_degenerate_matrix(double gap)
{
  MersenneDraws random(1);
  return hermitian_with_spectrum(random, {1.0, 1.0 + gap, -0.5});
}

using torvelin_measures::Outcome;
using torvelin_measures::Routine;

// Scalings by 2^-20 and 2^20 multiply every output that has the dimension
// of A by the same power exactly (Q is unchanged), as long as every
// nonzero part of A stays inside the routine's stated range before and
// after: no overflow, underflow or change of route.  Rows with NaN or
// infinite parts, or outside the range, are left out.
constexpr int exact_scalings[] = {-20, 20};

bool inside_stated_range(const Routine& routine, const Matrix& A, int exponent)
{
  const double lowest = std::pow(10.0, routine.stated_range.lowest_decade);
  const double highest = std::pow(10.0, routine.stated_range.highest_decade);
  for (const auto& row : A.a) {
    for (const Complex& entry : row) {
      for (const double part : {entry.real(), entry.imag()}) {
        const double scaled_part = std::fabs(std::ldexp(part, exponent));
        if (!std::isfinite(part)
            || (part != 0.0
                && (std::fabs(part) < lowest || std::fabs(part) > highest
                    || scaled_part < lowest || scaled_part > highest))) {
          return false;
        }
      }
    }
  }
  return true;
}

bool scaled_bits(const double* scaled, const double* unscaled, int count,
                 int exponent)
{
  for (int i = 0; i < count; i++) {
    if (!same_double(scaled[i], std::ldexp(unscaled[i], exponent))) {
      return false;
    }
  }
  return true;
}

// The outcome for A times 2^exponent against the outcome for A.
void expect_scaled_exactly(
    const Routine& routine,
    const std::vector<std::pair<std::string, Matrix>>& rows)
{
  int compared = 0;
  for (const auto& [name, A] : rows) {
    for (const int exponent : exact_scalings) {
      if (!inside_stated_range(routine, A, exponent)) {
        continue;
      }
      SCOPED_TRACE(name + ", times 2^" + std::to_string(exponent));
      const Outcome unscaled = routine.solve(A);
      const Outcome scaled = routine.solve(
          torvelin_measures::scaled(A, std::ldexp(1.0, exponent)));
      EXPECT_EQ(scaled.status, unscaled.status);
      EXPECT_TRUE(scaled_bits(scaled.w, unscaled.w, 3, exponent));
      EXPECT_TRUE(scaled_bits(scaled.e, unscaled.e, 2, exponent));
      EXPECT_EQ(std::memcmp(scaled.Q, unscaled.Q, sizeof scaled.Q), 0)
          << "Q changed";
      compared++;
    }
  }
  EXPECT_GT(compared, 0) << "no row of the table scales exactly";
}

// The rows of a table that scale exactly, named.
template <typename Case, std::size_t count>
std::vector<std::pair<std::string, Matrix>> matrices_of(
    const Case (&cases)[count])
{
  std::vector<std::pair<std::string, Matrix>> rows;
  for (const Case& c : cases) {
    if (c.scales_exactly) {
      rows.emplace_back(c.name, c.A);
    }
  }
  return rows;
}

struct AnalyticCase {
  std::string name;
  Matrix A;
  std::array<double, 3> w;
  bool scales_exactly = true;
};

// clang-format off
const AnalyticCase analytic_cases[] = {
    {"zero matrix", Matrix{}, {0.0, 0.0, 0.0}},
    {"2 I", hermitian(2, 2, 2, 0, 0, 0), {2.0, 2.0, 2.0}},
    {"diag(1, 2, 3): largest, smallest, middle", hermitian(1, 2, 3, 0, 0, 0), {3.0, 1.0, 2.0}},
    {"every part -0.0", signed_zero_matrix(), {0.0, -0.0, 0.0}},
    {"example times 1e52 overflows", example_matrix(1e52), {nan, nan, nan}},
};
// clang-format on

TEST(AnalyticEigenvalues, ExactCases)
{
  for (const auto& c : analytic_cases) {
    SCOPED_TRACE(c.name);
    Matrix A = c.A;
    double w[3] = {-1, -1, -1};
    EXPECT_EQ(zheevc3(A.a, w), 0);
    EXPECT_TRUE(same_values(w, c.w));
  }
}

TEST(AnalyticEigenvalues, ExactCasesScaleExactlyByPowersOfTwo)
{
  expect_scaled_exactly(routine_named("zheevc3"), matrices_of(analytic_cases));
}

TEST(AnalyticEigenvalues, AccurateForTheExampleFrom1eMinus50To1e50)
{
  const auto reference = reference_eigenvalues(example_matrix());
  for (int decade = -50; decade <= 50; decade += 5) {
    const double scale = std::pow(10.0, decade);
    Matrix A = torvelin_measures::scaled(example_matrix(), scale);
    std::array<long double, 3> scaled;
    for (int k = 0; k < 3; k++) {
      scaled[k] = reference[k] * static_cast<long double>(scale);
    }
    double w[3];
    zheevc3(A.a, w);
    EXPECT_LT(eigenvalue_error_ulps(w, scaled), 8.0) << "scale 1e" << decade;
  }
}

struct TridiagonalCase {
  std::string name;
  Matrix A;
  std::array<double, 3> d;
  std::array<double, 3> e;  // e[2] unused
  Complex Q11;
  Complex Q22;
  bool scales_exactly = true;
};

// clang-format off
const TridiagonalCase tridiagonal_cases[] = {
    {"no reflection, phase of A12", hermitian(1, 2, 5, 0, 0, Complex(3, 4)), {1, 2, 5}, {0.0, 5.0},
     1.0, Complex(3.0 / 5.0, -4.0 / 5.0)},
    {"A01 = 2 gives g = -2", hermitian(1, 2, 5, 2, 0, 0), {1, 2, 5}, {-2.0, 0.0}, -1.0, 1.0},
    {"A01 = -2 gives g = +2", hermitian(1, 2, 5, -2, 0, 0), {1, 2, 5}, {2.0, 0.0}, -1.0, 1.0},
    {"h underflows with Re A01 > 0", hermitian(1, 2, 5, 1e-170, 1e-170, 0), {1, 2, 5}, {-0.0, 0.0},
     1.0, 1.0},
    // |f| = 2^-1074 sqrt 2 rounds to 2^-1074: the phase of f itself would be 1 - i.
    {"subnormal A12, phase of unit modulus", hermitian(1, 2, 5, 0, 0, Complex(0x1p-1074, 0x1p-1074)),
     {1, 2, 5}, {0.0, 0x1p-1074}, 1.0, Complex(0x1.6a09e667f3bccp-1, -0x1.6a09e667f3bccp-1), false},
};
// clang-format on

TEST(Tridiagonalisation, ExactCases)
{
  for (const auto& c : tridiagonal_cases) {
    SCOPED_TRACE(c.name);
    Matrix A = c.A;
    Matrix Q;
    double d[3];
    double e[2];
    zhetrd3(A.a, Q.a, d, e);
    EXPECT_TRUE(same_values(d, c.d));
    EXPECT_TRUE(same_values(e, c.e, 2));
    EXPECT_EQ(Q[1][1], c.Q11);
    EXPECT_EQ(Q[2][2], c.Q22);
    EXPECT_EQ(Q[1][2], Complex(0.0));
    EXPECT_EQ(Q[2][1], Complex(0.0));
  }
}

TEST(Tridiagonalisation, ExactCasesScaleExactlyByPowersOfTwo)
{
  expect_scaled_exactly(routine_named("zhetrd3"),
                        matrices_of(tridiagonal_cases));
}

TEST(Tridiagonalisation, FirstRowAndColumnAreExactlyThoseOfTheIdentity)
{
  MersenneDraws random(11);
  const Complex one(1.0, 0.0);
  for (int n = 0; n < 1000; n++) {
    Matrix A = uniform_hermitian(random);
    Matrix Q;
    double d[3];
    double e[2];
    zhetrd3(A.a, Q.a, d, e);
    ASSERT_TRUE(Q[0][0] == one && !std::signbit(Q[0][0].imag()));
    for (int k = 1; k < 3; k++) {
      for (const Complex z : {Q[0][k], Q[k][0]}) {
        ASSERT_TRUE(same_double(z.real(), 0.0) && same_double(z.imag(), 0.0));
      }
    }
    ASSERT_EQ(d[0], A[0][0].real());
  }
}

struct QlCase {
  std::string name;
  Matrix A;
  int result;
  std::array<double, 3> w;
  int exact_values;  // how many of w, from w[0], are known exactly
  bool identity_Q;
  bool scales_exactly = true;
};

// A matrix whose diagonal imaginary parts are NaN but are never read:
// without a reflection (A01 = A02 = 0) the reduction leaves them out.
Matrix nan_diagonal_imaginary_parts()
{
  Matrix A = hermitian(1, 2, 3, 0, 0, Complex(0.5, 0.25));
  A[1][1] = Complex(2.0, nan);
  A[2][2] = Complex(3.0, nan);
  return A;
}

// clang-format off
const QlCase ql_cases[] = {
    {"real diagonal keeps its order", hermitian(3, 1, 2, 0, 0, 0), 0, {3, 1, 2}, 3, true},
    {"multiple of the identity", hermitian(-1.5, -1.5, -1.5, 0, 0, 0), 0, {-1.5, -1.5, -1.5}, 3, true},
    {"shift overflows at 8e307", hermitian(0, 8e307, -8e307, 0, 0, 8e307), -1, {0, 8e307, -8e307}, 3,
     false},
    {"infinite A00 converges", hermitian(inf, 1, 2, 0.5, 0.25, 0.125), 0, {inf}, 1, false},
    {"NaN in Im A11 and Im A22 without a reflection is not read", nan_diagonal_imaginary_parts(), 0,
     {}, 0, false},
    {"decoupled infinite A22 converges", hermitian(1, 2, -inf, 1e-248, 1e-248, 1e-248), 0, {}, 0,
     false},
    // The reduction makes e[1] = 2^-1074 beside d[1] = 2^-1021, d[2] = -2^-1073,
    // which the exact test misses by a rounding tie: deflated as subnormal.
    {"subnormal e[1] beside a tiny diagonal converges",
     hermitian(0x1.dbb0e55d65f11p-1, 0, 0x1p-1021, Complex(-0x1.3aad89a270a37p-99, 0x1.6f79e0c74ce5p-96),
               0x1.3ea2c0997074ap-2, 0), 0, {}, 0, false},
    // A subnormal e is negligible only beside a diagonal that is not NaN.
    {"NaN A00 beside zero couplings fails", hermitian(nan, 1, 2, 0, 0, 0), -1, {}, 0, false},
};
// clang-format on

TEST(QlEigenDecomposition, ExactCasesAndFailures)
{
  for (const auto& c : ql_cases) {
    SCOPED_TRACE(c.name);
    Matrix A = c.A;
    Matrix Q;
    double w[3];
    EXPECT_EQ(zheevq3(A.a, Q.a, w), c.result);
    EXPECT_TRUE(same_values(w, c.w, c.exact_values));
    if (c.identity_Q) {
      EXPECT_TRUE(is_identity(Q));
    }
  }
}

TEST(QlEigenDecomposition, ExactCasesScaleExactlyByPowersOfTwo)
{
  expect_scaled_exactly(routine_named("zheevq3"), matrices_of(ql_cases));
}

TEST(QlEigenDecomposition, SixTimesTenToThe307ConvergesInOneStep)
{
  Matrix A = hermitian(0, 6e307, -6e307, 0, 0, 6e307);
  Matrix Q;
  double w[3];
  ASSERT_EQ(zheevq3(A.a, Q.a, w), 0);
  EXPECT_LT(residual_ulps(A, Q, w), 16.0);
}

// An off-diagonal element just above the subnormal range beside diagonal
// entries of the same size is iterated on, not set to zero: the small
// eigenvalues 2^-1020 +- 1.5 2^-1022 come out to a few ulp of themselves.
TEST(QlEigenDecomposition, OffDiagonalAboveTheSubnormalRangeIsNotDeflated)
{
  Matrix A = hermitian(1, 0x1p-1020, 0x1p-1020, 0, 0, 0x1.8p-1022);
  Matrix Q;
  double w[3];
  ASSERT_EQ(zheevq3(A.a, Q.a, w), 0);
  std::sort(w, w + 3);
  EXPECT_NEAR(w[0], 0x1.4p-1021, 4 * 0x1p-1073);
  EXPECT_NEAR(w[1], 0x1.6p-1020, 4 * 0x1p-1072);
  EXPECT_EQ(w[2], 1.0);
}

// Every entry that the reduction reads, poisoned in turn.
struct Poison {
  int row;
  int column;
  bool imaginary;
};
constexpr Poison read_parts[] = {
    {0, 0, false}, {0, 1, false}, {0, 1, true},  {0, 2, false},
    {0, 2, true},  {1, 1, false}, {1, 2, false}, {1, 2, true},
    {2, 2, false}, {1, 1, true},  {2, 2, true},
};

Matrix poisoned(Matrix A, Poison where, double value)
{
  Complex& entry = A[where.row][where.column];
  entry = where.imaginary ? Complex(entry.real(), value)
                          : Complex(value, entry.imag());
  return A;
}

TEST(QlEigenDecomposition, NanAnywhereReadFailsAndInfinityOutsideA00Fails)
{
  MersenneDraws random(5);
  const Matrix base = uniform_hermitian(random);
  for (const Poison where : read_parts) {
    SCOPED_TRACE("entry (" + std::to_string(where.row) + ","
                 + std::to_string(where.column) + ")"
                 + (where.imaginary ? " imaginary" : " real"));
    Matrix Q;
    double w[3];
    Matrix A = poisoned(base, where, nan);
    EXPECT_EQ(zheevq3(A.a, Q.a, w), -1);
    const bool a00 = where.row == 0 && where.column == 0;
    if (!where.imaginary || where.row != where.column) {
      A = poisoned(base, where, inf);
      EXPECT_EQ(zheevq3(A.a, Q.a, w), a00 ? 0 : -1);
    }
  }
}

TEST(QlEigenDecomposition, EverySixOrdersOfTheEigenvaluesOccur)
{
  MersenneDraws random(3);
  bool seen[3][3][3] = {};
  int distinct = 0;
  for (int n = 0; n < 20000 && distinct < 6; n++) {
    Matrix A = uniform_hermitian(random);
    Matrix Q;
    double w[3];
    ASSERT_EQ(zheevq3(A.a, Q.a, w), 0);
    int rank[3];
    for (int i = 0; i < 3; i++) {
      rank[i] = (w[i] > w[(i + 1) % 3]) + (w[i] > w[(i + 2) % 3]);
    }
    if (!seen[rank[0]][rank[1]][rank[2]]) {
      seen[rank[0]][rank[1]][rank[2]] = true;
      distinct++;
    }
  }
  EXPECT_EQ(distinct, 6);
}

// Runs zheevh3; its route is told by comparing with zheevq3 (a fallback
// returns zheevq3's outcome bit for bit).  The closed-form route returns
// the eigenvalues of zheevc3 bit for bit: checked here.
struct HybridRun {
  int result;
  Matrix Q;
  double w[3];
  bool closed_form;
};

HybridRun run_hybrid(const Matrix& A)
{
  Matrix copy = A;
  torvelin_measures::Outcome hybrid;
  torvelin_measures::Outcome ql;
  hybrid.status = zheevh3(copy.a, hybrid.Q, hybrid.w);
  ql.status = zheevq3(copy.a, ql.Q, ql.w);
  HybridRun run{};
  run.result = hybrid.status;
  std::memcpy(run.Q.a, hybrid.Q, sizeof hybrid.Q);
  std::memcpy(run.w, hybrid.w, sizeof hybrid.w);
  run.closed_form = !torvelin_measures::zheevh3_took_fallback(hybrid, ql);
  if (run.closed_form) {
    double analytic[3];
    zheevc3(copy.a, analytic);
    EXPECT_TRUE(same_values(run.w, {analytic[0], analytic[1], analytic[2]}))
        << "the closed-form route's eigenvalues are not those of zheevc3";
  }
  return run;
}

struct HybridCase {
  std::string name;
  Matrix A;
  bool closed_form;
  int result;
  std::array<double, 3> w;
  int exact_values;  // how many of w, from w[0], are known exactly
  bool identity_Q;
  // False where the route depends on the magnitude of the entries, so
  // that a power of two can change it.
  bool scales_exactly = true;
};

// clang-format off
const HybridCase hybrid_cases[] = {
    {"multiple of the identity falls back", hermitian(4, 4, 4, 0, 0, 0), false, 0, {}, 0, false},
    {"7 I gives the QL result exactly", hermitian(7, 7, 7, 0, 0, 0), false, 0, {7, 7, 7}, 3, true},
    {"diag(1, 2, 3) gives the QL result exactly", hermitian(1, 2, 3, 0, 0, 0), false, 0, {1, 2, 3}, 3,
     true},
    {"A00 the middle eigenvalue: closed form", hermitian(0, 1, -1, 0, 0, 1), true, 0, {}, 0, false},
    {"A00 the largest eigenvalue falls back", hermitian(5, 1, -1, 0, 0, 1), false, 0, {}, 0, false},
    {"A00 the smallest eigenvalue falls back", hermitian(-5, 1, -1, 0, 0, 1), false, 0, {}, 0, false},
    {"generic matrix: closed form", example_matrix(), true, 0, {}, 0, false},
    {"small entries fall back", example_matrix(1e-8), false, 0, {}, 0, false, false},
    {"eigenvalue gap 1e-9 falls back", nearly_degenerate_matrix(1e-9), false, 0, {}, 0, false},
    {"NaN input reports failure", hermitian(nan, 1, 2, 0.5, 0.25, 0.125), false, -1, {}, 0, false},
    {"closed form overflowing to NaN takes the QL route", example_matrix(1e52), false, 0, {}, 0,
     false, false},
    {"closed form wrong but finite takes the QL route", example_matrix(1e51), false, 0, {}, 0, false,
     false},
};
// clang-format on

TEST(HybridEigenDecomposition, RoutesOfTheSpecialMatrices)
{
  for (const auto& c : hybrid_cases) {
    SCOPED_TRACE(c.name);
    const HybridRun run = run_hybrid(c.A);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.closed_form, c.closed_form);
    EXPECT_TRUE(same_values(run.w, c.w, c.exact_values));
    if (c.identity_Q) {
      EXPECT_TRUE(is_identity(run.Q));
    }
    if (run.result == 0) {
      EXPECT_LT(residual_ulps(c.A, run.Q, run.w), 16.0);
      EXPECT_LT(orthogonality_ulps(run.Q), 16.0);
    }
  }
}

TEST(HybridEigenDecomposition, SpecialMatricesScaleExactlyByPowersOfTwo)
{
  expect_scaled_exactly(routine_named("zheevh3"), matrices_of(hybrid_cases));
}

TEST(HybridEigenDecomposition, MiddleEigenvalueOnTheDiagonal)
{
  const HybridRun run = run_hybrid(hermitian(0, 1, -1, 0, 0, 1));
  ASSERT_TRUE(run.closed_form);
  EXPECT_NEAR(run.w[0], std::sqrt(2.0), 4e-16);
  EXPECT_NEAR(run.w[1], -std::sqrt(2.0), 4e-16);
  EXPECT_NEAR(run.w[2], 0.0, 4e-16);
  EXPECT_EQ(std::fabs(run.Q[0][2].real()), 1.0);
  EXPECT_EQ(std::fabs(run.Q[0][2].imag()), 0.0);
  for (int i = 1; i < 3; i++) {
    EXPECT_EQ(run.Q[i][2], Complex(0.0));
  }
}

TEST(HybridEigenDecomposition, AccurateBeyondTheClosedFormRange)
{
  MersenneDraws random(17);
  for (int decade = 49; decade <= 70; decade++) {
    const double scale = std::pow(10.0, decade);
    for (int n = 0; n < 20; n++) {
      const Matrix A = uniform_hermitian(random, scale);
      const HybridRun run = run_hybrid(A);
      ASSERT_EQ(run.result, 0) << "scale 1e" << decade;
      EXPECT_LT(residual_ulps(A, run.Q, run.w), 16.0) << "scale 1e" << decade;
      EXPECT_LT(eigenvalue_error_ulps(run.w, reference_eigenvalues(A)), 16.0)
          << "scale 1e" << decade;
    }
  }
  const Matrix A = example_matrix(1e52);
  const HybridRun run = run_hybrid(A);
  EXPECT_EQ(run.result, 0);
  EXPECT_LT(eigenvalue_error_ulps(run.w, reference_eigenvalues(A)), 16.0);
}

}  // namespace
}  // namespace torvelin_test
