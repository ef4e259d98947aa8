// The batch forms and the per-matrix functions on the inputs that take the
// rare paths of the vector lanes: a non-finite part anywhere in a block of
// finite matrices, the short last block of a stack that ends where the
// readable memory ends, and lower triangles read in place with zero
// imaginary parts.  Registered once per vector width (TORVELIN_SIMD).
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::MatrixStack;
using torvelin::Method;
using torvelin::Options;
using torvelin::Status;
using torvelin::Triangle;
using torvelin::VectorStack;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// A finite Hermitian matrix, different for each n, none of its parts zero.
void finite_matrix(int n, Complex A[3][3])
{
  const double x = 0.1 * (n % 7) + 0.05;
  A[0][0] = Complex(0.9 - x, 0.0);
  A[1][1] = Complex(-0.4 + 0.5 * x, 0.0);
  A[2][2] = Complex(0.3 * x - 0.6, 0.0);
  A[0][1] = Complex(0.25 + x, -0.35);
  A[0][2] = Complex(-0.45, 0.15 + 0.5 * x);
  A[1][2] = Complex(0.55 - x, 0.65);
  A[1][0] = std::conj(A[0][1]);
  A[2][0] = std::conj(A[0][2]);
  A[2][1] = std::conj(A[1][2]);
}

bool all_nan(const double* values, int count)
{
  for (int i = 0; i < count; i++) {
    if (!std::isnan(values[i])) {
      return false;
    }
  }
  return true;
}

// Every part of the upper triangle read, real and imaginary (the imaginary
// diagonal included, which the accurate methods do not use but which must
// be finite), made NaN or infinite in one matrix of a stack of 19 finite
// ones, at each place of a block: that matrix alone is non_finite_input,
// with NaN outputs, under every method and in the per-matrix calls; its
// neighbours keep the bits of their per-matrix calls.
TEST(RarePaths, ANonFinitePartAnywhereIsNonFiniteInput)
{
  constexpr int count = 19;  // blocks of 8, 4 and 2 with a short last one
  struct Method {
    const char* name;
    torvelin::Method method;
    bool eigh;
  };
  const Method methods[] = {
      {"accurate", torvelin::Method::accurate, true},
      {"hybrid", torvelin::Method::hybrid, true},
      {"ql", torvelin::Method::ql, true},
      {"analytic", torvelin::Method::analytic, false},
  };
  std::vector<Complex> finite(9 * count);
  for (int n = 0; n < count; n++) {
    finite_matrix(n, reinterpret_cast<Complex(*)[3]>(&finite[9 * n]));
  }
  for (const Method& method : methods) {
    Options options;
    options.method = method.method;
    for (int row = 0; row < 3; row++) {
      for (int column = row; column < 3; column++) {
        for (int part = 0; part < 2; part++) {
          for (const double bad : {nan, infinity, -infinity}) {
            for (const int place : {0, 3, 9, count - 1}) {
              const std::string name =
                  std::string(method.name) + ", A" + std::to_string(row)
                  + std::to_string(column) + (part ? " imaginary " : " real ")
                  + std::to_string(bad) + " at matrix " + std::to_string(place);
              std::vector<Complex> A = finite;
              double* parts =
                  reinterpret_cast<double*>(&A[9 * place + 3 * row + column]);
              parts[part] = bad;
              const auto stack =
                  reinterpret_cast<const Complex(*)[3][3]>(A.data());
              std::vector<double> w(3 * count);
              std::vector<Complex> Q(9 * count);
              std::vector<Status> status(count);
              const torvelin::BatchResult result =
                  method.eigh ? torvelin::eigh_batch(
                      count, stack, reinterpret_cast<double(*)[3]>(w.data()),
                      reinterpret_cast<Complex(*)[3][3]>(Q.data()),
                      status.data(), options)
                              : torvelin::eigvalsh_batch(
                                  count, stack,
                                  reinterpret_cast<double(*)[3]>(w.data()),
                                  status.data(), options);
              EXPECT_EQ(result.failures, 1) << name;
              EXPECT_EQ(result.first_failure, place) << name;
              EXPECT_EQ(status[place], Status::non_finite_input) << name;
              if (method.method == torvelin::Method::accurate) {
                EXPECT_TRUE(all_nan(&w[3 * place], 3)) << name;
                EXPECT_TRUE(
                    all_nan(reinterpret_cast<double*>(&Q[9 * place]), 18))
                    << name;
              }
              double one_w[3];
              Complex one_Q[3][3];
              const Status one =
                  method.eigh
                      ? torvelin::eigh(stack[place], one_w, one_Q, options)
                      : torvelin::eigvalsh(stack[place], one_w, options);
              EXPECT_EQ(one, Status::non_finite_input) << name << ", alone";
              // A neighbour in the same block.
              const int other = place == 0 ? 1 : place - 1;
              (void)(method.eigh
                         ? torvelin::eigh(stack[other], one_w, one_Q, options)
                         : torvelin::eigvalsh(stack[other], one_w, options));
              EXPECT_EQ(std::memcmp(one_w, &w[3 * other], sizeof one_w), 0)
                  << name << ", its neighbour";
            }
          }
        }
      }
    }
  }
}

// Memory whose last readable byte is the last byte of an array of count
// elements: the next page is unreadable, so reading one element past the
// end crashes the test.
template <class Element>
class EndsAtAGuardPage {
 public:
  explicit EndsAtAGuardPage(std::size_t count)
  {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = count * sizeof(Element);
    mapped_bytes_ = (bytes + page - 1) / page * page + page;
    mapping_ = mmap(nullptr, mapped_bytes_, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping_ == MAP_FAILED) {
      throw std::runtime_error("mmap failed");
    }
    char* guard = static_cast<char*>(mapping_) + mapped_bytes_ - page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
      throw std::runtime_error("mprotect failed");
    }
    data_ = reinterpret_cast<Element*>(guard - bytes);
  }
  ~EndsAtAGuardPage() { munmap(mapping_, mapped_bytes_); }
  EndsAtAGuardPage(const EndsAtAGuardPage&) = delete;
  EndsAtAGuardPage& operator=(const EndsAtAGuardPage&) = delete;
  Element* data() const { return data_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mapped_bytes_ = 0;
  Element* data_ = nullptr;
};

// Stacks of every count up to two blocks of 8 that end at an unreadable
// page, complex and real, either triangle, read in place or strided: the
// short last block reads no matrix beyond the stack, and gives the bits of
// the per-matrix calls.
TEST(RarePaths, TheLastBlockReadsNoMatrixPastTheStack)
{
  for (int count = 1; count <= 17; count++) {
    for (const Triangle triangle : {Triangle::upper, Triangle::lower}) {
      for (const bool real : {false, true}) {
        for (const bool strided : {false, true}) {
          const std::string name =
              std::to_string(count) + (real ? " real" : " complex")
              + (triangle == Triangle::lower ? " lower" : " upper")
              + (strided ? " transposed" : " in place");
          const int parts = real ? 1 : 2;
          EndsAtAGuardPage<double> input(static_cast<std::size_t>(count) * 9
                                         * parts);
          std::vector<Complex> per_matrix(9 * count);
          for (int n = 0; n < count; n++) {
            Complex A[3][3];
            finite_matrix(n, A);
            for (int i = 0; i < 3; i++) {
              for (int j = 0; j < 3; j++) {
                const Complex entry =
                    real ? Complex(A[i][j].real(), 0.0) : A[i][j];
                // Column-major with the strides to match: the same matrix,
                // which the batch forms must read through the strides.
                const int k = strided ? 3 * j + i : 3 * i + j;
                double* place = input.data() + (9 * n + k) * parts;
                place[0] = entry.real();
                if (!real) {
                  place[1] = entry.imag();
                }
                per_matrix[9 * n + 3 * i + j] = entry;
              }
            }
          }
          const std::ptrdiff_t element = parts * sizeof(double);
          const std::ptrdiff_t row = strided ? element : 3 * element;
          const std::ptrdiff_t column = strided ? 3 * element : element;
          std::vector<double> w(3 * count), values(3 * count);
          std::vector<Complex> Q(9 * count);
          const VectorStack<double> w_stack(w.data(), 3 * sizeof(double));
          const VectorStack<double> values_stack(values.data(),
                                                 3 * sizeof(double));
          const MatrixStack<Complex> Q_stack{Q.data()};
          torvelin::BatchResult eigh_result, eigvalsh_result;
          if (real) {
            const MatrixStack<const double> A{input.data(), 9 * element, row,
                                              column, triangle};
            eigh_result = torvelin::eigh_batch(count, A, w_stack, Q_stack, {});
            eigvalsh_result =
                torvelin::eigvalsh_batch(count, A, values_stack, {});
          } else {
            const MatrixStack<const Complex> A{
                reinterpret_cast<const Complex*>(input.data()), 9 * element,
                row, column, triangle};
            eigh_result = torvelin::eigh_batch(count, A, w_stack, Q_stack, {});
            eigvalsh_result =
                torvelin::eigvalsh_batch(count, A, values_stack, {});
          }
          EXPECT_TRUE(eigh_result.ok()) << name;
          EXPECT_TRUE(eigvalsh_result.ok()) << name;
          for (int n = 0; n < count; n++) {
            const auto A =
                reinterpret_cast<const Complex(*)[3]>(&per_matrix[9 * n]);
            double one_w[3], one_values[3];
            Complex one_Q[3][3];
            (void)torvelin::eigh(A, one_w, one_Q);
            (void)torvelin::eigvalsh(A, one_values);
            EXPECT_EQ(std::memcmp(one_w, &w[3 * n], sizeof one_w), 0)
                << name << ", matrix " << n;
            // Real stacks are solved in real arithmetic: every nonzero part
            // has the complex copy's bits, a zero may differ in sign.
            const double* expected_parts = reinterpret_cast<double*>(one_Q);
            const double* parts_of_Q = reinterpret_cast<double*>(&Q[9 * n]);
            for (int part = 0; part < 18; part++) {
              const bool same = std::memcmp(&expected_parts[part],
                                            &parts_of_Q[part], sizeof(double))
                                    == 0
                                || (real && expected_parts[part] == 0.0
                                    && parts_of_Q[part] == 0.0);
              EXPECT_TRUE(same)
                  << name << ", matrix " << n << ", part " << part;
            }
            EXPECT_EQ(
                std::memcmp(one_values, &values[3 * n], sizeof one_values), 0)
                << name << ", matrix " << n;
          }
        }
      }
    }
  }
}

// Lower triangles of complex stacks with zero imaginary parts of either
// sign in some entries, read in place in whole blocks: each stored entry is
// conjugated as 0 - x, so a zero imaginary part becomes +0 whatever its
// sign, as in the upper triangle the per-matrix functions are given.
TEST(RarePaths, LowerTrianglesInPlaceConjugateZerosToPlusZero)
{
  constexpr int count = 64;  // whole blocks at every width
  std::vector<Complex> lower(9 * count), upper(9 * count);
  for (int n = 0; n < count; n++) {
    Complex A[3][3];
    finite_matrix(n, A);
    // Which off-diagonal entries are real (bits 0-2: A10, A20, A21), and
    // the sign of their stored zero imaginary part (bits 3-5).
    const int real_entries = n % 7 + 1;
    const int negative_zeros = n / 7;
    int entry = 0;
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        Complex stored = i >= j ? std::conj(A[j][i]) : Complex(nan, nan);
        if (i > j) {
          if (real_entries & (1 << entry)) {
            stored.imag((negative_zeros & (1 << entry)) ? -0.0 : 0.0);
          }
          entry++;
        }
        lower[9 * n + 3 * i + j] = stored;
      }
    }
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        const Complex below =
            lower[9 * n + 3 * std::max(i, j) + std::min(i, j)];
        upper[9 * n + 3 * i + j] =
            i == j  ? Complex(below.real(), 0.0)
            : i < j ? Complex(below.real(), 0.0 - below.imag())
                    : below;
      }
    }
  }
  // The same matrices with a gap after each, which the lanes load entry by
  // entry rather than in place.
  std::vector<Complex> spaced(10 * count);
  for (int n = 0; n < count; n++) {
    std::copy_n(&lower[9 * n], 9, &spaced[10 * n]);
  }
  for (const bool canonical_phase : {false, true}) {
    for (const bool in_place : {true, false}) {
      Options options;
      options.canonical_phase = canonical_phase;
      std::vector<double> w(3 * count);
      std::vector<Complex> Q(9 * count);
      const MatrixStack<const Complex> A{
          in_place ? lower.data() : spaced.data(),
          (in_place ? 9 : 10) * static_cast<std::ptrdiff_t>(sizeof(Complex)),
          3 * sizeof(Complex), sizeof(Complex), Triangle::lower};
      ASSERT_TRUE(torvelin::eigh_batch(count, A, {w.data(), 3 * sizeof(double)},
                                       MatrixStack<Complex>{Q.data()}, {},
                                       options)
                      .ok());
      for (int n = 0; n < count; n++) {
        double one_w[3];
        Complex one_Q[3][3];
        (void)torvelin::eigh(
            reinterpret_cast<const Complex(*)[3]>(&upper[9 * n]), one_w, one_Q,
            options);
        const std::string name = "matrix " + std::to_string(n)
                                 + (in_place ? ", in place" : ", spaced")
                                 + (canonical_phase ? ", canonical phase" : "");
        EXPECT_EQ(std::memcmp(one_w, &w[3 * n], sizeof one_w), 0) << name;
        EXPECT_EQ(std::memcmp(one_Q, &Q[9 * n], sizeof one_Q), 0) << name;
      }
    }
  }
}

}  // namespace
