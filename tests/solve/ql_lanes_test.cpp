// The QL lanes (internal/lanes/zheevq3_lanes.h) and the acceptance check on
// lanes (internal/lanes/acceptance_ratios.h), through the per-width
// functions of internal/ql_lane_block.h: every width gives the bits of one
// lane on a table of hard matrices, every finite one converges within
// LAPACK's ratios, graded matrices keep zheevq3's relative accuracy, the
// check decides as meets_acceptance_bound does, and the layer solves the
// matrices on which zheevq3's deflation test missed by a rounding tie.
#include "acceptance_ratios.h"
#include "internal/acceptance_bound.h"
#include "internal/lane_targets.h"
#include "internal/ql_lane_block.h"
#include "matrix_kinds.h"
#include "reference_eigenvalues.h"
#include "torvelin_solve.h"
#include "upper_matrix.h"
#include "zheevq3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::internal::QlLaneBlock;
using torvelin_tests::upper;
using namespace torvelin_measures;

struct Case {
  std::string name;
  Complex A[3][3];  // of unit size (largest part in [0.5, 1)) unless NaN
};

// The largest part magnitude of the upper triangle, the diagonal real.
double largest_part(const Complex A[3][3])
{
  double largest = 0.0;
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      largest = std::max({largest, std::fabs(A[i][j].real()),
                          i == j ? 0.0 : std::fabs(A[i][j].imag())});
    }
  }
  return largest;
}

// A times the power of two that brings its largest part into [0.5, 1), as
// the layer gives matrices to QL; the diagonal real, the lower triangle
// zero.
Case unit_size(const std::string& name, const Complex A[3][3])
{
  int exponent;
  std::frexp(largest_part(A), &exponent);
  Case c{name, {}};
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      const Complex a = i == j ? Complex(A[i][i].real(), 0.0) : A[i][j];
      c.A[i][j] = {std::ldexp(a.real(), -exponent),
                   std::ldexp(a.imag(), -exponent)};
    }
  }
  return c;
}

Case unit_size(const std::string& name, const torvelin_tests::Matrix& M)
{
  return unit_size(name, M.a);
}

// The matrix on which the routines' exact deflation test missed by a
// rounding tie (after the graded route's scaling by 2^-3, the reduction
// gives a subnormal e[1] and d[2], and the sweeps changed nothing):
// [[7.432671872338475, -1.5514817397713174e-29+1.4494375896316259e-28j,
//   2.489341807290576], [., 0, 0], [., 0, 3.5601181736115222e-307]].
torvelin_tests::Matrix tie_matrix()
{
  return upper(0x1.dbb0e55d65f11p+2, 0.0, 0x1p-1018,
               Complex(-0x1.3aad89a270a37p-96, 0x1.6f79e0c74ce5p-93),
               0x1.3ea2c0997074ap+1, 0.0);
}

// Hard matrices, each of unit size, then NaN matrices: graded, nearly
// decoupled rows, close and repeated pairs, subnormal parts, the rounding
// tie above, matrices that converge at once beside slow ones.
std::vector<Case> hard_matrices()
{
  std::vector<Case> cases;
  const auto add = [&](const std::string& name,
                       const torvelin_tests::Matrix& M) {
    cases.push_back(unit_size(name, M));
  };
  const MatrixKind kinds[] = {
      MatrixKind::graded_1e4,
      MatrixKind::graded_1e8,
      MatrixKind::graded_1e12,
      MatrixKind::first_row_decoupled,
      MatrixKind::last_row_decoupled,
      MatrixKind::close_pair,
      MatrixKind::repeated,
      MatrixKind::wide_spectrum,
      MatrixKind::sparse_wide,
      MatrixKind::uniform_complex,
      MatrixKind::near_isotropic_real,
      MatrixKind::near_underflow,
  };
  for (const MatrixKind kind : kinds) {
    RandomBits random(0x716c6c616e6573ULL + static_cast<int>(kind));
    for (int n = 0; n < 40; n++) {
      Complex A[3][3];
      make_matrix(kind, random, A);
      cases.push_back(unit_size(
          std::string(matrix_kind_name(kind)) + " " + std::to_string(n), A));
    }
  }
  const double tiny = 0x1p-1074;
  add("the rounding tie, scaled by 2^-3",
      torvelin_tests::scaled(tie_matrix(), 0x1p-3));
  add("the rounding tie", tie_matrix());
  add("first row decoupled by 1e-300", upper(1, 0.5, 0.25, 1e-300, 0, 0.5));
  add("A02 = 1e-300 above zeros", upper(1, 0, 0, 0, 1e-300, 0));
  add("last row decoupled by 1e-300",
      upper(0.5, -0.75, 0.25, 0.5, Complex(0, 1e-300), -1e-300));
  add("subnormal coupling, 2 I", upper(2, 2, 2, 1.5 * 0x1p-1025, 0, 0));
  add("subnormal couplings",
      upper(0.5, 0.25, 0.75, Complex(3 * tiny, -tiny), 5 * tiny, 0.5));
  add("subnormal (1,2) element",
      upper(0.5, 0.25, 0.75, 0.0, 0.0, Complex(tiny, -7 * tiny)));
  add("subnormal diagonal", upper(0.75, 0x1p-1030, tiny, 1e-3, 1e-310, 1e-20));
  add("subnormal everywhere but one",
      upper(0.5, 3 * tiny, tiny, Complex(tiny, tiny), 2 * tiny, 9 * tiny));
  add("exactly repeated 4, 1, 1", upper(2, 2, 2, 1, 1, 1));
  add("close pair, gap 2^-40", upper(1, 1 + 0x1p-40, -0.5, 0, 0, 0x1p-60));
  add("diagonal: converges at once", upper(0.75, -0.5, 0.25, 0, 0, 0));
  add("tridiagonal already", upper(0.75, -0.5, 0.25, 0.5, 0, 0.125));
  add("only A12", upper(0.5, 0.25, 0.75, 0, 0, Complex(0.3, -0.4)));
  add("zero", upper(0, 0, 0, 0, 0, 0));
  add("graded rows 1, 1e-150, 1e-300",
      upper(1, 1e-150, 1e-300, 1e-75, 1e-150, 1e-225));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  cases.push_back({"NaN coupling", {}});
  cases.back().A[0][0] = 0.5;
  cases.back().A[0][1] = Complex(nan, 0.25);
  cases.push_back({"NaN diagonal", {}});
  cases.back().A[1][1] = nan;
  cases.back().A[0][2] = 0.5;
  cases.push_back({"infinite (1,2) element", {}});
  cases.back().A[1][2] = inf;
  cases.back().A[0][1] = 0.5;
  return cases;
}

// B = 2^exponent A, every part.
void times_power_of_two(const Complex A[3][3], int exponent, Complex B[3][3])
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      B[i][j] = {std::ldexp(A[i][j].real(), exponent),
                 std::ldexp(A[i][j].imag(), exponent)};
    }
  }
}

bool is_finite(const Case& c)
{
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      if (!std::isfinite(c.A[i][j].real())
          || !std::isfinite(c.A[i][j].imag())) {
        return false;
      }
    }
  }
  return true;
}

bool same_bits(const double* x, const double* y, int count)
{
  return std::memcmp(x, y, count * sizeof(double)) == 0;
}

struct Result {
  double w[3];
  Complex Q[3][3];
  bool converged;
};

Result solve_one_lane(const Complex A[3][3], bool with_vectors)
{
  QlLaneBlock<1> block;
  torvelin::internal::set_ql_lane_matrix(block.matrix, 0, A);
  torvelin::internal::solve_ql_lane_block(block, with_vectors);
  Result result{};
  torvelin::internal::get_ql_lane_values(block, 0, result.w);
  if (with_vectors) {
    torvelin::internal::get_ql_lane_vectors(block, 0, result.Q);
  }
  result.converged = block.converged[0];
  return result;
}

// Solves the table at width W in blocks, the lanes in rotation so that each
// matrix meets every other kind (NaN lanes among them), and compares each
// lane with one lane alone: converged, and for converged lanes every bit.
template <int W, class Solve>
void expect_width_gives_one_lane_bits(const Solve& solve, const char* width)
{
  const std::vector<Case> cases = hard_matrices();
  const int count = static_cast<int>(cases.size());
  for (const bool with_vectors : {true, false}) {
    int differing = 0;
    for (int rotation = 0; rotation < W; rotation++) {
      for (int first = -rotation; first < count; first += W) {
        QlLaneBlock<W> block;
        for (int lane = 0; lane < W; lane++) {
          const int n = ((first + lane) % count + count) % count;
          torvelin::internal::set_ql_lane_matrix(block.matrix, lane,
                                                 cases[n].A);
        }
        solve(block, with_vectors);
        for (int lane = 0; lane < W; lane++) {
          const int n = first + lane;
          if (n < 0 || n >= count) {
            continue;
          }
          const Result one = solve_one_lane(cases[n].A, with_vectors);
          bool same = block.converged[lane] == one.converged;
          if (same && one.converged) {
            double w[3];
            Complex Q[3][3];
            torvelin::internal::get_ql_lane_values(block, lane, w);
            same = same_bits(w, one.w, 3);
            if (with_vectors) {
              torvelin::internal::get_ql_lane_vectors(block, lane, Q);
              same = same
                     && same_bits(reinterpret_cast<const double*>(Q),
                                  reinterpret_cast<const double*>(one.Q), 18);
            }
          }
          if (!same && differing++ < 5) {
            ADD_FAILURE() << width << ", lane " << lane << ": " << cases[n].name
                          << " differs from one lane (vectors " << with_vectors
                          << ")";
          }
        }
      }
    }
    EXPECT_EQ(differing, 0) << width;
  }
}

TEST(QlLanes, EveryWidthGivesTheBitsOfOneLane)
{
  expect_width_gives_one_lane_bits<2>(
      [](QlLaneBlock<2>& block, bool with_vectors) {
        torvelin::internal::solve_ql_lane_block(block, with_vectors);
      },
      "two lanes");
  const int widest = torvelin::internal::widest_lane_width();
  if (widest >= 4) {
    expect_width_gives_one_lane_bits<4>(
        [](QlLaneBlock<4>& block, bool with_vectors) {
          torvelin::internal::solve_ql_lane_block_avx2(block, with_vectors);
        },
        "avx2");
  }
  if (widest >= 8) {
    expect_width_gives_one_lane_bits<8>(
        [](QlLaneBlock<8>& block, bool with_vectors) {
          torvelin::internal::solve_ql_lane_block_avx512(block, with_vectors);
        },
        "avx512");
  } else {
    std::printf(
        "note: this processor has no AVX-512F; the eight-lane QL was not "
        "run\n");
  }
}

// Eigenvalues alone are those that come with the vectors, bit for bit
// (the accumulation into Q does not feed back).
TEST(QlLanes, EigenvaluesAloneAreThoseWithVectors)
{
  for (const Case& c : hard_matrices()) {
    const Result with = solve_one_lane(c.A, true);
    const Result without = solve_one_lane(c.A, false);
    EXPECT_EQ(with.converged, without.converged) << c.name;
    if (with.converged) {
      EXPECT_TRUE(same_bits(with.w, without.w, 3)) << c.name;
    }
  }
}

// Every finite matrix of the table converges, with the residual and
// orthogonality ratios and the eigenvalue ratio against the 256-bit
// reference within LAPACK's 50; NaN and infinity do not converge.
TEST(QlLanes, FiniteMatricesConvergeWithinTheBound)
{
  for (const Case& c : hard_matrices()) {
    const Result r = solve_one_lane(c.A, true);
    if (!is_finite(c)) {
      EXPECT_FALSE(r.converged) << c.name;
      continue;
    }
    ASSERT_TRUE(r.converged) << c.name;
    EXPECT_LT(residual_ratio(c.A, r.Q, r.w), acceptance_threshold) << c.name;
    EXPECT_LT(orthogonality_ratio(r.Q), acceptance_threshold) << c.name;
    EXPECT_LT(eigenvalue_ratio(r.w, reference_eigenvalues(c.A)),
              acceptance_threshold)
        << c.name;
  }
}

// |w - lambda| / |lambda| for the exact eigenvalue of smallest magnitude.
double smallest_relative_error(const double w[3],
                               const std::array<long double, 3>& reference)
{
  double sorted[3] = {w[0], w[1], w[2]};
  std::sort(sorted, sorted + 3);
  int k = 0;
  for (int i = 1; i < 3; i++) {
    if (std::fabs(reference[i]) < std::fabs(reference[k])) {
      k = i;
    }
  }
  return static_cast<double>(std::fabs(sorted[k] - reference[k])
                             / std::fabs(reference[k]));
}

double median(std::vector<double> values)
{
  std::nth_element(values.begin(), values.begin() + values.size() / 2,
                   values.end());
  return values[values.size() / 2];
}

// Blocks whose entries lie just above the smallest normal double, beside
// a row of unit size, determine their eigenvalues to full relative
// accuracy, and QL finds them so: an element of 2^-1021 is not negligible
// (the deflation bound is 2^-1022, not higher), nor is 2^-1010 beside a
// subnormal diagonal entry, and the modulus of a tiny complex (1,2)
// element is formed without its squares.  Every eigenvalue within 8 ulp of
// itself.  (The 256-bit reference deflates such blocks against the norm:
// the eigenvalues are written out here.)
TEST(QlLanes, TinyBlocksKeepTheirRelativeAccuracy)
{
  using std::sqrt;
  // 2^-1060 beside 2^-1010: +-2^-1010 (sqrt(1 + t^2) +- t), t = 2^-51.
  const long double t = 0x1p-51L;
  const struct {
    torvelin_tests::Matrix A;
    long double ascending[3];
  } blocks[] = {
      {upper(0.5, 0, 0, 0, 0, 0x1p-1021), {-0x1p-1021L, 0x1p-1021L, 0.5L}},
      {upper(0.5, 0x1p-1060, 0, 0, 0, 0x1p-1010),
       {-0x1p-1010L * (sqrt(1 + t * t) - t), 0x1p-1010L * (sqrt(1 + t * t) + t),
        0.5L}},
      {upper(0.5, 0, 0x1p-1022, 0, 0, Complex(3 * 0x1p-1023, 4 * 0x1p-1023)),
       {0x1p-1023L * (1 - sqrt(26.0L)), 0x1p-1023L * (1 + sqrt(26.0L)), 0.5L}},
      {upper(0x1p-1015, 0x1p-1016, 0.5, 0x1p-1017, 0, 0),
       {0x1p-1017L * (3 - sqrt(2.0L)), 0x1p-1017L * (3 + sqrt(2.0L)), 0.5L}},
  };
  for (const auto& block : blocks) {
    const Result r = solve_one_lane(block.A.a, true);
    ASSERT_TRUE(r.converged);
    double sorted[3] = {r.w[0], r.w[1], r.w[2]};
    std::sort(sorted, sorted + 3);
    for (int k = 0; k < 3; k++) {
      const long double exact = block.ascending[k];
      EXPECT_LE(std::fabs(sorted[k] - exact), 8 * 0x1p-52 * std::fabs(exact))
          << "eigenvalue " << k << " of the block with " << block.A.a[0][1]
          << ", " << block.A.a[1][2] << ": " << sorted[k] << ", exactly "
          << static_cast<double>(exact);
    }
    EXPECT_LT(residual_ratio(block.A.a, r.Q, r.w), acceptance_threshold);
    EXPECT_LT(orthogonality_ratio(r.Q), acceptance_threshold);
  }
}

// On graded matrices the smallest eigenvalue keeps its relative accuracy
// as zheevq3 keeps it on the same matrices: medians within 1.25 times
// zheevq3's, the 99th percentile within 2 times.
TEST(QlLanes, GradedMatricesKeepTheRelativeAccuracyOfZheevq3)
{
  for (const MatrixKind kind : {MatrixKind::graded_1e4, MatrixKind::graded_1e8,
                                MatrixKind::graded_1e12}) {
    RandomBits random(0x6772616465ULL + static_cast<int>(kind));
    std::vector<double> lanes;
    std::vector<double> routine;
    for (int n = 0; n < 2000; n++) {
      Complex A[3][3];
      make_matrix(kind, random, A);
      const Case c = unit_size("graded", A);
      const Result r = solve_one_lane(c.A, true);
      ASSERT_TRUE(r.converged);
      Complex M[3][3];
      std::memcpy(M, c.A, sizeof M);
      Complex Q[3][3];
      double w[3];
      ASSERT_EQ(zheevq3(M, Q, w), 0);
      const auto reference = reference_eigenvalues(c.A);
      lanes.push_back(smallest_relative_error(r.w, reference));
      routine.push_back(smallest_relative_error(w, reference));
    }
    const auto percentile = [](std::vector<double> v) {
      std::sort(v.begin(), v.end());
      return v[v.size() * 99 / 100];
    };
    EXPECT_LE(median(lanes), 1.25 * median(routine)) << matrix_kind_name(kind);
    EXPECT_LE(percentile(lanes), 2.0 * percentile(routine))
        << matrix_kind_name(kind);
  }
}

// The check on lanes against meets_acceptance_bound on results of the QL
// lanes pushed off by growing amounts (eigenvalues, one vector entry, a
// NaN), against B = 2^k A for several k: the same decision every time, at
// every width, with accepted results beyond what the first pass takes
// (the exact pass decides them) and rejected ones, and pairs on either
// side of the limit.
TEST(QlLanes, CheckDecidesAsMeetsAcceptanceBound)
{
  struct Sample {
    Complex A[3][3];  // B = 2^exponent A
    int exponent;
    Complex Q[3][3];
    double w[3];
  };
  std::vector<Sample> samples;
  int pairs_at_the_limit = 0;
  const std::vector<Case> cases = hard_matrices();
  for (std::size_t n = 0; n < cases.size(); n++) {
    if (!is_finite(cases[n])) {
      continue;
    }
    const Result r = solve_one_lane(cases[n].A, true);
    const int exponent = static_cast<int>(n % 5) * 100 - 200;
    Sample s;
    times_power_of_two(cases[n].A, -exponent, s.A);
    s.exponent = exponent;
    std::memcpy(s.Q, r.Q, sizeof s.Q);
    std::memcpy(s.w, r.w, sizeof s.w);
    samples.push_back(s);
    // Off by t times n ulp of the largest part (of 1 in Q), t from 2 to
    // 128: ratios from well inside the limit to far beyond it.
    const double norm = largest_part(cases[n].A);
    for (double t = 2; t <= 128; t *= 1.19) {
      Sample shifted = s;
      shifted.w[n % 3] += t * 3 * 0x1p-52 * norm;
      samples.push_back(shifted);
      Sample turned = s;
      turned.Q[n % 3][(n + 1) % 3] += Complex(0, t * 3 * 0x1p-52);
      samples.push_back(turned);
    }
    // At the limit: the last shift (of w, and of the Q entry) that
    // meets_acceptance_bound accepts and the first it rejects, bisected to
    // neighbouring values, where a sum grouped otherwise or a threshold
    // moved by an ulp decides differently.
    const auto at_the_limit = [&](auto shifted_by) {
      const auto accepts = [](const Sample& x) {
        return torvelin::internal::meets_acceptance_bound(x.A, x.exponent, x.Q,
                                                          x.w);
      };
      double low = 2;
      double high = 128;
      if (!accepts(shifted_by(low)) || accepts(shifted_by(high))) {
        return;
      }
      for (;;) {
        const double middle = 0.5 * (low + high);
        if (middle <= low || middle >= high) {
          break;
        }
        (accepts(shifted_by(middle)) ? low : high) = middle;
      }
      samples.push_back(shifted_by(low));
      samples.push_back(shifted_by(high));
      pairs_at_the_limit++;
    };
    at_the_limit([&](double t) {
      Sample x = s;
      x.w[n % 3] += t * 3 * 0x1p-52 * norm;
      return x;
    });
    at_the_limit([&](double t) {
      Sample x = s;
      x.Q[n % 3][(n + 1) % 3] += Complex(0, t * 3 * 0x1p-52);
      return x;
    });
    Sample broken = s;
    broken.Q[2][n % 3] = std::numeric_limits<double>::quiet_NaN();
    samples.push_back(broken);
    broken = s;
    broken.w[1] = std::numeric_limits<double>::quiet_NaN();
    samples.push_back(broken);
  }

  int accepted = 0;
  int rejected = 0;
  int accepted_by_the_exact_pass = 0;
  const auto expect_same = [&](auto& block, auto check, int width) {
    const int W = static_cast<int>(std::size(block.accepted));
    const int count = static_cast<int>(samples.size());
    for (int first = 0; first < count; first += W) {
      for (int lane = 0; lane < W; lane++) {
        const Sample& s = samples[(first + lane) % count];
        Complex B[3][3];
        times_power_of_two(s.A, s.exponent, B);
        torvelin::internal::set_ql_lane_matrix(block.checked, lane, B);
        torvelin::internal::set_ql_lane_values(block, lane, s.w);
        for (int i = 0; i < 3; i++) {
          for (int k = 0; k < 3; k++) {
            block.vectors[2 * (3 * i + k)][lane] = s.Q[i][k].real();
            block.vectors[2 * (3 * i + k) + 1][lane] = s.Q[i][k].imag();
          }
        }
      }
      check(block);
      for (int lane = 0; lane < W && first + lane < count; lane++) {
        const Sample& s = samples[first + lane];
        Complex B[3][3];
        times_power_of_two(s.A, s.exponent, B);
        const bool expected = torvelin::internal::meets_acceptance_bound(
            s.A, s.exponent, s.Q, s.w);
        ASSERT_EQ(block.accepted[lane], expected)
            << "width " << width << ", sample " << first + lane;
        if (width == 1) {
          accepted += expected;
          rejected += !expected;
          accepted_by_the_exact_pass +=
              expected && residual_ratio(B, s.Q, s.w) > 40.0;
        }
      }
    }
  };
  QlLaneBlock<1> one;
  expect_same(
      one,
      [](QlLaneBlock<1>& b) { torvelin::internal::check_ql_lane_block(b); }, 1);
  QlLaneBlock<2> two;
  expect_same(
      two,
      [](QlLaneBlock<2>& b) { torvelin::internal::check_ql_lane_block(b); }, 2);
  const int widest = torvelin::internal::widest_lane_width();
  if (widest >= 4) {
    QlLaneBlock<4> four;
    expect_same(
        four,
        [](QlLaneBlock<4>& b) {
          torvelin::internal::check_ql_lane_block_avx2(b);
        },
        4);
  }
  if (widest >= 8) {
    QlLaneBlock<8> eight;
    expect_same(
        eight,
        [](QlLaneBlock<8>& b) {
          torvelin::internal::check_ql_lane_block_avx512(b);
        },
        8);
  }
  EXPECT_GT(accepted, 100);
  EXPECT_GT(rejected, 100);
  EXPECT_GT(accepted_by_the_exact_pass, 10);
  EXPECT_GT(pairs_at_the_limit, 20);
}

// The rounding tie through the layer: eigh, eigvalsh and their batch forms
// come back ok with the eigenvalues within LAPACK's ratio.
TEST(QlLanes, TheRoundingTieIsSolvedByTheLayer)
{
  const torvelin_tests::Matrix M = tie_matrix();
  const auto reference = reference_eigenvalues(M.a);
  double w[3];
  Complex Q[3][3];
  ASSERT_EQ(torvelin::eigh(M.a, w, Q), torvelin::Status::ok);
  EXPECT_LT(eigenvalue_ratio(w, reference), acceptance_threshold);
  EXPECT_LT(residual_ratio(M.a, Q, w), acceptance_threshold);
  double values[3];
  ASSERT_EQ(torvelin::eigvalsh(M.a, values), torvelin::Status::ok);
  EXPECT_LT(eigenvalue_ratio(values, reference), acceptance_threshold);
  torvelin::Status status;
  double batch_w[3];
  Complex batch_Q[3][3];
  (void)torvelin::eigh_batch(1, &M.a, &batch_w, &batch_Q, &status);
  EXPECT_EQ(status, torvelin::Status::ok);
  EXPECT_TRUE(same_bits(batch_w, w, 3));
  (void)torvelin::eigvalsh_batch(1, &M.a, &batch_w, &status);
  EXPECT_EQ(status, torvelin::Status::ok);
  EXPECT_TRUE(same_bits(batch_w, values, 3));
}

// The family of the rounding tie, [[a, tiny complex, O(1)], [., 0, 0],
// [., 0, 2^-k]] with k from 1000 to 1029: graded, so solved by QL, where
// zheevq3's exact deflation test failed on about 0.7% of them (iteration
// limit).  Every one comes back ok.
TEST(QlLanes, TheRoundingTieFamilyIsSolvedByTheLayer)
{
  RandomBits random(0x746965ULL);
  int failed = 0;
  for (int n = 0; n < 20000; n++) {
    const double a = random.uniform(1, 10);
    const Complex tiny(
        std::ldexp(random.uniform(-0.5, 0.5),
                   -90 - static_cast<int>(random.uniform(0, 20))),
        std::ldexp(random.uniform(-0.5, 0.5),
                   -90 - static_cast<int>(random.uniform(0, 20))));
    const double coupling = random.uniform(1, 3);
    const double corner =
        std::ldexp(1.0, -1000 - static_cast<int>(random.uniform(0, 30)));
    const torvelin_tests::Matrix M = upper(a, 0, corner, tiny, coupling, 0);
    double w[3];
    Complex Q[3][3];
    double values[3];
    const bool ok = torvelin::eigh(M.a, w, Q) == torvelin::Status::ok
                    && torvelin::eigvalsh(M.a, values) == torvelin::Status::ok;
    if (!ok && failed++ < 5) {
      ADD_FAILURE() << "matrix " << n << ": a = " << a << ", " << tiny << ", "
                    << coupling << ", " << corner;
    }
  }
  EXPECT_EQ(failed, 0);
}

}  // namespace
