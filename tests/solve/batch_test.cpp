// The batch forms: strided, negative-stride and real stacks give the bits
// of the per-matrix calls (real stacks up to the sign of zeros), for every
// thread count, with their statuses and failure counts.
#include "matrix_kinds.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::BatchResult;
using torvelin::MatrixStack;
using torvelin::Method;
using torvelin::Options;
using torvelin::Status;
using torvelin::VectorStack;

// A multiple of 100, so that count / 100 is exactly the number of matrices given a NaN in
// stack_of_matrices: n = 37, 137, ..., 2937, which is 30 failures.
constexpr std::ptrdiff_t count =
    3000;  // enough for several threads of 256 matrices

// Nine Complex values in row-major order and nothing else. The tests cast a vector of these to
// Complex[3][3] arrays and use sizeof(Matrix) as a byte stride, so another member here would break
// both.
struct Matrix {
  Complex a[3][3];
};

// count matrices, every 100th with a NaN entry.
std::vector<Matrix> stack_of_matrices()
{
  std::vector<Matrix> matrices(count);
  // The fixed seed makes each call return the same stack, so tests and repeated runs see identical
  // matrices.
  torvelin_measures::RandomBits random(5);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    // Alternating the kinds puts matrices of different character side by side in the stack, so
    // neighbours that are solved together do not all behave alike.
    torvelin_measures::make_matrix(
        n % 2 ? torvelin_measures::MatrixKind::near_isotropic_complex
              : torvelin_measures::MatrixKind::uniform_complex,
        random, matrices[n].a);
    // The random matrix is drawn before its entry is overwritten, so the NaN does not disturb the
    // sequence for later matrices. The first hit is n = 37, the index the first test expects as
    // first_failure, and the NaN goes into the upper triangle.
    if (n % 100 == 37) {
      matrices[n].a[1][2] =
          Complex(std::numeric_limits<double>::quiet_NaN(), 0.0);
    }
  }
  return matrices;
}

// Reference results in flat arrays: matrix n starts at 3n in w, values and d, at 2n in e and at 9n
// in Q and T. A whole batch output can then be compared with one memcmp.
struct Expected {
  std::vector<double> w;       // 3 per matrix
  std::vector<Complex> Q;      // 9 per matrix
  std::vector<double> values;  // eigvalsh, 3 per matrix
  std::vector<double> d, e;    // tridiagonalize
  std::vector<Complex> T;      // its Q
  std::vector<Status> status;  // of eigh
};

Expected per_matrix_results(const std::vector<Matrix>& matrices,
                            const Options& options)
{
  // Hides the file's constant on purpose of size: the real-stack test passes 600 matrices, not
  // 3000.
  const auto count = static_cast<std::ptrdiff_t>(matrices.size());
  Expected expected;
  // resize fills with zeros, as the vectors that receive the batch results are filled. An output
  // that a failing call leaves alone therefore still compares equal on both sides.
  expected.w.resize(3 * count);
  expected.Q.resize(9 * count);
  expected.values.resize(3 * count);
  expected.d.resize(3 * count);
  expected.e.resize(2 * count);
  expected.T.resize(9 * count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    // Views nine consecutive elements as three rows of three, so the solver writes row-major
    // straight into the flat array.
    auto Q = reinterpret_cast<Complex(*)[3]>(&expected.Q[9 * n]);
    auto T = reinterpret_cast<Complex(*)[3]>(&expected.T[9 * n]);
    // Only the status of eigh is kept. The results of matrices that fail stay in the arrays and
    // are compared too, so the batch forms must treat a NaN matrix just as the single calls do.
    expected.status.push_back(
        torvelin::eigh(matrices[n].a, &expected.w[3 * n], Q, options));
    (void)torvelin::eigvalsh(matrices[n].a, &expected.values[3 * n], options);
    (void)torvelin::tridiagonalize(matrices[n].a, &expected.d[3 * n],
                                   &expected.e[2 * n], T, options);
  }
  return expected;
}

// Compares representation, not value: a NaN equals a NaN with the same bits, while +0 and -0
// differ. The length test comes first so that memcmp never reads past the shorter vector.
template <class T>
bool same_bits(const std::vector<T>& x, const std::vector<T>& y)
{
  return x.size() == y.size()
         && std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
}

// Every part nonzero in one is the same bits in the other; a zero is a
// zero of either sign.
template <class T>
bool same_nonzero_bits(const std::vector<T>& x, const std::vector<T>& y)
{
  if (x.size() != y.size()) {
    return false;
  }
  // std::complex<double> may be read as two consecutive doubles, real part first, so one loop
  // serves both element types. For 5400 Complex values k runs over 10800 parts.
  const auto* x_parts = reinterpret_cast<const double*>(x.data());
  const auto* y_parts = reinterpret_cast<const double*>(y.data());
  for (std::size_t k = 0; k < x.size() * sizeof(T) / sizeof(double); k++) {
    const bool both_zero = x_parts[k] == 0.0 && y_parts[k] == 0.0;
    // A zero against a nonzero part still fails, because both must be zero to skip the bit
    // comparison. Two NaNs pass only with identical bits.
    if (!both_zero
        && std::memcmp(&x_parts[k], &y_parts[k], sizeof(double)) != 0) {
      return false;
    }
  }
  return true;
}

// Splitting the stack among threads must not change a single bit, nor the reported failures. The
// outputs are made anew for each thread count, so results left from one pass cannot satisfy the
// next.
TEST(Batch, ContiguousStacksEqualPerMatrixCallsForEveryThreadCount)
{
  const std::vector<Matrix> matrices = stack_of_matrices();
  const Options options;
  const Expected expected = per_matrix_results(matrices, options);
  for (const int threads : {1, 2, 7, 0}) {
    std::vector<double> w(3 * count), values(3 * count), d(3 * count),
        e(2 * count);
    std::vector<Complex> Q(9 * count), T(9 * count);
    std::vector<Status> status(count);
    const auto A = reinterpret_cast<const Complex(*)[3][3]>(matrices.data());
    const BatchResult result =
        torvelin::eigh_batch(count, A, reinterpret_cast<double(*)[3]>(w.data()),
                             reinterpret_cast<Complex(*)[3][3]>(Q.data()),
                             status.data(), options, threads);
    EXPECT_TRUE(same_bits(w, expected.w) && same_bits(Q, expected.Q))
        << threads;
    EXPECT_TRUE(same_bits(status, expected.status)) << threads;
    // 30 failures in 3000 matrices. first_failure is the lowest failing index in the stack,
    // whichever thread meets a NaN first, so it has to be 37 for every thread count.
    EXPECT_EQ(result.failures, count / 100);
    EXPECT_EQ(result.first_failure, 37);
    EXPECT_EQ(result.first_status, Status::non_finite_input);

    (void)torvelin::eigvalsh_batch(
        count, A, reinterpret_cast<double(*)[3]>(values.data()), nullptr,
        options, threads);
    EXPECT_TRUE(same_bits(values, expected.values)) << threads;
    (void)torvelin::tridiagonalize_batch(
        count, A, reinterpret_cast<double(*)[3]>(d.data()),
        reinterpret_cast<double(*)[2]>(e.data()),
        reinterpret_cast<Complex(*)[3][3]>(T.data()), nullptr, options,
        threads);
    // d and e hold three and two values per matrix, and T is the unitary factor that goes with
    // them. All three are compared on every pass, failing matrices included.
    EXPECT_TRUE(same_bits(d, expected.d) && same_bits(e, expected.e)
                && same_bits(T, expected.T))
        << threads;
  }
}

// The stack read backwards through negative strides, transposed in place
// (the conjugate of the lower triangle is given as the upper one), with
// outputs through strides with gaps.
TEST(Batch, NegativeAndTransposedStrides)
{
  const std::vector<Matrix> matrices = stack_of_matrices();
  // The order is reversed here and again by the backward walk, so the two cancel: walk matrix 0 is
  // lower[2999], which was built from matrices[0].
  std::vector<Matrix> lower(
      count);  // matrix n of the walk is matrices[count-1-n], conjugated
  for (std::ptrdiff_t n = 0; n < count; n++) {
    const Matrix& source = matrices[count - 1 - n];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        lower[n].a[j][i] = std::conj(source.a[i][j]);
      }
    }
    // Puts back the diagonal as it was, since conj above also negated its imaginary parts and
    // would turn a +0 into a -0.
    for (int i = 0; i < 3; i++) {
      lower[n].a[i][i] = source.a[i][i];
    }
  }
  Options options;
  options.method = Method::hybrid;  // also a raw method through the strides
  // The second pass repeats the whole layout check with another method, so the stride handling is
  // tested on more than one solving path.
  for (const Options& choice : {Options(), options}) {
    // Indexed in storage order, not in walk order: conjugated[n] is lower[n] transposed. The
    // expected results therefore come out reversed against the batch's and are turned round below.
    std::vector<Matrix> conjugated(
        count);  // what the walk sees: conj of the lower triangle
    for (std::ptrdiff_t n = 0; n < count; n++) {
      for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
          conjugated[n].a[i][j] = lower[n].a[j][i];
        }
      }
    }
    const Expected expected = per_matrix_results(conjugated, choice);

    // Walk lower[] backwards with rows and columns swapped: entry (i, j)
    // of walk matrix n is lower[count-1-n].a[j][i].
    MatrixStack<const Complex> A;
    // The walk starts at entry (0, 0) of the last matrix, because data names the place of matrix 0
    // of the walk, not the lowest address.
    A.data = &lower[count - 1].a[0][0];
    // Strides are in bytes, here -144. The cast comes before the minus sign because sizeof is
    // unsigned and negating it would give a huge positive number.
    A.matrix_stride = -static_cast<std::ptrdiff_t>(sizeof(Matrix));
    // Swapped against the row-major layout, where a row step is 48 bytes and a column step 16.
    // Entry (0, 2) of the walk is thus read at byte 2 * 48 = 96, which is a[2][0] in storage.
    A.row_stride = sizeof(Complex);
    A.column_stride = 3 * sizeof(Complex);
    std::vector<double> w_storage(
        5 * count);  // row stride 5 doubles, element stride 1
    std::vector<Complex> Q_storage(9 * count);
    // Matrices are 40 bytes apart but hold 24 bytes of eigenvalues, which leaves two unused
    // doubles after each triple.
    VectorStack<double> w{w_storage.data(), 5 * sizeof(double), sizeof(double)};
    // Component i of eigenvector k of matrix n lands at element 9n + 3k + i, so each eigenvector
    // is contiguous in storage. The loop below uses the same formula to read it back.
    MatrixStack<Complex> Q{Q_storage.data(), 9 * sizeof(Complex),
                           sizeof(Complex),
                           3 * sizeof(Complex)};  // stored transposed
    (void)torvelin::eigh_batch(count, A, w, Q, VectorStack<Status>{}, choice,
                               2);
    // Gathers the strided outputs into the contiguous row-major layout of Expected, still in walk
    // order, so that same_bits can compare them.
    std::vector<double> w_read(3 * count);
    std::vector<Complex> Q_read(9 * count);
    for (std::ptrdiff_t n = 0; n < count; n++) {
      for (int k = 0; k < 3; k++) {
        w_read[3 * n + k] = w_storage[5 * n + k];
        for (int i = 0; i < 3; i++) {
          Q_read[9 * n + 3 * i + k] = Q_storage[9 * n + 3 * k + i];
        }
      }
    }
    // matrix n of the walk is lower[count-1-n] read transposed, i.e. conjugated[count-1-n]
    std::vector<double> w_expected(3 * count);
    std::vector<Complex> Q_expected(9 * count);
    for (std::ptrdiff_t n = 0; n < count; n++) {
      // Undoes the reversal: the result of walk matrix 0 is compared with the reference of storage
      // matrix 2999.
      std::memcpy(&w_expected[3 * n], &expected.w[3 * (count - 1 - n)],
                  3 * sizeof(double));
      std::memcpy(&Q_expected[9 * n], &expected.Q[9 * (count - 1 - n)],
                  9 * sizeof(Complex));
    }
    EXPECT_TRUE(same_bits(w_read, w_expected));
    EXPECT_TRUE(same_bits(Q_read, Q_expected));
  }
}

TEST(Batch, RealStacksAreReadInPlace)
{
  // Room for full 3x3 matrices of 9 doubles each, both triangles filled.
  std::vector<double> real(9 * 600);
  torvelin_measures::RandomBits random(8);
  std::vector<Matrix> complex_copy(600);
  for (int n = 0; n < 600; n++) {
    for (int i = 0; i < 3; i++) {
      for (int j = i; j < 3; j++) {
        const double value = random.uniform(-1, 1);
        // One draw goes to both triangles of both stacks, so the two inputs are numerically
        // identical. Assigning a double to a Complex sets its imaginary part to +0.
        real[9 * n + 3 * i + j] = real[9 * n + 3 * j + i] = value;
        complex_copy[n].a[i][j] = complex_copy[n].a[j][i] = value;
      }
    }
  }
  // Given by its pointer alone, the stack takes the contiguous defaults of MatrixStack, while the
  // VectorStack below has to be told its 24 bytes per matrix.
  MatrixStack<const double> A{real.data()};
  std::vector<double> w(3 * 600);
  (void)torvelin::eigvalsh_batch(
      600, A, VectorStack<double>{w.data(), 3 * sizeof(double)},
      VectorStack<Status>{});
  const Expected expected = per_matrix_results(complex_copy, Options());
  // Bit equality except for the sign of zeros, for the reason given below for the eigenvectors.
  EXPECT_TRUE(same_nonzero_bits(w, expected.values));
  // Eigenvectors too.  A real stack is solved in real arithmetic: the same
  // operations on the real parts as the complex copy's, without the
  // products of its zero imaginary parts, which can change the sign of a
  // zero and nothing else.  So the statuses are the same, every nonzero
  // part has the same bits, and the zeros are zeros (the imaginary parts
  // +0 where the complex copy's may be -0).
  std::vector<double> vector_w(3 * 600);
  // Complex although the input is real: the output type of the eigenvectors does not depend on
  // that of the matrices.
  std::vector<Complex> Q(9 * 600);
  std::vector<Status> status(600);
  (void)torvelin::eigh_batch(
      600, A, VectorStack<double>{vector_w.data(), 3 * sizeof(double)},
      MatrixStack<Complex>{Q.data()},
      VectorStack<Status>{status.data(), sizeof(Status)});
  // Statuses have no signed zeros, so they must agree exactly.
  EXPECT_TRUE(same_bits(status, expected.status));
  EXPECT_TRUE(same_nonzero_bits(vector_w, expected.w));
  EXPECT_TRUE(same_nonzero_bits(Q, expected.Q));
}

// Each call has one bad argument and is otherwise well formed: a negative count, a negative thread
// count, or a method that eigh_batch does not take. The rejection can then come from that argument
// alone.
TEST(Batch, RejectedArguments)
{
  double w[1][3];
  // A zero matrix is a valid, finite input, so it gives no reason of its own for a failure.
  const Complex A[1][3][3] = {};
  Options analytic;
  analytic.method = Method::analytic;
  Complex Q[1][3][3];
  // clang-format off
  const BatchResult cases[] = {
      torvelin::eigvalsh_batch(-1, A, w),
      torvelin::eigvalsh_batch(1, A, w, nullptr, Options(), -2),
      torvelin::eigh_batch(1, A, w, Q, nullptr, analytic),
  };
  // clang-format on
  for (const BatchResult& result : cases) {
    EXPECT_EQ(result.first_status, Status::invalid_argument);
    EXPECT_FALSE(result.ok());
  }
  // An empty stack is a success, unlike a count of -1.
  EXPECT_TRUE(torvelin::eigvalsh_batch(0, A, w).ok());
}

// A stack of vectors cannot be made without its matrix_stride: there is no
// default that fits w, d, e and the statuses alike, and 0 would send every
// matrix's values to one place.
template <class Stack, class = void>
struct MadeFromAPointerAlone : std::false_type {
};
// Chosen when Stack{pointer} compiles. Otherwise the substitution in void_t fails silently and the
// primary template answers false, so the rule is checked without code that does not compile.
template <class Stack>
struct MadeFromAPointerAlone<
    Stack, std::void_t<decltype(Stack{std::declval<decltype(Stack::data)>()})>>
    : std::true_type {
};
// Giving matrix_stride a default in VectorStack would stop the build here.
static_assert(!MadeFromAPointerAlone<VectorStack<double>>::value,
              "VectorStack needs its matrix_stride");
static_assert(MadeFromAPointerAlone<MatrixStack<Complex>>::value,
              "MatrixStack keeps its contiguous defaults");

// Outputs that give several matrices one place, or none, are rejected
// before anything is written; a single matrix may have any matrix_stride.
TEST(Batch, OutputsWithoutAPlacePerMatrixAreRejected)
{
  // Bytes from one matrix's three doubles to the next, 24.
  constexpr std::ptrdiff_t rows = 3 * sizeof(double);
  // Diagonal matrices with ascending entries: the eigenvalues are 1, 2, 3 and 4, 5, 6 exactly,
  // which lets the end of the test compare doubles with EXPECT_EQ.
  const Complex A[2][3][3] = {{{1.0}, {0.0, 2.0}, {0.0, 0.0, 3.0}},
                              {{4.0}, {0.0, 5.0}, {0.0, 0.0, 6.0}}};
  const MatrixStack<const Complex> stack{&A[0][0][0]};
  // All the outputs lie in one object, so a single memcmp notices a write to any of them,
  // including one that the call under test was not meant to use.
  struct Outputs {
    double w[2][3], d[2][3], e[2][2];
    Complex Q[2][3][3];
    Status status[2];
  };
  // Fills the outputs with values that no solve of these two matrices gives: -7 is neither an
  // eigenvalue nor a component of a unit vector, and a solved matrix would not report inaccurate.
  // The same function builds the reference for the comparison.
  const auto fresh = [] {
    constexpr double untouched = -7.0;
    Outputs outputs;
    std::fill_n(&outputs.w[0][0], 6, untouched);
    std::fill_n(&outputs.d[0][0], 6, untouched);
    std::fill_n(&outputs.e[0][0], 4, untouched);
    std::fill_n(&outputs.Q[0][0][0], 18, Complex(untouched));
    std::fill_n(outputs.status, 2, Status::inaccurate);
    return outputs;
  };
  using Call = BatchResult (*)(std::ptrdiff_t, Outputs&,
                               const MatrixStack<const Complex>&);
  // The lambdas capture nothing and so convert to the plain function pointer Call. They get the
  // count from the case, which lets one table hold stacks of two, one and no matrices.
  struct Case {
    const char* name;
    std::ptrdiff_t count;
    bool accepted;
    Call call;
  };
  // clang-format off
  const Case cases[] = {
      {"eigh, w matrix_stride 0", 2, false, [](std::ptrdiff_t n, Outputs& o, const auto& a) {
         // With stride 0 the eigenvalues of both matrices would land in the same three doubles.
         return torvelin::eigh_batch(n, a, {&o.w[0][0], 0}, MatrixStack<Complex>{&o.Q[0][0][0]},
                                     {});
       }},
      {"eigh, Q matrix_stride 0", 2, false, [](std::ptrdiff_t n, Outputs& o, const auto& a) {
         // The explicit 0 replaces the contiguous default of MatrixStack, so that default does not
         // protect against this.
         return torvelin::eigh_batch(n, a, {&o.w[0][0], rows},
                                     MatrixStack<Complex>{&o.Q[0][0][0], 0}, {});
       }},
      {"eigh, status matrix_stride 0", 2, false, [](std::ptrdiff_t n, Outputs& o, const auto& a) {
         return torvelin::eigh_batch(n, a, {&o.w[0][0], rows},
                                     MatrixStack<Complex>{&o.Q[0][0][0]}, {o.status, 0});
       }},
      {"eigh, w null", 2, false, [](std::ptrdiff_t n, Outputs& o, const auto& a) {
         return torvelin::eigh_batch(n, a, {}, MatrixStack<Complex>{&o.Q[0][0][0]}, {});
       }},
      {"eigvalsh, w matrix_stride 0", 2, false, [](std::ptrdiff_t n, Outputs& o, const auto& a) {
         return torvelin::eigvalsh_batch(n, a, {&o.w[0][0], 0}, {o.status, sizeof(Status)});
       }},
      {"eigvalsh contiguous, w null", 2, false, [](std::ptrdiff_t n, Outputs&, const auto&) {
         // The contiguous form takes a bare pointer and no stride, so here the null w is what has
         // to be refused.
         const Complex matrices[2][3][3] = {};
         return torvelin::eigvalsh_batch(n, matrices, nullptr);
       }},
      {"tridiagonalize, d matrix_stride 0", 2, false,
       [](std::ptrdiff_t n, Outputs& o, const auto& a) {
         return torvelin::tridiagonalize_batch(n, a, {&o.d[0][0], 0}, {&o.e[0][0], 16},
                                               MatrixStack<Complex>{&o.Q[0][0][0]}, {});
       }},
      {"tridiagonalize, e matrix_stride 0", 2, false,
       [](std::ptrdiff_t n, Outputs& o, const auto& a) {
         return torvelin::tridiagonalize_batch(n, a, {&o.d[0][0], rows}, {&o.e[0][0], 0},
                                               MatrixStack<Complex>{&o.Q[0][0][0]}, {});
       }},
      {"one matrix, every matrix_stride 0", 1, true,
       [](std::ptrdiff_t n, Outputs& o, const auto& a) {
         // The place of matrix 0 is its data pointer plus zero strides, so with a single matrix
         // the stride has no effect and 0 must pass.
         return torvelin::eigh_batch(n, a, {&o.w[0][0], 0}, MatrixStack<Complex>{&o.Q[0][0][0], 0},
                                     {o.status, 0});
       }},
      {"no matrix, nothing to write to", 0, true, [](std::ptrdiff_t n, Outputs&, const auto& a) {
         // With a count of 0 even null outputs are accepted, because there is nothing to store.
         return torvelin::tridiagonalize_batch(n, a, {}, {}, MatrixStack<Complex>{}, {});
       }},
      {"two matrices, their own places", 2, true, [](std::ptrdiff_t n, Outputs& o, const auto& a) {
         return torvelin::eigh_batch(n, a, {&o.w[0][0], rows},
                                     MatrixStack<Complex>{&o.Q[0][0][0]},
                                     {o.status, sizeof(Status)}, Options(), 2);
       }},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Every case starts from untouched outputs, so what an accepted case wrote cannot reach a
    // later one.
    Outputs outputs = fresh();
    const BatchResult result = c.call(c.count, outputs, stack);
    if (c.accepted) {
      EXPECT_TRUE(result.ok()) << c.name;
      continue;
    }
    EXPECT_EQ(result.first_status, Status::invalid_argument) << c.name;
    // failures counts matrices that could not be solved. A rejected call tries none, so it stays 0
    // and first_status alone carries the error.
    EXPECT_EQ(result.failures, 0) << c.name;
    const Outputs unwritten = fresh();
    EXPECT_EQ(std::memcmp(&outputs, &unwritten, sizeof outputs), 0)
        << c.name << ": written although rejected";
  }
  // The accepted two-matrix layout gives each matrix its own values.
  Outputs outputs = fresh();
  (void)cases[std::size(cases) - 1].call(2, outputs, stack);
  // Relies on the two-matrix case staying last in the table. The largest eigenvalue of the first
  // matrix and the smallest of the second sit next to each other, so a wrong stride would show
  // here.
  EXPECT_EQ(outputs.w[0][2], 3.0);
  EXPECT_EQ(outputs.w[1][0], 4.0);
}

// Outputs laid over the input, over each other or over themselves are
// rejected before anything is written, by the byte range each one spans
// (the C interface's rule): eigenvectors written over the matrices, as
// LAPACK's ZHEEV does, would otherwise overwrite matrices not yet read.
class Arena {
 public:
  // Input and outputs share one buffer so that the cases can place them by byte offset. With 64
  // matrices of 144 bytes the input fills bytes 0 to 9215.
  static constexpr std::ptrdiff_t matrices = 64;
  static constexpr std::ptrdiff_t matrix_bytes = 9 * sizeof(Complex);
  // The input stack at byte 0 (64 contiguous matrices); the other offsets
  // are free for outputs.
  static constexpr std::ptrdiff_t input_end = matrices * matrix_bytes;

  // The fixed seed and fill make any two new arenas identical byte for byte, so a fresh Arena()
  // serves as the picture of an untouched one.
  Arena()
  {
    torvelin_measures::RandomBits random(28);
    for (std::ptrdiff_t n = 0; n < matrices; n++) {
      Complex matrix[3][3];
      torvelin_measures::make_matrix(
          torvelin_measures::MatrixKind::uniform_complex, random, matrix);
      std::memcpy(bytes_ + n * matrix_bytes, matrix, sizeof matrix);
    }
    std::memset(bytes_ + input_end, sentinel, sizeof bytes_ - input_end);
  }
  template <class T>
  T* at(std::ptrdiff_t offset)
  {
    // No range or alignment check: the caller keeps the offset and strides inside the buffer. Odd
    // offsets such as 169 belong to cases that must be rejected before any access, while the
    // accepted cases use multiples of 8.
    return reinterpret_cast<T*>(bytes_ + offset);
  }
  MatrixStack<const Complex> input() { return {at<const Complex>(0)}; }
  MatrixStack<const double> real_input()
  {
    // Views the real parts of the complex input as a real stack: strides of 144, 48 and 16 bytes
    // step over the imaginary parts between them.
    return {at<const double>(0), 2 * 9 * sizeof(double), 2 * 3 * sizeof(double),
            2 * sizeof(double)};
  }
  bool same_as(const Arena& other) const
  {
    return std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0;
  }

 private:
  // The fill has to read as finite doubles. In the records case the stack steps by 320 bytes, so
  // from record 29 on, at byte 9280, its matrices are read from this fill and must still be
  // solved. A byte of 0xFF would make them NaN.
  static constexpr unsigned char sentinel = 0xA5;
  // Three times the input, 27648 bytes. The widest layout by stride, 64 records of 320 bytes, ends
  // at 20480.
  alignas(16) unsigned char bytes_[3 * input_end];
};

TEST(Batch, OverlappingOutputsAreRejected)
{
  // These are constexpr so that the lambdas can use them without a capture, which the conversion
  // to Call requires.
  constexpr std::ptrdiff_t n = Arena::matrices;
  constexpr std::ptrdiff_t free = Arena::input_end;  // first byte after A
  constexpr std::ptrdiff_t rows = 3 * sizeof(double);
  using Call = BatchResult (*)(Arena&);
  struct Case {
    const char* name;
    bool accepted;
    Call call;
  };
  // clang-format off
  const Case cases[] = {
      {"eigh, Q written over A", false, [](Arena& m) {
         return torvelin::eigh_batch(n, m.input(), {m.at<double>(free), rows},
                                     MatrixStack<Complex>{m.at<Complex>(0)}, {});
       }},
      {"eigh ql, Q written over A", false, [](Arena& m) {
         Options ql;
         ql.method = Method::ql;
         return torvelin::eigh_batch(n, m.input(), {m.at<double>(free), rows},
                                     MatrixStack<Complex>{m.at<Complex>(0)}, {}, ql);
       }},
      {"eigh contiguous, Q written over A", false, [](Arena& m) {
         return torvelin::eigh_batch(n, m.at<const Complex[3][3]>(0),
                                     m.at<double[3]>(free), m.at<Complex[3][3]>(0));
       }},
      {"eigh real, Q written over A", false, [](Arena& m) {
         return torvelin::eigh_batch(n, m.real_input(), {m.at<double>(free), rows},
                                     MatrixStack<Complex>{m.at<Complex>(0)}, {});
       }},
      {"eigh, w in A's last matrix", false, [](Arena& m) {
         // w starts 192 bytes before the end of A, so its first eight triples cover the whole last
         // matrix and the last 48 bytes of the one before.
         return torvelin::eigh_batch(n, m.input(), {m.at<double>(free - 8 * rows), rows},
                                     MatrixStack<Complex>{m.at<Complex>(free)}, {});
       }},
      {"eigvalsh, w over A", false, [](Arena& m) {
         return torvelin::eigvalsh_batch(n, m.input(), {m.at<double>(0), rows}, {});
       }},
      {"eigvalsh, w's first byte A's last", false, [](Arena& m) {
         // Starts at byte 9215, so exactly one byte is shared. Together with the next case, which
         // starts at 9216, it pins the boundary to the byte.
         return torvelin::eigvalsh_batch(n, m.input(), {m.at<double>(free - 1), rows}, {});
       }},
      {"eigvalsh, w right after A", true, [](Arena& m) {
         return torvelin::eigvalsh_batch(n, m.input(), {m.at<double>(free), rows}, {});
       }},
      {"eigvalsh, w walked backwards, its last byte A's first", false, [](Arena& m) {
         // 8 matrices from byte 192 on; w's 8 rows of 24 bytes walked down
         // from byte 169 span [1, 192].
         return torvelin::eigvalsh_batch(8, {m.at<const Complex>(192)},
                                         {m.at<double>(169), -rows}, {});
       }},
      {"eigvalsh, w walked backwards right before A", true, [](Arena& m) {
         // One byte lower than the case before: the rows now span bytes 0 to 191 and A begins at
         // 192. Byte 192 is not the start of a stored matrix, so the solver sees rows of
         // neighbouring matrices put together, which is enough for a test of ranges.
         return torvelin::eigvalsh_batch(8, {m.at<const Complex>(192)},
                                         {m.at<double>(168), -rows}, {});
       }},
      {"eigvalsh, status over A", false, [](Arena& m) {
         return torvelin::eigvalsh_batch(n, m.input(), {m.at<double>(free), rows},
                                         {m.at<Status>(16), sizeof(Status)});
       }},
      {"eigh, w inside Q", false, [](Arena& m) {
         return torvelin::eigh_batch(n, m.input(), {m.at<double>(free + 8), rows},
                                     MatrixStack<Complex>{m.at<Complex>(free)}, {});
       }},
      {"eigh, status inside w", false, [](Arena& m) {
         return torvelin::eigh_batch(n, m.input(), {m.at<double>(free), rows},
                                     MatrixStack<Complex>{m.at<Complex>(free + n * rows)},
                                     {m.at<Status>(free + 40), sizeof(Status)});
       }},
      {"tridiagonalize, Q over A", false, [](Arena& m) {
         return torvelin::tridiagonalize_batch(
             n, m.input(), {m.at<double>(free), rows}, {m.at<double>(free + n * rows), 16},
             MatrixStack<Complex>{m.at<Complex>(0)}, {});
       }},
      {"tridiagonalize, e over d", false, [](Arena& m) {
         // e begins at the third value of d's first matrix and has the same 24-byte stride, so the
         // two meet in every matrix. Q is placed beyond both and adds no overlap.
         return torvelin::tridiagonalize_batch(
             n, m.input(), {m.at<double>(free), rows}, {m.at<double>(free + 16), rows},
             MatrixStack<Complex>{m.at<Complex>(free + 2 * n * rows)}, {});
       }},
      {"eigvalsh, w's values sharing places", false, [](Arena& m) {
         // Matrix stride 8 with element stride 8: matrix k's w[1] is
         // matrix k + 1's w[0].
         return torvelin::eigvalsh_batch(n, m.input(), {m.at<double>(free), 8, 8}, {});
       }},
      {"eigh, Q's columns over its rows", false, [](Arena& m) {
         // Row and column stride are both 16, so entry (i, j) lies at 16 * (i + j) and entries (0,
         // 1) and (1, 0) share byte 16.
         return torvelin::eigh_batch(n, m.input(), {m.at<double>(free), rows},
                                     MatrixStack<Complex>{m.at<Complex>(free + n * rows),
                                                          144, 16, 16},
                                     {});
       }},
      // Records of A (144 bytes), w (24), Q (144) and a status (8), 320
      // bytes each: interleaved, no field meeting another.
      {"eigh, input and outputs fields of one array of records", true, [](Arena& m) {
         // Taken as whole ranges from first to last byte, the four stacks overlap heavily. They
         // must be accepted because their fields, at bytes 0, 144, 168 and 312 of each record,
         // never touch.
         return torvelin::eigh_batch(n, {m.at<const Complex>(0), 320, 48, 16},
                                     {m.at<double>(144), 320},
                                     MatrixStack<Complex>{m.at<Complex>(168), 320, 48, 16},
                                     {m.at<Status>(312), 320});
       }},
      {"eigh, records whose w meets Q", false, [](Arena& m) {
         // w takes bytes 152 to 175 of its record and Q starts at 168, so w's last double is Q's
         // first.
         return torvelin::eigh_batch(n, {m.at<const Complex>(0), 320, 48, 16},
                                     {m.at<double>(152), 320},
                                     MatrixStack<Complex>{m.at<Complex>(168), 320, 48, 16},
                                     {m.at<Status>(312), 320});
       }},
      {"eigh, records whose Q meets the next record's A", false, [](Arena& m) {
         // Q takes bytes 184 to 327, past the record's 320, so it covers the first 8 bytes of the
         // next matrix. No overlap exists within a single record; it shows only between
         // neighbours.
         return torvelin::eigh_batch(n, {m.at<const Complex>(0), 320, 48, 16},
                                     {m.at<double>(144), 320},
                                     MatrixStack<Complex>{m.at<Complex>(184), 320, 48, 16}, {});
       }},
      {"eigh, every output on its own", true, [](Arena& m) {
         return torvelin::eigh_batch(n, m.input(), {m.at<double>(free), rows},
                                     MatrixStack<Complex>{m.at<Complex>(free + n * rows)},
                                     {m.at<Status>(free + n * (rows + 144)), sizeof(Status)});
       }},
  };
  // clang-format on
  for (const Case& c : cases) {
    // A new arena for each case, since an accepted call writes into the buffer.
    Arena arena;
    const BatchResult result = c.call(arena);
    if (c.accepted) {
      EXPECT_TRUE(result.ok()) << c.name;
      continue;
    }
    EXPECT_EQ(result.first_status, Status::invalid_argument) << c.name;
    EXPECT_EQ(result.failures, 0) << c.name;
    // Compares the whole buffer, so it shows damage to the input as well as writes to the outputs.
    EXPECT_TRUE(arena.same_as(Arena()))
        << c.name << ": written although rejected";
  }
}

}  // namespace
