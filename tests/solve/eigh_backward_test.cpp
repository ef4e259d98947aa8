// The backward of eigh and eigvalsh: the gradient against central
// differences of the loss through eigh, the decisions at repeated
// eigenvalues and complex phases, and the same bits for every layout,
// thread count, lane and kind of stack.
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::GradientOptions;
using torvelin::GradientResult;
using torvelin::GradientStatus;
using torvelin::MatrixStack;
using torvelin::VectorStack;

// Nine complex numbers in row-major order, which is why &a[0][0] serves as the start of a stack
// with default strides, sizeof(Matrix) as the step to the next one, and memcmp as the comparison
// in same_bits. A plain "Matrix a;" starts at zero, because std::complex's default constructor
// zeroes both parts.
struct Matrix {
  Complex a[3][3];
};

// A unitary matrix (orthogonal with real = true) from Gram-Schmidt on
// Gaussian columns.
Matrix random_unitary(std::mt19937_64& random, bool real)
{
  std::normal_distribution<double> normal;
  Matrix q;
  for (int k = 0; k < 3; k++) {
    Complex column[3];
    for (int i = 0; i < 3; i++) {
      // The braces fix the order of the draws: real part first, then imaginary. With real = true
      // only one number is drawn per entry, so real and complex cases use the generator's sequence
      // differently.
      column[i] = {normal(random), real ? 0.0 : normal(random)};
    }
    // Each projection is taken from the column as already reduced by the earlier ones, which loses
    // less orthogonality to rounding than projecting the original column. The conjugate belongs on
    // q, as the coefficient is q_l^H times the column.
    for (int l = 0; l < k; l++) {
      Complex dot = 0.0;
      for (int i = 0; i < 3; i++) {
        dot += std::conj(q.a[i][l]) * column[i];
      }
      for (int i = 0; i < 3; i++) {
        column[i] -= dot * q.a[i][l];
      }
    }
    double norm = 0.0;
    for (int i = 0; i < 3; i++) {
      // std::norm is the squared magnitude, so the sum is the squared length and the root is taken
      // once it is divided out below.
      norm += std::norm(column[i]);
    }
    for (int i = 0; i < 3; i++) {
      q.a[i][k] = column[i] / std::sqrt(norm);
    }
  }
  return q;
}

// U diag(d) U^H, made exactly Hermitian.
Matrix with_spectrum(const Matrix& u, const double d[3])
{
  Matrix a;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      Complex sum = 0.0;
      for (int k = 0; k < 3; k++) {
        sum += u.a[i][k] * d[k] * std::conj(u.a[j][k]);
      }
      a.a[i][j] = sum;
    }
  }
  // Rounding leaves the two triangles slightly different and may leave an imaginary part on the
  // diagonal. The upper triangle is kept, the lower one is overwritten from it, and the diagonal
  // is cut to its real part.
  for (int i = 0; i < 3; i++) {
    a.a[i][i] = a.a[i][i].real();
    for (int j = i + 1; j < 3; j++) {
      a.a[j][i] = std::conj(a.a[i][j]);
    }
  }
  return a;
}

// Entries lie between -1 and 1. The diagonal skips the imaginary draw, so a complex matrix takes
// nine draws and a real one six.
Matrix random_hermitian(std::mt19937_64& random, bool real)
{
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Matrix a;
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      a.a[i][j] = {uniform(random), real || i == j ? 0.0 : uniform(random)};
      a.a[j][i] = std::conj(a.a[i][j]);
    }
  }
  return a;
}

// The loss of the cases: sum_k c_k w_k + sum_k re(q_k^H H_k q_k), with
// Hermitian H_k: independent of the eigenvectors' phases; of the basis of
// a repeated eigenspace when the H_k of its eigenvectors are equal.
struct Loss {
  // The weights go by the eigenvalue's slot k, not by its value, so unequal weights on a repeated
  // pair make the loss depend on which vector sits in which slot.
  double c[3] = {0.0, 0.0, 0.0};
  Matrix H[3] = {};

  double operator()(const double w[3], const Complex Q[3][3]) const
  {
    double total = 0.0;
    for (int k = 0; k < 3; k++) {
      total += c[k] * w[k];
      for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
          // Single terms are complex, but H_k is Hermitian, so the (i, j) and (j, i) terms are
          // conjugates and their imaginary parts cancel. Taking the real part drops nothing but
          // rounding.
          total += (std::conj(Q[i][k]) * H[k].a[i][j] * Q[j][k]).real();
        }
      }
    }
    return total;
  }

  // dL/dw = c, dL/dq_k = 2 H_k q_k.
  void cotangents(const Complex Q[3][3], double w_bar[3],
                  Complex Q_bar[3][3]) const
  {
    // These follow the convention dL = re(sum conj(Q_bar) dQ). The factor 2 comes from q_k
    // appearing twice in q_k^H H_k q_k. expect_finite_differences reads the gradient of A by the
    // same convention.
    for (int k = 0; k < 3; k++) {
      w_bar[k] = c[k];
      for (int i = 0; i < 3; i++) {
        Complex sum = 0.0;
        for (int j = 0; j < 3; j++) {
          sum += H[k].a[i][j] * Q[j][k];
        }
        Q_bar[i][k] = 2.0 * sum;
      }
    }
  }
};

Loss random_loss(std::mt19937_64& random, bool real)
{
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  Loss loss;
  for (int k = 0; k < 3; k++) {
    loss.c[k] = uniform(random);
    loss.H[k] = random_hermitian(random, real);
  }
  return loss;
}

// Solves the forward problem afresh for each perturbed matrix. A failed solve is reported but does
// not stop the test, as the function has to return a value.
double loss_through_eigh(const Loss& loss, const Matrix& a)
{
  double w[3];
  Complex Q[3][3];
  EXPECT_EQ(torvelin::eigh(a.a, w, Q), torvelin::Status::ok);
  return loss(w, Q);
}

struct Gradient {
  Matrix A_bar;
  GradientStatus status;
};

// Runs the forward, turns the loss into cotangents at that very Q, and passes both to a batch of
// one. The cotangents must come from the same Q: another choice of phases or basis would not fit
// the vectors the backward is given. The failure count is checked against the status here, so
// callers need only look at the status.
Gradient gradient_of(const Loss& loss, const Matrix& a,
                     GradientOptions options = GradientOptions())
{
  double w[3], w_bar[3];
  Matrix Q, Q_bar;
  EXPECT_EQ(torvelin::eigh(a.a, w, Q.a), torvelin::Status::ok);
  loss.cotangents(Q.a, w_bar, Q_bar.a);
  Gradient gradient;
  const GradientResult result = torvelin::eigh_backward_batch(
      1, {w, 3 * sizeof(double)}, MatrixStack<const Complex>{&Q.a[0][0]},
      {w_bar, 3 * sizeof(double)}, MatrixStack<const Complex>{&Q_bar.a[0][0]},
      MatrixStack<Complex>{&gradient.A_bar.a[0][0]},
      {&gradient.status, sizeof(GradientStatus)}, options);
  EXPECT_EQ(result.failures, gradient.status == GradientStatus::ok ? 0 : 1);
  return gradient;
}

// re tr(G^H E) against the central difference of the loss along the
// Hermitian direction E, the step relative to the matrix's size (scale).
void expect_finite_differences(const Loss& loss, const Matrix& a,
                               const Matrix& G, std::mt19937_64& random,
                               bool real, double scale)
{
  for (int trial = 0; trial < 3; trial++) {
    const Matrix E = random_hermitian(random, real);
    // The step follows the matrix's size, as a fixed 1e-6 would vanish in rounding at 2^60 and
    // swamp the matrix at 2^-60.
    const double h = 1e-6 * scale;
    Matrix plus = a, minus = a;
    double predicted = 0.0;
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        // E is Hermitian, so both perturbed matrices stay Hermitian. Both triangles move, which is
        // why the prediction sums over all nine entries and counts each off-diagonal pair twice.
        plus.a[i][j] += h * E.a[i][j];
        minus.a[i][j] -= h * E.a[i][j];
        predicted += (std::conj(G.a[i][j]) * E.a[i][j]).real();
      }
    }
    const double difference =
        (loss_through_eigh(loss, plus) - loss_through_eigh(loss, minus))
        / (2 * h);
    EXPECT_NEAR(predicted, difference,
                1e-6 * (std::abs(difference) + 1.0 / scale))
        << "trial " << trial;
  }
}

// Both parts of each entry must be NaN, so a gradient that was only partly overwritten after a
// failure does not pass.
bool all_nan(const Matrix& m)
{
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      if (!std::isnan(m.a[i][j].real()) || !std::isnan(m.a[i][j].imag())) {
        return false;
      }
    }
  }
  return true;
}

// The cases: a spectrum d (times scale) in a random basis, a loss, and
// what the backward must say.
struct Case {
  const char* name;
  double d[3];
  // Multiplies the spectrum and divides the eigenvalue weights, which leaves both parts of the
  // gradient with a size of about 1 / scale.
  double scale;
  bool real;
  // The loss's H_k: random (false) or one for eigenvectors 0 and 1 (true:
  // the loss sees the plane of w_0 and w_1 through its projector only).
  bool same_pair_weight;
  GradientStatus expected;
};

// Where a pair is repeated it is the smaller two of the three eigenvalues, which puts it in slots
// 0 and 1 in ascending order, the two slots that same_pair_weight makes equal. The extreme scales
// are powers of two, so scaling the spectrum does not round it.
const Case cases[] = {
    {"distinct complex",
     {-0.7, 0.2, 1.3},
     1.0,
     false,
     false,
     GradientStatus::ok},
    {"distinct real", {-0.7, 0.2, 1.3}, 1.0, true, false, GradientStatus::ok},
    {"distinct at 2^60",
     {-0.7, 0.2, 1.3},
     0x1p60,
     false,
     false,
     GradientStatus::ok},
    {"distinct at 2^-60",
     {-0.7, 0.2, 1.3},
     0x1p-60,
     false,
     false,
     GradientStatus::ok},
    {"repeated pair, its projector",
     {1.0, 1.0, 2.0},
     1.0,
     false,
     true,
     GradientStatus::ok},
    {"repeated pair, its projector, real",
     {1.0, 1.0, 2.0},
     1.0,
     true,
     true,
     GradientStatus::ok},
    {"repeated pair, its projector, 2^60",
     {1.0, 1.0, 2.0},
     0x1p60,
     false,
     true,
     GradientStatus::ok},
    {"repeated pair far from zero",
     {-1e6, -1e6, 1.0},
     1.0,
     false,
     true,
     GradientStatus::ok},
    {"repeated pair, the basis",
     {1.0, 1.0, 2.0},
     1.0,
     false,
     false,
     GradientStatus::basis_dependent},
    {"repeated pair, the basis, real",
     {1.0, 1.0, 2.0},
     1.0,
     true,
     false,
     GradientStatus::basis_dependent},
    // 2^-40 apart: far beyond the rounding of a repeated pair, so a loss
    // that turns with the pair's basis has a (large) gradient.
    {"close pair, the basis",
     {1.0, 1.0 + 0x1p-40, 2.0},
     1.0,
     false,
     false,
     GradientStatus::ok},
};

class EighBackwardCase : public testing::TestWithParam<Case> {};

TEST_P(EighBackwardCase, GradientOrStatus)
{
  const Case& test = GetParam();
  // Each case starts from the same seed and so repeats on its own. The order of the draws matters:
  // unitary matrix, loss, then the directions of the finite differences. Adding a draw in between
  // changes each later sample.
  std::mt19937_64 random(11);
  for (int sample = 0; sample < 20; sample++) {
    SCOPED_TRACE("sample " + std::to_string(sample));
    const double d[3] = {test.d[0] * test.scale, test.d[1] * test.scale,
                         test.d[2] * test.scale};
    const Matrix a = with_spectrum(random_unitary(random, test.real), d);
    Loss loss = random_loss(random, test.real);
    // The eigenvalues' part scaled like the eigenvectors' (1 / scale), so
    // that neither hides the other.
    for (double& weight : loss.c) {
      weight /= test.scale;
    }
    // The eigenvalue weights must be equal as well as the H_k. A perturbation splits the pair, and
    // with different weights the loss would depend on which of the two lands in which slot, so the
    // central difference would have no single derivative to approach.
    if (test.same_pair_weight) {
      loss.H[1] = loss.H[0];
      loss.c[1] = loss.c[0];
    }
    const Gradient gradient = gradient_of(loss, a);
    ASSERT_EQ(gradient.status, test.expected)
        << torvelin::gradient_status_name(gradient.status);
    // A refused gradient has to be NaN throughout rather than a plausible number, and there is
    // then nothing to compare with differences.
    if (test.expected != GradientStatus::ok) {
      EXPECT_TRUE(all_nan(gradient.A_bar));
      continue;
    }
    for (int i = 0; i < 3; i++) {
      // These are exact comparisons, not tolerances: the gradient must be Hermitian to the last
      // bit, with a diagonal that has no imaginary part at all.
      EXPECT_EQ(gradient.A_bar.a[i][i].imag(), 0.0);
      for (int j = 0; j < 3; j++) {
        ASSERT_TRUE(std::isfinite(gradient.A_bar.a[i][j].real()));
        EXPECT_EQ(gradient.A_bar.a[i][j], std::conj(gradient.A_bar.a[j][i]));
      }
    }
    // Near a repeated pair the loss through eigh is smooth only when it
    // sees the pair's projector; the close pair's is too ill-conditioned
    // for a difference of step 1e-6.
    if (std::string(test.name) != "close pair, the basis") {
      // d already includes the scale, so this is the largest eigenvalue magnitude. For {-1e6,
      // -1e6, 1} it is 1e6, which makes the step h equal to 1 and the absolute part of the
      // tolerance 1e-12.
      const double size =
          std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
      expect_finite_differences(loss, a, gradient.A_bar, random, test.real,
                                size);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EighBackwardCase, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                           // Spaces and punctuation are not accepted in a googletest parameter
                           // name, and names must be unique after the replacement. "distinct at
                           // 2^60" and "distinct at 2^-60" differ only by one underscore:
                           // distinct_at_2_60 and distinct_at_2__60.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // The cast is needed because std::isalnum is undefined for negative
                             // values, which a plain char may hold.
                             if (!std::isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

// The cotangents given directly: the decisions the data alone settles.
struct DirectCase {
  const char* name;
  double w[3];
  // Q = I; Q_bar's entry (0, 1) and (1, 0), and the imaginary part of
  // (0, 0): S_01 = (x - conj(y)) / 2, im X_00 = phase.
  Complex x, y;
  double phase;
  // The relative precision the eigenvalues are taken to have. It sets both how close two
  // eigenvalues must be to count as one and how large a turn still passes as rounding.
  double epsilon;
  GradientStatus expected;
};

// With w_2 = 2 and epsilon 2^-52 the limit used in the test below is 129 * 2 = 258 units of 2^-52,
// so 100 units apart is one eigenvalue and 1000 is two. With 2^-23 it is about 3e-5, which covers
// a gap of 1e-7. In the symmetric case x - conj(y) is (0.25 + 0.5i) - (0.25 + 0.5i) = 0. In the
// overflow case the limit underflows to zero, so the pair stays distinct and 0.5 / 2^-1070 =
// 2^1069 exceeds the double range.
const DirectCase direct_cases[] = {
    {"distinct",
     {0.0, 1.0, 2.0},
     {1.0, 0.5},
     {0.0, 0.0},
     0.0,
     0x1p-52,
     GradientStatus::ok},
    // Equal to the last bit and the cotangent symmetric: no turn.
    {"equal, symmetric",
     {1.0, 1.0, 2.0},
     {0.25, 0.5},
     {0.25, -0.5},
     0.0,
     0x1p-52,
     GradientStatus::ok},
    {"equal, turning",
     {1.0, 1.0, 2.0},
     {1.0, 0.0},
     {0.0, 0.0},
     0.0,
     0x1p-52,
     GradientStatus::basis_dependent},
    // 100 ulp apart (twice the forward's bound): still one eigenvalue.
    {"100 ulp apart, turning",
     {1.0, 1.0 + 100 * 0x1p-52, 2.0},
     {1.0, 0.0},
     {0.0, 0.0},
     0.0,
     0x1p-52,
     GradientStatus::basis_dependent},
    // 1000 ulp apart: two eigenvalues.
    {"1000 ulp apart, turning",
     {1.0, 1.0 + 1000 * 0x1p-52, 2.0},
     {1.0, 0.0},
     {0.0, 0.0},
     0.0,
     0x1p-52,
     GradientStatus::ok},
    // A turn of 1e-12 of the cotangent is not rounding in double ...
    {"equal, turning by 1e-12",
     {1.0, 1.0, 2.0},
     {1.0 + 1e-12, 0.0},
     {1.0, 0.0},
     0.0,
     0x1p-52,
     GradientStatus::basis_dependent},
    // ... but it is in single precision, where 1e-6 apart is one eigenvalue.
    {"single, equal, turning by 1e-12",
     {1.0, 1.0 + 1e-7, 2.0},
     {1.0 + 1e-12, 0.0},
     {1.0, 0.0},
     0.0,
     0x1p-23,
     GradientStatus::ok},
    {"phase",
     {0.0, 1.0, 2.0},
     {0.0, 0.0},
     {0.0, 0.0},
     1e-3,
     0x1p-52,
     GradientStatus::phase_dependent},
    {"zero spectrum",
     {0.0, 0.0, 0.0},
     {1.0, 0.0},
     {1.0, 0.0},
     0.0,
     0x1p-52,
     GradientStatus::ok},
    // 1 / (w_1 - w_0) beyond the double range.
    {"overflow",
     {0.0, 0x1p-1070, 0x1p-1069},
     {1.0, 0.0},
     {0.0, 0.0},
     0.0,
     0x1p-52,
     GradientStatus::non_finite_result},
    {"NaN",
     {0.0, std::numeric_limits<double>::quiet_NaN(), 2.0},
     {0.0, 0.0},
     {0.0, 0.0},
     0.0,
     0x1p-52,
     GradientStatus::non_finite_input},
};

class EighBackwardDirect : public testing::TestWithParam<DirectCase> {};

TEST_P(EighBackwardDirect, Status)
{
  const DirectCase& test = GetParam();
  Matrix Q{}, Q_bar{}, A_bar;
  for (int k = 0; k < 3; k++) {
    Q.a[k][k] = 1.0;
  }
  Q_bar.a[0][1] = test.x;
  Q_bar.a[1][0] = test.y;
  Q_bar.a[0][0] = {0.0, test.phase};
  Q_bar.a[2][2] = 1.0;
  const double w_bar[3] = {0.5, 0.25, 0.125};
  GradientOptions options;
  options.epsilon = test.epsilon;
  GradientStatus status;
  const GradientResult result = torvelin::eigh_backward_batch(
      1, {test.w, 3 * sizeof(double)}, MatrixStack<const Complex>{&Q.a[0][0]},
      {w_bar, 3 * sizeof(double)}, MatrixStack<const Complex>{&Q_bar.a[0][0]},
      MatrixStack<Complex>{&A_bar.a[0][0]}, {&status, sizeof status}, options);
  EXPECT_EQ(status, test.expected) << torvelin::gradient_status_name(status);
  EXPECT_EQ(result.first_status, test.expected);
  if (status == GradientStatus::ok) {
    // Q = I: A_bar is M itself.
    const Complex s = (test.x - std::conj(test.y)) * 0.5;
    // For the distinct case s is (1 + 0.5i) / 2 = 0.5 + 0.25i and the gap is 1, so entry (0, 1) is
    // 0.5 + 0.25i. The sign of the gap matters: w_1 - w_0 belongs to entry (0, 1).
    const double gap = test.w[1] - test.w[0];
    const bool degenerate =
        std::abs(gap) <= 129 * test.epsilon * std::abs(test.w[2]);
    // The comparison above includes equality, so the zero spectrum, with gap and limit both 0,
    // takes the degenerate branch and 0 / 0 is never formed. A degenerate pair that passes
    // contributes exactly zero here.
    EXPECT_EQ(A_bar.a[0][1], degenerate ? Complex(0.0) : s / gap);
    EXPECT_EQ(A_bar.a[1][0], std::conj(A_bar.a[0][1]));
    EXPECT_EQ(A_bar.a[0][0], 0.5);
    EXPECT_EQ(A_bar.a[2][2], 0.125);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EighBackwardDirect,
                         testing::ValuesIn(direct_cases),
                         [](const testing::TestParamInfo<DirectCase>& info) {
                           // The same renaming as for the other suite, so these names too must
                           // stay distinct once punctuation becomes underscores.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) {
                               c = '_';
                             }
                           }
                           return name;
                         });

// A stack of random problems, every 97th failing in a way of its own.
struct Stack {
  // Problem n has its three eigenvalues and their cotangents at 3 * n in w and w_bar, and its
  // matrices at index n in Q and Q_bar.
  std::ptrdiff_t count;
  std::vector<double> w, w_bar;
  std::vector<Matrix> Q, Q_bar;
};

Stack random_stack(std::ptrdiff_t count, bool real)
{
  std::mt19937_64 random(3);
  Stack stack{count, std::vector<double>(3 * count),
              std::vector<double>(3 * count), std::vector<Matrix>(count),
              std::vector<Matrix>(count)};
  for (std::ptrdiff_t n = 0; n < count; n++) {
    const Matrix a = random_hermitian(random, real);
    EXPECT_EQ(torvelin::eigh(a.a, &stack.w[3 * n], stack.Q[n].a),
              torvelin::Status::ok);
    // The temporary loss lives until the end of the statement, long enough to write the cotangents
    // straight into the stack.
    random_loss(random, real)
        .cotangents(stack.Q[n].a, &stack.w_bar[3 * n], stack.Q_bar[n].a);
    // The faults are planted after the draws, so they leave the other problems as they would be
    // without them. Only w is changed here: the vectors and their unrelated cotangents stay, so
    // the loss turns with the pair's basis.
    if (n % 97 == 13) {
      stack.w[3 * n + 1] = stack.w[3 * n];  // a repeated pair, turning
    }
    if (n % 97 == 50) {
      stack.Q_bar[n].a[2][1] = std::numeric_limits<double>::infinity();
    }
  }
  return stack;
}

// The reference for the stack tests: each problem goes through a call of its own, so neighbours,
// lanes and threads cannot influence it. The statuses are resized before any pointer into them is
// passed on.
std::vector<Matrix> one_at_a_time(const Stack& stack,
                                  std::vector<GradientStatus>& statuses)
{
  std::vector<Matrix> gradients(stack.count);
  statuses.resize(stack.count);
  for (std::ptrdiff_t n = 0; n < stack.count; n++) {
    const GradientResult result = torvelin::eigh_backward_batch(
        1, {&stack.w[3 * n], 3 * sizeof(double)},
        MatrixStack<const Complex>{&stack.Q[n].a[0][0]},
        {&stack.w_bar[3 * n], 3 * sizeof(double)},
        MatrixStack<const Complex>{&stack.Q_bar[n].a[0][0]},
        MatrixStack<Complex>{&gradients[n].a[0][0]},
        {&statuses[n], sizeof(GradientStatus)});
    EXPECT_EQ(result.first_status, statuses[n]);
  }
  return gradients;
}

// Stricter than ==, as it tells 0.0 from -0.0, but NaNs with equal bits match. The callers compare
// only problems whose status is ok.
bool same_bits(const Matrix& x, const Matrix& y)
{
  return std::memcmp(&x, &y, sizeof x) == 0;
}

TEST(EighBackwardStack, SameBitsForEveryLayoutThreadCountAndLane)
{
  const std::ptrdiff_t count = 3001;  // several threads, and a ragged end
  const Stack stack = random_stack(count, false);
  std::vector<GradientStatus> expected_status;
  const std::vector<Matrix> expected = one_at_a_time(stack, expected_status);
  // 3001 is 30 * 97 + 91, and both 13 and 50 fall within the last, incomplete run of 91, which
  // gives 31 failures of each kind. The check below keeps the test from passing on a stack without
  // its planted failures.
  std::ptrdiff_t failures = 0;
  for (const GradientStatus status : expected_status) {
    failures += status != GradientStatus::ok;
  }
  ASSERT_EQ(failures, 2 * 31);  // 31 of each kind among 3001

  // The transposes of Q and Q_bar (read with swapped strides) and A_bar
  // written transposed, the stack reversed (negative matrix strides).
  std::vector<Matrix> Q_t(count), Q_bar_t(count), A_bar_t(count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        // Entry (i, j) now lies at i * entry + j * 3 * entry. That is why the reversed call below
        // gives entry as the step between rows and 3 * entry as the step between columns, the
        // reverse of the usual order.
        Q_t[n].a[j][i] = stack.Q[n].a[i][j];
        Q_bar_t[n].a[j][i] = stack.Q_bar[n].a[i][j];
      }
    }
  }
  for (const int threads : {1, 4, 0}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<Matrix> contiguous(count);
    std::vector<GradientStatus> statuses(count);
    const GradientResult result = torvelin::eigh_backward_batch(
        count, {stack.w.data(), 3 * sizeof(double)},
        MatrixStack<const Complex>{&stack.Q[0].a[0][0]},
        {stack.w_bar.data(), 3 * sizeof(double)},
        MatrixStack<const Complex>{&stack.Q_bar[0].a[0][0]},
        MatrixStack<Complex>{&contiguous[0].a[0][0]},
        {statuses.data(), sizeof(GradientStatus)}, GradientOptions(), threads);
    EXPECT_EQ(result.failures, failures);
    // The lowest failing index must be reported, whichever thread reaches its failure first.
    // Problem 13 is a repeated pair and comes before the infinite cotangent at 50.
    EXPECT_EQ(result.first_failure, 13);
    EXPECT_EQ(result.first_status, GradientStatus::basis_dependent);

    const std::ptrdiff_t last = count - 1;
    // Signed types, because the strides are negated. The products with sizeof(double) below are
    // cast for the same reason: -3 times an unsigned size would wrap to a huge positive number.
    const std::ptrdiff_t matrix = sizeof(Matrix);
    const std::ptrdiff_t entry = sizeof(Complex);
    const GradientResult reversed = torvelin::eigh_backward_batch(
        count, {&stack.w[3 * last], -3 * std::ptrdiff_t(sizeof(double))},
        MatrixStack<const Complex>{&Q_t[last].a[0][0], -matrix, entry,
                                   3 * entry},
        {&stack.w_bar[3 * last], -3 * std::ptrdiff_t(sizeof(double))},
        MatrixStack<const Complex>{&Q_bar_t[last].a[0][0], -matrix, entry,
                                   3 * entry},
        MatrixStack<Complex>{&A_bar_t[last].a[0][0], -matrix, entry, 3 * entry},
        {}, GradientOptions(), threads);
    EXPECT_EQ(reversed.failures, failures);
    // Read backwards, the first failure is the last one of the stack, at
    // 97 * 30 + 50.
    EXPECT_EQ(reversed.first_failure, last - (97 * 30 + 50));
    // The index counts in the order of the call: problem 2960 of the stack is number 3000 - 2960 =
    // 40 when read from the end. It carries the infinite cotangent, hence a different first status
    // from the forward run. This call passes no status array, and the result still reports the
    // failures.
    EXPECT_EQ(reversed.first_status, GradientStatus::non_finite_input);
    // Here n is the place in storage, not the order of reading. The reversed call starts its
    // inputs and its output at the last problem, so gradient n still belongs to problem n and
    // needs only transposing back.
    for (std::ptrdiff_t n = 0; n < count; n++) {
      ASSERT_EQ(statuses[n], expected_status[n]) << n;
      if (expected_status[n] == GradientStatus::ok) {
        ASSERT_TRUE(same_bits(contiguous[n], expected[n])) << n;
        Matrix back;
        for (int i = 0; i < 3; i++) {
          for (int j = 0; j < 3; j++) {
            back.a[i][j] = A_bar_t[n].a[j][i];
          }
        }
        ASSERT_TRUE(same_bits(back, expected[n])) << n;
      }
    }
  }
}

TEST(EighBackwardStack, RealStackGivesTheValuesOfTheComplexOne)
{
  const std::ptrdiff_t count = 1003;
  const Stack stack = random_stack(count, true);
  std::vector<GradientStatus> complex_status;
  const std::vector<Matrix> complex_gradients =
      one_at_a_time(stack, complex_status);
  std::vector<double> Q(9 * count), Q_bar(9 * count), A_bar(9 * count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        // Only real parts are carried over, so the comparison relies on eigh giving real
        // eigenvectors for the real matrices of this stack.
        Q[9 * n + 3 * i + j] = stack.Q[n].a[i][j].real();
        Q_bar[9 * n + 3 * i + j] = stack.Q_bar[n].a[i][j].real();
      }
    }
  }
  std::vector<GradientStatus> statuses(count);
  const GradientResult result =
      torvelin::eigh_backward_batch(count, {stack.w.data(), 3 * sizeof(double)},
                                    MatrixStack<const double>{Q.data()},
                                    {stack.w_bar.data(), 3 * sizeof(double)},
                                    MatrixStack<const double>{Q_bar.data()},
                                    MatrixStack<double>{A_bar.data()},
                                    {statuses.data(), sizeof(GradientStatus)});
  EXPECT_EQ(result.first_failure, 13);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    ASSERT_EQ(statuses[n], complex_status[n]) << n;
    // The status is part of the loop condition because a failed gradient is NaN, which would not
    // compare equal even to itself.
    for (int i = 0; i < 3 && statuses[n] == GradientStatus::ok; i++) {
      for (int j = 0; j < 3; j++) {
        // Compared by value and not by bits, so a zero may differ in sign between the real and the
        // complex path.
        ASSERT_EQ(A_bar[9 * n + 3 * i + j], complex_gradients[n].a[i][j].real())
            << n;
        ASSERT_EQ(complex_gradients[n].a[i][j].imag(), 0.0) << n;
      }
    }
  }
}

TEST(EigvalshBackward, IsTheEigenvaluePartAndMatchesDifferences)
{
  std::mt19937_64 random(7);
  for (int sample = 0; sample < 20; sample++) {
    const Matrix a = random_hermitian(random, false);
    Loss loss = random_loss(random, false);
    for (int k = 0; k < 3; k++) {
      // Without the H_k the loss is sum_k c_k w_k, so loss.c is itself the eigenvalue cotangent
      // and is passed directly to both calls below.
      loss.H[k] = Matrix{};
    }
    double w[3];
    Matrix Q, A_bar, from_eigh;
    ASSERT_EQ(torvelin::eigh(a.a, w, Q.a), torvelin::Status::ok);
    const GradientResult result = torvelin::eigvalsh_backward_batch(
        1, MatrixStack<const Complex>{&Q.a[0][0]}, {loss.c, 3 * sizeof(double)},
        MatrixStack<Complex>{&A_bar.a[0][0]}, {});
    ASSERT_TRUE(result.ok());
    // eigh's backward without eigenvector cotangents (Q_bar null).
    ASSERT_TRUE(
        torvelin::eigh_backward_batch(
            1, {w, 3 * sizeof(double)}, MatrixStack<const Complex>{&Q.a[0][0]},
            {loss.c, 3 * sizeof(double)}, MatrixStack<const Complex>{nullptr},
            MatrixStack<Complex>{&from_eigh.a[0][0]}, {})
            .ok());
    // Leaving out the eigenvector cotangents must give the very same bits as the call for
    // eigenvalues alone, not just close values.
    EXPECT_TRUE(same_bits(A_bar, from_eigh));
    expect_finite_differences(loss, a, A_bar, random, false, 1.0);
  }
}

TEST(EighBackwardArguments, RejectedWithNothingWritten)
{
  double w[3] = {0.0, 1.0, 2.0};
  Matrix Q{}, A_bar;
  // A value the backward would not produce here by chance; if it is still in A_bar after a call,
  // that entry was not written.
  const Complex marker(7.0, 7.0);
  A_bar.a[0][0] = marker;
  const MatrixStack<const Complex> vectors{&Q.a[0][0]};
  const VectorStack<const double> values{w, 3 * sizeof(double)};
  // Fixes the arguments that stay the same, so that each row below shows just what is wrong with
  // its call. Q stands in for Q_bar too, and the eigenvalue cotangents and the statuses are left
  // empty.
  const auto call = [&](std::ptrdiff_t count,
                        VectorStack<const double> values_given,
                        MatrixStack<Complex> out, double epsilon, int threads) {
    GradientOptions options;
    options.epsilon = epsilon;
    return torvelin::eigh_backward_batch(count, values_given, vectors, {},
                                         vectors, out, {}, options, threads);
  };
  const MatrixStack<Complex> out{&A_bar.a[0][0]};
  struct Rejected {
    const char* name;
    std::function<GradientResult()> call;
  };
  const Rejected rejected[] = {
      {"negative count", [&] { return call(-1, values, out, 0x1p-52, 1); }},
      {"negative threads", [&] { return call(1, values, out, 0x1p-52, -1); }},
      {"null output",
       [&] {
         return call(1, values, MatrixStack<Complex>{nullptr}, 0x1p-52, 1);
       }},
      {"null eigenvalues", [&] { return call(1, {}, out, 0x1p-52, 1); }},
      {"one place for two",
       [&] {
         // A matrix stride of 0 would put both gradients in the same place, the second over the
         // first. With a count of 1 no such overlap could arise, so this row asks for two.
         return call(2, values, MatrixStack<Complex>{&A_bar.a[0][0], 0},
                     0x1p-52, 1);
       }},
      {"epsilon below double's",
       [&] { return call(1, values, out, 0x1p-53, 1); }},
      {"epsilon NaN", [&] { return call(1, values, out, std::nan(""), 1); }},
  };
  for (const Rejected& test : rejected) {
    const GradientResult result = test.call();
    EXPECT_EQ(result.first_status, GradientStatus::invalid_argument)
        << test.name;
    // A rejected call counts no failures, since no matrix was examined. A caller that looks only
    // at the failure count would miss the rejection, which shows in first_status.
    EXPECT_EQ(result.failures, 0) << test.name;
    EXPECT_EQ(A_bar.a[0][0], marker) << test.name;
  }
  // An empty stack is valid even with null pointers, as there is no element to read or write.
  EXPECT_TRUE(call(0, {}, MatrixStack<Complex>{nullptr}, 0x1p-52, 1).ok());
  EXPECT_STREQ(torvelin::gradient_status_name(GradientStatus::basis_dependent),
               "basis-dependent");
  EXPECT_STREQ(torvelin::gradient_status_name(static_cast<GradientStatus>(99)),
               "unknown");
}

}  // namespace
