// The calling contract of every routine: A is never written, the strictly
// lower triangle is never read, the diagonal's imaginary parts are read
// only by the reduction, and nothing is written outside the outputs.
#include "routine_table.h"
#include "ulp_measures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace torvelin_test {
namespace {

const double nan = std::numeric_limits<double>::quiet_NaN();

// Every output of every routine, with guard regions between and around
// them; the whole record starts filled with a byte pattern.
struct Outputs {
  double guard_front[4];
  Complex Q[3][3];
  double guard_after_Q[4];
  double w[3];  // also d of zhetrd3
  double guard_after_w[4];
  double e[2];
  double guard_after_e[4];

  Outputs() { std::memset(static_cast<void*>(this), 0x5A, sizeof *this); }

  bool guards_intact() const
  {
    Outputs fresh;
    return std::memcmp(guard_front, fresh.guard_front, sizeof guard_front) == 0
           && std::memcmp(guard_after_Q, fresh.guard_after_Q,
                          sizeof guard_after_Q)
                  == 0
           && std::memcmp(guard_after_w, fresh.guard_after_w,
                          sizeof guard_after_w)
                  == 0
           && std::memcmp(guard_after_e, fresh.guard_after_e,
                          sizeof guard_after_e)
                  == 0;
  }
  bool same_bits(const Outputs& other) const
  {
    return std::memcmp(static_cast<const void*>(this),
                       static_cast<const void*>(&other), sizeof *this)
           == 0;
  }
};

using torvelin_measures::DiagonalImaginaryParts;
using torvelin_measures::Routine;
using torvelin_measures::routines;

Outputs run(const Routine& routine, const Matrix& A)
{
  Matrix copy = A;
  Outputs out;
  routine.call(copy.a, out.Q, out.w, out.e);
  return out;
}

// Uniform matrices at several scales, and a few that take the failure and
// fallback paths.
std::vector<Matrix> test_matrices()
{
  MersenneDraws random(7);
  std::vector<Matrix> matrices;
  for (const double scale : {1e-80, 1e-8, 1.0, 1e30, 1e60, 1e110}) {
    for (int n = 0; n < 50; n++) {
      matrices.push_back(uniform_hermitian(random, scale));
    }
  }
  matrices.push_back(hermitian(1, 2, 3, 0, 0, 0));
  matrices.push_back(hermitian(2, 2, 2, 0, 0, 0));
  matrices.push_back(hermitian(nan, 1, 2, 0.5, 0.25, 0.125));
  matrices.push_back(hermitian(0, 8e307, -8e307, 0, 0, 8e307));
  return matrices;
}

TEST(Contract, OutputsOnlyWrittenWhereDocumentedAndAUnchanged)
{
  for (const Routine& routine : routines) {
    SCOPED_TRACE(routine.name);
    for (const Matrix& A : test_matrices()) {
      Matrix copy = A;
      Outputs out;
      routine.call(copy.a, out.Q, out.w, out.e);
      ASSERT_TRUE(copy.same_bits(A)) << "A was written";
      ASSERT_TRUE(out.guards_intact()) << "written outside the outputs";
      const Outputs fresh;
      if (!routine.writes_Q()) {
        ASSERT_EQ(std::memcmp(out.Q, fresh.Q, sizeof out.Q), 0) << "Q written";
      }
      if (!routine.writes_e()) {
        ASSERT_EQ(std::memcmp(out.e, fresh.e, sizeof out.e), 0) << "e written";
      }
    }
  }
}

TEST(Contract, StrictlyLowerTriangleIsNeverRead)
{
  for (const Routine& routine : routines) {
    SCOPED_TRACE(routine.name);
    for (const Matrix& A : test_matrices()) {
      Matrix poisoned = A;
      poisoned[1][0] = poisoned[2][0] = poisoned[2][1] = Complex(nan, nan);
      ASSERT_TRUE(run(routine, A).same_bits(run(routine, poisoned)));
    }
  }
}

// Only the reduction reads Im A11 and Im A22 (so zheevq3, and zheevh3 on its
// fallback; unit-scale uniform matrices take its closed-form route); no
// routine reads Im A00.
TEST(Contract, ImaginaryPartsOfTheDiagonalReadOnlyByTheReduction)
{
  MersenneDraws random(9);
  for (int n = 0; n < 200; n++) {
    const Matrix A = uniform_hermitian(random);
    Matrix shifted = A;
    shifted[0][0] = Complex(A[0][0].real(), 0.75);
    for (const Routine& routine : routines) {
      ASSERT_TRUE(run(routine, A).same_bits(run(routine, shifted)))
          << routine.name << ": Im A00 read";
    }
    shifted[1][1] = Complex(A[1][1].real(), 0.5);
    shifted[2][2] = Complex(A[2][2].real(), -0.25);
    for (const Routine& routine : routines) {
      const bool same = run(routine, A).same_bits(run(routine, shifted));
      const bool read = routine.diagonal_imaginary_parts
                        == DiagonalImaginaryParts::last_two_read;
      ASSERT_EQ(same, !read) << routine.name;
    }
  }
}

}  // namespace
}  // namespace torvelin_test
