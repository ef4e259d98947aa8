// The C interface of the evolution operator (torvelin_evolution*, in
// torvelin_solve_c.h) against the C++ layer: the same bits one matrix at a
// time (both triangles) and through strided batches (a time per matrix or
// one for the stack, transposed outputs); every argument error returns its
// code and writes nothing.
#include "matrix_kinds.h"
#include "torvelin_solve.h"
#include "torvelin_solve_c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::Status;

// Three rows of three std::complex<double>, 144 bytes with no gaps. The batch calls rely on this
// layout: sizeof(Matrix) is their matrix stride, 48 bytes separate two rows and 16 two columns.
struct Matrix {
  Complex a[3][3];
};

// The generator starts from a constant, so each run tests the same matrices: four of each kind,
// then one with a NaN above the diagonal and the zero matrix. The order matters, because the tests
// derive times and directions from a matrix's index.
std::vector<Matrix> evolution_matrices()
{
  std::vector<Matrix> matrices;
  torvelin_measures::RandomBits random(27);
  for (const auto kind : torvelin_measures::all_matrix_kinds) {
    for (int n = 0; n < 4; n++) {
      // The element is added first and then filled in place through back(), since make_matrix
      // writes into an array it is given.
      matrices.emplace_back();
      torvelin_measures::make_matrix(kind, random, matrices.back().a);
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  matrices.push_back({{{1.0, nan, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 3.0}}});
  matrices.push_back({});
  return matrices;
}

// The standard lets a std::complex<double> be read as two doubles, real part first. Entry (i, j)
// therefore starts at double 2 * (3 * i + j): a[1][2] is doubles 10 and 11.
const double* parts(const Complex (&a)[3][3])
{
  return reinterpret_cast<const double*>(a);
}

// Compares bytes and not values: two NaNs with the same bits count as equal, while +0 and -0 count
// as different. The operator == would give the opposite in both cases.
bool same_bits(const void* x, const void* y, std::size_t bytes)
{
  return std::memcmp(x, y, bytes) == 0;
}

// The lower triangle of a Hermitian matrix given in its upper one (the
// upper entries left NaN, so that reading them shows).
Matrix lower_copy(const Matrix& m)
{
  Matrix lower;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      // The diagonal goes through conj as well, so an imaginary part of +0 there becomes -0 in the
      // lower copy. The results must still match those of the upper triangle bit for bit.
      lower.a[i][j] = i >= j ? std::conj(m.a[j][i]) : Complex(nan, nan);
    }
  }
  return lower;
}

TEST(CEvolution, OneMatrixGivesTheBitsOfTheCppFunctions)
{
  const std::vector<Matrix> matrices = evolution_matrices();
  torvelin_options lower = torvelin_default_options();
  lower.triangle = TORVELIN_TRIANGLE_LOWER;
  for (std::size_t n = 0; n < matrices.size(); n++) {
    const Matrix& m = matrices[n];
    // The direction is the next matrix of the table, wrapping round at the end, so the last matrix
    // is paired with the first. The NaN matrix thus takes a turn as a direction too.
    const Matrix& E = matrices[(n + 1) % matrices.size()];
    // Mixes negative and growing positive times: n = 0 gives -2.5, n = 1 gives 0.75, n = 2 gives
    // 1.5, n = 3 gives -2.5 again and n = 4 gives 3.
    const double t = n % 3 == 0 ? -2.5 : 0.75 * n;
    Complex U[3][3], L[3][3], U_c[3][3], L_c[3][3], U_lower[3][3],
        L_lower[3][3];
    const Status s = torvelin::evolution(m.a, t, U);
    const Status f = torvelin::evolution_frechet(m.a, E.a, t, L);
    EXPECT_EQ(torvelin_evolution(parts(m.a), t, reinterpret_cast<double*>(U_c),
                                 nullptr),
              static_cast<int>(s));
    EXPECT_EQ(
        torvelin_evolution_frechet(parts(m.a), parts(E.a), t,
                                   reinterpret_cast<double*>(L_c), nullptr),
        static_cast<int>(f));
    // Only the matrix is turned into its lower form. E is passed to the lower call exactly as to
    // the upper one, and the test expects the same derivative from both.
    const Matrix m_lower = lower_copy(m);
    EXPECT_EQ(torvelin_evolution(parts(m_lower.a), t,
                                 reinterpret_cast<double*>(U_lower), &lower),
              static_cast<int>(s));
    EXPECT_EQ(
        torvelin_evolution_frechet(parts(m_lower.a), parts(E.a), t,
                                   reinterpret_cast<double*>(L_lower), &lower),
        static_cast<int>(f));
    // The outputs are compared whatever the status was. The arrays start uninitialised, so both
    // layers have to write all nine entries, and the same ones, even for a matrix that fails.
    EXPECT_TRUE(same_bits(U, U_c, sizeof U)) << n;
    EXPECT_TRUE(same_bits(L, L_c, sizeof L)) << n;
    EXPECT_TRUE(same_bits(U, U_lower, sizeof U)) << n << " (lower)";
    EXPECT_TRUE(same_bits(L, L_lower, sizeof L)) << n << " (lower)";
  }
}

// A batch with a time per matrix (every second double of an array) and
// one with a single time (stride 0), outputs transposed (Fortran's
// column-major layout), against the C++ functions on each matrix.
TEST(CEvolution, StridedBatchesGiveTheBitsOfTheCppFunctions)
{
  const std::vector<Matrix> matrices = evolution_matrices();
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(matrices.size());
  std::vector<double> times(2 * count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    // Only the even places hold times: -4, then about -3.7, -3.4 and so on. The odd places are
    // NaN, so a batch that ignored the stride of two doubles would pick up a NaN as its second
    // time.
    times[2 * n] = 0.3 * n - 4.0;
    times[2 * n + 1] = std::numeric_limits<double>::quiet_NaN();
  }
  const double one_time = 1.25;
  std::vector<Matrix> directions(count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    // Shifts the table by three, so matrix 0 gets matrix 3 as its direction. The directions are a
    // stack of their own, with their own pointer and strides in the batch call.
    directions[n] = matrices[(n + 3) % count];
  }
  for (const bool per_matrix : {true, false}) {
    std::vector<Complex> U(9 * count), L(9 * count);
    std::vector<std::int32_t> status(count), frechet_status(count);
    // -2 is neither an index nor the -1 expected when nothing fails, so a call that leaves the
    // variable alone is noticed.
    ptrdiff_t first = -2, frechet_first = -2;
    const double* t = per_matrix ? times.data() : &one_time;
    // Strides are in bytes: 16 steps over the NaN between two times, and 0 makes each matrix read
    // the same single time.
    const ptrdiff_t t_stride = per_matrix ? 2 * sizeof(double) : 0;
    // The output strides 144, 16 and 48 put entry (i, j) of matrix n at byte 144 * n + 16 * i + 48
    // * j, the transpose of the input's layout. This call runs with two threads and the Frechet
    // one below with one.
    const ptrdiff_t failures = torvelin_evolution_batch(
        count, parts(matrices[0].a), sizeof(Matrix), 48, 16, t, t_stride,
        reinterpret_cast<double*>(U.data()), 144, 16, 48, status.data(), 4,
        nullptr, 2, &first);
    const ptrdiff_t frechet_failures = torvelin_evolution_frechet_batch(
        count, parts(matrices[0].a), sizeof(Matrix), 48, 16,
        parts(directions[0].a), sizeof(Matrix), 48, 16, t, t_stride,
        reinterpret_cast<double*>(L.data()), 144, 16, 48, frechet_status.data(),
        4, nullptr, 1, &frechet_first);
    ptrdiff_t expected_failures = 0, expected_first = -1;
    ptrdiff_t expected_frechet_failures = 0, expected_frechet_first = -1;
    int differing = 0;
    for (std::ptrdiff_t n = 0; n < count; n++) {
      const double time = per_matrix ? times[2 * n] : one_time;
      Complex U1[3][3], L1[3][3];
      const Status s = torvelin::evolution(matrices[n].a, time, U1);
      const Status f =
          torvelin::evolution_frechet(matrices[n].a, directions[n].a, time, L1);
      // The && stops at a successful status, so the counter grows on failures alone. The postfix
      // increment yields 0 just once, at the first failure, and that index is kept.
      if (s != Status::ok && expected_failures++ == 0) {
        expected_first = n;
      }
      if (f != Status::ok && expected_frechet_failures++ == 0) {
        expected_frechet_first = n;
      }
      bool same = status[n] == static_cast<std::int32_t>(s)
                  && frechet_status[n] == static_cast<std::int32_t>(f);
      for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++) {
          // Undoes the transposition one 16-byte entry at a time: for n = 1, i = 0, j = 2 the
          // batch's entry is at 9 + 6 + 0 = 15.
          same = same && same_bits(&U1[i][j], &U[9 * n + 3 * j + i], 16)
                 && same_bits(&L1[i][j], &L[9 * n + 3 * j + i], 16);
        }
      }
      // Adds 0 or 1 per matrix, so a broken batch gives one message with the number of differing
      // matrices and not one message per entry.
      differing += !same;
    }
    EXPECT_EQ(differing, 0) << "per matrix " << per_matrix;
    EXPECT_EQ(failures, expected_failures);
    EXPECT_EQ(frechet_failures, expected_frechet_failures);
    EXPECT_EQ(first, expected_first);
    EXPECT_EQ(frechet_first, expected_frechet_first);
  }
}

TEST(CEvolution, ArgumentErrorsReturnTheirCodeAndWriteNothing)
{
  // One block holds the inputs and outputs of all the cases. A matrix takes 18 doubles, so a is
  // doubles 0 to 17 and a stack of two at out is 1024 to 1059; the offsets in the cases are chosen
  // against these ranges.
  std::vector<double> memory(4096, 0.5);
  const double* a = &memory[0];
  double* out = &memory[1024];
  const double t = 1.0;
  torvelin_options ql = torvelin_default_options();
  // QL is one of the header's methods, yet the evolution functions have to refuse it as a bad
  // option.
  ql.method = TORVELIN_METHOD_QL;
  torvelin_options bad_sort = torvelin_default_options();
  bad_sort.sort = 2;
  // long long takes both the int of the calls on one matrix and the ptrdiff_t of the batches.
  struct Case {
    const char* name;
    long long expected;
    long long returned;
  };
  // The copy has to be taken before the table below, because the calls run while that table is
  // being initialised.
  const std::vector<double> before = memory;
  // The overlapping cases touch by a few doubles: &memory[17] is the last double of a,
  // &memory[520] lies in the direction at 512 to 529, and &memory[1030] and &memory[1040] lie in
  // the output stack. In the last case the third time would be 2 * PTRDIFF_MAX bytes away.
  const Case cases[] = {
      {"null a", TORVELIN_ERROR_NULL_POINTER,
       torvelin_evolution(nullptr, t, out, nullptr)},
      {"null u", TORVELIN_ERROR_NULL_POINTER,
       torvelin_evolution(a, t, nullptr, nullptr)},
      {"null e", TORVELIN_ERROR_NULL_POINTER,
       torvelin_evolution_frechet(a, nullptr, t, out, nullptr)},
      {"method ql", TORVELIN_ERROR_BAD_OPTION,
       torvelin_evolution(a, t, out, &ql)},
      {"frechet method ql", TORVELIN_ERROR_BAD_OPTION,
       torvelin_evolution_frechet(a, a, t, out, &ql)},
      {"sort 2", TORVELIN_ERROR_BAD_OPTION,
       torvelin_evolution(a, t, out, &bad_sort)},
      {"u on a", TORVELIN_ERROR_OVERLAP,
       torvelin_evolution(a, t, &memory[17], nullptr)},
      {"l on e", TORVELIN_ERROR_OVERLAP,
       torvelin_evolution_frechet(a, &memory[512], t, &memory[520], nullptr)},
      {"batch null t", TORVELIN_ERROR_NULL_POINTER,
       torvelin_evolution_batch(2, a, 144, 48, 16, nullptr, 8, out, 144, 48, 16,
                                nullptr, 0, nullptr, 1, nullptr)},
      {"batch method ql", TORVELIN_ERROR_BAD_OPTION,
       torvelin_evolution_batch(2, a, 144, 48, 16, &t, 0, out, 144, 48, 16,
                                nullptr, 0, &ql, 1, nullptr)},
      {"batch negative count", TORVELIN_ERROR_NEGATIVE_COUNT,
       torvelin_evolution_batch(-1, a, 144, 48, 16, &t, 0, out, 144, 48, 16,
                                nullptr, 0, nullptr, 1, nullptr)},
      {"batch u on the times", TORVELIN_ERROR_OVERLAP,
       torvelin_evolution_batch(2, a, 144, 48, 16, &memory[1030], 8, out, 144,
                                48, 16, nullptr, 0, nullptr, 1, nullptr)},
      {"batch u matrix stride 0", TORVELIN_ERROR_OVERLAP,
       torvelin_evolution_batch(2, a, 144, 48, 16, &t, 0, out, 0, 48, 16,
                                nullptr, 0, nullptr, 1, nullptr)},
      {"frechet batch l on e", TORVELIN_ERROR_OVERLAP,
       torvelin_evolution_frechet_batch(2, a, 144, 48, 16, &memory[1040], 144,
                                        48, 16, &t, 0, out, 144, 48, 16,
                                        nullptr, 0, nullptr, 1, nullptr)},
      {"frechet batch null e", TORVELIN_ERROR_NULL_POINTER,
       torvelin_evolution_frechet_batch(2, a, 144, 48, 16, nullptr, 144, 48, 16,
                                        &t, 0, out, 144, 48, 16, nullptr, 0,
                                        nullptr, 1, nullptr)},
      {"frechet batch e stride below zero", TORVELIN_ERROR_BAD_STRIDE,
       torvelin_evolution_frechet_batch(2, a, 144, 48, 16, a, PTRDIFF_MIN, 48,
                                        16, &t, 0, out, 144, 48, 16, nullptr, 0,
                                        nullptr, 1, nullptr)},
      {"batch times wrapping", TORVELIN_ERROR_BAD_STRIDE,
       torvelin_evolution_batch(3, a, 144, 48, 16, &t, PTRDIFF_MAX, out, 144,
                                48, 16, nullptr, 0, nullptr, 1, nullptr)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.returned, c.expected) << c.name;
  }
  // One comparison covers all the calls together, so a failure here tells that some case wrote to
  // the block but not which one.
  EXPECT_TRUE(
      same_bits(before.data(), memory.data(), memory.size() * sizeof(double)))
      << "an error wrote to memory";
}

}  // namespace
