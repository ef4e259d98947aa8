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
#include "routine_table.h"
#include "ulp_measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace torvelin_test {
namespace {

using torvelin_measures::routine_named;

struct Worst {
  double eigenvalues = 0.0;
  double residual = 0.0;
  double orthogonality = 0.0;
  double tridiagonal = 0.0;
};

// Printed so that a run shows the margins, not only pass or fail.
void report(const char* name, const Worst& worst)
{
  std::printf(
      "%s worst, in units of 2^-52: eigenvalues %.3g, residual %.3g, orthogonality %.3g, "
      "tridiagonal %.3g\n",
      name, worst.eigenvalues, worst.residual, worst.orthogonality,
      worst.tridiagonal);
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

// The errors a routine's kind has: eigenvalues (values and vectors),
// residual and orthogonality (vectors), the reproduction of A by Q T Q^H
// and orthogonality (tridiagonal).
void measure(const torvelin_measures::Routine& routine, const Matrix& A,
             Worst& worst)
{
  using torvelin_measures::RoutineKind;
  const torvelin_measures::Outcome outcome = routine.solve(A);
  ASSERT_EQ(outcome.status, 0);
  Matrix Q;
  std::copy(&outcome.Q[0][0], &outcome.Q[0][0] + 9, &Q.a[0][0]);
  if (routine.kind != RoutineKind::tridiagonal) {
    worst.eigenvalues =
        std::max(worst.eigenvalues,
                 eigenvalue_error_ulps(outcome.w, reference_eigenvalues(A)));
  }
  if (routine.kind == RoutineKind::vectors) {
    worst.residual = std::max(worst.residual, residual_ulps(A, Q, outcome.w));
  }
  if (routine.kind == RoutineKind::tridiagonal) {
    ASSERT_GE(outcome.e[1], 0.0);
    worst.tridiagonal = std::max(worst.tridiagonal,
                                 tridiagonal_ulps(A, Q, outcome.w, outcome.e));
  }
  if (routine.kind != RoutineKind::values) {
    worst.orthogonality = std::max(worst.orthogonality, orthogonality_ulps(Q));
  }
}

// Uniform matrices every step decades across a routine's stated range (a
// decade or two inside its edges), and the bounds on the worst errors of
// its kind (see the bounds above).
struct UniformRow {
  const char* routine;
  int first_decade;
  int last_decade;
  int step;
  int seed;
  Worst bounds;
};

// clang-format off
const UniformRow uniform_rows[] = {
    {"zheevc3", -50, 48, 7, 101, {16.0, 0.0, 0.0, 0.0}},
    {"zhetrd3", -75, 75, 10, 102, {0.0, 0.0, 16.0, 16.0}},
    {"zheevq3", -75, 75, 10, 103, {16.0, 32.0, 16.0, 0.0}},
    {"zheevh3", -75, 75, 5, 104, {16.0, 1024.0, 1024.0, 0.0}},
};
// clang-format on

class UniformAccuracy : public ::testing::TestWithParam<UniformRow> {};

TEST_P(UniformAccuracy, WorstErrorsWithinBounds)
{
  const UniformRow& row = GetParam();
  const torvelin_measures::Routine& routine = routine_named(row.routine);
  ASSERT_TRUE(routine.stated_range.contains(row.first_decade)
              && routine.stated_range.contains(row.last_decade));
  MersenneDraws random(row.seed);
  Worst worst;
  for (const double scale :
       decades(row.first_decade, row.last_decade, row.step)) {
    for (int n = 0; n < samples_per_scale; n++) {
      measure(routine, uniform_hermitian(random, scale), worst);
    }
  }
  report(row.routine, worst);
  using torvelin_measures::RoutineKind;
  if (routine.kind != RoutineKind::tridiagonal) {
    EXPECT_LT(worst.eigenvalues, row.bounds.eigenvalues);
  }
  if (routine.kind == RoutineKind::vectors) {
    EXPECT_LT(worst.residual, row.bounds.residual);
  }
  if (routine.kind == RoutineKind::tridiagonal) {
    EXPECT_LT(worst.tridiagonal, row.bounds.tridiagonal);
  }
  if (routine.kind != RoutineKind::values) {
    EXPECT_LT(worst.orthogonality, row.bounds.orthogonality);
  }
}

INSTANTIATE_TEST_SUITE_P(AcrossTheStatedRange, UniformAccuracy,
                         ::testing::ValuesIn(uniform_rows),
                         [](const auto& info) {
                           return std::string(info.param.routine);
                         });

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
      measure(routine_named("zheevc3"), A, analytic);
      measure(routine_named("zheevq3"), A, ql);
      measure(routine_named("zheevh3"), A, hybrid);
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
        measure(routine_named("zheevc3"), A, analytic);
        measure(routine_named("zheevh3"), A, hybrid);
      }
    }
  }
  report("zheevc3 clustered", analytic);
  report("zheevh3 clustered", hybrid);
  EXPECT_GT(analytic.eigenvalues,
            0x1p40);  // the weakness that the test guards against
  EXPECT_LT(hybrid.eigenvalues, 0x1p30);
  EXPECT_LT(hybrid.orthogonality, 0x1p27);
  EXPECT_LT(hybrid.residual, 0x1p30);
}

}  // namespace
}  // namespace torvelin_test
