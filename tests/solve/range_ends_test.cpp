// Matrices near the ends of the double range: the lanes' two-step scaling
// is ldexp bit for bit, the matrix C they make is the one ldexp makes, and a
// table of such matrices comes back through eigh, eigvalsh and their batch
// forms with the right statuses, within LAPACK's ratios, and with the same
// bits in a batch as one at a time.
#include "acceptance_ratios.h"
#include "internal/accurate_routes.h"
#include "internal/lanes/range_ends.h"
#include "internal/lanes/stack_access.h"
#include "internal/matrix_scaling.h"
#include "internal/route_thresholds.h"
#include "internal/shifted_matrix.h"
#include "matrix_kinds.h"
#include "reference_eigenvalues.h"
#include "torvelin_solve.h"
#include "upper_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::Status;
using torvelin::internal::LaneBlock;
using torvelin::internal::RangeEndLanes;
using torvelin_tests::Matrix;
using torvelin_tests::scaled;
using torvelin_tests::upper;

bool same_bits(const double* x, const double* y, int count)
{
  return std::memcmp(x, y, count * sizeof(double)) == 0;
}

// x 2^e for each x and e of a table, on one lane and on four (each lane
// another x), against ldexp.  The x include products that become subnormal
// on the way (2^-51 + 2^-60 at e = -1024: in the other order of the steps
// it rounds twice, to 0 instead of 2^-1074).
TEST(RangeEnds, ScaleIsLdexpBitForBit)
{
  const double xs[] = {1.0,
                       -1.5,
                       0x1.fffffffffffffp1023,
                       0x1p-1074,
                       -3 * 0x1p-1074,
                       0x1.0000000000001p-1022,
                       0x1p-51 + 0x1p-60,
                       -(0x1p-51 + 0x1p-60),
                       0x1.4p-52,
                       0x1.8000000000001p-2,
                       0x1p-1000,
                       0.0,
                       -0.0};
  const long exponents[] = {-2044, -1100, -1076, -1075, -1074, -1052, -1025,
                            -1024, -1023, -1022, -1021, -1,    0,     1,
                            52,    1022,  1023,  1024,  1074,  1075,  2046};
  constexpr int count = sizeof xs / sizeof xs[0];
  for (const long e : exponents) {
    for (int n = 0; n < count; n++) {
      const double expected = std::ldexp(xs[n], static_cast<int>(e));
      const double one = RangeEndLanes<1>::scale(
          RangeEndLanes<1>::Value{xs[n]}, RangeEndLanes<1>::Exponent{e})[0];
      RangeEndLanes<4>::Value x;
      for (int lane = 0; lane < 4; lane++) {
        x[lane] = xs[(n + lane) % count];
      }
      const double four =
          RangeEndLanes<4>::scale(x, RangeEndLanes<4>::Exponent{} + e)[0];
      EXPECT_TRUE(same_bits(&one, &expected, 1))
          << std::hexfloat << xs[n] << " 2^" << e << ": " << one << ", ldexp "
          << expected;
      EXPECT_TRUE(same_bits(&four, &expected, 1))
          << std::hexfloat << xs[n] << " 2^" << e << " on four lanes";
    }
  }
}

// The exponent from the bits is normalising_exponent's, subnormal sizes
// and zero included.
TEST(RangeEnds, NormalisingExponentIsTheScalarOne)
{
  for (const double size : {0x1p-1074, 3 * 0x1p-1074, 0x1.fffffffffffffp-1023,
                            0x1p-1023, 0x1p-1022, 0x1.8p-1022, 0x1p-600, 0.75,
                            0.5, 1.0, 0x1.fffffffffffffp1023, 0x1p1023, 0.0}) {
    const long lanes = RangeEndLanes<1>::normalising_exponent(
        RangeEndLanes<1>::Value{size})[0];
    EXPECT_EQ(lanes, torvelin::internal::normalising_exponent(size))
        << std::hexfloat << size;
  }
}

// What the range-end scaling must give, written with ldexp: the scalar
// route's steps (shifted_matrix.h), with k = 0 within the direct window,
// and the off-diagonal entries negligible against C taken as zeros.
struct Scaling {
  double C[9];  // a, b, c, d (C01), e (C12), f (C02): real and imaginary
  double size;
  long input_exponent;
  long shift_exponent;
  double shift;
};

Scaling ldexp_scaling(const Matrix& M)
{
  const auto& A = M.a;
  using torvelin::internal::entry_size;
  using torvelin::internal::larger;
  using torvelin::internal::normalising_exponent;
  const double off_diagonal_largest = larger(
      larger(entry_size(A[0][1]), entry_size(A[0][2])), entry_size(A[1][2]));
  const double largest =
      larger(larger(std::fabs(A[0][0].real()), std::fabs(A[1][1].real())),
             larger(std::fabs(A[2][2].real()), off_diagonal_largest));
  const bool within_window =
      largest >= torvelin::internal::direct_scaling_smallest
      && largest <= torvelin::internal::direct_scaling_largest;
  const int k = within_window ? 0 : normalising_exponent(largest);
  const double b00 = std::ldexp(A[0][0].real(), k);
  const double b11 = std::ldexp(A[1][1].real(), k);
  const double b22 = std::ldexp(A[2][2].real(), k);
  const double shift =
      ((b00 + b11) + b22) * torvelin::internal::mean_diagonal_factor;
  const double c00 = b00 - shift;
  const double c11 = b11 - shift;
  const double c22 = b22 - shift;
  const double shifted_largest =
      larger(larger(std::fabs(c00), std::fabs(c11)),
             larger(std::fabs(c22), std::ldexp(off_diagonal_largest, k)));
  const int j = normalising_exponent(shifted_largest);
  Scaling s;
  s.C[0] = std::ldexp(c00, j);
  s.C[1] = std::ldexp(c11, j);
  s.C[2] = std::ldexp(c22, j);
  s.C[3] = std::ldexp(A[0][1].real(), k + j);
  s.C[4] = std::ldexp(A[0][1].imag(), k + j);
  s.C[5] = std::ldexp(A[1][2].real(), k + j);
  s.C[6] = std::ldexp(A[1][2].imag(), k + j);
  s.C[7] = std::ldexp(A[0][2].real(), k + j);
  s.C[8] = std::ldexp(A[0][2].imag(), k + j);
  // Entries negligible against C are zeros of their parts' signs.
  const double negligible_below = std::ldexp(shifted_largest, j)
                                  * torvelin::internal::negligible_entry_ratio;
  for (int part = 3; part < 9; part += 2) {
    if (larger(std::fabs(s.C[part]), std::fabs(s.C[part + 1]))
        < negligible_below) {
      s.C[part] = std::copysign(0.0, s.C[part]);
      s.C[part + 1] = std::copysign(0.0, s.C[part + 1]);
    }
  }
  s.size = torvelin::internal::at_most_one(std::ldexp(largest, k + j));
  s.input_exponent = k;
  s.shift_exponent = j;
  s.shift = shift;
  return s;
}

struct Case {
  std::string name;
  Matrix A;
  Status status;         // of eigh and eigvalsh
  bool normal_spectrum;  // the eigenvalues lie in the normal range, where
                         // LAPACK's ratios can hold
};

// The hand-made range-end matrices, then samples of the sweep's kinds that
// lie outside the direct window.
std::vector<Case> range_end_cases()
{
  const Matrix uniform =
      upper(0.3, -0.7, 0.1, Complex(0.5, 0.2), -0.4, Complex(0, 0.6));
  // Integers: exact at every power of two, subnormal ones included.
  const Matrix integers = upper(3, -1, 2, Complex(1, 2), -2, Complex(0, 2));
  std::vector<Case> cases = {
      {"entries at 2^1023",
       upper(0x1p1023, -0x1.8p1022, 0x1p1022, Complex(0x1p1021, 0x1p1020),
             -0x1p1021, Complex(0, 0x1p1020)),
       Status::ok, true},
      {"eigenvalue beyond the double range",
       upper(0x1p1023, 0x1p1023, 0x1p1023, 0x1p1023, 0x1p1023, 0x1p1023),
       Status::non_finite_result, true},
      {"integers times 2^-1074, every entry subnormal",
       scaled(integers, 0x1p-1074), Status::ok, false},
      {"uniform times 2^-1060", scaled(uniform, 0x1p-1060), Status::ok, false},
      {"uniform times 2^1020", scaled(uniform, 0x1p1020), Status::ok, true},
      // Rows of 2^1023, 2^1023 and 2^1021 (not graded), A01 2^-51 + 2^-60:
      // C01 = 2^-1024 A01 rounds once to 2^-1074, twice to 0; negligible
      // against C, it is then a zero of its sign.
      {"huge with a subnormal coupling after scaling",
       upper(0x1p1023, -0x1p1023, 0, Complex(0x1p-51 + 0x1p-60, 0x1p-1074), 0,
             0x1p1021),
       Status::ok, true},
      {"huge diagonal, subnormal and tiny couplings",
       upper(0x1p1000, -0x1.8p999, 0x1p998, Complex(0x1p-1070, -0x1p-1074),
             0x1p999, Complex(0, 0x1p-600)),
       Status::ok, true},
      // mu = 1 exactly: the shifted matrix is its couplings alone.
      {"a shift that cancels, couplings 2^-1060",
       upper(1, 1, 1, 0x1p-1060, Complex(0, 0x1p-1061), 0x1p-1060), Status::ok,
       true},
      {"a shift that cancels at 2^400, couplings 1.5 2^-1025",
       upper(0x1p400, 0x1p400, 0x1p400, 1.5 * 0x1p-1025, 0, 0x1p-1074),
       Status::ok, true},
      {"a shift that cancels, couplings in [2^-1024, 2^-1022)",
       upper(3, 3, 3, 0x1.8p-1023, 0x1p-1024, 0), Status::ok, true},
      // Eigenvalues 4, 1, 1 times 2^-1000: deflated.
      {"double eigenvalue times 2^-1000",
       scaled(upper(2, 2, 2, 1, 1, 1), 0x1p-1000), Status::ok, true},
  };
  for (const auto kind : {torvelin_measures::MatrixKind::wide_scale,
                          torvelin_measures::MatrixKind::near_overflow,
                          torvelin_measures::MatrixKind::near_underflow}) {
    torvelin_measures::RandomBits random(0x656e6473ULL
                                         + static_cast<int>(kind));
    for (int n = 0; n < 60; n++) {
      Case c{std::string(torvelin_measures::matrix_kind_name(kind)) + " "
                 + std::to_string(n),
             {},
             Status::ok,
             kind != torvelin_measures::MatrixKind::near_underflow};
      torvelin_measures::make_matrix(kind, random, c.A.a);
      const double largest = torvelin::internal::largest_upper_magnitude(c.A.a);
      if (!(largest >= torvelin::internal::direct_scaling_smallest
            && largest <= torvelin::internal::direct_scaling_largest)) {
        cases.push_back(c);
      }
    }
  }
  return cases;
}

// Lane `lane` of the lanes' scaling against ldexp's, every output bit
// (lanes/range_ends.h).
template <int W>
void expect_ldexp_scaling(const LaneBlock<W>& block, int lane, const Case& c)
{
  using Ends = RangeEndLanes<W>;
  typename Ends::Matrix C;
  typename Ends::Value size;
  typename Ends::Units units;
  const auto taken =
      Ends::prepare(torvelin::internal::BlockSource<W>{block}, C, size, units);
  const Scaling expected = ldexp_scaling(c.A);
  const double lanes[9] = {C.a[lane],      C.b[lane],      C.c[lane],
                           C.d_real[lane], C.d_imag[lane], C.e_real[lane],
                           C.e_imag[lane], C.f_real[lane], C.f_imag[lane]};
  const double lane_size = size[lane];
  const double lane_shift = units.shift[lane];
  EXPECT_NE(taken[lane], 0) << c.name;
  EXPECT_TRUE(same_bits(lanes, expected.C, 9)) << c.name << ", W = " << W;
  EXPECT_TRUE(same_bits(&lane_size, &expected.size, 1)) << c.name;
  EXPECT_TRUE(same_bits(&lane_shift, &expected.shift, 1)) << c.name;
  EXPECT_EQ(units.input_exponent[lane], expected.input_exponent) << c.name;
  EXPECT_EQ(units.shift_exponent[lane], expected.shift_exponent) << c.name;
}

// The scalar route's scaling (for its QL on the C the lanes rejected)
// against ldexp's, every output bit.
void expect_scalar_ldexp_scaling(const Case& c)
{
  torvelin::internal::ShiftedMatrix S;
  torvelin::internal::shift_and_scale(c.A.a, S);
  ASSERT_EQ(S.form, torvelin::internal::ShiftedMatrix::Form::shifted) << c.name;
  const Scaling expected = ldexp_scaling(c.A);
  const Complex(*C)[3] = S.C();
  const double parts[9] = {C[0][0].real(), C[1][1].real(), C[2][2].real(),
                           C[0][1].real(), C[0][1].imag(), C[1][2].real(),
                           C[1][2].imag(), C[0][2].real(), C[0][2].imag()};
  EXPECT_TRUE(same_bits(parts, expected.C, 9)) << c.name << ", scalar route";
  for (const Complex lower : {C[1][0], C[2][0], C[2][1]}) {
    EXPECT_EQ(lower, Complex(0.0, 0.0)) << c.name;
  }
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(C[i][i].imag(), 0.0) << c.name;
  }
  EXPECT_TRUE(same_bits(&S.size, &expected.size, 1)) << c.name;
  EXPECT_TRUE(same_bits(&S.shift, &expected.shift, 1)) << c.name;
  EXPECT_EQ(S.input_exponent, expected.input_exponent) << c.name;
  EXPECT_EQ(S.shift_exponent, expected.shift_exponent) << c.name;
}

TEST(RangeEnds, TheMatrixSolvedIsTheOneLdexpMakes)
{
  const std::vector<Case> cases = range_end_cases();
  const int count = static_cast<int>(cases.size());
  for (int n = 0; n < count; n++) {
    expect_scalar_ldexp_scaling(cases[n]);
    LaneBlock<1> one;
    torvelin::internal::set_lane_input(one, 0, cases[n].A.a);
    expect_ldexp_scaling(one, 0, cases[n]);
    LaneBlock<4> four;  // lane 2 holds case n, the others its neighbours
    for (int lane = 0; lane < 4; lane++) {
      torvelin::internal::set_lane_input(
          four, lane, cases[(n + lane + count - 2) % count].A.a);
    }
    expect_ldexp_scaling(four, 2, cases[n]);
  }
}

// Every case through eigh and eigvalsh: its status, LAPACK's ratios where
// the spectrum is normal (a subnormal eigenvalue is rounded to a unit of
// 2^-1074, far above an ulp of A), the route (the closed form's or the
// deflation's, never QL); then the batch forms, bit for bit the same.
TEST(RangeEnds, EveryCaseThroughEveryFunction)
{
  const std::vector<Case> cases = range_end_cases();
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(cases.size());
  std::vector<double> w(3 * count);
  std::vector<Complex> Q(9 * count);
  std::vector<double> values(3 * count);
  std::vector<Status> eigh_status(count);
  std::vector<Status> eigvalsh_status(count);
  std::vector<Complex> stack(9 * count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    const Case& c = cases[n];
    std::memcpy(&stack[9 * n], c.A.a, sizeof c.A.a);
    eigh_status[n] = torvelin::eigh(c.A.a, &w[3 * n],
                                    reinterpret_cast<Complex(*)[3]>(&Q[9 * n]));
    eigvalsh_status[n] = torvelin::eigvalsh(c.A.a, &values[3 * n]);
    EXPECT_EQ(eigh_status[n], c.status) << c.name;
    EXPECT_EQ(eigvalsh_status[n], c.status) << c.name;
    torvelin::internal::Route route;
    double scratch[3];
    Complex vectors[3][3];
    (void)torvelin::internal::solve_accurate(c.A.a, scratch, vectors, route);
    EXPECT_FALSE(torvelin::internal::is_ql(route)) << c.name;
    (void)torvelin::internal::solve_accurate(c.A.a, scratch, nullptr, route);
    EXPECT_FALSE(torvelin::internal::is_ql(route)) << c.name;
    if (c.status != Status::ok || !c.normal_spectrum) {
      continue;
    }
    const auto* vectors_n = reinterpret_cast<const Complex(*)[3]>(&Q[9 * n]);
    EXPECT_LT(torvelin_measures::residual_ratio(c.A.a, vectors_n, &w[3 * n]),
              torvelin_measures::acceptance_threshold)
        << c.name;
    EXPECT_LT(torvelin_measures::orthogonality_ratio(vectors_n),
              torvelin_measures::acceptance_threshold)
        << c.name;
    const auto reference = torvelin_measures::reference_eigenvalues(c.A.a);
    EXPECT_LT(torvelin_measures::eigenvalue_ratio(&values[3 * n], reference),
              torvelin_measures::acceptance_threshold)
        << c.name;
  }

  std::vector<double> batch_w(3 * count);
  std::vector<Complex> batch_Q(9 * count);
  std::vector<double> batch_values(3 * count);
  std::vector<Status> batch_eigh_status(count);
  std::vector<Status> batch_eigvalsh_status(count);
  const auto* A = reinterpret_cast<const Complex(*)[3][3]>(stack.data());
  const torvelin::BatchResult eigh_result = torvelin::eigh_batch(
      count, A, reinterpret_cast<double(*)[3]>(batch_w.data()),
      reinterpret_cast<Complex(*)[3][3]>(batch_Q.data()),
      batch_eigh_status.data());
  const torvelin::BatchResult eigvalsh_result = torvelin::eigvalsh_batch(
      count, A, reinterpret_cast<double(*)[3]>(batch_values.data()),
      batch_eigvalsh_status.data());
  // Only the matrix whose eigenvalue overflows fails.
  EXPECT_EQ(eigh_result.failures, 1);
  EXPECT_EQ(eigh_result.first_status, Status::non_finite_result);
  EXPECT_EQ(eigvalsh_result.failures, 1);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    EXPECT_EQ(batch_eigh_status[n], eigh_status[n]) << cases[n].name;
    EXPECT_EQ(batch_eigvalsh_status[n], eigvalsh_status[n]) << cases[n].name;
    EXPECT_TRUE(same_bits(&batch_w[3 * n], &w[3 * n], 3)) << cases[n].name;
    EXPECT_TRUE(same_bits(reinterpret_cast<const double*>(&batch_Q[9 * n]),
                          reinterpret_cast<const double*>(&Q[9 * n]), 18))
        << cases[n].name;
    EXPECT_TRUE(same_bits(&batch_values[3 * n], &values[3 * n], 3))
        << cases[n].name;
  }
}

// Runs of range-end matrices (whole blocks for the fallback stage, read in
// place) as complex and real stacks, from either triangle (the other one
// NaN, so that a read of the wrong one shows): the bits of the per-matrix
// calls on the upper triangle.
TEST(RangeEnds, EveryStackLayoutGivesThePerMatrixBits)
{
  constexpr int count = 40;
  const double scales[] = {0x1p1000, 0x1p-1000, 0x1p-1060, 0x1p600};
  for (const bool real_stack : {false, true}) {
    // The upper triangles, Hermitian (real symmetric for the real stacks).
    std::vector<Complex> upper_triangles(9 * count);
    torvelin_measures::RandomBits random(0x72756e73ULL + real_stack);
    for (int n = 0; n < count; n++) {
      Complex A[3][3];
      torvelin_measures::make_matrix(
          real_stack ? torvelin_measures::MatrixKind::uniform_real
                     : torvelin_measures::MatrixKind::uniform_complex,
          random, A);
      for (int i = 0; i < 3; i++) {
        for (int j = i; j < 3; j++) {
          upper_triangles[9 * n + 3 * i + j] = A[i][j] * scales[n / 10];
        }
      }
    }
    for (const torvelin::Triangle triangle :
         {torvelin::Triangle::upper, torvelin::Triangle::lower}) {
      const bool lower = triangle == torvelin::Triangle::lower;
      std::vector<Complex> complex_stack(9 * count, Complex(NAN, NAN));
      std::vector<double> double_stack(9 * count, NAN);
      for (int n = 0; n < count; n++) {
        for (int i = 0; i < 3; i++) {
          for (int j = i; j < 3; j++) {
            const Complex entry = upper_triangles[9 * n + 3 * i + j];
            const int at = lower ? 3 * j + i : 3 * i + j;
            complex_stack[9 * n + at] = lower ? std::conj(entry) : entry;
            double_stack[9 * n + at] = entry.real();
          }
        }
      }
      std::vector<double> w(3 * count);
      std::vector<Complex> Q(9 * count);
      std::vector<double> values(3 * count);
      const torvelin::VectorStack<double> w_stack{w.data(), 3 * sizeof(double)};
      const torvelin::VectorStack<double> values_stack{values.data(),
                                                       3 * sizeof(double)};
      const torvelin::MatrixStack<Complex> Q_stack{Q.data()};
      const auto solve = [&](auto A) {
        A.triangle = triangle;
        ASSERT_TRUE(torvelin::eigh_batch(count, A, w_stack, Q_stack, {}).ok());
        ASSERT_TRUE(torvelin::eigvalsh_batch(count, A, values_stack, {}).ok());
      };
      if (real_stack) {
        solve(torvelin::MatrixStack<const double>{double_stack.data()});
      } else {
        solve(torvelin::MatrixStack<const Complex>{complex_stack.data()});
      }
      int differing = 0;
      for (int n = 0; n < count; n++) {
        const auto* A =
            reinterpret_cast<const Complex(*)[3]>(&upper_triangles[9 * n]);
        double w1[3];
        Complex Q1[3][3];
        double values1[3];
        ASSERT_EQ(torvelin::eigh(A, w1, Q1), Status::ok);
        ASSERT_EQ(torvelin::eigvalsh(A, values1), Status::ok);
        const bool same =
            same_bits(w1, &w[3 * n], 3) && same_bits(values1, &values[3 * n], 3)
            && same_bits(reinterpret_cast<const double*>(Q1),
                         reinterpret_cast<const double*>(&Q[9 * n]), 18);
        if (!same && differing++ < 3) {
          ADD_FAILURE() << "matrix " << n << ", "
                        << (real_stack ? "real" : "complex") << " stack, "
                        << (lower ? "lower" : "upper") << " triangle";
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

// A matrix near the ends of the range is an exactly scaled copy of one the
// direct route scales and shifts (2^-30 M, below the window solved as
// given): both make the same C with the same sizes, so eigh's vectors are
// the same bits and the eigenvalues ldexp's of the direct route's, for
// random, close and repeated spectra (where the closed form's and the
// deflation's decisions on C matter) and for integers down to 2^-1074.
TEST(RangeEnds, GiveTheBitsOfTheDirectRouteScaled)
{
  struct Scaled {
    std::string name;
    Matrix M;
    std::vector<int> exponents;  // e: 2^e M exact, with normal entries or
                                 // integers times powers of two
  };
  std::vector<Scaled> matrices = {
      {"integers",
       upper(3, -1, 2, Complex(1, 2), -2, Complex(0, 2)),
       {-1074, -1073, -1060, -1030, -900, 600, 1018}},
  };
  for (const auto kind : {torvelin_measures::MatrixKind::uniform_complex,
                          torvelin_measures::MatrixKind::near_isotropic_complex,
                          torvelin_measures::MatrixKind::close_pair,
                          torvelin_measures::MatrixKind::repeated}) {
    torvelin_measures::RandomBits random(0x636f7079ULL
                                         + static_cast<int>(kind));
    for (int n = 0; n < 100; n++) {
      Scaled m{std::string(torvelin_measures::matrix_kind_name(kind)) + " "
                   + std::to_string(n),
               {},
               {-900, -600, 600, 1000}};
      torvelin_measures::make_matrix(kind, random, m.M.a);
      matrices.push_back(m);
    }
  }
  int differing = 0;
  for (const Scaled& m : matrices) {
    const Matrix direct = scaled(m.M, 0x1p-30);
    double direct_w[3];
    Complex direct_Q[3][3];
    double direct_values[3];
    ASSERT_EQ(torvelin::eigh(direct.a, direct_w, direct_Q), Status::ok);
    ASSERT_EQ(torvelin::eigvalsh(direct.a, direct_values), Status::ok);
    for (const int e : m.exponents) {
      const Matrix A = scaled(m.M, std::ldexp(1.0, e));
      double w[3];
      Complex Q[3][3];
      double values[3];
      ASSERT_EQ(torvelin::eigh(A.a, w, Q), Status::ok) << m.name << ", 2^" << e;
      ASSERT_EQ(torvelin::eigvalsh(A.a, values), Status::ok) << m.name;
      bool same = same_bits(reinterpret_cast<const double*>(Q),
                            reinterpret_cast<const double*>(direct_Q), 18);
      for (int k = 0; k < 3; k++) {
        const double expected_w = std::ldexp(direct_w[k], e + 30);
        const double expected_value = std::ldexp(direct_values[k], e + 30);
        same = same && same_bits(&w[k], &expected_w, 1)
               && same_bits(&values[k], &expected_value, 1);
      }
      if (!same && differing++ < 5) {
        ADD_FAILURE() << m.name << " times 2^" << e
                      << " differs from the direct route's bits";
      }
    }
  }
  EXPECT_EQ(differing, 0);
}

// Whole blocks of graded matrices (QL's, wherever in the range they lie),
// inside the direct window and beyond it both ways, one of them with an
// eigenvalue beyond the double range (2^1024): the batch forms give the
// per-matrix calls' statuses and bits, the failed lane's included.
TEST(RangeEnds, GradedBlocksGiveThePerMatrixStatuses)
{
  constexpr int count = 16;
  const int exponents[4] = {0, 1000, -1000, 0};  // of the groups of four
  constexpr int overflowing = 6;
  std::vector<Complex> stack(9 * count);
  torvelin_measures::RandomBits random(0x67726164ULL);
  for (int n = 0; n < count; n++) {
    Matrix A;
    torvelin_measures::make_matrix(torvelin_measures::MatrixKind::graded_1e4,
                                   random, A.a);
    A = scaled(A, std::ldexp(1.0, exponents[n / 4]));
    if (n == overflowing) {  // rows of 1.5 2^1023, 2^1023 and 1
      A = upper(0x1.8p1023, 0, 1, 0x1p1023, 0, 0);
    }
    std::memcpy(&stack[9 * n], A.a, sizeof A.a);
  }
  std::vector<double> w(3 * count);
  std::vector<Complex> Q(9 * count);
  std::vector<double> values(3 * count);
  std::vector<Status> eigh_status(count);
  std::vector<Status> eigvalsh_status(count);
  const auto* A = reinterpret_cast<const Complex(*)[3][3]>(stack.data());
  (void)torvelin::eigh_batch(count, A, reinterpret_cast<double(*)[3]>(w.data()),
                             reinterpret_cast<Complex(*)[3][3]>(Q.data()),
                             eigh_status.data());
  (void)torvelin::eigvalsh_batch(count, A,
                                 reinterpret_cast<double(*)[3]>(values.data()),
                                 eigvalsh_status.data());
  for (int n = 0; n < count; n++) {
    double matrix_w[3];
    Complex matrix_Q[3][3];
    double matrix_values[3];
    const Status eigh = torvelin::eigh(A[n], matrix_w, matrix_Q);
    const Status eigvalsh = torvelin::eigvalsh(A[n], matrix_values);
    EXPECT_EQ(eigh_status[n], eigh) << "matrix " << n;
    EXPECT_EQ(eigvalsh_status[n], eigvalsh) << "matrix " << n;
    if (n == overflowing) {
      EXPECT_EQ(eigh, Status::non_finite_result);
      EXPECT_EQ(eigvalsh, Status::non_finite_result);
      continue;
    }
    EXPECT_TRUE(same_bits(&w[3 * n], matrix_w, 3)) << "matrix " << n;
    EXPECT_TRUE(same_bits(reinterpret_cast<const double*>(&Q[9 * n]),
                          reinterpret_cast<const double*>(matrix_Q), 18))
        << "matrix " << n;
    EXPECT_TRUE(same_bits(&values[3 * n], matrix_values, 3)) << "matrix " << n;
  }
}

}  // namespace
