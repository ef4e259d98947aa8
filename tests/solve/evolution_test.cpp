// evolution and evolution_frechet against the 256-bit exponential, their
// statuses, and the batch forms against the per-matrix functions.
#include "random_matrices.h"
#include "reference_evolution.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using torvelin::Status;
using torvelin_measures::Complex;
using torvelin_measures::LongComplex;
using torvelin_measures::Matrix3;

// The unit of the bounds: 2^-52, the gap between 1 and the next double. It is long double so that
// the error ratios below are formed in that type too.
constexpr long double eps = 0x1p-52L;

// One row of the accuracy table. The name also becomes the test's name, so two names must still
// differ once every character other than a letter or digit has turned into an underscore.
struct EvolutionCase {
  const char* name;
  Matrix3 A;
  double t;
};

// The largest column sum of moduli, which for a Hermitian matrix is also the largest row sum. It
// reads all nine entries, so both triangles must be filled.
double one_norm(const Matrix3& A)
{
  double largest = 0.0;
  for (int j = 0; j < 3; j++) {
    double column = 0.0;
    for (int i = 0; i < 3; i++) {
      column += std::abs(A.a[i][j]);
    }
    largest = std::max(largest, column);
  }
  return largest;
}

// The generator is built anew on each call, so a case does not depend on how many matrices were
// drawn before it, and cases can be added or moved freely.
Matrix3 rotated(const std::array<double, 3>& spectrum, std::uint64_t seed)
{
  torvelin_measures::RandomBits random(seed);
  return torvelin_measures::hermitian_with_spectrum(random, spectrum);
}

Matrix3 random_matrix(std::uint64_t seed, double scale = 1.0)
{
  torvelin_measures::RandomBits random(seed);
  return torvelin_measures::uniform_hermitian(random, scale);
}

// The offset keeps a direction from being the same draw as the matrix it is paired with. In the
// batch test, matrix n has seed 100 + n and direction n has seed 1000 + n.
Matrix3 random_direction(std::uint64_t seed)
{
  return random_matrix(seed + 1000);
}

// The cases the bounds are stated for.
std::vector<EvolutionCase> accuracy_cases()
{
  using torvelin_measures::hermitian;
  // Each row aims at a different difficulty. The all-ones matrix has eigenvalues 3, 0, 0. A gap of
  // 1e-15 at 0.25 is about 18 units in the last place. In the rows with 1e150 and 1e-150 the
  // product tA is of order 1, but cubes of the entries, near 1e-450 or 1e450, would leave the
  // range of double. batch_matrices picks rows by index, so inserting a row changes the matrices
  // in the batch test.
  return {
      {"distinct", random_matrix(1), 0.7},
      {"distinct, long time", random_matrix(2), 3.0e4},
      {"negative time", random_matrix(3), -2.5},
      {"repeated, rotated", rotated({0.5, 0.5, -1.0}, 4), 1.3},
      {"repeated, all ones", hermitian(1, 1, 1, 1.0, 1.0, 1.0), 2.0},
      {"multiple of the identity", hermitian(2, 2, 2, 0.0, 0.0, 0.0), 0.9},
      {"close, gap 1e-9", rotated({0.25, 0.25 + 1e-9, -0.5}, 5), 40.0},
      {"close, gap 1e-15", rotated({0.25, 0.25 + 1e-15, -0.5}, 6), 3.0},
      {"tiny matrix, t = 1e150",
       torvelin_measures::scaled(random_matrix(7), 1e-150), 1e150},
      {"huge matrix, t = -1e-150",
       torvelin_measures::scaled(random_matrix(8), 1e150), -1e-150},
      {"diagonal", hermitian(0.3, -0.8, 0.1, 0.0, 0.0, 0.0), 5.0},
      {"real symmetric", hermitian(0.4, -0.2, 0.9, 0.3, -0.6, 0.5), 1.7},
      {"t = 0", random_matrix(9), 0.0},
      // eigh's vectors 19 ulp from unitary in V diag V^H: the
      // re-orthonormalisation of v_0 and v_2 keeps U within 16 ulp.
      {"real symmetric, eigenvectors far from orthonormal",
       hermitian(0x1.adb3bf5304e4ap-1, -0x1.62a950f34e888p-4,
                 -0x1.46500db8fc5e4p-1, 0x1.bea454c9517cp-6,
                 0x1.08f5ebd91081p-4, 0x1.4538186fecdp-5),
       -0x1.1de28f41268aap+8},
  };
}

class EvolutionAccuracy : public testing::TestWithParam<EvolutionCase> {};

// Two separate checks per entry: U^H U against the identity, which needs no reference, and U
// against the reference exponential. The first could pass for a wrong but unitary matrix, which
// the second catches.
TEST_P(EvolutionAccuracy, UnitaryAndCloseToTheReference)
{
  const EvolutionCase& c = GetParam();
  Complex U[3][3];
  ASSERT_EQ(torvelin::evolution(c.A.a, c.t, U), Status::ok);
  LongComplex reference[3][3];
  torvelin_measures::reference_evolution(c.A.a, c.t, reference);
  // The error allowed grows with the phase, because a relative error in an eigenvalue is
  // multiplied by t in the exponent. For the multiple of the identity, the norm is 2 and t is 0.9,
  // so size is 2.8 and the bound is 56 eps, about 1.2e-14. The 1 keeps the bound above zero at t =
  // 0.
  const long double size = 1.0L + std::fabs(c.t) * one_norm(c.A);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      // Starting at -1 on the diagonal makes the finished sum an entry of U^H U - I, with no
      // subtraction afterwards.
      LongComplex product = i == j ? -1.0L : 0.0L;
      for (int k = 0; k < 3; k++) {
        product += std::conj(LongComplex(U[k][i])) * LongComplex(U[k][j]);
      }
      // This bound is not multiplied by size: U must stay unitary to 16 eps however long the time
      // is.
      EXPECT_LE(std::abs(product) / eps, 16.0L) << "(U^H U - I)_" << i << j;
      // A NaN in U fails here as well, since a comparison with NaN is false.
      EXPECT_LE(std::abs(LongComplex(U[i][j]) - reference[i][j]) / (eps * size),
                20.0L)
          << "U_" << i << j;
    }
  }
}

// The same checks for the derivative of the exponential in the direction E, with one fixed
// direction for the whole table.
TEST_P(EvolutionAccuracy, FrechetDerivativeCloseToTheReference)
{
  const EvolutionCase& c = GetParam();
  const Matrix3 E = random_direction(11);
  Complex L[3][3];
  ASSERT_EQ(torvelin::evolution_frechet(c.A.a, E.a, c.t, L), Status::ok);
  LongComplex reference[3][3];
  torvelin_measures::reference_evolution_frechet(c.A.a, E.a, c.t, reference);
  // The derivative is linear in E and to first order is -itE, so its natural size is |t| times the
  // norm of E. The bracket is the same growth with the phase as for U.
  const long double size =
      std::fabs(c.t) * one_norm(E) * (1.0L + std::fabs(c.t) * one_norm(c.A));
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      const long double error =
          std::abs(LongComplex(L[i][j]) - reference[i][j]);
      // At t = 0 the size is zero and the ratio would be 0/0. The derivative is exactly zero
      // there, so no error at all is allowed.
      if (size == 0) {
        EXPECT_EQ(error, 0.0L) << "L_" << i << j;
      } else {
        EXPECT_LE(error / (eps * size), 20.0L) << "L_" << i << j;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EvolutionAccuracy, testing::ValuesIn(accuracy_cases()),
    [](const testing::TestParamInfo<EvolutionCase>& info) {
      std::string name;
      // GoogleTest accepts only letters, digits and underscores in these names, so "distinct, long
      // time" becomes distinct__long_time. The cast is needed because isalnum is undefined for
      // negative char values.
      for (const char* p = info.param.name; *p != '\0'; p++) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

TEST(Evolution, TimeZeroGivesTheIdentityExactly)
{
  const Matrix3 A = random_matrix(12);
  Complex U[3][3];
  ASSERT_EQ(torvelin::evolution(A.a, 0.0, U), Status::ok);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      // The comparison is by value, so a zero of either sign passes, but a rounding error of one
      // unit does not.
      EXPECT_EQ(U[i][j], Complex(i == j ? 1.0 : 0.0, 0.0)) << i << j;
    }
  }
}

TEST(Evolution, DiagonalMatrixGivesADiagonalOperator)
{
  const Matrix3 A = torvelin_measures::hermitian(0.3, -0.8, 2.0, 0.0, 0.0, 0.0);
  const double t = 1.25;
  Complex U[3][3];
  ASSERT_EQ(torvelin::evolution(A.a, t, U), Status::ok);
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      if (i != j) {
        EXPECT_EQ(std::abs(U[i][j]), 0.0) << i << j;
      } else {
        // Each diagonal entry is exp(-i t a): for a = 2 and t = 1.25 the phase is -2.5. The
        // off-diagonal entries must be exactly zero, while these may differ by the rounding of the
        // phase and of sine and cosine.
        const Complex exact = std::polar(1.0, -t * A.a[i][i].real());
        EXPECT_LE(std::abs(U[i][i] - exact), 4 * 0x1p-52) << i;
      }
    }
  }
}

// <G, L_t(E)> = <L_{-t}(G), E>, <X, Y> = Re sum conj(X_ij) Y_ij: the
// adjoint the reverse mode uses.
TEST(EvolutionFrechet, AdjointIsTheDerivativeAtMinusT)
{
  const Matrix3 A = random_matrix(13);
  const Matrix3 E = random_direction(14);
  const Matrix3 G = random_direction(15);
  Complex G_general[3][3];  // not Hermitian: cotangents are general
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      // The factor varies with row and column, which breaks the symmetry: entry (0,1) is
      // multiplied by 1 + 0.5i, but entry (1,0) by 2.
      G_general[i][j] = G.a[i][j] * Complex(1.0 + i, 0.5 * j);
    }
  }
  const double t = 2.3;
  Complex L[3][3];
  Complex adjoint[3][3];
  ASSERT_EQ(torvelin::evolution_frechet(A.a, E.a, t, L), Status::ok);
  ASSERT_EQ(torvelin::evolution_frechet(A.a, G_general, -t, adjoint),
            Status::ok);
  double left = 0.0;
  double right = 0.0;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      left += (std::conj(G_general[i][j]) * L[i][j]).real();
      right += (std::conj(adjoint[i][j]) * E.a[i][j]).real();
    }
  }
  // The tolerance is relative for a large product and absolute near zero, where cancellation in
  // the sum could leave left very small.
  EXPECT_NEAR(left, right, 1e-13 * (std::fabs(left) + 1.0));
}

// Statuses: one table of inputs that are not solved.
struct FailureCase {
  const char* name;
  Matrix3 A;
  double t;
  // Expected from both evolution and evolution_frechet.
  Status status;
};

TEST(Evolution, StatusesOfInputsWithoutAnOperator)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  Matrix3 nan_entry = random_matrix(16);
  nan_entry.a[0][2] = Complex(nan, 0.0);
  // The same seed as nan_entry, so the two matrices differ only in which triangle holds the NaN,
  // and only the upper one may change the status.
  Matrix3 lower_nan = random_matrix(16);
  lower_nan.a[2][0] = Complex(nan, nan);  // never read
  // In the phase row every input is finite, but entries of order 10 times 1e308 exceed the largest
  // double, about 1.8e308. The status therefore blames the result and not the input.
  const FailureCase cases[] = {
      {"NaN entry", nan_entry, 1.0, Status::non_finite_input},
      {"infinite t", random_matrix(17), infinity, Status::non_finite_input},
      {"NaN t", random_matrix(17), nan, Status::non_finite_input},
      {"phase beyond the range", random_matrix(18, 10.0), 1e308,
       Status::non_finite_result},
      {"NaN in the unread triangle", lower_nan, 1.0, Status::ok},
  };
  for (const FailureCase& c : cases) {
    Complex U[3][3];
    Complex L[3][3];
    const Matrix3 E = random_direction(19);
    EXPECT_EQ(torvelin::evolution(c.A.a, c.t, U), c.status) << c.name;
    EXPECT_EQ(torvelin::evolution_frechet(c.A.a, E.a, c.t, L), c.status)
        << c.name;
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        // One equality checks both directions: a failed call must fill the whole output with NaN,
        // and a solved one must leave none.
        EXPECT_EQ(std::isnan(U[i][j].real()), c.status != Status::ok)
            << c.name << " U_" << i << j;
        EXPECT_EQ(std::isnan(L[i][j].real()), c.status != Status::ok)
            << c.name << " L_" << i << j;
      }
    }
  }
  Matrix3 E = random_direction(20);
  E.a[1][0] = Complex(0.0, infinity);  // E is read whole
  Complex L[3][3];
  // Unlike A, whose lower triangle is skipped, the direction may be a general matrix, as in the
  // adjoint test, so an infinity below its diagonal must be noticed.
  EXPECT_EQ(torvelin::evolution_frechet(random_matrix(21).a, E.a, 1.0, L),
            Status::non_finite_input);
  torvelin::Options hybrid;
  hybrid.method = torvelin::Method::hybrid;
  Complex U[3][3];
  EXPECT_EQ(torvelin::evolution(random_matrix(22).a, 1.0, U, hybrid),
            Status::invalid_argument);
  // The per-matrix form writes NaN even when it rejects its arguments; the batch form leaves its
  // output alone in that case.
  EXPECT_TRUE(std::isnan(U[0][0].real()));
}

// ---------------------------------------------------------------------------
// Batch forms.

// A stack that holds every case above, failures included, so that blocks
// of the lanes carry them side by side.
std::vector<Matrix3> batch_matrices(std::size_t count)
{
  std::vector<Matrix3> matrices;
  const std::vector<EvolutionCase> cases = accuracy_cases();
  for (std::size_t n = 0; n < count; n++) {
    if (n % 7 == 3) {
      matrices.push_back(cases[n % cases.size()].A);
    } else {
      // Every fifth matrix that reaches this branch is scaled by 1e-200, so that tiny matrices,
      // whose squared entries underflow to zero, sit beside ordinary ones.
      matrices.push_back(random_matrix(100 + n, n % 5 == 0 ? 1e-200 : 1.0));
    }
  }
  // The caller must ask for at least 18 matrices, since the index is not checked. The batch test
  // expects its first failure at this position.
  matrices[17].a[1][1] = Complex(std::numeric_limits<double>::infinity(), 0.0);
  return matrices;
}

// Bytes are compared because a failed matrix holds NaN, which == would call unequal to itself. It
// also tells -0 from +0, so it is stricter than comparing values.
bool same_bits(const Complex x[3][3], const Complex y[3][3])
{
  return std::memcmp(x, y, 9 * sizeof(Complex)) == 0;
}

TEST(EvolutionBatch, SameBitsAsPerMatrixForEveryThreadCountAndTimeLayout)
{
  const std::size_t count = 1100;  // several threads' blocks and a short one
  const std::vector<Matrix3> matrices = batch_matrices(count);
  std::vector<double> times(count);
  for (std::size_t n = 0; n < count; n++) {
    // The sizes run from 1e-4 to 1e4, and every third time is negative. For n = 12 the exponent is
    // 3 - 4 and the sign is negative, giving -0.1.
    times[n] = (n % 3 == 0 ? -1.0 : 1.0) * std::pow(10.0, double(n % 9) - 4.0);
  }
  times[5] = 0.0;
  // The second of the two failures expected below; the first is the infinite entry in matrix 17.
  times[29] = std::numeric_limits<double>::quiet_NaN();
  std::vector<Complex> directions(9 * count);
  for (std::size_t n = 0; n < count; n++) {
    const Matrix3 E = random_direction(n);
    std::memcpy(&directions[9 * n], E.a, sizeof E.a);
  }
  const torvelin::MatrixStack<const Complex> A{&matrices[0].a[0][0],
                                               sizeof(Matrix3)};
  const torvelin::MatrixStack<const Complex> E{directions.data()};
  // Zero is a valid thread count, while the rejection test below shows that -1 is not.
  for (const int threads : {1, 3, 0}) {
    // The buffers are new for each thread count, so results left from an earlier round cannot pass
    // for this one's.
    std::vector<Complex> U(9 * count);
    std::vector<Complex> L(9 * count);
    std::vector<Status> status(count);
    std::vector<Status> frechet_status(count);
    // Strides are in bytes: 8 is one double and 4 is one Status. If the width of Status changes,
    // these literals must change with it.
    const torvelin::BatchResult result = torvelin::evolution_batch(
        count, A, torvelin::VectorStack<const double>{times.data(), 8},
        torvelin::MatrixStack<Complex>{U.data()},
        torvelin::VectorStack<Status>{status.data(), 4}, torvelin::Options(),
        threads);
    const torvelin::BatchResult frechet_result =
        torvelin::evolution_frechet_batch(
            count, A, E, torvelin::VectorStack<const double>{times.data(), 8},
            torvelin::MatrixStack<Complex>{L.data()},
            torvelin::VectorStack<Status>{frechet_status.data(), 4},
            torvelin::Options(), threads);
    EXPECT_EQ(result.failures, 2);
    EXPECT_EQ(result.first_failure, 17);
    EXPECT_EQ(result.first_status, Status::non_finite_input);
    EXPECT_EQ(frechet_result.failures, 2);
    for (std::size_t n = 0; n < count; n++) {
      Complex expected[3][3];
      const Status expected_status =
          torvelin::evolution(matrices[n].a, times[n], expected);
      // The per-matrix status is the expected value, so the failed positions are compared too, and
      // their NaN outputs must agree bit for bit.
      ASSERT_EQ(status[n], expected_status) << n;
      ASSERT_TRUE(
          same_bits(reinterpret_cast<const Complex(*)[3]>(&U[9 * n]), expected))
          << "matrix " << n << ", threads " << threads;
      const Status expected_frechet = torvelin::evolution_frechet(
          matrices[n].a,
          reinterpret_cast<const Complex(*)[3]>(&directions[9 * n]), times[n],
          expected);
      ASSERT_EQ(frechet_status[n], expected_frechet) << n;
      ASSERT_TRUE(
          same_bits(reinterpret_cast<const Complex(*)[3]>(&L[9 * n]), expected))
          << "derivative " << n << ", threads " << threads;
    }
  }
  // One time for the stack: the time stack with matrix_stride 0.
  std::vector<Complex> single(9 * count);
  std::vector<Complex> repeated(9 * count);
  const double t = 0.375;
  // Only the infinite matrix fails here, because the NaN was in the times, which this call does
  // not use. The empty status stack shows that statuses are optional.
  ASSERT_EQ(torvelin::evolution_batch(
                count, A, t, torvelin::MatrixStack<Complex>{single.data()}, {},
                torvelin::Options(), 2)
                .failures,
            1);
  // With stride 0 every matrix reads the same double, which must give the bits of the scalar
  // overload.
  ASSERT_EQ(torvelin::evolution_batch(
                count, A, torvelin::VectorStack<const double>{&t, 0},
                torvelin::MatrixStack<Complex>{repeated.data()}, {})
                .failures,
            1);
  EXPECT_EQ(std::memcmp(single.data(), repeated.data(),
                        single.size() * sizeof(Complex)),
            0);
}

// The lower triangle, transposed outputs and real stacks: the bits of the
// matrices the stacks stand for.
TEST(EvolutionBatch, LayoutsGiveTheBitsOfTheMatrices)
{
  const std::size_t count = 40;
  std::vector<Matrix3> matrices;
  std::vector<double> real(9 * count);
  for (std::size_t n = 0; n < count; n++) {
    torvelin_measures::RandomBits random(500 + n);
    // The entries are real so that one set of matrices can be read in all three ways: as complex
    // upper triangles, as complex lower triangles and as a stack of doubles.
    matrices.push_back(torvelin_measures::uniform_hermitian(
        random, 1.0, torvelin_measures::Entries::real));
    for (int k = 0; k < 9; k++) {
      // Row by row: k = 5 is row 1, column 2.
      real[9 * n + k] = matrices[n].a[k / 3][k % 3].real();
    }
  }
  const double t = -0.8;
  std::vector<Complex> from_lower(9 * count);
  std::vector<Complex> transposed(9 * count);
  std::vector<Complex> from_real(9 * count);
  torvelin::MatrixStack<const Complex> lower{&matrices[0].a[0][0],
                                             sizeof(Matrix3)};
  lower.triangle = torvelin::Triangle::lower;
  ASSERT_TRUE(torvelin::evolution_batch(
                  count, lower, t,
                  torvelin::MatrixStack<Complex>{from_lower.data()}, {})
                  .ok());
  // The output strides are 144 bytes per matrix, 16 per row and 48 per column, so rows and columns
  // change places. Entry (0,2) lands 96 bytes in, at element 6, which is the 3 * j + i read back
  // below.
  ASSERT_TRUE(
      torvelin::evolution_batch(
          count,
          torvelin::MatrixStack<const Complex>{&matrices[0].a[0][0],
                                               sizeof(Matrix3)},
          t, torvelin::MatrixStack<Complex>{transposed.data(), 144, 16, 48}, {})
          .ok());
  ASSERT_TRUE(torvelin::evolution_batch(
                  count, torvelin::MatrixStack<const double>{real.data()}, t,
                  torvelin::MatrixStack<Complex>{from_real.data()}, {})
                  .ok());
  for (std::size_t n = 0; n < count; n++) {
    Complex expected[3][3];
    ASSERT_EQ(torvelin::evolution(matrices[n].a, t, expected), Status::ok);
    const Complex(*lower_result)[3] =
        reinterpret_cast<const Complex(*)[3]>(&from_lower[9 * n]);
    EXPECT_TRUE(same_bits(lower_result, expected)) << n;
    EXPECT_TRUE(same_bits(
        reinterpret_cast<const Complex(*)[3]>(&from_real[9 * n]), expected))
        << n;
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        EXPECT_EQ(std::memcmp(&transposed[9 * n + 3 * j + i], &expected[i][j],
                              sizeof(Complex)),
                  0)
            << n << " " << i << j;
      }
    }
  }
}

TEST(EvolutionBatch, RejectsArgumentsAndWritesNothing)
{
  const std::size_t count = 4;
  std::vector<Matrix3> matrices(count, random_matrix(30));
  const torvelin::MatrixStack<const Complex> A{&matrices[0].a[0][0],
                                               sizeof(Matrix3)};
  // A value that no unitary matrix can hold, so any write to the output shows up in the loop at
  // the end.
  std::vector<Complex> U(9 * count, Complex(7.0, 7.0));
  const torvelin::MatrixStack<Complex> output{U.data()};
  torvelin::Options hybrid;
  hybrid.method = torvelin::Method::hybrid;
  // Each call has a single thing wrong with it. Stride 0 is accepted for times, which are only
  // read, but not for an output, where four results would land on one matrix. In the last call U
  // is both direction and output.
  const std::vector<torvelin::BatchResult> results = {
      torvelin::evolution_batch(-1, A, 1.0, output, {}),
      torvelin::evolution_batch(count, A, 1.0, output, {}, torvelin::Options(),
                                -1),
      torvelin::evolution_batch(count, A, 1.0, output, {}, hybrid),
      torvelin::evolution_batch(count, A, 1.0,
                                torvelin::MatrixStack<Complex>{nullptr}, {}),
      torvelin::evolution_batch(count, A, torvelin::VectorStack<const double>(),
                                output, {}),
      // Written over the input, and onto one matrix.
      torvelin::evolution_batch(
          count, A, 1.0,
          torvelin::MatrixStack<Complex>{const_cast<Complex*>(A.data),
                                         sizeof(Matrix3)},
          {}),
      torvelin::evolution_batch(
          count, A, 1.0, torvelin::MatrixStack<Complex>{U.data(), 0}, {}),
      torvelin::evolution_frechet_batch(
          count, A, torvelin::MatrixStack<const Complex>{nullptr}, 1.0, output,
          {}),
      // The derivative written over the direction.
      torvelin::evolution_frechet_batch(
          count, A, torvelin::MatrixStack<const Complex>{U.data()}, 1.0, output,
          {}),
  };
  for (std::size_t k = 0; k < results.size(); k++) {
    EXPECT_EQ(results[k].first_status, Status::invalid_argument) << k;
    // No matrix was attempted, so the failure count stays 0 and the rejection is visible in
    // first_status. Code that looks at failures alone would miss it.
    EXPECT_EQ(results[k].failures, 0) << k;
  }
  for (const Complex& entry : U) {
    ASSERT_EQ(entry, Complex(7.0, 7.0));
  }
  // With nothing to read or write, null stacks are accepted, although a null output with a count
  // of 4 is rejected above.
  EXPECT_TRUE(torvelin::evolution_batch(
                  0, torvelin::MatrixStack<const Complex>{nullptr}, 1.0,
                  torvelin::MatrixStack<Complex>{nullptr}, {})
                  .ok());
}

}  // namespace
