// Real symmetric stacks: eigh gives eigenvectors whose imaginary parts are
// exactly zero, on every route (closed form, QL, the scaled and shifted
// accurate routes, canonical phases), wherever the status is ok, so that a
// caller may keep only the real parts.
#include "matrix_kinds.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::MatrixStack;
using torvelin::Method;
using torvelin::Options;
using torvelin::Status;
using torvelin::VectorStack;

// Real symmetric matrices of every kind: the real parts of the generator's
// kinds (at every scale it makes), and exact cases that take the special
// routes: diagonal, multiples of the identity, repeated and zero
// eigenvalues, the zero matrix, entries at the ends of the double range.
std::vector<double> real_stack()
{
  std::vector<double> stack;
  const auto add = [&](const double a[3][3]) {
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        stack.push_back(i <= j ? a[i][j] : a[j][i]);
      }
    }
  };
  torvelin_measures::RandomBits random(77);
  for (int n = 0; n < 2000; n++) {
    Complex generated[3][3];
    torvelin_measures::make_matrix(
        torvelin_measures::all_matrix_kinds
            [n % std::size(torvelin_measures::all_matrix_kinds)],
        random, generated);
    double a[3][3];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        a[i][j] = generated[i][j].real();
      }
    }
    add(a);
  }
  const double big = 0x1p1020, tiny = 0x1p-1070;
  const double exact[][3][3] = {
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {{-3, 0, 0}, {0, 2, 0}, {0, 0, 2}},
      {{2, 1, 1}, {1, 2, 1}, {1, 1, 2}},
      {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
      {{0, 1, 0}, {1, 0, 0}, {0, 0, 0}},
      {{1, 1e-17, 0}, {1e-17, 1, 1e-17}, {0, 1e-17, 1}},
      {{1e300, 1, 0}, {1, -1e300, 1}, {0, 1, 1e-300}},
      {{big, big, 0}, {big, -big, big}, {0, big, big}},
      {{tiny, tiny, 0}, {tiny, 0, tiny}, {0, tiny, -tiny}},
      {{1, -2, 3}, {-2, 4, -6}, {3, -6, 9}},
  };
  for (const auto& a : exact) {
    add(a);
  }
  return stack;
}

TEST(RealStacks, EigenvectorsHaveExactlyZeroImaginaryParts)
{
  const std::vector<double> stack = real_stack();
  const auto count = static_cast<std::ptrdiff_t>(stack.size() / 9);
  for (const Method method : {Method::accurate, Method::hybrid, Method::ql}) {
    for (int flags = 0; flags < 8; flags++) {
      Options options;
      options.method = method;
      options.sort = flags & 1;
      options.scale = flags & 2;
      options.canonical_phase = flags & 4;
      std::vector<double> w(3 * count);
      std::vector<Complex> Q(9 * count);
      std::vector<Status> status(count);
      (void)torvelin::eigh_batch(
          count, MatrixStack<const double>{stack.data()},
          VectorStack<double>{w.data(), 3 * sizeof(double)},
          MatrixStack<Complex>{Q.data()},
          VectorStack<Status>{status.data(), sizeof(Status)}, options, 3);
      std::ptrdiff_t nonzero = 0, solved = 0;
      for (std::ptrdiff_t n = 0; n < count; n++) {
        if (status[n] != Status::ok) {
          continue;  // NaN or partial outputs, which the status tells
        }
        solved++;
        for (int k = 0; k < 9; k++) {
          if (Q[9 * n + k].imag() != 0.0) {
            if (nonzero++ == 0) {
              ADD_FAILURE()
                  << "method " << static_cast<int>(method) << " flags " << flags
                  << ": matrix " << n << " entry " << k
                  << " has imaginary part " << Q[9 * n + k].imag();
            }
          }
        }
      }
      EXPECT_EQ(nonzero, 0);
      // The raw methods without scaling may fail at the ends of the range;
      // the rest solves everything.
      if (method == Method::accurate || options.scale) {
        EXPECT_EQ(solved, count) << static_cast<int>(method) << " " << flags;
      }
    }
  }
}

}  // namespace

// Complex stacks that hold real matrices (every off-diagonal imaginary part
// +0, the diagonal's zero) take the real kernel matrix by matrix: each gives
// the bits of the same matrix in a real stack, signed zeros included, in a
// block of real matrices, in a block it shares with complex ones, through
// either triangle and in the per-matrix calls.  Every third matrix here is
// complex, so that blocks of every width mix them.
TEST(RealStacks, RealMatricesInComplexStacksGiveTheRealStacksBits)
{
  const std::vector<double> real = real_stack();
  const auto count = static_cast<std::ptrdiff_t>(real.size() / 9);
  const auto real_index = [&](std::ptrdiff_t n) {
    return (n / 3 * 2 + n % 3) % count;
  };
  // The complex ones: real symmetric but for one off-diagonal entry (in
  // turn (0,1), (0,2), (1,2)) with an imaginary part, which no real kernel
  // may drop: their eigenvectors are complex.
  std::vector<Complex> mixed(2 * real.size());
  torvelin_measures::RandomBits random(5);
  for (std::ptrdiff_t n = 0; n < 2 * count; n++) {
    Complex(*matrix)[3] = reinterpret_cast<Complex(*)[3]>(&mixed[9 * n]);
    for (int i = 0; i < 3; i++) {
      for (int j = i; j < 3; j++) {
        const double value = n % 3 == 2 ? random.uniform(-1, 1)
                                        : real[9 * real_index(n) + 3 * i + j];
        matrix[i][j] = matrix[j][i] = Complex(value, 0.0);
      }
    }
    if (n % 3 == 2) {
      const int entry = static_cast<int>(n / 3 % 3);
      const int i = entry == 2 ? 1 : 0, j = entry == 0 ? 1 : 2;
      matrix[i][j].imag(0.5);
      matrix[j][i].imag(-0.5);
    }
  }
  const auto same = [](const void* a, const void* b, std::size_t bytes) {
    return std::memcmp(a, b, bytes) == 0;
  };
  for (int flags = 0; flags < 4; flags++) {
    Options options;
    options.sort = flags & 1;
    options.canonical_phase = flags & 2;
    std::vector<double> w(3 * count), values(3 * count);
    std::vector<Complex> Q(9 * count);
    std::vector<Status> status(count), value_status(count);
    (void)torvelin::eigh_batch(
        count, MatrixStack<const double>{real.data()},
        VectorStack<double>{w.data(), 3 * sizeof(double)},
        MatrixStack<Complex>{Q.data()},
        VectorStack<Status>{status.data(), sizeof(Status)}, options, 1);
    (void)torvelin::eigvalsh_batch(
        count, MatrixStack<const double>{real.data()},
        VectorStack<double>{values.data(), 3 * sizeof(double)},
        VectorStack<Status>{value_status.data(), sizeof(Status)}, options, 1);
    for (const bool lower : {false, true}) {
      const std::ptrdiff_t total = 2 * count;
      std::vector<double> mixed_w(3 * total), mixed_values(3 * total);
      std::vector<Complex> mixed_Q(9 * total);
      std::vector<Status> mixed_status(total), mixed_value_status(total);
      MatrixStack<const Complex> A{mixed.data()};
      A.triangle =
          lower ? torvelin::Triangle::lower : torvelin::Triangle::upper;
      (void)torvelin::eigh_batch(
          total, A, VectorStack<double>{mixed_w.data(), 3 * sizeof(double)},
          MatrixStack<Complex>{mixed_Q.data()},
          VectorStack<Status>{mixed_status.data(), sizeof(Status)}, options, 3);
      (void)torvelin::eigvalsh_batch(
          total, A,
          VectorStack<double>{mixed_values.data(), 3 * sizeof(double)},
          VectorStack<Status>{mixed_value_status.data(), sizeof(Status)},
          options, 3);
      std::ptrdiff_t differing = 0;
      for (std::ptrdiff_t n = 0; n < total; n++) {
        if (n % 3 == 2) {
          bool complex_vectors = false;
          for (int k = 0; k < 9; k++) {
            complex_vectors |= mixed_Q[9 * n + k].imag() != 0.0;
          }
          if (!complex_vectors && differing++ == 0) {
            ADD_FAILURE() << "complex matrix " << n << ": real eigenvectors";
          }
          continue;
        }
        const std::ptrdiff_t r = real_index(n);
        bool equal = mixed_status[n] == status[r]
                     && mixed_value_status[n] == value_status[r]
                     && same(&mixed_w[3 * n], &w[3 * r], 24)
                     && same(&mixed_Q[9 * n], &Q[9 * r], 144)
                     && same(&mixed_values[3 * n], &values[3 * r], 24);
        if (!lower && n < 600) {  // the per-matrix calls, upper triangle
          double one_w[3], one_values[3];
          Complex one_Q[3][3];
          const auto* matrix =
              reinterpret_cast<const Complex(*)[3]>(&mixed[9 * n]);
          equal &= torvelin::eigh(matrix, one_w, one_Q, options) == status[r]
                   && torvelin::eigvalsh(matrix, one_values, options)
                          == value_status[r]
                   && same(one_w, &w[3 * r], 24) && same(one_Q, &Q[9 * r], 144)
                   && same(one_values, &values[3 * r], 24);
        }
        if (!equal && differing++ == 0) {
          ADD_FAILURE() << "matrix " << n << " (real " << r << "), flags "
                        << flags << (lower ? ", lower" : ", upper");
        }
      }
      EXPECT_EQ(differing, 0) << flags << (lower ? " lower" : " upper");
    }
  }
}
