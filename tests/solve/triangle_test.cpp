// The batch reader's Triangle::lower: a stack whose matrices are given by
// their lower triangle (the other one holding anything, NaN included)
// gives the bits of the same matrices read from their upper triangle, for
// every function, method and element type, through any strides.
#include "matrix_kinds.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::MatrixStack;
using torvelin::Method;
using torvelin::Options;
using torvelin::Status;
using torvelin::Triangle;
using torvelin::VectorStack;

constexpr int count = 600;
const double nan = std::numeric_limits<double>::quiet_NaN();

struct Matrix {
  Complex a[3][3];
};

// Every kind of matrix, exactly Hermitian (both triangles filled from one).
std::vector<Matrix> hermitian_stack()
{
  std::vector<Matrix> matrices(count);
  torvelin_measures::RandomBits random(31);
  for (int n = 0; n < count; n++) {
    const auto kind = torvelin_measures::all_matrix_kinds
        [n % std::size(torvelin_measures::all_matrix_kinds)];
    torvelin_measures::make_matrix(kind, random, matrices[n].a);
    for (int i = 0; i < 3; i++) {
      matrices[n].a[i][i] = matrices[n].a[i][i].real();
      for (int j = i + 1; j < 3; j++) {
        matrices[n].a[j][i] = std::conj(matrices[n].a[i][j]);
      }
    }
  }
  return matrices;
}

// The triangle that is not read overwritten with NaN, and the diagonal's
// imaginary parts too where the read ignores them.
std::vector<Matrix> poisoned(std::vector<Matrix> matrices, Triangle kept)
{
  for (Matrix& matrix : matrices) {
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        const bool dropped = kept == Triangle::lower ? j > i : j < i;
        if (dropped) {
          matrix.a[i][j] = Complex(nan, nan);
        }
      }
      if (kept == Triangle::lower) {
        matrix.a[i][i].imag(nan);
      }
    }
  }
  return matrices;
}

struct Outputs {
  std::vector<double> w, values, d, e;
  std::vector<Complex> Q, T;
  std::vector<Status> eigh_status, eigvalsh_status, tridiagonal_status;
};

// Every function on the stack A (count matrices, given by A.data and its
// strides) with the options.
template <class Element>
Outputs solve_all(const MatrixStack<const Element>& A, const Options& options)
{
  Outputs out;
  out.w.resize(3 * count);
  out.values.resize(3 * count);
  out.d.resize(3 * count);
  out.e.resize(2 * count);
  out.Q.resize(9 * count);
  out.T.resize(9 * count);
  out.eigh_status.resize(count);
  out.eigvalsh_status.resize(count);
  out.tridiagonal_status.resize(count);
  const auto rows = [](std::vector<double>& v, int length) {
    return VectorStack<double>{
        v.data(), static_cast<std::ptrdiff_t>(length * sizeof(double))};
  };
  const auto statuses = [](std::vector<Status>& s) {
    return VectorStack<Status>{s.data(), sizeof(Status)};
  };
  if (options.method != Method::analytic) {
    (void)torvelin::eigh_batch(count, A, rows(out.w, 3),
                               MatrixStack<Complex>{out.Q.data()},
                               statuses(out.eigh_status), options, 2);
  }
  (void)torvelin::eigvalsh_batch(count, A, rows(out.values, 3),
                                 statuses(out.eigvalsh_status), options, 2);
  (void)torvelin::tridiagonalize_batch(count, A, rows(out.d, 3), rows(out.e, 2),
                                       MatrixStack<Complex>{out.T.data()},
                                       statuses(out.tridiagonal_status),
                                       options, 2);
  return out;
}

template <class T>
bool same_bits(const std::vector<T>& x, const std::vector<T>& y)
{
  return x.size() == y.size()
         && std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
}

void expect_same_bits(const Outputs& lower, const Outputs& upper,
                      const char* what)
{
  EXPECT_TRUE(same_bits(lower.w, upper.w) && same_bits(lower.Q, upper.Q))
      << what;
  EXPECT_TRUE(same_bits(lower.values, upper.values)) << what;
  EXPECT_TRUE(same_bits(lower.d, upper.d) && same_bits(lower.e, upper.e)
              && same_bits(lower.T, upper.T))
      << what;
  EXPECT_TRUE(same_bits(lower.eigh_status, upper.eigh_status)
              && same_bits(lower.eigvalsh_status, upper.eigvalsh_status)
              && same_bits(lower.tridiagonal_status, upper.tridiagonal_status))
      << what;
}

std::vector<Options> every_method()
{
  std::vector<Options> choices;
  for (const Method method :
       {Method::accurate, Method::hybrid, Method::ql, Method::analytic}) {
    Options options;
    options.method = method;
    options.sort = method != Method::hybrid;
    options.canonical_phase = method == Method::ql;
    choices.push_back(options);
  }
  return choices;
}

TEST(LowerTriangle, ComplexStacksGiveTheBitsOfTheUpperRead)
{
  const std::vector<Matrix> matrices = hermitian_stack();
  const std::vector<Matrix> lower_only = poisoned(matrices, Triangle::lower);
  const std::vector<Matrix> upper_only = poisoned(matrices, Triangle::upper);
  for (const Options& options : every_method()) {
    const Outputs upper =
        solve_all(MatrixStack<const Complex>{&upper_only[0].a[0][0]}, options);
    MatrixStack<const Complex> lower{&lower_only[0].a[0][0]};
    lower.triangle = Triangle::lower;
    expect_same_bits(solve_all(lower, options), upper, "contiguous");

    // Backwards and transposed: the walk's matrix n is stored[count-1-n]
    // with rows and columns swapped, stored holding the conjugate of the
    // upper triangle (a Fortran-ordered lower triangle).
    std::vector<Matrix> stored = upper_only;
    for (Matrix& matrix : stored) {
      for (int i = 0; i < 3; i++) {
        for (int j = i + 1; j < 3; j++) {
          matrix.a[i][j] = std::conj(matrix.a[i][j]);
        }
      }
    }
    MatrixStack<const Complex> reversed{
        &stored[count - 1].a[0][0],
        -static_cast<std::ptrdiff_t>(sizeof(Matrix)), sizeof(Complex),
        3 * sizeof(Complex), Triangle::lower};
    Outputs backwards = solve_all(reversed, options);
    Outputs forwards = backwards;
    const auto reverse = [](auto& v, std::size_t per_matrix,
                            const auto& source) {
      for (std::size_t n = 0; n < count; n++) {
        std::memcpy(&v[per_matrix * n], &source[per_matrix * (count - 1 - n)],
                    per_matrix * sizeof(v[0]));
      }
    };
    reverse(forwards.w, 3, backwards.w);
    reverse(forwards.Q, 9, backwards.Q);
    reverse(forwards.values, 3, backwards.values);
    reverse(forwards.d, 3, backwards.d);
    reverse(forwards.e, 2, backwards.e);
    reverse(forwards.T, 9, backwards.T);
    reverse(forwards.eigh_status, 1, backwards.eigh_status);
    reverse(forwards.eigvalsh_status, 1, backwards.eigvalsh_status);
    reverse(forwards.tridiagonal_status, 1, backwards.tridiagonal_status);
    expect_same_bits(forwards, upper, "reversed, transposed");
  }
}

// The lower read takes the conjugate of each entry: a matrix that is not
// Hermitian gives the results of the Hermitian matrix its lower triangle
// stands for, not those of its upper one.
TEST(LowerTriangle, EntriesAreConjugated)
{
  // [[2, i, 0], [-i, 2, 1+i], [0, 1-i, 3]] in the lower triangle; the
  // upper triangle holds the transpose (not the conjugate).
  const Complex i1(0.0, 1.0);
  const Matrix lower_given{{{2.0, -i1, 0.0},
                            {-i1, 2.0, Complex(1, -1)},
                            {0.0, Complex(1, -1), 3.0}}};
  const Matrix hermitian{
      {{2.0, i1, 0.0}, {-i1, 2.0, Complex(1, 1)}, {0.0, Complex(1, -1), 3.0}}};
  double w_lower[3], w_upper[3];
  MatrixStack<const Complex> lower{&lower_given.a[0][0]};
  lower.triangle = Triangle::lower;
  ASSERT_TRUE(torvelin::eigvalsh_batch(1, lower,
                                       VectorStack<double>{w_lower, 24},
                                       VectorStack<Status>{})
                  .ok());
  ASSERT_EQ(torvelin::eigvalsh(hermitian.a, w_upper), Status::ok);
  EXPECT_EQ(0, std::memcmp(w_lower, w_upper, sizeof w_lower));
}

TEST(LowerTriangle, RealStacksGiveTheBitsOfTheUpperRead)
{
  const std::vector<Matrix> matrices = hermitian_stack();
  std::vector<double> lower_only(9 * count, nan), upper_only(9 * count, nan);
  for (int n = 0; n < count; n++) {
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        const double value =
            i <= j ? matrices[n].a[i][j].real() : matrices[n].a[j][i].real();
        (i <= j ? upper_only : lower_only)[9 * n + 3 * i + j] = value;
        if (i == j) {
          lower_only[9 * n + 3 * i + j] = value;
        }
      }
    }
  }
  for (const Options& options : every_method()) {
    MatrixStack<const double> lower{lower_only.data()};
    lower.triangle = Triangle::lower;
    expect_same_bits(
        solve_all(lower, options),
        solve_all(MatrixStack<const double>{upper_only.data()}, options),
        "real");
  }
}

}  // namespace
