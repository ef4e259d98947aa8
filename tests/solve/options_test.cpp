// The per-matrix functions: the raw methods reproduce the routines bit for
// bit, the ordering, the canonical phase, every status, and the scaling
// window's edges.
#include "matrix_kinds.h"
#include "internal/matrix_scaling.h"
#include "torvelin_solve.h"
#include "upper_matrix.h"
#include "zheevc3.h"
#include "zheevh3.h"
#include "zheevq3.h"
#include "zhetrd3.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin_tests::Matrix;
using torvelin_tests::upper;
using torvelin::Method;
using torvelin::Options;
using torvelin::Status;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The diagonal of a Hermitian matrix is real; the accurate methods do not
// read its imaginary parts but still report them when they are not finite.
Matrix with_imaginary_diagonal(Matrix A, double imaginary)
{
  // Only the middle diagonal entry changes, and its real part stays. The matrix comes in by value,
  // so the caller's copy is untouched.
  A.a[1][1] = Complex(A.a[1][1].real(), imaginary);
  return A;
}

// Stricter than == for numbers: 0.0 and -0.0 differ, while two NaNs with the same bits match. The
// tests need both, since some matrices hold NaN. The size is in bytes, so callers pass sizeof of
// the whole array.
bool same_bits(const void* x, const void* y, std::size_t size)
{
  return std::memcmp(x, y, size) == 0;
}

// Random matrices at scales inside and outside the window, and special ones.
std::vector<Matrix> test_matrices()
{
  std::vector<Matrix> matrices;
  // The fixed seed keeps the matrices the same from run to run, so a mismatch can be reproduced.
  torvelin_measures::RandomBits random(99);
  // The window runs from 2^-160 to 2^160. The scales on its two edges can put a matrix on either
  // side, depending on its random entries.
  for (const double scale :
       {0x1p-300, 0x1p-170, 0x1p-160, 1e-30, 1.0, 1e30, 0x1p160, 0x1p200}) {
    for (int n = 0; n < 50; n++) {
      Matrix A;
      torvelin_measures::make_matrix(
          torvelin_measures::MatrixKind::uniform_complex, random, A.a);
      for (auto& row : A.a) {
        for (Complex& entry : row) {
          entry *= scale;
        }
      }
      matrices.push_back(A);
    }
  }
  // Distinct eigenvalues on a diagonal, a triple eigenvalue, the zero matrix, then a NaN and an
  // infinite entry. The last two make the comparison cover matrices the solver reports as
  // failures.
  matrices.push_back(upper(1, 2, 3, 0, 0, 0));
  matrices.push_back(upper(2, 2, 2, 0, 0, 0));
  matrices.push_back(upper(0, 0, 0, 0, 0, 0));
  matrices.push_back(upper(nan, 1, 2, 0.5, 0.25, 0.125));
  matrices.push_back(upper(1, 2, 3, Complex(0, inf), 0, 0));
  return matrices;
}

// The statuses are dropped on purpose: for a failing matrix, too, the outputs must carry the
// routine's bits.
TEST(RawMethods, ReproduceTheRoutinesBitForBit)
{
  for (const bool scale : {false, true}) {
    for (const Matrix& matrix : test_matrices()) {
      Matrix A = matrix;
      // Exponent 0 means the entries are used as they are, so with scaling switched on the results
      // must still equal the routine's.
      const bool inside_window = torvelin::internal::window_exponent(A.a) == 0;
      if (scale && !inside_window) {
        continue;  // scaled: the routines see another matrix
      }
      Options options;
      // The routines return eigenvalues in their own order; sorting would permute w and the
      // columns of Q and break the comparison.
      options.sort = false;
      options.scale = scale;
      double w[3], expected_w[3], d[3], e[2], expected_d[3], expected_e[2];
      Complex Q[3][3], expected_Q[3][3];

      options.method = Method::hybrid;
      (void)torvelin::eigh(A.a, w, Q, options);
      zheevh3(A.a, expected_Q, expected_w);
      EXPECT_TRUE(same_bits(w, expected_w, sizeof w)
                  && same_bits(Q, expected_Q, sizeof Q));

      options.method = Method::ql;
      (void)torvelin::eigh(A.a, w, Q, options);
      zheevq3(A.a, expected_Q, expected_w);
      EXPECT_TRUE(same_bits(w, expected_w, sizeof w)
                  && same_bits(Q, expected_Q, sizeof Q));

      // The analytic method goes through eigvalsh because eigh rejects it: it gives no vectors.
      options.method = Method::analytic;
      (void)torvelin::eigvalsh(A.a, w, options);
      zheevc3(A.a, expected_w);
      EXPECT_TRUE(same_bits(w, expected_w, sizeof w));

      (void)torvelin::tridiagonalize(A.a, d, e, Q, options);
      // The argument orders differ: the routine takes Q before d and e, the layer takes it after
      // them.
      zhetrd3(A.a, expected_Q, expected_d, expected_e);
      EXPECT_TRUE(same_bits(d, expected_d, sizeof d)
                  && same_bits(e, expected_e, sizeof e)
                  && same_bits(Q, expected_Q, sizeof Q));
    }
  }
}

// Outside the window the raw methods scale exactly: the results are those
// of the routine on the scaled matrix, the eigenvalues scaled back.
TEST(RawMethods, ScaleOutsideTheWindowExactly)
{
  // The largest entry, 3e-200, is about 0.57 * 2^-662, far below 2^-160, so the expected exponent
  // is 662, which brings it into [0.5, 1).
  const Matrix A = upper(3e-200, 1e-200, -2e-200, Complex(1e-200, 2e-200),
                         0.5e-200, Complex(0, 1e-200));
  const int exponent = torvelin::internal::window_exponent(A.a);
  // With exponent 0 nothing would be scaled and the comparison below would prove nothing about
  // scaling.
  ASSERT_NE(exponent, 0);
  Matrix scaled = A;
  torvelin::internal::copy_scaled_upper(A.a, exponent, scaled.a);
  Options options;
  options.method = Method::ql;
  options.sort = false;
  double w[3], expected_w[3];
  Complex Q[3][3], expected_Q[3][3];
  ASSERT_EQ(torvelin::eigh(A.a, w, Q, options), Status::ok);
  zheevq3(scaled.a, expected_Q, expected_w);
  for (double& value : expected_w) {
    // Scaling the matrix by 2^exponent scales its eigenvalues by the same factor and leaves the
    // eigenvectors alone. So only w is scaled back, and Q is compared as the routine left it.
    value = std::ldexp(value, -exponent);
  }
  EXPECT_TRUE(same_bits(w, expected_w, sizeof w)
              && same_bits(Q, expected_Q, sizeof Q));
}

TEST(ScalingWindow, ExponentAtAndNextToTheEdges)
{
  // The edges as the layer defines them, 2^-160 and 2^160.
  const double window_smallest = torvelin::internal::scaling_window_smallest;
  const double window_largest = torvelin::internal::scaling_window_largest;
  // The exponents in the table below hold for these edges only, so a changed window stops the test
  // here.
  ASSERT_EQ(window_smallest, 0x1p-160);
  ASSERT_EQ(window_largest, 0x1p160);
  const struct {
    double largest;
    // The power of two that brings the largest magnitude into [0.5, 1), or 0 inside the window.
    // For example, 0.75 * 2^400 needs -400 and becomes 0.75; a value just above 2^160 is slightly
    // over 0.5 * 2^161 and needs -161.
    int exponent;
    // clang-format off
  } cases[] = {
      {window_largest, 0},                           // upper edge, inside
      {std::nextafter(window_largest, inf), -161},   // just above: into [0.5, 1)
      {window_smallest, 0},                          // lower edge, inside
      {std::nextafter(window_smallest, 0.0), 160},   // just below
      {0.75 * 0x1p400, -400},
      {0.0, 0},                                      // nothing to scale
      {DBL_MAX, -1024},
      {std::numeric_limits<double>::denorm_min(), 1073},  // 2^-1074 = 0.5 * 2^-1073
  };
  // clang-format on
  for (const auto& c : cases) {
    for (int position = 0; position < 2;
         position++) {  // diagonal, imaginary off-diagonal
      Matrix A = upper(0, 0, 0, 0, 0, 0);
      if (position == 0) {
        // The minus sign checks that the search goes by magnitude; a plain maximum would find only
        // the zeros.
        A.a[2][2] = -c.largest;
      } else {
        // The real part is zero, so a search that looks at real parts alone would miss this entry.
        A.a[1][2] = Complex(0, c.largest);
      }
      EXPECT_EQ(torvelin::internal::window_exponent(A.a), c.exponent)
          << c.largest;
    }
  }
}

TEST(Ordering, AscendingAndStable)
{
  // The analytic method is left out because eigh does not accept it. The sort option keeps its
  // default, so this also pins ascending order as the default.
  for (const Method method : {Method::accurate, Method::hybrid, Method::ql}) {
    Options options;
    options.method = method;
    const Matrix A =
        upper(0.3, -1.5, 2.0, Complex(0.1, 0.2), 0.05, Complex(0.0, -0.3));
    double w[3];
    Complex Q[3][3];
    ASSERT_EQ(torvelin::eigh(A.a, w, Q, options), Status::ok);
    EXPECT_LE(w[0], w[1]);
    EXPECT_LE(w[1], w[2]);
  }
  // 2 I: zheevq3 returns the identity, and equal eigenvalues keep their
  // order, so the columns stay those of the identity.
  const Matrix twice_identity = upper(2, 2, 2, 0, 0, 0);
  for (const Method method : {Method::accurate, Method::ql}) {
    Options options;
    options.method = method;
    double w[3];
    Complex Q[3][3];
    ASSERT_EQ(torvelin::eigh(twice_identity.a, w, Q, options), Status::ok);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(w[i], 2.0);
      for (int k = 0; k < 3; k++) {
        // Column k holds the vector of w[k]. This == lets -0.0 pass for 0.0, which same_bits would
        // not.
        EXPECT_EQ(Q[i][k], Complex(i == k ? 1.0 : 0.0, 0.0)) << i << k;
      }
    }
  }
}

TEST(Ordering, CanonicalPhase)
{
  const Matrix A = upper(0.3, -1.5, 2.0, Complex(0.7, 0.2), Complex(-0.4, 0.9),
                         Complex(0.2, -0.3));
  Options options;
  options.canonical_phase = true;
  double w[3];
  Complex Q[3][3];
  ASSERT_EQ(torvelin::eigh(A.a, w, Q, options), Status::ok);
  Options plain;
  double plain_w[3];
  Complex plain_Q[3][3];
  ASSERT_EQ(torvelin::eigh(A.a, plain_w, plain_Q, plain), Status::ok);
  // The phase option may change only the vectors, so the eigenvalues must agree to the last bit.
  EXPECT_TRUE(same_bits(w, plain_w, sizeof w));
  for (int k = 0; k < 3; k++) {
    int pivot = 0;
    for (int i = 1; i < 3; i++) {
      // std::norm is the squared magnitude, which is enough to compare. The strict > keeps the
      // first row on a tie.
      if (std::norm(Q[i][k]) > std::norm(Q[pivot][k])) {
        pivot = i;
      }
    }
    EXPECT_EQ(Q[pivot][k].imag(), 0.0);
    EXPECT_GT(Q[pivot][k].real(), 0.0);
    // The same vector up to a unit factor: |q^H p| = 1.
    Complex inner = 0.0;
    for (int i = 0; i < 3; i++) {
      inner += std::conj(Q[i][k]) * plain_Q[i][k];
    }
    // If a column of plain_Q is e^(it) times that of Q, the inner product is e^(it), with
    // magnitude 1. The tolerance, about 4.5 times the double epsilon, leaves room for rounding in
    // the unit lengths.
    EXPECT_NEAR(std::abs(inner), 1.0, 1e-15);
  }
}

TEST(Statuses, EachOutcome)
{
  // Used for matrices whose entries are all finite but whose computation still fails, which
  // separates non_finite_result and iteration_limit from non_finite_input.
  const double big = DBL_MAX;
  const struct {
    const char* name;
    Matrix A;
    Method method;
    // The two functions need separate expectations because they accept different methods: in the
    // analytic row eigh gives invalid_argument and eigvalsh gives ok.
    Status eigh_status;
    Status eigvalsh_status;
    // clang-format off
  } cases[] = {
      {"ok", upper(1, 2, 3, 0.5, 0.25, 0.125), Method::accurate, Status::ok, Status::ok},
      {"NaN entry", upper(1, 2, 3, Complex(0.5, nan), 0.25, 0.125), Method::accurate,
       Status::non_finite_input, Status::non_finite_input},
      {"infinite entry", upper(inf, 2, 3, 0.5, 0.25, 0.125), Method::accurate,
       Status::non_finite_input, Status::non_finite_input},
      // The largest-magnitude tests skip a NaN, and the rest of the matrix is I.
      {"NaN entry of the identity", upper(1, 1, 1, 0, 0, Complex(nan, 0)), Method::accurate,
       Status::non_finite_input, Status::non_finite_input},
      {"NaN imaginary diagonal", with_imaginary_diagonal(upper(1, 2, 3, 0.5, 0.25, 0.125), nan),
       Method::accurate,
       Status::non_finite_input, Status::non_finite_input},
      {"NaN, raw", upper(1, 2, 3, Complex(0.5, nan), 0.25, 0.125), Method::ql,
       Status::non_finite_input, Status::non_finite_input},
      {"eigenvalue beyond the range", upper(big, big, 0, big, 0, 0), Method::accurate,
       Status::non_finite_result, Status::non_finite_result},
      {"QL iteration limit", upper(0, 0, big, 0, 0, big), Method::ql, Status::iteration_limit,
       Status::iteration_limit},
      {"analytic has no vectors", upper(1, 2, 3, 0, 0, 0), Method::analytic,
       Status::invalid_argument, Status::ok},
  };
  // clang-format on
  for (const auto& c : cases) {
    Options options;
    options.method = c.method;
    options.scale =
        c.method == Method::accurate;  // the limit case needs the raw entries
    double w[3];
    Complex Q[3][3];
    EXPECT_EQ(torvelin::eigh(c.A.a, w, Q, options), c.eigh_status) << c.name;
    if (c.method == Method::accurate
        && (c.eigh_status == Status::non_finite_input
            || c.eigh_status == Status::invalid_argument)) {
      // This must come before the eigvalsh call below, which reuses w. The array starts
      // uninitialized, so the NaNs have to be written by eigh.
      for (const double value : w) {
        EXPECT_TRUE(std::isnan(value)) << c.name;
      }
    }
    EXPECT_EQ(torvelin::eigvalsh(c.A.a, w, options), c.eigvalsh_status)
        << c.name;
  }
  EXPECT_STREQ(torvelin::status_name(Status::non_finite_input),
               "non-finite-input");
  // A code outside the status table still gets a printable name.
  EXPECT_STREQ(torvelin::status_name(static_cast<Status>(77)), "unknown");
}

}  // namespace
