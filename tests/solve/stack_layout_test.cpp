// The batch forms read stacks laid out as the per-matrix arrays in place,
// write eigenvectors in place where Q's layout allows, and call the raw
// methods' routines directly for matrices that need no scaling; every
// other layout goes through the loads and stores, and every other matrix
// through the per-matrix functions.  Whatever the path, the bits and the
// statuses are those of the per-matrix calls (for a real stack under the
// accurate method, up to the sign of zeros): checked here on a table of
// layouts (in place, padded, backwards, unaligned, lower triangle with the
// usual strides, transposed, real) and of methods and options, on matrices
// at the edges of the scaling window and with non-finite entries.
#include "matrix_kinds.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::BatchResult;
using torvelin::MatrixStack;
using torvelin::Method;
using torvelin::Options;
using torvelin::Status;
using torvelin::Triangle;
using torvelin::VectorStack;

struct Matrix {
  Complex a[3][3];
};

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A Hermitian matrix (upper triangle as given, lower its conjugate) whose
// largest part is exactly largest.
Matrix with_largest(double largest)
{
  Matrix m;
  const Complex upper[3][3] = {{{0.5, 0.0}, {0.25, -0.125}, {-1.0, 0.375}},
                               {{0, 0}, {-0.75, 0.0}, {0.0625, 0.5}},
                               {{0, 0}, {0, 0}, {0.875, 0.0}}};
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      m.a[i][j] = upper[i][j] * largest;
      m.a[j][i] = std::conj(m.a[i][j]);
    }
  }
  return m;
}

// Every kind of matrix of the test generator, real ones among them, and
// the matrices at the edges of the decision to call the routine directly:
// the window [2^-160, 2^160] (both edges and one ulp beyond), zero, non-
// finite parts (the diagonal's imaginary parts too, which the raw routines
// read), NaN only in the strictly lower triangle, which nothing reads, and
// signed zeros on the diagonal.
std::vector<Matrix> fixture()
{
  std::vector<Matrix> matrices;
  torvelin_measures::RandomBits random(11);
  for (const auto kind : torvelin_measures::all_matrix_kinds) {
    for (int k = 0; k < 30; k++) {
      Matrix m;
      torvelin_measures::make_matrix(kind, random, m.a);
      matrices.push_back(m);
    }
  }
  for (const double largest :
       {0x1p160, std::nextafter(0x1p160, infinity), 0x1p-160,
        std::nextafter(0x1p-160, 0.0), 0x1p-1074, 0x1p1000, 0.0}) {
    matrices.push_back(with_largest(largest));
  }
  // Just beyond the window's top, with entries so small that the scaling
  // makes them subnormal: scaled and unscaled, the routines give other bits.
  {
    Matrix m{};
    m.a[0][0] = Complex(1.5 * 0x1p160, 0.0);
    m.a[1][1] = Complex(1.234567 * 0x1p-880, 0.0);
    m.a[2][2] = Complex(1.7654321 * 0x1p-879, 0.0);
    m.a[1][2] = Complex(1.1 * 0x1p-890, -1.3 * 0x1p-891);
    m.a[2][1] = std::conj(m.a[1][2]);
    matrices.push_back(m);
  }
  // Diagonal matrices with signed zeros: eigenvalues that tie as values
  // but not as bits, whose order the sort must keep.
  for (const auto& diagonal : {std::array<double, 3>{-0.0, 0.0, 0.0},
                               std::array<double, 3>{0.0, -0.0, 0.0},
                               std::array<double, 3>{-0.0, -0.0, -0.0},
                               std::array<double, 3>{0.0, 1.0, -0.0},
                               std::array<double, 3>{-0.0, 1.0, 0.0}}) {
    Matrix m{};
    for (int i = 0; i < 3; i++) {
      m.a[i][i] = Complex(diagonal[i], 0.0);
    }
    matrices.push_back(m);
  }
  const struct {
    int i, j, part;
    double value;
  } poisoned[] = {{0, 1, 0, nan},      {1, 2, 1, nan},       {2, 2, 1, nan},
                  {0, 0, 1, infinity}, {0, 2, 0, -infinity}, {1, 0, 0, nan},
                  {2, 1, 1, infinity}};
  for (const auto& entry : poisoned) {
    Matrix m = with_largest(1.0);
    double* parts = reinterpret_cast<double*>(&m.a[entry.i][entry.j]);
    parts[entry.part] = entry.value;
    matrices.push_back(m);
  }
  return matrices;
}

// The stack given to the batch forms, in one of the layouts, and the
// matrices the per-matrix calls get for it (what the layout means).
struct Layout {
  std::string name;
  bool real = false;
  bool lower = false;              // Triangle::lower, entries as stored
  bool transposed = false;         // row and column strides swapped
  bool backwards = false;          // matrix_stride negative
  std::ptrdiff_t padding = 0;      // bytes between matrices
  std::ptrdiff_t offset = 0;       // bytes from an aligned base
  bool vectors_in_place = true;    // Q contiguous, else transposed with gaps
  std::ptrdiff_t row_padding = 0;  // bytes between rows
  bool columns_reversed = false;   // column_stride negative
};

const Layout layouts[] = {
    {"contiguous", false, false, false, false, 0, 0, true},
    {"padded", false, false, false, false, 32, 0, false},
    {"backwards", false, false, false, true, 0, 0, true},
    {"unaligned", false, false, false, false, 0, 4, true},
    {"lower_with_usual_strides", false, true, false, false, 0, 0, true},
    {"transposed_upper", false, false, true, true, 16, 0, false},
    {"real", true, false, false, false, 0, 0, true},
    {"real_lower_unaligned", true, true, false, false, 8, 4, false},
    {"rows_with_gaps", false, false, false, false, 0, 0, true, 16},
    {"columns_reversed", false, false, false, false, 0, 0, true, 0, true},
    {"real_columns_reversed", true, true, false, false, 0, 0, true, 0, true},
};

struct PreparedStack {
  std::vector<char> bytes;
  const char* first = nullptr;  // matrix 0
  std::ptrdiff_t matrix_stride = 0, row_stride = 0, column_stride = 0;
  std::vector<Matrix> meant;  // the upper triangle each matrix stands for
};

// Stores the matrices so that the layout reads them: a lower stack holds
// the conjugate of each upper entry below the diagonal, an upper stack the
// entries as given; the other triangle is poison (NaN), which nothing may
// read.  meant is what the per-matrix calls get: for a lower stack the
// mirror of its lower triangle as the batch forms define it (imaginary
// parts 0 - x, the diagonal real), for a real stack the real parts.
PreparedStack prepare(const Layout& layout, const std::vector<Matrix>& given)
{
  const std::ptrdiff_t count = given.size();
  const std::ptrdiff_t element = layout.real ? 8 : 16;
  PreparedStack stack;
  stack.matrix_stride = 3 * (3 * element + layout.row_padding) + layout.padding;
  stack.row_stride =
      layout.transposed ? element : 3 * element + layout.row_padding;
  stack.column_stride = layout.transposed ? 3 * element : element;
  // Column 0 of a reversed stack is the last one in memory.
  const std::ptrdiff_t origin = layout.columns_reversed ? 2 * element : 0;
  if (layout.columns_reversed) {
    stack.column_stride = -stack.column_stride;
  }
  stack.bytes.assign(count * stack.matrix_stride + layout.offset + 16, 0);
  char* base = stack.bytes.data() + layout.offset + origin;
  for (std::ptrdiff_t n = 0; n < count; n++) {
    const std::ptrdiff_t slot = layout.backwards ? count - 1 - n : n;
    char* matrix = base + slot * stack.matrix_stride;
    Matrix meant;
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        const bool read = layout.lower ? i >= j : i <= j;
        Complex stored(nan, nan);
        if (read) {
          stored =
              layout.lower ? std::conj(given[n].a[j][i]) : given[n].a[i][j];
          if (layout.real) {
            stored = Complex(stored.real(), 0.0);
          }
        }
        char* entry = matrix + i * stack.row_stride + j * stack.column_stride;
        if (layout.real) {
          const double part = stored.real();
          std::memcpy(entry, &part, sizeof part);
        } else {
          std::memcpy(entry, &stored, sizeof stored);
        }
        if (read) {
          if (!layout.lower) {
            meant.a[i][j] = stored;
          } else if (i == j) {
            meant.a[i][i] = Complex(stored.real(), 0.0);
          } else {
            meant.a[j][i] = Complex(stored.real(), 0.0 - stored.imag());
          }
        }
      }
    }
    stack.meant.push_back(meant);
  }
  stack.first =
      base + (layout.backwards ? (count - 1) * stack.matrix_stride : 0);
  if (layout.backwards) {
    stack.matrix_stride = -stack.matrix_stride;
  }
  return stack;
}

struct Results {
  std::vector<double> w;
  std::vector<Complex> Q;
  std::vector<Status> status;
  BatchResult batch;
};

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
  const auto* x_parts = reinterpret_cast<const double*>(x.data());
  const auto* y_parts = reinterpret_cast<const double*>(y.data());
  for (std::size_t k = 0; k < x.size() * sizeof(T) / sizeof(double); k++) {
    const bool both_zero = x_parts[k] == 0.0 && y_parts[k] == 0.0;
    if (!both_zero
        && std::memcmp(&x_parts[k], &y_parts[k], sizeof(double)) != 0) {
      return false;
    }
  }
  return true;
}

// The batch call on the stack; vectors false: eigvalsh_batch.
Results batch_results(const Layout& layout, const PreparedStack& stack,
                      bool vectors, const Options& options, int threads)
{
  const std::ptrdiff_t count = stack.meant.size();
  Results results;
  results.w.assign(3 * count, -1.0);
  results.Q.assign(9 * count, Complex(-1.0, -1.0));
  results.status.assign(count, Status::invalid_argument);
  const VectorStack<double> w{results.w.data(), 3 * sizeof(double)};
  const VectorStack<Status> status{results.status.data(), sizeof(Status)};
  MatrixStack<Complex> Q{results.Q.data()};
  if (!layout.vectors_in_place) {
    Q.row_stride = sizeof(Complex);  // stored transposed
    Q.column_stride = 3 * sizeof(Complex);
  }
  const Triangle triangle = layout.lower ? Triangle::lower : Triangle::upper;
  if (layout.real) {
    const MatrixStack<const double> A{
        reinterpret_cast<const double*>(stack.first), stack.matrix_stride,
        stack.row_stride, stack.column_stride, triangle};
    results.batch =
        vectors
            ? torvelin::eigh_batch(count, A, w, Q, status, options, threads)
            : torvelin::eigvalsh_batch(count, A, w, status, options, threads);
  } else {
    const MatrixStack<const Complex> A{
        reinterpret_cast<const Complex*>(stack.first), stack.matrix_stride,
        stack.row_stride, stack.column_stride, triangle};
    results.batch =
        vectors
            ? torvelin::eigh_batch(count, A, w, Q, status, options, threads)
            : torvelin::eigvalsh_batch(count, A, w, status, options, threads);
  }
  if (!layout.vectors_in_place) {
    std::vector<Complex> read(9 * count);
    for (std::ptrdiff_t n = 0; n < count; n++) {
      for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) {
          read[9 * n + 3 * i + k] = results.Q[9 * n + 3 * k + i];
        }
      }
    }
    results.Q = read;
  }
  if (!vectors) {
    results.Q.assign(9 * count, Complex(-1.0, -1.0));
  }
  return results;
}

Results per_matrix_results(const std::vector<Matrix>& matrices, bool vectors,
                           const Options& options)
{
  const std::ptrdiff_t count = matrices.size();
  Results results;
  results.w.assign(3 * count, -1.0);
  results.Q.assign(9 * count, Complex(-1.0, -1.0));
  for (std::ptrdiff_t n = 0; n < count; n++) {
    const Status status =
        vectors ? torvelin::eigh(
            matrices[n].a, &results.w[3 * n],
            reinterpret_cast<Complex(*)[3]>(&results.Q[9 * n]), options)
                : torvelin::eigvalsh(matrices[n].a, &results.w[3 * n], options);
    results.status.push_back(status);
    if (status != Status::ok && results.batch.failures++ == 0) {
      results.batch.first_failure = n;
      results.batch.first_status = status;
    }
  }
  return results;
}

struct Choice {
  const char* name;
  Method method;
  bool sort, scale, canonical_phase;
};

const Choice choices[] = {
    {"analytic", Method::analytic, true, true, false},
    {"analytic_unsorted_unscaled", Method::analytic, false, false, false},
    {"hybrid", Method::hybrid, true, true, false},
    {"hybrid_unscaled_canonical", Method::hybrid, true, false, true},
    {"ql", Method::ql, true, true, false},
    {"ql_unsorted_canonical", Method::ql, false, true, true},
    {"accurate", Method::accurate, true, true, false},
};

// The accurate method solves a real stack in real arithmetic: the same
// operations on the real parts as the per-matrix calls make on the complex
// matrix, without the products of its zero imaginary parts, which can
// change the sign of a zero and nothing else.  Against the per-matrix
// calls its statuses are the same, every nonzero part has the same bits
// and every zero is a zero; every real layout gives the same bits, signed
// zeros included.
TEST(StackLayouts, EveryPathGivesThePerMatrixBitsAndStatuses)
{
  const std::vector<Matrix> matrices = fixture();
  std::map<std::string, Results> first_real_layout;
  for (const Layout& layout : layouts) {
    const PreparedStack stack = prepare(layout, matrices);
    for (const Choice& choice : choices) {
      Options options;
      options.method = choice.method;
      options.sort = choice.sort;
      options.scale = choice.scale;
      options.canonical_phase = choice.canonical_phase;
      for (const bool vectors : {false, true}) {
        if (vectors && !torvelin::eigh_accepts(choice.method)) {
          continue;
        }
        const Results expected =
            per_matrix_results(stack.meant, vectors, options);
        for (const int threads : {1, 3}) {
          const Results got =
              batch_results(layout, stack, vectors, options, threads);
          SCOPED_TRACE(layout.name + " " + choice.name
                       + (vectors ? " eigh" : " eigvalsh") + " threads "
                       + std::to_string(threads));
          if (layout.real && choice.method == Method::accurate) {
            EXPECT_TRUE(same_nonzero_bits(got.w, expected.w));
            EXPECT_TRUE(same_nonzero_bits(got.Q, expected.Q));
            const std::string key = std::string(choice.name)
                                    + (vectors ? " eigh" : " eigvalsh")
                                    + std::to_string(threads);
            const auto first = first_real_layout.emplace(key, got).first;
            EXPECT_TRUE(same_bits(got.w, first->second.w));
            EXPECT_TRUE(same_bits(got.Q, first->second.Q));
          } else {
            EXPECT_TRUE(same_bits(got.w, expected.w));
            EXPECT_TRUE(same_bits(got.Q, expected.Q));
          }
          EXPECT_TRUE(same_bits(got.status, expected.status));
          EXPECT_EQ(got.batch.failures, expected.batch.failures);
          EXPECT_EQ(got.batch.first_failure, expected.batch.first_failure);
          EXPECT_EQ(got.batch.first_status, expected.batch.first_status);
        }
      }
    }
  }
}

}  // namespace
