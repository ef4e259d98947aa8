// Real symmetric stacks: eigh gives eigenvectors whose imaginary parts are
// exactly zero, on every route (closed form, QL, the scaled and shifted
// accurate routes, canonical phases), wherever the status is ok, so that a
// caller may keep only the real parts.
#include "matrix_kinds.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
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
