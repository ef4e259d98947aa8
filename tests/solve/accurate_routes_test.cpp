// The accurate methods from the inside: the exact cases, the certificate
// against hand-made violations, the canonical phase on exact ties, and how
// often each kind of matrix takes each route (through the layer's internal
// route function).
#include "internal/acceptance_bound.h"
#include "internal/accurate_routes.h"
#include "internal/lanes/closed_form_lanes.h"
#include "internal/route_thresholds.h"
#include "internal/shifted_matrix.h"
#include "matrix_kinds.h"
#include "internal/solution_fixups.h"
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
using torvelin::Method;
using torvelin::Options;
using torvelin::Status;
using torvelin::internal::Route;
using torvelin_tests::Matrix;
using torvelin_tests::scaled;
using torvelin_tests::upper;
using namespace torvelin_measures;

constexpr double ulp = 0x1p-52;

bool same_double(double x, double y)
{
  return std::memcmp(&x, &y, sizeof x) == 0;
}

// A matrix without off-diagonal entries comes back as its diagonal, sorted
// by a stable sort, exactly, with the matching unit vectors: by the
// accurate method always, and by zheevq3 (Method::ql) too where the raw
// methods' scaling, exact only above 2^-1022 of the largest entry, leaves
// the entries as they are.
TEST(ExactCases, DiagonalMatricesGiveTheirDiagonalAndUnitVectors)
{
  const struct {
    const char* name;
    double diagonal[3];
    int order[3];  // position in the diagonal of the k-th eigenvalue
    bool ql_too = true;
  } cases[] = {
      {"1e20, 1, 2", {1e20, 1, 2}, {1, 2, 0}},
      {"already ascending", {-3, 0.5, 7}, {0, 1, 2}},
      {"descending", {3, 2, 1}, {2, 1, 0}},
      {"equal entries keep their order", {2, -1, 2}, {1, 0, 2}},
      {"multiple of the identity", {0.1, 0.1, 0.1}, {0, 1, 2}},
      {"tiny and huge", {0x1p-1070, -0x1p1020, 0x1p-1022}, {1, 0, 2}, false},
      {"zero", {0, 0, 0}, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    const Matrix A =
        upper(c.diagonal[0], c.diagonal[1], c.diagonal[2], 0.0, 0.0, 0.0);
    for (const Method method : {Method::accurate, Method::ql}) {
      if (method == Method::ql && !c.ql_too) {
        continue;
      }
      Options options;
      options.method = method;
      double w[3];
      Complex Q[3][3];
      double values[3];
      ASSERT_EQ(torvelin::eigh(A.a, w, Q, options), Status::ok) << c.name;
      ASSERT_EQ(torvelin::eigvalsh(A.a, values, options), Status::ok);
      for (int k = 0; k < 3; k++) {
        EXPECT_TRUE(same_double(w[k], c.diagonal[c.order[k]])) << c.name;
        EXPECT_TRUE(same_double(values[k], c.diagonal[c.order[k]])) << c.name;
        for (int i = 0; i < 3; i++) {
          EXPECT_EQ(Q[i][k], Complex(i == c.order[k] ? 1.0 : 0.0, 0.0))
              << c.name << " Q[" << i << "][" << k << "]";
        }
      }
    }
  }
}

// Off-diagonal entries far below the rest, and subnormal ones: solved,
// finite, within the bound.
TEST(ExactCases, TinyCouplingsAreSolved)
{
  const Matrix matrices[] = {
      upper(2, 2, 2, 1.5 * 0x1p-1025, 0, 0),
      upper(2, 2, 2, 0, 0, Complex(0, 0x1p-1074)),
      upper(1, 0.5, 0.25, 1e-100, 0, 0),
      upper(1, 0, 0, 0, 1e-100, 0),
      upper(1, 0.5, 0.25, 1e-300, Complex(0, 1e-290), 0.5),
  };
  for (const Matrix& A : matrices) {
    double w[3];
    Complex Q[3][3];
    ASSERT_EQ(torvelin::eigh(A.a, w, Q), Status::ok);
    double values[3];
    ASSERT_EQ(torvelin::eigvalsh(A.a, values), Status::ok);
    for (int k = 0; k < 3; k++) {
      EXPECT_TRUE(std::isfinite(w[k]) && std::isfinite(values[k]));
    }
  }
}

// An off-diagonal entry below negligible_entry_ratio times the shifted
// largest entry (the size of the spectrum's spread, whether the matrix is
// solved as given, shifted, or at the ends of the range) is a zero of its
// parts' signs, and one at that threshold is kept.  Each matrix couples
// the entry's row by it and by one far smaller entry only, so that keeping
// it shows in Q.
TEST(NegligibleEntries, AreZerosOfTheirSignsBelowTheThreshold)
{
  struct Case {
    const char* name;
    Matrix A;  // the entry (row, column) is zero here
    int row, column;
  };
  // No entry is zero (a zero is below every threshold): the other coupling
  // of the entry's row is 2^-300, far above it.
  const Matrix as_given =
      upper(0.5, -0.25, 0.375, Complex(0.25, 0.125), 0x1p-300, 0);
  const Matrix clustered =
      upper(3.5, 3.25, 2.25, 0x1p-300, 0x1p-300, Complex(0.25, -0.125));
  const Case cases[] = {
      {"as given, a12", as_given, 1, 2},
      // The shifted largest entry (2/3) above the largest (1/2).
      {"as given, a shift that grows the diagonal, a12",
       upper(0.5, 0.5, -0.5, Complex(0.25, 0.125), 0x1p-300, 0), 1, 2},
      {"shifted, a01", clustered, 0, 1},
      {"shifted, a02", clustered, 0, 2},
      {"near overflow, a02", scaled(as_given, 0x1p1000), 0, 2},
      {"near underflow, a12", scaled(as_given, 0x1p-600), 1, 2},
  };
  const auto size = [](Complex z) {
    return std::max(std::fabs(z.real()), std::fabs(z.imag()));
  };
  const auto threshold = [&](const Case& c) {
    const Complex(*A)[3] = c.A.a;
    const double off_diagonal =
        std::max({size(A[0][1]), size(A[0][2]), size(A[1][2])});
    const double shift = ((A[0][0].real() + A[1][1].real()) + A[2][2].real())
                         * torvelin::internal::mean_diagonal_factor;
    double shifted_largest = off_diagonal;
    for (int i = 0; i < 3; i++) {
      shifted_largest =
          std::max(shifted_largest, std::fabs(A[i][i].real() - shift));
    }
    return shifted_largest * torvelin::internal::negligible_entry_ratio;
  };
  struct Result {
    Status eigh_status, eigvalsh_status;
    double w[3], values[3];
    Complex Q[3][3];
  };
  const auto solve = [](const Matrix& A) {
    Result r;
    r.eigh_status = torvelin::eigh(A.a, r.w, r.Q);
    r.eigvalsh_status = torvelin::eigvalsh(A.a, r.values);
    return r;
  };
  std::vector<Matrix> stack;
  for (const Case& c : cases) {
    const double t = threshold(c);
    Matrix below = c.A, at = c.A, zeroed = c.A;
    below.a[c.row][c.column] = Complex(-std::nextafter(t, 0.0), t / 4);
    zeroed.a[c.row][c.column] = Complex(-0.0, 0.0);
    at.a[c.row][c.column] = Complex(-t, t / 4);
    const Result r_below = solve(below);
    const Result r_zeroed = solve(zeroed);
    const Result r_at = solve(at);
    ASSERT_EQ(r_below.eigh_status, Status::ok) << c.name;
    ASSERT_EQ(r_at.eigh_status, Status::ok) << c.name;
    ASSERT_EQ(r_below.eigvalsh_status, Status::ok) << c.name;
    EXPECT_EQ(std::memcmp(r_below.w, r_zeroed.w, sizeof r_below.w), 0)
        << c.name;
    EXPECT_EQ(std::memcmp(r_below.Q, r_zeroed.Q, sizeof r_below.Q), 0)
        << c.name;
    EXPECT_EQ(
        std::memcmp(r_below.values, r_zeroed.values, sizeof r_below.values), 0)
        << c.name;
    EXPECT_NE(std::memcmp(r_at.Q, r_zeroed.Q, sizeof r_at.Q), 0)
        << c.name << ": the entry at the threshold is kept";
    // The scalar route's C (its QL on the shifted matrices the lanes
    // leave) takes the same entries as zeros.
    if (c.A.a[0][0].real() == clustered.a[0][0].real()) {
      for (const Matrix* A : {&below, &at}) {
        torvelin::internal::ShiftedMatrix S;
        torvelin::internal::shift_and_scale(A->a, S);
        ASSERT_EQ(S.form, torvelin::internal::ShiftedMatrix::Form::shifted);
        const Complex entry = S.C()[c.row][c.column];
        const Complex expected =
            A == &below ? Complex(-0.0, 0.0)
                        : A->a[c.row][c.column]
                              * std::ldexp(1.0, S.shift_exponent);
        EXPECT_TRUE(same_double(entry.real(), expected.real())
                    && same_double(entry.imag(), expected.imag()))
            << c.name << (A == &below ? ", below" : ", at") << ": " << entry;
      }
    }
    // Eight to a case, so that every block of up to 8 lanes holds one.
    stack.insert(stack.end(),
                 {below, at, zeroed, below, below, zeroed, at, below});
  }
  // The batch forms, on blocks that mix the three.
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(stack.size());
  std::vector<Complex> parts(9 * count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    std::memcpy(&parts[9 * n], stack[n].a, sizeof stack[n].a);
  }
  const auto* A = reinterpret_cast<const Complex(*)[3][3]>(parts.data());
  std::vector<double> w(3 * count), values(3 * count);
  std::vector<Complex> Q(9 * count);
  ASSERT_TRUE(torvelin::eigh_batch(count, A,
                                   reinterpret_cast<double(*)[3]>(w.data()),
                                   reinterpret_cast<Complex(*)[3][3]>(Q.data()))
                  .ok());
  ASSERT_TRUE(torvelin::eigvalsh_batch(
                  count, A, reinterpret_cast<double(*)[3]>(values.data()))
                  .ok());
  for (std::ptrdiff_t n = 0; n < count; n++) {
    const Result r = solve(stack[n]);
    EXPECT_EQ(std::memcmp(&w[3 * n], r.w, sizeof r.w), 0) << n;
    EXPECT_EQ(std::memcmp(&Q[9 * n], r.Q, sizeof r.Q), 0) << n;
    EXPECT_EQ(std::memcmp(&values[3 * n], r.values, sizeof r.values), 0) << n;
  }
}

// The certificate on a diagonal C (Q = I, exact eigenpairs), each of its
// checks pushed just past its limit and just inside it.  For the rows on
// q0^H q1, C00 = C11, so that a component of q1 along q0 leaves q1 an exact
// eigenvector and only the inner product is off.
TEST(Certificate, RejectsEachViolationAndAcceptsWithinTheLimits)
{
  struct Case {
    const char* name;
    double c11;
    double w[3];
    Complex Q01;  // Q[0][1]: q0^H q1
    double size;
    bool accepted;
  };
  const Case cases[] = {
      {"exact", -0.5, {0.75, -0.5, 0.125}, 0.0, 1.0, true},
      {"residual of 15 ulp in column 0",
       -0.5,
       {0.75 + 15 * ulp, -0.5, 0.125},
       0.0,
       1.0,
       true},
      {"residual of 20 ulp in column 0",
       -0.5,
       {0.75 + 20 * ulp, -0.5, 0.125},
       0.0,
       1.0,
       false},
      {"residual of 20 ulp in column 1",
       -0.5,
       {0.75, -0.5 - 20 * ulp, 0.125},
       0.0,
       1.0,
       false},
      {"third eigenvalue off by 64 ulp",
       -0.5,
       {0.75, -0.5, 0.125 + 64 * ulp},
       0.0,
       1.0,
       false},
      {"third eigenvalue off by 8 ulp",
       -0.5,
       {0.75, -0.5, 0.125 + 8 * ulp},
       0.0,
       1.0,
       true},
      {"residual of 5 ulp against a size of 1/4",
       -0.5,
       {0.75 + 5 * ulp, -0.5, 0.125},
       0.0,
       0.25,
       false},
      {"residual of 3 ulp against a size of 1/4",
       -0.5,
       {0.75 + 3 * ulp, -0.5, 0.125},
       0.0,
       0.25,
       true},
      {"|q0^H q1| = 2^-40",
       0.75,
       {0.75, 0.75, 0.125},
       Complex(0.0, 0x1p-40),
       1.0,
       false},
      {"|q0^H q1| = 8 ulp",
       0.75,
       {0.75, 0.75, 0.125},
       Complex(0.0, 8 * ulp),
       1.0,
       true},
      {"NaN eigenvalue", -0.5, {0.75, NAN, 0.125}, 0.0, 1.0, false},
  };
  using Form = torvelin::internal::ClosedForm<1>;
  using Acceptance = torvelin::internal::LaneAcceptance<1>;
  using Value = torvelin::internal::Lanes<1>::Value;
  for (const Case& c : cases) {
    const Matrix C = upper(0.75, c.c11, 0.125, 0.0, 0.0, 0.0);
    Complex Q[3][3];
    torvelin::internal::set_identity(Q);
    Q[0][1] = c.Q01;
    // The third column as the closed form forms it, conj(q0 x q1).
    Q[0][2] = std::conj(Q[1][0] * Q[2][1] - Q[2][0] * Q[1][1]);
    Q[1][2] = std::conj(Q[2][0] * Q[0][1] - Q[2][1] * Q[0][0]);
    Q[2][2] = std::conj(Q[1][1] * Q[0][0] - Q[1][0] * Q[0][1]);
    torvelin::internal::LaneBlock<1> block;
    torvelin::internal::set_lane_input(block, 0, C.a);
    const auto lanes =
        torvelin::internal::ShiftedLanes<1>::matrix_of_lanes(block);
    Form::Column q[3];
    for (int k = 0; k < 3; k++) {
      q[k].x_real = Value{Q[0][k].real()};
      q[k].x_imag = Value{Q[0][k].imag()};
      q[k].y_real = Value{Q[1][k].real()};
      q[k].y_imag = Value{Q[1][k].imag()};
      q[k].z = Value{Q[2][k].real()};
    }
    const Form::Decomposition decomposition{
        q[0], q[1], q[2], Value{Q[2][2].imag()},
        Form::squared_inner_product(q[0], q[1])};
    const Value w[3] = {{c.w[0]}, {c.w[1]}, {c.w[2]}};
    const auto accepted =
        Acceptance::certificate(lanes, decomposition, w, Value{c.size});
    EXPECT_EQ(accepted[0] != 0, c.accepted) << c.name;
  }
}

// The QL route's judge: LAPACK's ratios against 50 plus the check's own
// rounding (6), on a diagonal matrix whose |B|_1 is 1 (C00 = 1).
TEST(AcceptanceBound, RejectsRatiosAboveFiftySixOnly)
{
  const double unit = 3 * ulp;  // n ulp
  const struct {
    const char* name;
    double w0;   // residual ratio |w0 - 1| / unit
    double Q01;  // orthogonality ratio |Q01| / unit (C11 = C00)
    bool accepted;
  } cases[] = {
      {"exact", 1.0, 0.0, true},
      {"residual ratio 40", 1.0 + 40 * unit, 0.0, true},
      {"residual ratio 60", 1.0 + 60 * unit, 0.0, false},
      {"orthogonality ratio 40", 1.0, 40 * unit, true},
      {"orthogonality ratio 60", 1.0, 60 * unit, false},
      {"NaN", NAN, 0.0, false},
  };
  for (const auto& c : cases) {
    const Matrix B = upper(1.0, 1.0, 0.5, 0.0, 0.0, 0.0);
    Complex Q[3][3];
    torvelin::internal::set_identity(Q);
    Q[0][1] = c.Q01;
    const double w[3] = {c.w0, 1.0, 0.5};
    EXPECT_EQ(torvelin::internal::meets_acceptance_bound(B.a, 0, Q, w),
              c.accepted)
        << c.name;
  }
}

// Ties of the pivot modulus go to the lowest index, whatever the phases.
TEST(CanonicalPhase, ExactTiesGoToTheLowestIndex)
{
  const double half = 0.5;  // |0.5 +- 0.5i|^2 = 0.5 exactly
  Complex Q[3][3] = {{Complex(-half, half), Complex(0.0, 1.0), 0.6},
                     {Complex(half, -half), Complex(-1.0, 0.0), -0.8},
                     {Complex(0.0, 0.0), Complex(0.0, 0.0), Complex(0.0, 0.8)}};
  torvelin::internal::make_phase_canonical(Q);
  // Column 0: |q0| = |q1|, pivot 0.
  EXPECT_EQ(Q[0][0], Complex(std::sqrt(0.5), 0.0));
  EXPECT_LT(Q[1][0].real(), 0.0);
  // Column 1: |q0| = |q1| = 1, pivot 0: multiplied by -i.
  EXPECT_EQ(Q[0][1], Complex(1.0, 0.0));
  EXPECT_EQ(Q[1][1].real(), 0.0);
  EXPECT_EQ(Q[1][1].imag(), 1.0);
  // Column 2: |q1| = |q2| = 0.8 ties above |q0| = 0.6: pivot 1.
  EXPECT_EQ(Q[1][2], Complex(0.8, 0.0));
  EXPECT_EQ(Q[0][2].real(), -0.6);
}

// The shares of each kind's matrices that the closed form hands to the
// deflation and that reach QL, within bands around the measured rates: a
// guard that always or never rejects, or a route that silently became
// slower, moves them out.
TEST(Routes, DeflationAndQlSharesPerKindWithinTheirBands)
{
  struct Band {
    double low, high;  // percent
  };
  const struct {
    MatrixKind kind;
    int matrices;
    Band eigh_deflated, eigvalsh_deflated;
    Band eigh_ql, eigvalsh_ql;
  } bands[] = {
      // measured (2e4 matrices): 0.7% and 0.015% deflated, none to QL
      {MatrixKind::uniform_complex,
       8000,
       {0.3, 1.5},
       {0.0, 0.2},
       {0, 0},
       {0, 0}},
      // 5.4% and 1.3% deflated; 0.035% to QL (rows graded by chance)
      {MatrixKind::uniform_real,
       8000,
       {3.0, 8.0},
       {0.5, 3.0},
       {0, 0.3},
       {0, 0.3}},
      // 0.3% and 0.6% (the shifted route)
      {MatrixKind::near_isotropic_complex,
       8000,
       {0.05, 1.0},
       {0.2, 1.5},
       {0, 0},
       {0, 0}},
      // the closed form cannot resolve a double eigenvalue: every one is
      // deflated, but for the 0.025% graded by chance
      {MatrixKind::repeated,
       2000,
       {99.5, 100},
       {99.5, 100},
       {0, 0.3},
       {0, 0.3}},
      // 92% and 97% of the close pairs (the others the closed form takes);
      // 99% of the wide spectra, the other 1% graded
      {MatrixKind::close_pair, 2000, {85, 97}, {93, 100}, {0, 0}, {0, 0}},
      {MatrixKind::wide_spectrum,
       2000,
       {95, 100},
       {95, 100},
       {0.2, 3.0},
       {0.2, 3.0}},
      // every graded matrix goes to QL unshifted
      {MatrixKind::graded_1e8, 500, {0, 0}, {0, 0}, {100, 100}, {100, 100}},
      {MatrixKind::diagonal, 500, {0, 0}, {0, 0}, {0, 0}, {0, 0}},
  };
  const auto within = [](int count, int matrices, Band band) {
    const double share = 100.0 * count / matrices;
    return share >= band.low && share <= band.high;
  };
  for (const auto& band : bands) {
    RandomBits random(0x7261746573ULL + static_cast<int>(band.kind));
    int eigh_deflated = 0, eigvalsh_deflated = 0, eigh_ql = 0, eigvalsh_ql = 0;
    for (int n = 0; n < band.matrices; n++) {
      Complex A[3][3];
      make_matrix(band.kind, random, A);
      double w[3];
      Complex Q[3][3];
      Route route;
      ASSERT_EQ(torvelin::internal::solve_accurate(A, w, Q, route), Status::ok);
      eigh_deflated += route == Route::deflation;
      eigh_ql += torvelin::internal::is_ql(route);
      ASSERT_EQ(torvelin::internal::solve_accurate(A, w, nullptr, route),
                Status::ok);
      eigvalsh_deflated += route == Route::deflation;
      eigvalsh_ql += torvelin::internal::is_ql(route);
    }
    const std::string name = matrix_kind_name(band.kind);
    EXPECT_TRUE(within(eigh_deflated, band.matrices, band.eigh_deflated))
        << name << ": eigh deflated " << eigh_deflated;
    EXPECT_TRUE(
        within(eigvalsh_deflated, band.matrices, band.eigvalsh_deflated))
        << name << ": eigvalsh deflated " << eigvalsh_deflated;
    EXPECT_TRUE(within(eigh_ql, band.matrices, band.eigh_ql))
        << name << ": eigh QL " << eigh_ql;
    EXPECT_TRUE(within(eigvalsh_ql, band.matrices, band.eigvalsh_ql))
        << name << ": eigvalsh QL " << eigvalsh_ql;
  }
}

// The routes of single matrices that show each decision.
TEST(Routes, EachDecisionOnItsMatrix)
{
  const struct {
    const char* name;
    Matrix A;
    Route eigh_route;
    Route eigvalsh_route;
  } cases[] = {
      {"diagonal", upper(1, 2, 3, 0, 0, 0), Route::diagonal, Route::diagonal},
      {"uniform",
       upper(0.3, -0.7, 0.1, Complex(0.5, 0.2), -0.4, Complex(0, 0.6)),
       Route::closed_form, Route::closed_form},
      // rows of sizes 1e8, 1e4 and 1: graded, QL on the lanes
      {"graded", upper(1e8, 1, 1e-8, 1e4, 0.5, 1e-4), Route::lane_ql,
       Route::lane_ql},
      // the same beyond the direct scaling window at both ends of the
      // range: 2^k needs two powers of two, still on the lanes
      {"graded times 2^-1000",
       scaled(upper(1e8, 1, 1e-8, 1e4, 0.5, 1e-4), 0x1p-1000),
       Route::lane_ql, Route::lane_ql},
      {"graded times 2^990",
       scaled(upper(1e8, 1, 1e-8, 1e4, 0.5, 1e-4), 0x1p990), Route::lane_ql,
       Route::lane_ql},
      // eigenvalues 4, 1, 1: the closed form rejects itself, the pair is
      // deflated
      {"double eigenvalue", upper(2, 2, 2, 1, 1, 1), Route::deflation,
       Route::deflation},
      {"NaN", upper(1, 2, 3, Complex(NAN, 0), 0, 0), Route::rejected_input,
       Route::rejected_input},
      // Below the as-given window: scaled to unit size, where zheevh3's
      // closed form works (as given it would always fall back).
      {"uniform times 2^-30",
       scaled(upper(0.3, -0.7, 0.1, Complex(0.5, 0.2), -0.4, Complex(0, 0.6)),
              0x1p-30),
       Route::closed_form, Route::closed_form},
      // As given (trace near zero), eigenvalues (-2, 1, 1.01) times 2^40:
      // the guard on close roots is relative to the squared size, and the
      // close pair is deflated.
      {"close roots times 2^40",
       scaled(upper(0.005, 0.005, 0, -1.005, -1, -1), 0x1p40), Route::deflation,
       Route::deflation},
  };
  for (const auto& c : cases) {
    double w[3];
    Complex Q[3][3];
    Route route;
    (void)torvelin::internal::solve_accurate(c.A.a, w, Q, route);
    EXPECT_EQ(route, c.eigh_route) << c.name;
    (void)torvelin::internal::solve_accurate(c.A.a, w, nullptr, route);
    EXPECT_EQ(route, c.eigvalsh_route) << c.name;
  }
}

}  // namespace
