// The C interface (torvelin_solve_c.h) against the C++ layer: the same bits
// for every option on a table of matrices, one at a time and through
// strided batches; every argument error returns its code and writes
// nothing.
#include "matrix_kinds.h"
#include "torvelin_solve.h"
#include "torvelin_solve_c.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::Status;

// Complex entries in row-major order without gaps: 144 bytes per matrix, 48 per row and 16 per
// entry. The contiguous batch calls below use these numbers as their strides.
struct Matrix {
  Complex a[3][3];
};

// Every kind of test matrix, and special ones: zero, huge, tiny, NaN,
// infinite, and a matrix with the eigenvalues 1, 1, 4.
std::vector<Matrix> table_of_matrices()
{
  std::vector<Matrix> matrices;
  // The constant seed makes each run test the same table, so the index printed by a failing check
  // leads back to the same matrix.
  torvelin_measures::RandomBits random(11);
  for (const auto kind : torvelin_measures::all_matrix_kinds) {
    for (int n = 0; n < 8; n++) {
      matrices.emplace_back();
      torvelin_measures::make_matrix(kind, random, matrices.back().a);
    }
  }
  const Complex i(0.0, 1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // From here on the special matrices. This one is written out in full, while some of the
  // following ones fill the upper triangle only and leave zeros below the diagonal.
  matrices.push_back({{{2.0, -i, 1.0}, {i, 2.0, i}, {1.0, -i, 2.0}}});
  matrices.push_back({});
  // Squaring 2^900 gives 2^1800, beyond the largest double (just under 2^1024), so an unscaled
  // product of these entries overflows.
  matrices.push_back(
      {{{0x1p900, 0x1p899, 0.0}, {0x1p899, -0x1p900, 0.0}, {0.0, 0.0, 1.0}}});
  // The opposite end: the square of 2^-1000 is 2^-2000, far below the smallest subnormal double
  // 2^-1074, so it underflows to zero.
  matrices.push_back({{{0x1p-1000, i * 0x1p-1001, 0.0},
                       {0.0, 0x1p-1000, 0.0},
                       {0.0, 0.0, 0.0}}});
  // Non-finite values are placed once off the diagonal (this NaN) and once on it (the infinity
  // below), so both places are covered.
  matrices.push_back({{{1.0, nan, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 3.0}}});
  matrices.push_back({{{inf, 0.0, 0.0}, {0.0, 2.0, 0.0}, {0.0, 0.0, 3.0}}});
  return matrices;
}

// Every combination of method (of the layer's table), sort, scale and
// canonical phase.
std::vector<torvelin_options> every_option_set()
{
  std::vector<torvelin_options> sets;
  // The sets come from the C++ layer's own table, so a method added there is tested here without a
  // change. The analytic method is among them, and eigh refuses it, so a caller has to ask
  // eigh_accepts before comparing vectors.
  for (const torvelin::MethodEntry& entry : torvelin::method_table) {
    const int method = static_cast<int>(entry.method);
    for (int flags = 0; flags < 8; flags++) {
      // The three low bits of flags are sort, scale and canonical phase: flags = 5 (binary 101)
      // means sorted, unscaled, with the canonical phase. The triangle is always the upper one;
      // the lower-triangle test replaces it in its own copy.
      sets.push_back({method, flags & 1, (flags >> 1) & 1, (flags >> 2) & 1,
                      TORVELIN_TRIANGLE_UPPER});
    }
  }
  return sets;
}

// Carries over all the fields but the triangle. A caller testing the lower triangle must therefore
// hand the C++ functions the matching upper one. The method is a plain cast, which needs the C
// constants to equal the C++ enumerators.
torvelin::Options cpp_options(const torvelin_options& options)
{
  torvelin::Options converted;
  converted.method = static_cast<torvelin::Method>(options.method);
  converted.sort = options.sort != 0;
  converted.scale = options.scale != 0;
  converted.canonical_phase = options.canonical_phase != 0;
  return converted;
}

// Gives the doubles behind the complex entries, real part first, as std::complex permits. The
// pointer stays tied to the matrix and must not outlive it or a reallocation of its vector.
const double* parts(const Matrix& matrix)
{
  return reinterpret_cast<const double*>(matrix.a);
}

// A comparison of bytes, stricter than == for zeros (+0 and -0 differ) and more lenient for NaNs
// (equal bits are equal). It lets the outputs of failing matrices be compared too.
bool same_bits(const void* x, const void* y, std::size_t bytes)
{
  return std::memcmp(x, y, bytes) == 0;
}

// What the C++ functions give for one matrix.
struct Results {
  // Nothing here is initialised. A field may be read only after a call has written it, which for w
  // and Q depends on whether eigh accepts the method.
  Status eigh_status, eigvalsh_status, tridiagonal_status;
  double w[3], values[3], d[3], e[2];
  Complex Q[3][3], T[3][3];
};

// Runs all three C++ functions on one matrix and keeps their outputs apart: eigh fills w and Q,
// eigvalsh fills values, and tridiagonalize fills d, e and T.
Results cpp_results(const Matrix& matrix, const torvelin::Options& options)
{
  Results r;
  // For a method that eigh does not accept the function is not called, so w and Q stay unset and
  // only the status is filled in. The tests skip these two arrays in that case.
  r.eigh_status = !torvelin::eigh_accepts(options.method)
                      ? Status::invalid_argument
                      : torvelin::eigh(matrix.a, r.w, r.Q, options);
  r.eigvalsh_status = torvelin::eigvalsh(matrix.a, r.values, options);
  r.tridiagonal_status =
      torvelin::tridiagonalize(matrix.a, r.d, r.e, r.T, options);
  return r;
}

TEST(CInterface, DefaultOptionsAreThoseOfTheCppLayer)
{
  const torvelin_options defaults = torvelin_default_options();
  const torvelin::Options cpp;
  // The C options are plain ints and the C++ ones an enum and bools, so each field is converted to
  // the int the C side must hold: 1 for true and 0 for false.
  EXPECT_EQ(defaults.method, static_cast<int>(cpp.method));
  EXPECT_EQ(defaults.sort, cpp.sort ? 1 : 0);
  EXPECT_EQ(defaults.scale, cpp.scale ? 1 : 0);
  EXPECT_EQ(defaults.canonical_phase, cpp.canonical_phase ? 1 : 0);
  EXPECT_EQ(defaults.triangle, TORVELIN_TRIANGLE_UPPER);
}

TEST(CInterface, OneMatrixGivesTheBitsOfTheCppFunctionsForEveryOption)
{
  const std::vector<Matrix> matrices = table_of_matrices();
  std::vector<torvelin_options> sets = every_option_set();
  // The <= adds one round past the last set. In that round s equals sets.size() and must not be
  // used as an index, which the conditional below takes care of.
  for (std::size_t s = 0; s <= sets.size(); s++) {
    // The last round passes NULL, which must mean the C++ defaults.
    const torvelin_options* options = s < sets.size() ? &sets[s] : nullptr;
    const torvelin::Options cpp =
        options ? cpp_options(*options) : torvelin::Options();
    for (std::size_t n = 0; n < matrices.size(); n++) {
      const Results expected = cpp_results(matrices[n], cpp);
      // A fresh, uninitialised result for each matrix, so nothing from the matrix before can make
      // a call that wrote too little look right.
      Results got;
      const int eigh_status = torvelin_eigh(
          parts(matrices[n]), got.w, reinterpret_cast<double*>(got.Q), options);
      // The two layers name this refusal differently: the C function returns the argument error
      // TORVELIN_ERROR_BAD_OPTION, while cpp_results records invalid_argument. The arrays are not
      // compared, since neither side filled them.
      if (!torvelin::eigh_accepts(cpp.method)) {
        EXPECT_EQ(eigh_status, TORVELIN_ERROR_BAD_OPTION);
      } else {
        EXPECT_EQ(eigh_status, static_cast<int>(expected.eigh_status))
            << s << " " << n;
        EXPECT_TRUE(same_bits(got.w, expected.w, sizeof got.w))
            << s << " " << n;
        EXPECT_TRUE(same_bits(got.Q, expected.Q, sizeof got.Q))
            << s << " " << n;
      }
      // Unlike eigh, this one has to work for each method of the table, the analytic one included,
      // so there is no branch here.
      EXPECT_EQ(torvelin_eigvalsh(parts(matrices[n]), got.values, options),
                static_cast<int>(expected.eigvalsh_status));
      EXPECT_TRUE(same_bits(got.values, expected.values, sizeof got.values))
          << s << " " << n;
      EXPECT_EQ(
          torvelin_tridiagonalize(parts(matrices[n]), got.d, got.e,
                                  reinterpret_cast<double*>(got.T), options),
          static_cast<int>(expected.tridiagonal_status));
      // All three outputs are joined in one check; the message gives the option set and the matrix
      // but not which array differs.
      EXPECT_TRUE(same_bits(got.d, expected.d, sizeof got.d)
                  && same_bits(got.e, expected.e, sizeof got.e)
                  && same_bits(got.T, expected.T, sizeof got.T))
          << s << " " << n;
    }
  }
}

// options->triangle = TORVELIN_TRIANGLE_LOWER, one matrix and a batch: the
// matrix given by its lower triangle (the upper one NaN) gives the bits of
// the C++ functions on the upper triangle it stands for.
TEST(CInterface, LowerTriangleGivesTheBitsOfTheCppFunctions)
{
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The table is copied and then normalised in place, because the C++ results are computed from
  // these upper matrices and have to stand for exactly what the lower ones say.
  std::vector<Matrix> upper = table_of_matrices();
  std::vector<Matrix> lower(upper.size());
  for (std::size_t n = 0; n < upper.size(); n++) {
    for (int i = 0; i < 3; i++) {
      upper[n].a[i][i].imag(0.0);  // the lower read takes the diagonal as real
      for (int j = i; j < 3; j++) {
        // -0.0 == 0.0 is true, so this catches both zeros and leaves +0. It has to happen before
        // the conjugate is taken below, as a zero of the other sign could show in the bits of the
        // results.
        if (upper[n].a[i][j].imag() == 0.0) {
          upper[n].a[i][j].imag(0.0);  // a zero imaginary part reads as +0
        }
        // Writes the mirrored entry at [j][i]. With j starting at i this covers the diagonal and
        // everything below it, and the NaNs fill the rest, so all nine entries of lower[n] are
        // set.
        lower[n].a[j][i] = std::conj(upper[n].a[i][j]);
        if (j > i) {
          lower[n].a[i][j] = Complex(nan, nan);
        }
      }
    }
  }
  for (const torvelin_options& set : every_option_set()) {
    torvelin_options options = set;
    options.triangle = TORVELIN_TRIANGLE_LOWER;
    // The conversion ignores the triangle, so the C++ side gets the same method and flags but
    // reads upper[n], while the C side reads lower[n].
    const torvelin::Options cpp = cpp_options(options);
    const bool analytic = !torvelin::eigh_accepts(cpp.method);  // values only
    for (std::size_t n = 0; n < upper.size(); n++) {
      const Results expected = cpp_results(upper[n], cpp);
      Results got;
      if (!analytic) {
        EXPECT_EQ(torvelin_eigh(parts(lower[n]), got.w,
                                reinterpret_cast<double*>(got.Q), &options),
                  static_cast<int>(expected.eigh_status));
        EXPECT_TRUE(same_bits(got.w, expected.w, sizeof got.w)
                    && same_bits(got.Q, expected.Q, sizeof got.Q))
            << n;
      }
      EXPECT_EQ(torvelin_eigvalsh(parts(lower[n]), got.values, &options),
                static_cast<int>(expected.eigvalsh_status));
      EXPECT_TRUE(same_bits(got.values, expected.values, sizeof got.values))
          << n;
      EXPECT_EQ(
          torvelin_tridiagonalize(parts(lower[n]), got.d, got.e,
                                  reinterpret_cast<double*>(got.T), &options),
          static_cast<int>(expected.tridiagonal_status));
      EXPECT_TRUE(same_bits(got.d, expected.d, sizeof got.d)
                  && same_bits(got.e, expected.e, sizeof got.e)
                  && same_bits(got.T, expected.T, sizeof got.T))
          << n;

      // The batch forms on a stack of one.
      Results batch;
      // One variable serves all three batch calls below in turn; it is compared only after eigh's.
      std::int32_t status = -1;
      if (!analytic) {
        // A negative return is an argument error, while 0 or 1 counts the failing matrices in this
        // stack of one, so a NaN matrix passes the check. ASSERT ends the test, since after an
        // argument error there would be no output worth comparing.
        ASSERT_GE(
            torvelin_eigh_batch(1, parts(lower[n]), 144, 48, 16, batch.w, 24, 8,
                                reinterpret_cast<double*>(batch.Q), 144, 48, 16,
                                &status, 4, &options, 1, nullptr),
            0);
        EXPECT_EQ(status, static_cast<int>(expected.eigh_status));
        EXPECT_TRUE(same_bits(batch.w, expected.w, sizeof batch.w)
                    && same_bits(batch.Q, expected.Q, sizeof batch.Q))
            << n;
      }
      ASSERT_GE(
          torvelin_eigvalsh_batch(1, parts(lower[n]), 144, 48, 16, batch.values,
                                  24, 8, &status, 4, &options, 1, nullptr),
          0);
      EXPECT_TRUE(same_bits(batch.values, expected.values, sizeof batch.values))
          << n;
      // The strides describe arrays without gaps: d has 3 doubles (24 bytes) per matrix, e has 2
      // (16 bytes), and T has 9 complex entries (144 bytes).
      ASSERT_GE(torvelin_tridiagonalize_batch(
                    1, parts(lower[n]), 144, 48, 16, batch.d, 24, 8, batch.e,
                    16, 8, reinterpret_cast<double*>(batch.T), 144, 48, 16,
                    &status, 4, &options, 1, nullptr),
                0);
      EXPECT_TRUE(same_bits(batch.d, expected.d, sizeof batch.d)
                  && same_bits(batch.e, expected.e, sizeof batch.e)
                  && same_bits(batch.T, expected.T, sizeof batch.T))
          << n;
    }
  }
}

// The byte that fills memory a call must leave alone. Eight of them read as a double make a finite
// negative number near 2^-421, so an input made of this byte is still a finite matrix.
constexpr unsigned char sentinel = 0xA5;

// A batch through strides, on several threads: the input stored transposed,
// walked backwards with padding between matrices; outputs with gaps,
// reversed elements and a transposed Q.  Every matrix gets the bits of the
// per-matrix C++ call, and the gaps keep the sentinel.
TEST(CInterface, StridedBatchesGiveTheBitsOfTheCppFunctions)
{
  std::vector<Matrix> matrices;
  for (int repeat = 0; repeat < 8;
       repeat++) {  // enough for three threads of 256
    for (const Matrix& matrix : table_of_matrices()) {
      matrices.push_back(matrix);
    }
  }
  const std::ptrdiff_t count = matrices.size();
  constexpr std::ptrdiff_t slot =
      10;  // complex entries per stored matrix: 9 and a gap
  // The tenth entry of each slot keeps the value -7 + 7i. A call that stepped into the gap would
  // compute with it, and its results would no longer match.
  std::vector<Complex> input(slot * count, Complex(-7.0, 7.0));
  for (std::ptrdiff_t n = 0; n < count; n++) {
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        // Matrix n goes to slot count - 1 - n, and its entry (i, j) to place 3 * j + i: matrix 0
        // is in the last slot, with its entry (0, 2) at place 6.
        input[slot * (count - 1 - n) + 3 * j + i] = matrices[n].a[i][j];
      }
    }
  }
  // Points at matrix 0, in the last slot. The negative matrix stride then walks down to the start
  // of the array, so the pointer is the highest matrix and not the lowest address.
  const double* a = reinterpret_cast<const double*>(&input[slot * (count - 1)]);
  // In bytes: -160 from one matrix to the next, 16 from row to row and 48 from column to column,
  // matching the transposed storage above.
  const std::ptrdiff_t a_strides[3] = {-slot * 16, 16, 48};

  for (const int threads : {1, 3}) {
    // The defaults on one thread, a raw method without sorting on three.
    torvelin_options options = torvelin_default_options();
    if (threads == 3) {
      // The fields are method, sort, scale, canonical phase and triangle, so this set leaves the
      // eigenvalues unsorted but scales and fixes the phases.
      options = {TORVELIN_METHOD_HYBRID, 0, 1, 1, TORVELIN_TRIANGLE_UPPER};
    }
    const torvelin::Options cpp = cpp_options(options);
    // Each matrix has spare doubles after its results: w uses 3 of 5, d 3 of 4 and e 2 of 3.
    // Together with the filled-in sentinel they show a write past an element.
    std::vector<double> w(5 * count), d(4 * count), e(3 * count);
    std::vector<Complex> Q(9 * count), T(9 * count);
    // Two statuses per matrix, of which the batch writes the first (stride 8 bytes); the second
    // one is a gap.
    std::vector<std::int32_t> status(2 * count);
    std::memset(w.data(), sentinel, w.size() * sizeof(double));
    std::memset(d.data(), sentinel, d.size() * sizeof(double));
    std::memset(e.data(), sentinel, e.size() * sizeof(double));
    std::memset(status.data(), sentinel, status.size() * sizeof(std::int32_t));

    std::ptrdiff_t first_failure = -2;
    // w starts at its third double with an element stride of -8, so eigenvalue k of matrix n lands
    // in w[5 * n + 2 - k]. Q is written by columns, with 16 bytes between rows and 48 between
    // columns.
    const std::ptrdiff_t failures = torvelin_eigh_batch(
        count, a, a_strides[0], a_strides[1], a_strides[2], &w[2], 40, -8,
        reinterpret_cast<double*>(Q.data()), 144, 16, 48, status.data(), 8,
        &options, threads, &first_failure);
    // Statuses of eigvalsh and tridiagonalize overwrite those of eigh: check those first.
    std::ptrdiff_t expected_failures = 0, expected_first = -1;
    std::vector<Results> expected;
    for (std::ptrdiff_t n = 0; n < count; n++) {
      expected.push_back(cpp_results(matrices[n], cpp));
      // Works out the count and the first index the batch must have reported: the counter moves on
      // failures alone, and its value before the first increment is 0.
      if (expected[n].eigh_status != Status::ok && expected_failures++ == 0) {
        expected_first = n;
      }
      EXPECT_EQ(status[2 * n],
                static_cast<std::int32_t>(expected[n].eigh_status))
          << n;
      // Reads the eigenvalues back in their usual order, from the highest address to the lowest,
      // so that they can be compared as one block.
      const double got_w[3] = {w[5 * n + 2], w[5 * n + 1], w[5 * n]};
      EXPECT_TRUE(same_bits(got_w, expected[n].w, sizeof got_w)) << n;
      Complex got_Q[3][3];
      for (int i = 0; i < 3; i++) {
        for (int k = 0; k < 3; k++) {
          // Column k of Q is contiguous in the output, so its entry i is at 3 * k + i within the
          // matrix's nine.
          got_Q[i][k] = Q[9 * n + 3 * k + i];
        }
      }
      EXPECT_TRUE(same_bits(got_Q, expected[n].Q, sizeof got_Q)) << n;
    }
    // The stack includes matrices with a NaN and an infinity. If none of them failed, the checks
    // of the count and of the first index would prove nothing.
    EXPECT_GT(expected_failures, 0);
    EXPECT_EQ(failures, expected_failures);
    EXPECT_EQ(first_failure, expected_first);

    // Reuses w, which by now has been checked, and passes no status array and no first-failure
    // pointer; both are optional. The number of failures must equal that of eigh on the same
    // matrices.
    EXPECT_EQ(torvelin_eigvalsh_batch(count, a, a_strides[0], a_strides[1],
                                      a_strides[2], &w[2], 40, -8, nullptr, 0,
                                      &options, threads, nullptr),
              expected_failures);
    // Here the outputs run forwards and T is row-major, unlike Q above. The statuses replace those
    // of eigh in the same places, and the gaps have to survive both calls.
    const std::ptrdiff_t tridiagonal_failures = torvelin_tridiagonalize_batch(
        count, a, a_strides[0], a_strides[1], a_strides[2], d.data(), 32, 8,
        e.data(), 24, 8, reinterpret_cast<double*>(T.data()), 144, 48, 16,
        status.data(), 8, &options, threads, nullptr);
    std::ptrdiff_t expected_tridiagonal_failures = 0;
    for (std::ptrdiff_t n = 0; n < count; n++) {
      const Results& r = expected[n];
      expected_tridiagonal_failures += r.tridiagonal_status != Status::ok;
      // w now holds the output of eigvalsh, so it is compared with values and no longer with the w
      // of eigh.
      const double got_values[3] = {w[5 * n + 2], w[5 * n + 1], w[5 * n]};
      EXPECT_TRUE(same_bits(got_values, r.values, sizeof got_values)) << n;
      EXPECT_TRUE(same_bits(&d[4 * n], r.d, sizeof r.d)
                  && same_bits(&e[3 * n], r.e, sizeof r.e))
          << n;
      EXPECT_TRUE(same_bits(&T[9 * n], r.T, sizeof r.T)) << n;
      EXPECT_EQ(status[2 * n], static_cast<std::int32_t>(r.tridiagonal_status))
          << n;
      // The gaps between the strided elements are untouched.
      const std::uint64_t untouched = 0xA5A5A5A5A5A5A5A5u;
      // The four spare doubles of matrix n: two behind its eigenvalues, one behind d and one
      // behind e. They have been passed over by all the batch calls of this round.
      for (const double* gap :
           {&w[5 * n + 3], &w[5 * n + 4], &d[4 * n + 3], &e[3 * n + 2]}) {
        std::uint64_t bits;
        // Copies the bytes into an integer, so the comparison is of bits and does not depend on
        // what number they would make.
        std::memcpy(&bits, gap, sizeof bits);
        EXPECT_EQ(bits, untouched) << n;
      }
      EXPECT_EQ(static_cast<std::uint32_t>(status[2 * n + 1]), 0xA5A5A5A5u)
          << n;
    }
    EXPECT_EQ(tridiagonal_failures, expected_tridiagonal_failures);
  }
}

// The arguments of the argument-error cases: byte offsets into one arena,
// so that regions can be made to touch or overlap by a single byte.
class Arena {
 public:
  // Fills the whole block, so a later write of any other value can be told from memory that was
  // left alone.
  Arena() { std::memset(bytes_, sentinel, sizeof bytes_); }
  template <class T = double>
  T* at(std::ptrdiff_t offset)
  {
    // No bounds are checked: a region must fit into the 4096 bytes. Odd offsets such as 287 give
    // pointers not aligned for a double, so they belong only in cases that expect the call to be
    // refused before it reads or writes.
    return reinterpret_cast<T*>(bytes_ + offset);
  }
  bool untouched() const
  {
    // Looks at all the bytes, inputs included, so it also notices a call that changed its input.
    for (const unsigned char byte : bytes_) {
      if (byte != sentinel) {
        return false;
      }
    }
    return true;
  }

 private:
  // Aligned to 16, so an offset that is a multiple of 8 or 16 is itself aligned for the doubles
  // and integers the accepted cases use.
  alignas(16) unsigned char bytes_[4096];
};

// Offsets: a at 0 (one matrix 144 bytes, two contiguous 288), w at 1024, q
// at 2048, status at 3072, first_failure at 3584, d at 1024, e at 1536.
struct Layout {
  // The defaults form a valid call on two contiguous matrices: a covers bytes 0 to 287, w 1024 to
  // 1071, q 2048 to 2335 and the statuses 3072 to 3079. A case changes just the fields it is
  // about, so the error it expects has a single cause.
  std::ptrdiff_t count = 2;
  std::ptrdiff_t a = 0, a_matrix = 144, a_row = 48, a_column = 16;
  std::ptrdiff_t w = 1024, w_matrix = 24, w_element = 8;
  std::ptrdiff_t q = 2048, q_matrix = 144, q_row = 48, q_column = 16;
  std::ptrdiff_t e = 1536, e_matrix = 16, e_element = 8;
  std::ptrdiff_t status = 3072, status_stride = 4;  // -1: NULL
  std::ptrdiff_t first = 3584;                      // -1: NULL
  int threads = 1;
};

// Turns a layout into a call of the eigh batch; the fields of e are not used here. A negative
// offset for status or first becomes a null pointer, as both are optional arguments.
std::ptrdiff_t eigh_batch(Arena& arena, const Layout& l,
                          const torvelin_options* options = nullptr)
{
  return torvelin_eigh_batch(
      l.count, arena.at(l.a), l.a_matrix, l.a_row, l.a_column, arena.at(l.w),
      l.w_matrix, l.w_element, arena.at(l.q), l.q_matrix, l.q_row, l.q_column,
      l.status < 0 ? nullptr : arena.at<std::int32_t>(l.status),
      l.status_stride, options, l.threads,
      l.first < 0 ? nullptr : arena.at<std::ptrdiff_t>(l.first));
}

// The diagonal d takes the place and the strides of w, and the options are the defaults. Cases
// that move w therefore move d here.
std::ptrdiff_t tridiagonalize_batch(Arena& arena, const Layout& l)
{
  return torvelin_tridiagonalize_batch(
      l.count, arena.at(l.a), l.a_matrix, l.a_row, l.a_column, arena.at(l.w),
      l.w_matrix, l.w_element, arena.at(l.e), l.e_matrix, l.e_element,
      arena.at(l.q), l.q_matrix, l.q_row, l.q_column,
      l.status < 0 ? nullptr : arena.at<std::int32_t>(l.status),
      l.status_stride, nullptr, l.threads,
      l.first < 0 ? nullptr : arena.at<std::ptrdiff_t>(l.first));
}

// Applies one change to a fresh default layout and returns it by value, so that cases cannot
// influence each other.
Layout changed(const std::function<void(Layout&)>& change)
{
  Layout layout;
  change(layout);
  return layout;
}

// Used as the expected value of a case, not as a real return value: the loop recognises it and
// then asks only that the result is not negative.
constexpr std::ptrdiff_t accepted =
    1000;  // the call must succeed (return >= 0)
// With its counterpart pmin below, the extreme strides and counts. Multiplying them by almost
// anything leaves the range of ptrdiff_t, so the library's own extent calculation has to cope with
// that.
constexpr std::ptrdiff_t pmax = std::numeric_limits<std::ptrdiff_t>::max();
constexpr std::ptrdiff_t pmin = std::numeric_limits<std::ptrdiff_t>::min();

// Holds the call as a function and does not run it yet, so that the loop can give each case a new
// arena.
struct ArgumentCase {
  const char* name;
  std::ptrdiff_t expected;
  std::function<std::ptrdiff_t(Arena&)> call;
};

// The defaults of the parameters are valid, so a case spells out the arguments up to the one it
// spoils: bad(0, 2) differs from a valid set only in sort.
const torvelin_options* bad(int method, int sort = 1, int scale = 1,
                            int phase = 0,
                            int triangle = TORVELIN_TRIANGLE_UPPER)
{
  // Static storage keeps the returned pointer valid after the function ends; the next call on the
  // same thread overwrites it, so a case uses one set at a time.
  static thread_local torvelin_options options;
  options = {method, sort, scale, phase, triangle};
  return &options;
}

TEST(CInterface, ArgumentErrorsReturnTheirCodeAndWriteNothing)
{
  // clang-format off
  const ArgumentCase cases[] = {
      // One matrix.
      {"eigh null a", TORVELIN_ERROR_NULL_POINTER,
       [](Arena& m) { return torvelin_eigh(nullptr, m.at(1024), m.at(2048), nullptr); }},
      {"eigh null w", TORVELIN_ERROR_NULL_POINTER,
       [](Arena& m) { return torvelin_eigh(m.at(0), nullptr, m.at(2048), nullptr); }},
      {"eigh null q", TORVELIN_ERROR_NULL_POINTER,
       [](Arena& m) { return torvelin_eigh(m.at(0), m.at(1024), nullptr, nullptr); }},
      {"eigvalsh null w", TORVELIN_ERROR_NULL_POINTER,
       [](Arena& m) { return torvelin_eigvalsh(m.at(0), nullptr, nullptr); }},
      {"tridiagonalize null e", TORVELIN_ERROR_NULL_POINTER,
       [](Arena& m) {
         return torvelin_tridiagonalize(m.at(0), m.at(1024), nullptr, m.at(2048), nullptr);
       }},
      {"null before bad option", TORVELIN_ERROR_NULL_POINTER,
       [](Arena& m) { return torvelin_eigvalsh(nullptr, m.at(1024), bad(9)); }},
      {"eigh analytic", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) { return torvelin_eigh(m.at(0), m.at(1024), m.at(2048), bad(3)); }},
      {"method 4", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) { return torvelin_eigvalsh(m.at(0), m.at(1024), bad(4)); }},
      {"method -1", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) {
         return torvelin_tridiagonalize(m.at(0), m.at(1024), m.at(1536), m.at(2048), bad(-1));
       }},
      {"sort 2", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) { return torvelin_eigvalsh(m.at(0), m.at(1024), bad(0, 2)); }},
      {"scale -1", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) { return torvelin_eigvalsh(m.at(0), m.at(1024), bad(0, 1, -1)); }},
      {"canonical phase 7", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) { return torvelin_eigh(m.at(0), m.at(1024), m.at(2048), bad(1, 1, 1, 7)); }},
      {"triangle 2", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) { return torvelin_eigvalsh(m.at(0), m.at(1024), bad(0, 1, 1, 0, 2)); }},
      {"triangle -1", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) {
         return torvelin_tridiagonalize(m.at(0), m.at(1024), m.at(1536), m.at(2048),
                                        bad(0, 1, 1, 0, -1));
       }},
      {"w on the last double of a", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return torvelin_eigvalsh(m.at(0), m.at(136), nullptr); }},
      {"w right after a", accepted,
       [](Arena& m) { return torvelin_eigvalsh(m.at(0), m.at(144), nullptr); }},
      {"q before a by 8 bytes less than its size", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return torvelin_eigh(m.at(1024), m.at(0), m.at(1024 - 136), nullptr); }},
      {"q overlapping w", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return torvelin_eigh(m.at(0), m.at(1024), m.at(1040), nullptr); }},
      {"e overlapping d", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) {
         // d takes bytes 1024 to 1047, so an e at 1040 starts on its third element.
         return torvelin_tridiagonalize(m.at(0), m.at(1024), m.at(1040), m.at(2048), nullptr);
       }},
      {"d after e, q after a", accepted,
       [](Arena& m) {
         // Regions that touch are allowed: e ends at byte 1039 and d starts at 1040, a ends at 143
         // and q starts at 144.
         return torvelin_tridiagonalize(m.at(0), m.at(1040), m.at(1024), m.at(144), nullptr);
       }},

      // Batches: pointers, counts, options.
      {"batch defaults", accepted, [](Arena& m) { return eigh_batch(m, Layout()); }},
      {"batch null a", TORVELIN_ERROR_NULL_POINTER,
       [](Arena& m) {
         return torvelin_eigvalsh_batch(1, nullptr, 144, 48, 16, m.at(1024), 24, 8, nullptr, 0,
                                        nullptr, 1, nullptr);
       }},
      {"batch null q, count 0", TORVELIN_ERROR_NULL_POINTER,
       [](Arena& m) {
         // The pointers are checked even when there is no matrix to work on.
         return torvelin_eigh_batch(0, m.at(0), 144, 48, 16, m.at(1024), 24, 8, nullptr, 144, 48,
                                    16, nullptr, 0, nullptr, 1, nullptr);
       }},
      {"batch null d", TORVELIN_ERROR_NULL_POINTER,
       [](Arena& m) {
         return torvelin_tridiagonalize_batch(1, m.at(0), 144, 48, 16, nullptr, 24, 8,
                                              m.at(1536), 16, 8, m.at(2048), 144, 48, 16,
                                              nullptr, 0, nullptr, 1, nullptr);
       }},
      {"batch count -1", TORVELIN_ERROR_NEGATIVE_COUNT,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.count = -1; })); }},
      {"batch threads -1", TORVELIN_ERROR_NEGATIVE_COUNT,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.threads = -1; })); }},
      {"batch analytic eigh", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) { return eigh_batch(m, Layout(), bad(3)); }},
      {"batch bad option before negative count", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.count = -1; }), bad(5)); }},
      {"batch eigvalsh method 4", TORVELIN_ERROR_BAD_OPTION,
       [](Arena& m) {
         return torvelin_eigvalsh_batch(2, m.at(0), 144, 48, 16, m.at(1024), 24, 8, nullptr, 0,
                                        bad(4), 1, nullptr);
       }},

      // Batches: regions beyond the address space.
      {"a matrix stride wraps", TORVELIN_ERROR_BAD_STRIDE,
       [](Arena& m) {
         return eigh_batch(m, changed([](Layout& l) {
                             l.count = 3;  // 2 pmax + 287 bytes from a
                             l.a_matrix = pmax;
                           }));
       }},
      {"q matrix stride below zero", TORVELIN_ERROR_BAD_STRIDE,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.q_matrix = pmin; })); }},
      {"huge count", TORVELIN_ERROR_BAD_STRIDE,
       [](Arena& m) {
         // With pmax matrices even the contiguous input stride of 144 bytes leaves the address
         // space, and so does w at 2^20 bytes per matrix.
         return eigh_batch(m, changed([](Layout& l) {
                             l.count = pmax;
                             l.w_matrix = 1 << 20;
                           }));
       }},
      {"bad stride before overlap", TORVELIN_ERROR_BAD_STRIDE,
       [](Arena& m) {
         // Two errors at once fix the order of the checks: a stride of 0 would make the w of both
         // matrices overlap, but the status stride that leaves the address space must be reported
         // first.
         return eigh_batch(m, changed([](Layout& l) {
                             l.w_matrix = 0;
                             l.status_stride = pmin;
                           }));
       }},

      // Batches: overlaps between regions, by one byte and at the boundary.
      {"w one byte into the second matrix of a", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.w = 287; })); }},
      {"w's last byte the first of a", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) {
         return eigh_batch(m, changed([](Layout& l) {
                             l.w = 0;  // bytes [0, 47]
                             l.a = 47;
                           }));
       }},
      {"w right before a", accepted,
       [](Arena& m) {
         // The two matrices' w fill bytes 0 to 47 and a begins at 48, one byte later than in the
         // case above, where the two share byte 47.
         return eigh_batch(m, changed([](Layout& l) {
                             l.w = 0;
                             l.a = 48;
                           }));
       }},
      {"w right after the stack a", accepted,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.w = 288; })); }},
      {"q walked backwards into a by one byte", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) {
         return eigh_batch(m, changed([](Layout& l) {
                             l.q = 287 + 144;  // matrix 1 starts at byte 287
                             l.q_matrix = -144;
                           }));
       }},
      {"q walked backwards right after a", accepted,
       [](Arena& m) {
         // Matrix 0 is at byte 432 and matrix 1 at 288, the first byte after a. A check that took
         // the pointer as the lowest address would place this region wrongly.
         return eigh_batch(m, changed([](Layout& l) {
                             l.q = 288 + 144;
                             l.q_matrix = -144;
                           }));
       }},
      {"a transposed and reversed reaching w", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) {
         // With these strides the last entry starts 144 + 2 * 16 + 2 * 48 = 272 bytes after a and
         // ends at 287, and 737 + 287 = 1024 is the first byte of w.
         return eigh_batch(m, changed([](Layout& l) {
                             l.a = 1024 - 287;  // its highest byte is the first of w
                             l.a_row = 16;
                             l.a_column = 48;
                           }));
       }},
      {"status overlapping w by one byte", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.status = 1024 + 47; })); }},
      {"status right after w", accepted,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.status = 1024 + 48; })); }},
      {"first failure inside q", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.first = 2048 + 280; })); }},
      {"e overlapping d (tridiagonalize w slot)", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) {
         // The two diagonals take bytes 1024 to 1071, so this e starts on their last double, at
         // 1064.
         return tridiagonalize_batch(m, changed([](Layout& l) { l.e = 1024 + 40; }));
       }},
      {"tridiagonalize defaults", accepted,
       [](Arena& m) { return tridiagonalize_batch(m, Layout()); }},

      // Batches: outputs overlapping themselves; the input may.
      {"w matrix stride 0", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.w_matrix = 0; })); }},
      {"w elements 4 bytes apart", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.w_element = 4; })); }},
      {"w matrices interleaved", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.w_matrix = 16; })); }},
      {"w element-major", accepted,
       [](Arena& m) {
         // Element k of matrix n is at 8 * n + 16 * k: matrix 0 has bytes 0, 16 and 32, matrix 1
         // has 8, 24 and 40. The ranges interleave but no element is shared, so the check must not
         // be one of ranges alone.
         return eigh_batch(m, changed([](Layout& l) {
                             l.w_matrix = 8;
                             l.w_element = 16;
                           }));
       }},
      {"q rows on top of columns", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.q_row = 16; })); }},
      {"q matrix stride one entry short", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.q_matrix = 128; })); }},
      {"q transposed", accepted,
       [](Arena& m) {
         // Entry (i, j) is at 96 + 16 * i - 48 * j from the old start. The lowest is (0, 2) at 0
         // and the highest (2, 0) at 128, so each matrix still fills its own 144 bytes.
         return eigh_batch(m, changed([](Layout& l) {
                             l.q_row = 16;
                             l.q_column = -48;
                             l.q += 96;
                           }));
       }},
      {"status stride 2", TORVELIN_ERROR_OVERLAP,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.status_stride = 2; })); }},
      {"a repeated (matrix stride 0)", accepted,
       [](Arena& m) { return eigh_batch(m, changed([](Layout& l) { l.a_matrix = 0; })); }},
      {"no status, no first failure", accepted,
       [](Arena& m) {
         // A status stride of 0 would make two statuses share a place, but without a status array
         // the stride has no meaning and must be ignored.
         return eigh_batch(m, changed([](Layout& l) {
                             l.status = -1;
                             l.first = -1;
                             l.status_stride = 0;
                           }));
       }},
      {"count 0 ignores strides", accepted,
       [](Arena& m) {
         // For a positive count these strides are errors, an overlap and a region beyond the
         // address space. With no matrices there is no region to check.
         return eigh_batch(m, changed([](Layout& l) {
                             l.count = 0;
                             l.w_matrix = 0;
                             l.q_matrix = pmax;
                           }));
       }},
  };
  // clang-format on
  for (const ArgumentCase& c : cases) {
    // A new arena per case, so the check for untouched memory speaks of this call alone and names
    // the case.
    Arena arena;
    const std::ptrdiff_t result = c.call(arena);
    if (c.expected == accepted) {
      // The count of failing matrices is of no interest here, only that the arguments were
      // accepted; the outputs are not compared either.
      EXPECT_GE(result, 0) << c.name;
    } else {
      EXPECT_EQ(result, c.expected)
          << c.name << ": " << torvelin_status_name(int(result));
      EXPECT_TRUE(arena.untouched()) << c.name;
    }
  }
}

TEST(CInterface, CountZeroReportsNoFailure)
{
  Arena arena;
  const Layout layout = changed([](Layout& l) { l.count = 0; });
  EXPECT_EQ(eigh_batch(arena, layout), 0);
  // The arena was filled with sentinel bytes, so -1 can only be there because the call wrote it.
  EXPECT_EQ(*arena.at<std::ptrdiff_t>(layout.first), -1);
}

// With count 0 the strides are not looked at: every batch function returns
// 0 and sets *first_failure to -1, whatever strides it is given (zero ones
// that would overlap, extreme ones that would leave the address space),
// and writes nothing else.  Pointers and options are still checked.
TEST(CInterface, CountZeroLooksAtNoStride)
{
  const std::ptrdiff_t p = pmin;
  // clang-format off
  const ArgumentCase cases[] = {
      {"eigh, every stride 0", 0, [](Arena& m) {
         return torvelin_eigh_batch(0, m.at(0), 0, 0, 0, m.at(1024), 0, 0, m.at(2048), 0, 0, 0,
                                    m.at<std::int32_t>(3072), 0, nullptr, 1,
                                    m.at<std::ptrdiff_t>(3584));
       }},
      {"eigh, every output at the input", 0, [](Arena& m) {
         // All the outputs, the statuses included, share the address of the input. Empty regions
         // cannot overlap, so this is accepted too; the thread count 0 is valid as well.
         return torvelin_eigh_batch(0, m.at(0), 144, 48, 16, m.at(0), 24, 8, m.at(0), 144, 48,
                                    16, m.at<std::int32_t>(0), 4, nullptr, 0,
                                    m.at<std::ptrdiff_t>(3584));
       }},
      {"eigvalsh, every stride 0", 0, [](Arena& m) {
         return torvelin_eigvalsh_batch(0, m.at(0), 0, 0, 0, m.at(1024), 0, 0,
                                        m.at<std::int32_t>(3072), 0, nullptr, 1,
                                        m.at<std::ptrdiff_t>(3584));
       }},
      {"tridiagonalize, every stride 0", 0, [](Arena& m) {
         return torvelin_tridiagonalize_batch(0, m.at(0), 0, 0, 0, m.at(1024), 0, 0, m.at(1536),
                                              0, 0, m.at(2048), 0, 0, 0, m.at<std::int32_t>(3072),
                                              0, nullptr, 1, m.at<std::ptrdiff_t>(3584));
       }},
      {"tridiagonalize, strides beyond the address space", 0, [p](Arena& m) {
         // p is the most negative stride. Computing an extent from it would overflow, so the call
         // has to return before it looks at the strides.
         return torvelin_tridiagonalize_batch(0, m.at(0), p, p, p, m.at(1024), p, p, m.at(1536),
                                              p, p, m.at(2048), p, p, p, m.at<std::int32_t>(3072),
                                              p, nullptr, 1, m.at<std::ptrdiff_t>(3584));
       }},
      {"eigh, analytic is still a bad option", TORVELIN_ERROR_BAD_OPTION, [](Arena& m) {
         // A refused call must not write the first failure either; the loop checks this because it
         // clears that place only for the cases that expect 0.
         return torvelin_eigh_batch(0, m.at(0), 0, 0, 0, m.at(1024), 0, 0, m.at(2048), 0, 0, 0,
                                    nullptr, 0, bad(3), 1, m.at<std::ptrdiff_t>(3584));
       }},
      {"eigvalsh, null w is still an error", TORVELIN_ERROR_NULL_POINTER, [](Arena& m) {
         return torvelin_eigvalsh_batch(0, m.at(0), 0, 0, 0, nullptr, 0, 0, nullptr, 0, nullptr,
                                        1, m.at<std::ptrdiff_t>(3584));
       }},
  };
  // clang-format on
  for (const ArgumentCase& c : cases) {
    Arena arena;
    EXPECT_EQ(c.call(arena), c.expected) << c.name;
    std::ptrdiff_t& first_failure = *arena.at<std::ptrdiff_t>(3584);
    if (c.expected == 0) {
      EXPECT_EQ(first_failure, -1) << c.name;
      // Once checked, the one value the call may write is turned back into sentinel bytes, so that
      // the scan of the whole arena covers everything else.
      std::memset(&first_failure, sentinel, sizeof first_failure);
    }
    EXPECT_TRUE(arena.untouched())
        << c.name << ": wrote more than first_failure";
  }
}

TEST(CInterface, NamesAndVersion)
{
  // Each status and error constant used in these tests with its exact text, and then 6 and -6,
  // codes that have no name and must still give a string and not a null pointer.
  const std::pair<int, const char*> names[] = {
      {TORVELIN_STATUS_OK, "ok"},
      {TORVELIN_STATUS_NON_FINITE_INPUT, "non-finite-input"},
      {TORVELIN_STATUS_ITERATION_LIMIT, "iteration-limit"},
      {TORVELIN_STATUS_NON_FINITE_RESULT, "non-finite-result"},
      {TORVELIN_STATUS_INACCURATE, "inaccurate"},
      {TORVELIN_STATUS_INVALID_ARGUMENT, "invalid-argument"},
      {TORVELIN_ERROR_NULL_POINTER, "null-pointer"},
      {TORVELIN_ERROR_NEGATIVE_COUNT, "negative-count"},
      {TORVELIN_ERROR_OVERLAP, "overlap"},
      {TORVELIN_ERROR_BAD_OPTION, "bad-option"},
      {TORVELIN_ERROR_BAD_STRIDE, "bad-stride"},
      {6, "unknown"},
      {-6, "unknown"},
  };
  for (const auto& [code, name] : names) {
    // STREQ compares the characters; comparing the two pointers would only tell whether they are
    // the same string object.
    EXPECT_STREQ(torvelin_status_name(code), name) << code;
  }
  // The C codes are the C++ values.
  EXPECT_EQ(TORVELIN_STATUS_INACCURATE, static_cast<int>(Status::inaccurate));
  // The tests cast between the C codes and the C++ enums without a table, so their values have to
  // agree.
  EXPECT_EQ(TORVELIN_STATUS_INVALID_ARGUMENT,
            static_cast<int>(Status::invalid_argument));
  EXPECT_EQ(TORVELIN_METHOD_ANALYTIC,
            static_cast<int>(torvelin::Method::analytic));
  EXPECT_EQ(TORVELIN_METHOD_QL, static_cast<int>(torvelin::Method::ql));

  const std::string header_version =
      std::to_string(TORVELIN_SOLVE_VERSION_MAJOR) + "."
      + std::to_string(TORVELIN_SOLVE_VERSION_MINOR) + "."
      + std::to_string(TORVELIN_SOLVE_VERSION_PATCH);
  // The left side is built from the macros of the header this test was compiled with, and the
  // right side comes from the library, so a header and a library of different versions are
  // noticed.
  EXPECT_EQ(header_version, torvelin_version());
  EXPECT_STREQ(torvelin_version(), torvelin::version());
  EXPECT_EQ(torvelin_available_cores(), torvelin::available_cores());
}

}  // namespace
