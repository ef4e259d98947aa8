// The closed-form lanes give the bits of one lane at every width, and the
// batch forms the bits of the per-matrix calls at the width the process
// runs (TORVELIN_SIMD: this executable is registered once per width).
#include "internal/accurate_routes.h"
#include "internal/ascending_order.h"
#include "internal/evolution_block.h"
#include "internal/lanes/closed_form_lanes.h"
#include "internal/lanes/lane_range.h"
#include "internal/lane_block.h"
#include "internal/lane_targets.h"
#include "matrix_kinds.h"
#include "torvelin_solve.h"

#include "golden/layer_fixtures.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::internal::LaneBlock;
using torvelin::internal::LaneOutcome;
using torvelin::internal::LaneRequest;

struct Matrix {
  std::string name;
  Complex A[3][3];
};

// A sample of every kind of the accuracy sweep, the layer's golden
// fixtures, matrices the lanes must leave to the scalar route (NaN,
// infinity, an infinite imaginary diagonal, diagonal, graded) and those
// the fallback stage takes (the ends of the double range), so that blocks
// mix every outcome.
std::vector<Matrix> sample_matrices()
{
  std::vector<Matrix> matrices;
  for (const auto& fixture : torvelin_tests::layer_fixtures()) {
    Matrix m{fixture.name, {}};
    std::memcpy(m.A, fixture.A, sizeof m.A);
    matrices.push_back(m);
  }
  for (const torvelin_measures::MatrixKind kind :
       torvelin_measures::all_matrix_kinds) {
    torvelin_measures::RandomBits random(0x6c616e65ULL
                                         + static_cast<int>(kind));
    for (int n = 0; n < 300; n++) {
      Matrix m{std::string(torvelin_measures::matrix_kind_name(kind)) + " "
                   + std::to_string(n),
               {}};
      torvelin_measures::make_matrix(kind, random, m.A);
      matrices.push_back(m);
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  const auto add = [&](const char* name, double a00, double a11, double a22,
                       Complex a01, Complex a02, Complex a12) {
    Matrix m{name, {{a00, a01, a02}, {0.0, a11, a12}, {0.0, 0.0, a22}}};
    matrices.push_back(m);
  };
  add("NaN entry", 1, 2, 3, Complex(NAN, 0), 0.5, 0.25);
  add("infinite diagonal", inf, 2, 3, 0.5, 0.5, 0.25);
  add("diagonal", 3, 1, 2, 0, 0, 0);
  add("graded", 1e8, 1, 1e-8, 1e4, 0.5, 1e-4);
  add("huge", 1e300, -2e300, 5e299, Complex(1e300, 3e299), 1e299, 7e299);
  add("tiny", 1e-300, -2e-300, 5e-301, Complex(1e-300, 3e-301), 0, 7e-301);
  add("2 I plus a subnormal coupling", 2, 2, 2, 1.5 * 0x1p-1025, 0, 0);
  add("entries at 2^1023", 0x1p1023, -0x1.8p1022, 0x1p1022,
      Complex(0x1p1021, 0x1p1020), -0x1p1021, Complex(0, 0x1p1020));
  add("an eigenvalue beyond the range", 0x1p1023, 0x1p1023, 0x1p1023, 0x1p1023,
      0x1p1023, 0x1p1023);
  add("entries of 2^-1074", 3 * 0x1p-1074, -0x1p-1074, 2 * 0x1p-1074,
      Complex(0x1p-1074, 2 * 0x1p-1074), -2 * 0x1p-1074,
      Complex(0, 2 * 0x1p-1074));
  add("huge with a subnormal coupling", 0x1p1023, -0x1p1023, 0,
      Complex(0x1p-51 + 0x1p-60, 0x1p-1074), 0, 0x1p1021);
  add("a shift that cancels at 2^400", 0x1p400, 0x1p400, 0x1p400,
      1.5 * 0x1p-1025, 0, 0x1p-1074);
  add("double eigenvalue times 2^-1000", 0x1p-999, 0x1p-999, 0x1p-999,
      0x1p-1000, 0x1p-1000, 0x1p-1000);
  Matrix imaginary_diagonal{"infinite imaginary diagonal",
                            {{1, 0.5, 0.25}, {0.0, 2, 0.125}, {0.0, 0.0, 3}}};
  imaginary_diagonal.A[1][1] = Complex(2, inf);
  matrices.push_back(imaginary_diagonal);
  return matrices;
}

bool same_bits(const double* x, const double* y, int count)
{
  return std::memcmp(x, y, count * sizeof(double)) == 0;
}

// The sample's real parts, as a real stack gives them to the lanes (the
// imaginary parts +0).
std::vector<Matrix> real_parts(std::vector<Matrix> matrices)
{
  for (Matrix& m : matrices) {
    for (auto& row : m.A) {
      for (Complex& entry : row) {
        entry = Complex(entry.real(), 0.0);
      }
    }
    m.name += " (real parts)";
  }
  return matrices;
}

// Solves every matrix at width W (in blocks, the lanes in rotation so that
// each matrix meets others) and at one lane, and compares outcome and, for
// accepted lanes, every output bit.  Real matrices too, through the real
// kernel (LaneStack::real) at W lanes and at one: the same bits at every
// width, signed zeros included, and the outcome of the complex kernel.
template <int W, class Solve>
void expect_width_gives_one_lane_bits(const Solve& solve, const char* width,
                                      bool real)
{
  const std::vector<Matrix> matrices =
      real ? real_parts(sample_matrices()) : sample_matrices();
  const int count = static_cast<int>(matrices.size());
  torvelin::internal::LaneStack stack;
  stack.real = real;
  for (const LaneRequest request :
       {LaneRequest{true, true}, LaneRequest{true, false},
        LaneRequest{false, true}, LaneRequest{false, false}}) {
    int differing = 0;
    for (int first = 0; first < count; first += W) {
      LaneBlock<W> block;
      for (int lane = 0; lane < W; lane++) {
        torvelin::internal::set_lane_input(block, lane,
                                           matrices[(first + lane) % count].A);
      }
      solve(block, request, stack);
      for (int lane = 0; lane < W && first + lane < count; lane++) {
        const Matrix& m = matrices[first + lane];
        LaneBlock<1> single;
        torvelin::internal::set_lane_input(single, 0, m.A);
        LaneBlock<1> complex_single = single;
        torvelin::internal::solve_lane_block(complex_single, request);
        if (real) {
          torvelin::internal::LaneRange<1>::solve_block(single, request, stack);
        } else {
          single = complex_single;
        }
        bool same = block.outcome[lane] == single.outcome[0]
                    && single.outcome[0] == complex_single.outcome[0];
        if (same && is_accepted(single.outcome[0])) {
          double values[3];
          double single_values[3];
          torvelin::internal::get_lane_values(block, lane, values);
          torvelin::internal::get_lane_values(single, 0, single_values);
          same = same_bits(values, single_values, 3);
          if (request.vectors) {
            Complex Q[3][3];
            Complex single_Q[3][3];
            torvelin::internal::get_lane_vectors(block, lane, Q);
            torvelin::internal::get_lane_vectors(single, 0, single_Q);
            same = same
                   && same_bits(reinterpret_cast<double*>(Q),
                                reinterpret_cast<double*>(single_Q), 18);
          }
        }
        if (!same && differing++ < 5) {
          ADD_FAILURE() << width << ", lane " << lane << ": " << m.name
                        << " differs from one lane (vectors " << request.vectors
                        << ", sort " << request.sort << ")";
        }
      }
    }
    EXPECT_EQ(differing, 0) << width;
  }
}

template <int W, class Solve>
void expect_width_gives_one_lane_bits(const Solve& solve, const char* width)
{
  for (const bool real : {false, true}) {
    expect_width_gives_one_lane_bits<W>(solve, width, real);
  }
}

TEST(LaneWidth, EveryWidthGivesTheBitsOfOneLane)
{
  const int widest = torvelin::internal::widest_lane_width();
  expect_width_gives_one_lane_bits<2>(
      [](LaneBlock<2>& block, LaneRequest request,
         torvelin::internal::LaneStack stack) {
        torvelin::internal::solve_lane_block(block, request, stack);
      },
      "sse2");
  if (widest >= 4) {
    expect_width_gives_one_lane_bits<4>(
        [](LaneBlock<4>& block, LaneRequest request,
           torvelin::internal::LaneStack stack) {
          torvelin::internal::solve_lane_block_avx2(block, request, stack);
        },
        "avx2");
  }
  if (widest >= 8) {
    expect_width_gives_one_lane_bits<8>(
        [](LaneBlock<8>& block, LaneRequest request,
           torvelin::internal::LaneStack stack) {
          torvelin::internal::solve_lane_block_avx512(block, request, stack);
        },
        "avx512");
  }
  // The eight-lane stages' source compiled here for the baseline target
  // (the compiler splits the vectors), so that their logic is checked on
  // processors without AVX-512 too.
  expect_width_gives_one_lane_bits<8>(
      [](LaneBlock<8>& block, LaneRequest request,
         torvelin::internal::LaneStack stack) {
        torvelin::internal::LaneRange<8>::solve_block(block, request, stack);
      },
      "eight lanes on the baseline target");
  if (widest < 8) {
    std::printf(
        "note: this processor has no AVX-512F; the avx512 object "
        "was not run\n");
  }
}

TEST(LaneWidth, TheEnvironmentAsksForAWidthCappedAtTheWidest)
{
  using torvelin::internal::requested_lane_width;
  const struct {
    const char* variable;
    int widest;
    int width;
  } cases[] = {
      {nullptr, 4, 4}, {"", 8, 8},       {"sse2", 4, 2},   {"avx2", 4, 4},
      {"avx2", 2, 2},  {"avx512", 4, 4}, {"avx512", 8, 8}, {"AVX2", 8, 8},
      {"avx", 8, 8},   {"sse2", 8, 2},   {"avx2 ", 8, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(requested_lane_width(c.variable, c.widest), c.width)
        << (c.variable ? c.variable : "(unset)") << ", widest " << c.widest;
  }
  EXPECT_EQ(torvelin::internal::lane_width(),
            requested_lane_width(std::getenv("TORVELIN_SIMD"),
                                 torvelin::internal::widest_lane_width()));
}

// The table: every accepted name gives its own entry where the processor
// has it and the widest below it where not; an unknown name is reported in
// one line that names it and every accepted name, and gives the widest.
TEST(LaneTargets, EveryNameChoosesItsEntryCappedAtTheProcessor)
{
  using torvelin::internal::lane_targets;
  using torvelin::internal::select_lane_target;
  for (const int widest : {2, 4, 8}) {
    for (const auto& named : lane_targets) {
      const int expected = named.width < widest ? named.width : widest;
      std::FILE* report = std::tmpfile();
      ASSERT_NE(report, nullptr);
      const auto& target = select_lane_target(named.name, widest, report);
      EXPECT_EQ(target.width, expected) << named.name << ", widest " << widest;
      EXPECT_EQ(std::ftell(report), 0) << named.name << " reported";
      std::fclose(report);
    }
    for (const char* unknown : {"avx", "AVX2", "avx2 ", "neon"}) {
      std::FILE* report = std::tmpfile();
      ASSERT_NE(report, nullptr);
      EXPECT_EQ(select_lane_target(unknown, widest, report).width, widest)
          << unknown;
      std::rewind(report);
      char line[256] = {};
      ASSERT_NE(std::fgets(line, sizeof line, report), nullptr) << unknown;
      const std::string message = line;
      EXPECT_NE(message.find(std::string("TORVELIN_SIMD=") + unknown),
                std::string::npos)
          << message;
      for (const auto& target : lane_targets) {
        EXPECT_NE(message.find(target.name), std::string::npos) << message;
      }
      EXPECT_EQ(std::fgets(line, sizeof line, report), nullptr)
          << "more than one line for " << unknown;
      std::fclose(report);
    }
  }
  const auto& chosen = torvelin::internal::lane_target();
  EXPECT_STREQ(torvelin::vector_target(), chosen.name);
  EXPECT_EQ(torvelin::vector_lanes(), chosen.width);
}

// Each entry's range function runs blocks of the entry's width (it says
// so through LaneBatch::lanes_per_block), and the entry each name chooses
// runs its width: a table whose functions were swapped fails here on
// either kind of machine (on one without AVX-512, by running the wrong
// target's instructions).
TEST(LaneTargets, EachEntryRunsARangeOfItsOwnWidth)
{
  constexpr int count = 19;
  std::vector<Complex> A(9 * count);
  torvelin_measures::RandomBits random(0x7461626cULL);
  for (int n = 0; n < count; n++) {
    torvelin_measures::make_matrix(torvelin_measures::all_matrix_kinds[0],
                                   random,
                                   reinterpret_cast<Complex(*)[3]>(&A[9 * n]));
  }
  std::vector<double> w(3 * count);
  torvelin::internal::LaneBatch batch{};
  batch.input = reinterpret_cast<const char*>(A.data());
  batch.input_stride = 9 * sizeof(Complex);
  const int rows[6] = {0, 1, 2, 0, 0, 1};
  const int columns[6] = {0, 1, 2, 1, 2, 2};
  for (int k = 0; k < 6; k++) {
    batch.input_entry[k] = (3 * rows[k] + columns[k]) * sizeof(Complex);
  }
  batch.input_complex = true;
  batch.input_contiguous = true;
  batch.values = reinterpret_cast<char*>(w.data());
  batch.value_stride = 3 * sizeof(double);
  for (int k = 0; k < 3; k++) {
    batch.value_offset[k] = k * sizeof(double);
  }
  batch.outputs_contiguous = true;
  batch.finish = [](const torvelin::internal::LaneBatch&, std::ptrdiff_t,
                    LaneOutcome, const double*,
                    const double*) { return torvelin::Status::ok; };
  const int widest = torvelin::internal::widest_lane_width();
  for (const auto& entry : torvelin::internal::lane_targets) {
    if (!entry.processor_has()) {
      continue;
    }
    int lanes = 0;
    batch.lanes_per_block = &lanes;
    (void)entry.solve_range(batch, 0, count);
    EXPECT_EQ(lanes, entry.width) << entry.name;
    const auto& chosen =
        torvelin::internal::select_lane_target(entry.name, widest, nullptr);
    lanes = 0;
    (void)chosen.solve_range(batch, 0, count);
    EXPECT_EQ(lanes, entry.width) << "TORVELIN_SIMD=" << entry.name;
  }
  // A name wider than the processor runs the widest range it has.
  int lanes = 0;
  batch.lanes_per_block = &lanes;
  (void)torvelin::internal::select_lane_target("avx512", widest, nullptr)
      .solve_range(batch, 0, count);
  EXPECT_EQ(lanes, widest);
}

// The batch forms, at this process's width, against the per-matrix calls:
// values, vectors and statuses, bit for bit, with the options that change
// the outputs.
TEST(LaneWidth, BatchFormsGiveThePerMatrixBits)
{
  const std::vector<Matrix> matrices = sample_matrices();
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(matrices.size());
  std::vector<Complex> A(9 * count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    std::memcpy(&A[9 * n], matrices[n].A, sizeof matrices[n].A);
  }
  torvelin::Options unsorted;
  unsorted.sort = false;
  torvelin::Options canonical;
  canonical.canonical_phase = true;
  for (const torvelin::Options& options :
       {torvelin::Options(), unsorted, canonical}) {
    for (const int threads : {1, 3}) {
      std::vector<double> w(3 * count);
      std::vector<Complex> Q(9 * count);
      std::vector<torvelin::Status> status(count);
      std::vector<double> values(3 * count);
      std::vector<torvelin::Status> value_status(count);
      (void)torvelin::eigh_batch(
          count, reinterpret_cast<const Complex(*)[3][3]>(A.data()),
          reinterpret_cast<double(*)[3]>(w.data()),
          reinterpret_cast<Complex(*)[3][3]>(Q.data()), status.data(), options,
          threads);
      (void)torvelin::eigvalsh_batch(
          count, reinterpret_cast<const Complex(*)[3][3]>(A.data()),
          reinterpret_cast<double(*)[3]>(values.data()), value_status.data(),
          options, threads);
      int differing = 0;
      for (std::ptrdiff_t n = 0; n < count; n++) {
        double w1[3];
        Complex Q1[3][3];
        double values1[3];
        const torvelin::Status s =
            torvelin::eigh(matrices[n].A, w1, Q1, options);
        const torvelin::Status t =
            torvelin::eigvalsh(matrices[n].A, values1, options);
        const bool same = s == status[n] && t == value_status[n]
                          && same_bits(w1, &w[3 * n], 3)
                          && same_bits(reinterpret_cast<double*>(Q1),
                                       reinterpret_cast<double*>(&Q[9 * n]), 18)
                          && same_bits(values1, &values[3 * n], 3);
        if (!same && differing++ < 5) {
          ADD_FAILURE() << matrices[n].name << " (threads " << threads
                        << ", sort " << options.sort << ", canonical phase "
                        << options.canonical_phase << ")";
        }
      }
      EXPECT_EQ(differing, 0) << "width " << torvelin::internal::lane_width();
    }
  }
}

// The fallback's QL on the shifted matrix (ql_route.h): the lanes that the
// closed form and its deflation left, rejected or uncertified, inside the
// direct scaling window and not graded.  The lanes take every matrix of the
// sample that the closed form's stage attempts, with the bits of the scalar
// route's QL on the same C, at one lane and at two.  No matrix found
// reaches this route through the closed form, so the outcome is given
// here, as the closed form would leave it.
template <int W>
void expect_shifted_ql_gives_the_scalar_bits(LaneOutcome left)
{
  std::vector<Matrix> matrices;
  for (const Matrix& m : sample_matrices()) {
    LaneBlock<1> single;
    torvelin::internal::set_lane_input(single, 0, m.A);
    torvelin::internal::ClosedFormLanes<1>::solve(single,
                                                  LaneRequest{true, true});
    const LaneOutcome outcome = single.outcome[0];
    if (outcome != LaneOutcome::non_finite && outcome != LaneOutcome::diagonal
        && outcome != LaneOutcome::not_attempted) {
      matrices.push_back(m);
    }
  }
  const int count = static_cast<int>(matrices.size());
  ASSERT_GT(count, 1000);
  for (const LaneRequest request :
       {LaneRequest{true, true}, LaneRequest{true, false},
        LaneRequest{false, true}, LaneRequest{false, false}}) {
    int differing = 0;
    int taken_count = 0;
    for (int first = 0; first < count; first += W) {
      LaneBlock<W> block;
      for (int lane = 0; lane < W; lane++) {
        torvelin::internal::set_lane_input(block, lane,
                                           matrices[(first + lane) % count].A);
        block.outcome[lane] = left;
      }
      torvelin::internal::LaneFallback<W>::solve(block, request);
      for (int lane = 0; lane < W && first + lane < count; lane++) {
        const Matrix& m = matrices[first + lane];
        double w[3];
        Complex Q[3][3];
        torvelin::internal::Route route;
        (void)torvelin::internal::solve_accurate_after_lanes(
            m.A, w, request.vectors ? Q : nullptr, route, left);
        if (request.sort) {
          torvelin::internal::sort_ascending(w, request.vectors ? Q : nullptr);
        }
        const bool taken = block.outcome[lane] == LaneOutcome::accepted_lane_ql;
        taken_count += taken;
        bool same = taken;
        if (taken) {
          double values[3];
          torvelin::internal::get_lane_values(block, lane, values);
          same = same_bits(values, w, 3);
          if (request.vectors) {
            Complex lane_Q[3][3];
            torvelin::internal::get_lane_vectors(block, lane, lane_Q);
            same = same
                   && same_bits(reinterpret_cast<double*>(lane_Q),
                                reinterpret_cast<double*>(Q), 18);
          }
        }
        if (!same && differing++ < 5) {
          ADD_FAILURE() << W << " lanes: " << m.name
                        << (taken ? " differs from the scalar route"
                                  : " is left to the scalar route")
                        << " (vectors " << request.vectors << ", sort "
                        << request.sort << ")";
        }
      }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(taken_count, count);
  }
}

TEST(LaneWidth, TheFallbacksShiftedQlGivesTheScalarRoutesBits)
{
  for (const LaneOutcome left :
       {LaneOutcome::rejected, LaneOutcome::uncertified}) {
    expect_shifted_ql_gives_the_scalar_bits<1>(left);
    expect_shifted_ql_gives_the_scalar_bits<2>(left);
  }
}

// Blocks whose every matrix is diagonal are solved on the lanes, exactly:
// the per-matrix bits, ties and signed zeros kept in their order, whether
// the lanes read and write the stack in place (contiguous, either
// triangle, real) or through the block (strided outputs).
TEST(LaneWidth, DiagonalBlocksGiveThePerMatrixBits)
{
  const double diagonals[][3] = {
      {0.0, 0.0, 0.0},          {-0.0, 0.0, -0.0},
      {3.0, 1.0, 2.0},          {1.0, 2.0, 3.0},
      {3.0, 2.0, 1.0},          {2.0, 2.0, 1.0},
      {1.0, 2.0, 2.0},          {-0.0, -1.0, 0.0},
      {5.0, 5.0, -5.0},         {1e300, -1e-300, 0x1p-1074},
      {0x1p1023, -0x1p1023, 1}, {-1.0, -1.0, -1.0},
  };
  const int rows = sizeof diagonals / sizeof diagonals[0];
  const std::ptrdiff_t count = 8 * rows;  // whole blocks at every width
  std::vector<Complex> A(9 * count);      // upper and lower triangles zero
  std::vector<double> real(9 * count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    const double* d = diagonals[(5 * n) % rows];
    for (int k = 0; k < 3; k++) {
      A[9 * n + 4 * k] = Complex(d[k], 0.25);  // an imaginary part not read
      real[9 * n + 4 * k] = d[k];
    }
  }
  torvelin::Options unsorted;
  unsorted.sort = false;
  enum class Layout { upper, lower, strided_outputs, real_stack };
  for (const torvelin::Options& options : {torvelin::Options(), unsorted}) {
    for (const Layout layout : {Layout::upper, Layout::lower,
                                Layout::strided_outputs, Layout::real_stack}) {
      const int spread = layout == Layout::strided_outputs ? 2 : 1;
      std::vector<double> w(3 * spread * count, NAN);
      std::vector<Complex> Q(9 * spread * count, NAN);
      std::vector<double> values(3 * spread * count, NAN);
      std::vector<torvelin::Status> status(count);
      const torvelin::VectorStack<torvelin::Status> status_stack{
          status.data(), sizeof(torvelin::Status)};
      const torvelin::VectorStack<double> w_stack{
          w.data(), spread * 3 * static_cast<std::ptrdiff_t>(sizeof(double))};
      const torvelin::VectorStack<double> values_stack{
          values.data(),
          spread * 3 * static_cast<std::ptrdiff_t>(sizeof(double))};
      torvelin::MatrixStack<Complex> Q_stack{Q.data()};
      Q_stack.matrix_stride *= spread;
      torvelin::MatrixStack<const Complex> A_stack{A.data()};
      A_stack.triangle = layout == Layout::lower ? torvelin::Triangle::lower
                                                 : torvelin::Triangle::upper;
      if (layout == Layout::real_stack) {
        const torvelin::MatrixStack<const double> R{real.data()};
        (void)torvelin::eigh_batch(count, R, w_stack, Q_stack, status_stack,
                                   options);
        (void)torvelin::eigvalsh_batch(count, R, values_stack, {}, options);
      } else {
        (void)torvelin::eigh_batch(count, A_stack, w_stack, Q_stack,
                                   status_stack, options);
        (void)torvelin::eigvalsh_batch(count, A_stack, values_stack, {},
                                       options);
      }
      int differing = 0;
      for (std::ptrdiff_t n = 0; n < count; n++) {
        Complex matrix[3][3];
        std::memcpy(matrix, &A[9 * n], sizeof matrix);
        double w1[3];
        Complex Q1[3][3];
        double values1[3];
        const torvelin::Status s = torvelin::eigh(matrix, w1, Q1, options);
        (void)torvelin::eigvalsh(matrix, values1, options);
        const bool same =
            s == status[n] && same_bits(w1, &w[3 * spread * n], 3)
            && same_bits(reinterpret_cast<double*>(Q1),
                         reinterpret_cast<double*>(&Q[9 * spread * n]), 18)
            && same_bits(values1, &values[3 * spread * n], 3);
        if (!same && differing++ < 3) {
          ADD_FAILURE() << "diagonal " << (5 * n) % rows << ", layout "
                        << static_cast<int>(layout) << ", sort "
                        << options.sort;
        }
      }
      EXPECT_EQ(differing, 0) << "width " << torvelin::internal::lane_width();
    }
  }
}

// The lanes finish a matrix the closed form left (here: one whose
// eigenvalues overflow, outside the direct scaling window, and one whose
// roots coincide) after the later lanes of its block (here: NaN), so the
// batch result must still name the failure of least index, with the
// count and the statuses of the per-matrix calls, at every count (short
// blocks, short pending blocks) and thread count.
TEST(LaneWidth, TheFirstFailureIsTheOneOfLeastIndex)
{
  const double huge = 0x1.8p1023;
  const Complex overflowing[3][3] = {
      {huge, huge, 0.0}, {0.0, huge, 0.0}, {0.0, 0.0, 1.0}};
  const Complex repeated[3][3] = {
      {2.0, 1.0, 1.0}, {0.0, 2.0, 1.0}, {0.0, 0.0, 2.0}};
  Complex not_a_number[3][3] = {
      {1.0, 0.5, 0.25}, {0.0, 2.0, 0.125}, {0.0, 0.0, 3.0}};
  not_a_number[0][2] = Complex(NAN, 0.0);
  const Complex uniform[3][3] = {{0.5, Complex(0.25, -0.125), 0.375},
                                 {0.0, -0.75, Complex(0.0625, 0.5)},
                                 {0.0, 0.0, 0.25}};
  // Patterns of one block and more: the failure the closed form leaves
  // first, the NaN after it in the same block, repeated roots around them.
  const std::vector<std::vector<const Complex(*)[3]>> patterns = {
      {overflowing, not_a_number},
      {repeated, overflowing, uniform, not_a_number, uniform},
      {uniform, repeated, repeated, overflowing, repeated, repeated,
       not_a_number, uniform, repeated, not_a_number, overflowing},
  };
  for (const auto& pattern : patterns) {
    for (const int copies : {1, 3}) {
      std::vector<Complex> A;
      for (int c = 0; c < copies; c++) {
        for (const auto* matrix : pattern) {
          A.insert(A.end(), &matrix[0][0], &matrix[0][0] + 9);
        }
      }
      const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(A.size() / 9);
      const auto* matrices = reinterpret_cast<const Complex(*)[3][3]>(A.data());
      std::ptrdiff_t failures = 0;
      std::ptrdiff_t first_failure = -1;
      torvelin::Status first_status = torvelin::Status::ok;
      std::vector<torvelin::Status> expected(count);
      for (std::ptrdiff_t n = 0; n < count; n++) {
        double w[3];
        Complex Q[3][3];
        expected[n] = torvelin::eigh(matrices[n], w, Q);
        if (expected[n] != torvelin::Status::ok && failures++ == 0) {
          first_failure = n;
          first_status = expected[n];
        }
      }
      ASSERT_GT(failures, 0);
      for (const int threads : {1, 2}) {
        std::vector<double> w(3 * count);
        std::vector<Complex> Q(9 * count);
        std::vector<torvelin::Status> status(count);
        const torvelin::BatchResult result = torvelin::eigh_batch(
            count, matrices, reinterpret_cast<double(*)[3]>(w.data()),
            reinterpret_cast<Complex(*)[3][3]>(Q.data()), status.data(),
            torvelin::Options(), threads);
        SCOPED_TRACE(std::to_string(count) + " matrices, threads "
                     + std::to_string(threads));
        EXPECT_EQ(result.failures, failures);
        EXPECT_EQ(result.first_failure, first_failure);
        EXPECT_EQ(result.first_status, first_status);
        EXPECT_EQ(status, expected);
      }
    }
  }
}

// A stack whose last matrix ends where the mapping ends, the next page
// unreadable: a short last block and a short pending block must read and
// write nothing past the stack (the layouts read in place, complex and
// real, either triangle), and give the bits they give elsewhere.
TEST(LaneWidth, AShortTailStaysInsideTheStack)
{
  const long page = sysconf(_SC_PAGESIZE);
  // Room that ends at a page followed by an inaccessible one.
  struct GuardedRoom {
    char* mapping = nullptr;
    std::size_t size = 0;
    explicit GuardedRoom(std::size_t bytes, long page)
    {
      const std::size_t pages = (bytes + page - 1) / page;
      size = (pages + 1) * page;
      void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      EXPECT_NE(memory, MAP_FAILED);
      mapping = static_cast<char*>(memory);
      EXPECT_EQ(mprotect(mapping + pages * page, page, PROT_NONE), 0);
    }
    ~GuardedRoom() { munmap(mapping, size); }
    // bytes that end at the guard page.
    char* ending(std::size_t bytes) const
    {
      return mapping + size - sysconf(_SC_PAGESIZE) - bytes;
    }
  };
  const std::vector<Matrix> sample = sample_matrices();
  for (const std::ptrdiff_t count : {1, 3, 5, 7, 13, 19}) {
    // Matrices the closed form leaves (repeated roots, graded) among ones
    // it accepts, the last one among them, so that the tail holds pending
    // lanes.
    std::vector<Complex> A(9 * count);
    for (std::ptrdiff_t n = 0; n < count; n++) {
      const Complex repeated[3][3] = {
          {2.0, 1.0, 1.0}, {0.0, 2.0, 1.0}, {0.0, 0.0, 2.0}};
      const Complex(*matrix)[3] = n % 3 == 1 || n == count - 1
                                      ? repeated
                                      : sample[(7 * n) % sample.size()].A;
      std::copy(&matrix[0][0], &matrix[0][0] + 9, &A[9 * n]);
    }
    for (const bool real : {false, true}) {
      for (const torvelin::Triangle triangle :
           {torvelin::Triangle::upper, torvelin::Triangle::lower}) {
        const std::size_t element = real ? sizeof(double) : sizeof(Complex);
        GuardedRoom input_room(9 * count * element, page);
        GuardedRoom value_room(3 * count * sizeof(double), page);
        GuardedRoom vector_room(9 * count * sizeof(Complex), page);
        GuardedRoom status_room(count * sizeof(torvelin::Status), page);
        char* input = input_room.ending(9 * count * element);
        // The lower triangle holds the conjugate transpose of A, so that
        // both triangles describe the same matrix.
        std::vector<Complex> stored(9 * count);
        for (std::ptrdiff_t n = 0; n < count; n++) {
          for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
              const Complex upper = i <= j ? A[9 * n + 3 * i + j]
                                           : std::conj(A[9 * n + 3 * j + i]);
              stored[9 * n + 3 * i + j] =
                  real ? Complex(upper.real(), 0.0) : upper;
            }
          }
        }
        for (std::ptrdiff_t k = 0; k < 9 * count; k++) {
          if (real) {
            const double part = stored[k].real();
            std::memcpy(input + k * element, &part, element);
          } else {
            std::memcpy(input + k * element, &stored[k], element);
          }
        }
        // The same call on ordinary memory, against which the guarded
        // one is compared.
        std::vector<char> ordinary_input(input, input + 9 * count * element);
        std::vector<double> ordinary_w(3 * count);
        std::vector<Complex> ordinary_Q(9 * count);
        std::vector<torvelin::Status> ordinary_status(count);
        auto* w = reinterpret_cast<double*>(
            value_room.ending(3 * count * sizeof(double)));
        auto* Q = reinterpret_cast<Complex*>(
            vector_room.ending(9 * count * sizeof(Complex)));
        auto* status = reinterpret_cast<torvelin::Status*>(
            status_room.ending(count * sizeof(torvelin::Status)));
        const auto solve = [&](const char* from, double* values,
                               Complex* vectors, torvelin::Status* statuses) {
          const auto row = static_cast<std::ptrdiff_t>(3 * element);
          const auto column = static_cast<std::ptrdiff_t>(element);
          const auto matrix = static_cast<std::ptrdiff_t>(9 * element);
          const torvelin::VectorStack<double> w_stack(values,
                                                      3 * sizeof(double));
          const torvelin::MatrixStack<Complex> Q_stack{
              vectors, 9 * sizeof(Complex), 3 * sizeof(Complex),
              sizeof(Complex)};
          const torvelin::VectorStack<torvelin::Status> status_stack(
              statuses, sizeof(torvelin::Status));
          if (real) {
            return torvelin::eigh_batch(
                count,
                torvelin::MatrixStack<const double>{
                    reinterpret_cast<const double*>(from), matrix, row, column,
                    triangle},
                w_stack, Q_stack, status_stack);
          }
          return torvelin::eigh_batch(
              count,
              torvelin::MatrixStack<const Complex>{
                  reinterpret_cast<const Complex*>(from), matrix, row, column,
                  triangle},
              w_stack, Q_stack, status_stack);
        };
        const torvelin::BatchResult guarded = solve(input, w, Q, status);
        const torvelin::BatchResult expected =
            solve(ordinary_input.data(), ordinary_w.data(), ordinary_Q.data(),
                  ordinary_status.data());
        EXPECT_EQ(guarded.failures, expected.failures);
        EXPECT_EQ(guarded.first_failure, expected.first_failure);
        int differing = 0;
        for (std::ptrdiff_t n = 0; n < count; n++) {
          differing += !(
              status[n] == ordinary_status[n]
              && same_bits(&w[3 * n], &ordinary_w[3 * n], 3)
              && same_bits(reinterpret_cast<double*>(&Q[9 * n]),
                           reinterpret_cast<double*>(&ordinary_Q[9 * n]), 18));
        }
        EXPECT_EQ(differing, 0)
            << count << " matrices, real " << real << ", lower "
            << (triangle == torvelin::Triangle::lower);
      }
    }
  }
}

// The evolution operator's forming at every width against one lane: a
// block of decompositions of the sample, with phases below and beyond the
// reduction's range of the lanes' sine (2^20) side by side, repeated
// eigenvalues (half differences of 0) and t = 0, so that every lane's
// choice meets others in one register.
using EvolutionBlock =
    torvelin::internal::EvolutionBlock<torvelin::internal::evolution_block>;

void fill_evolution_block(const std::vector<Matrix>& matrices, int first,
                          EvolutionBlock& block)
{
  constexpr int size = torvelin::internal::evolution_block;
  const double times[] = {0.75, -3.0, 0.0, 4e5, -1e9, 1e-3, 2.5e6};
  for (int n = 0; n < size; n++) {
    const Matrix& m = matrices[(first + n) % matrices.size()];
    double w[3];
    Complex Q[3][3];
    (void)torvelin::eigh(m.A, w, Q);
    const double t = times[(first + n) % 7];
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) {
        block.q_re[i][j][n] = Q[i][j].real();
        block.q_im[i][j][n] = Q[i][j].imag();
        block.e_re[i][j][n] = m.A[(i + 1) % 3][j].real() + 0.25 * i;
        block.e_im[i][j][n] = m.A[j][(i + 2) % 3].imag() - 0.5 * j;
      }
    }
    const double half_difference[3] = {0.5 * (t * (w[0] - w[1])),
                                       0.5 * (t * (w[0] - w[2])),
                                       0.5 * (t * (w[1] - w[2]))};
    for (int k = 0; k < 3; k++) {
      block.phase[k][n] = 0.5 * (t * w[k]);
      block.half_difference[k][n] =
          n % 5 == 0 ? 0.0 : half_difference[k];  // a repeated pair
    }
    block.time[n] = t;
  }
}

// The same bits, or both NaN: a NaN's sign follows the order of the
// operands the compiler chose, and every status that leaves one (a
// non-finite input, an overflow) replaces the whole result by NaN.
bool same_parts(double x, double y)
{
  return same_bits(&x, &y, 1) || (std::isnan(x) && std::isnan(y));
}

// Lane n of a block alone, at one lane.
void form_one_lane(const EvolutionBlock& block, int n, bool frechet,
                   double re[3][3], double im[3][3])
{
  torvelin::internal::EvolutionBlock<1> single;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      single.q_re[i][j][0] = block.q_re[i][j][n];
      single.q_im[i][j][0] = block.q_im[i][j][n];
      single.e_re[i][j][0] = block.e_re[i][j][n];
      single.e_im[i][j][0] = block.e_im[i][j][n];
    }
  }
  for (int k = 0; k < 3; k++) {
    single.phase[k][0] = block.phase[k][n];
    single.half_difference[k][0] = block.half_difference[k][n];
  }
  single.time[0] = block.time[n];
  if (frechet) {
    torvelin::internal::form_evolution_frechet_lanes(single);
  } else {
    torvelin::internal::form_evolution_lanes(single);
  }
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      re[i][j] = single.out_re[i][j][0];
      im[i][j] = single.out_im[i][j][0];
    }
  }
}

TEST(EvolutionLanes, EveryWidthGivesTheBitsOfOneLane)
{
  using Form = void (*)(EvolutionBlock&, int);
  struct Width {
    const char* name;
    bool available;
    Form evolution;
    Form frechet;
  };
  const int widest = torvelin::internal::widest_lane_width();
  const Width widths[] = {
      {"sse2", true, torvelin::internal::form_evolution_lanes,
       torvelin::internal::form_evolution_frechet_lanes},
      {"avx2", widest >= 4, torvelin::internal::form_evolution_lanes_avx2,
       torvelin::internal::form_evolution_frechet_lanes_avx2},
      {"avx512", widest >= 8, torvelin::internal::form_evolution_lanes_avx512,
       torvelin::internal::form_evolution_frechet_lanes_avx512},
  };
  const std::vector<Matrix> matrices = sample_matrices();
  auto block = std::make_unique<EvolutionBlock>();
  for (int first = 0; first < static_cast<int>(matrices.size()); first += 61) {
    fill_evolution_block(matrices, first, *block);
    for (const Width& width : widths) {
      if (!width.available) {
        continue;
      }
      for (const bool frechet : {false, true}) {
        // A count that is no multiple of the width: the rest at one lane.
        const int count = torvelin::internal::evolution_block - 3;
        (frechet ? width.frechet : width.evolution)(*block, count);
        int differing = 0;
        for (int n = 0; n < count; n++) {
          double re[3][3];
          double im[3][3];
          form_one_lane(*block, n, frechet, re, im);
          for (int i = 0; i < 3; i++) {
            for (int j = 0; j < 3; j++) {
              const bool same = same_parts(re[i][j], block->out_re[i][j][n])
                                && same_parts(im[i][j], block->out_im[i][j][n]);
              if (!same && differing++ < 3) {
                ADD_FAILURE()
                    << width.name << " lane " << n << " (" << i << ", " << j
                    << "): " << re[i][j] << " " << im[i][j] << " against "
                    << block->out_re[i][j][n] << " " << block->out_im[i][j][n];
              }
            }
          }
        }
        EXPECT_EQ(differing, 0) << width.name << (frechet ? " derivative" : "")
                                << ", block from matrix " << first;
      }
    }
  }
}

// The evolution operator's batch forms, at this process's width, against
// the per-matrix calls: bits and statuses, a time per matrix (phases below
// and beyond the lanes' reduction range, t = 0, non-finite t).
TEST(LaneWidth, EvolutionBatchFormsGiveThePerMatrixBits)
{
  const std::vector<Matrix> matrices = sample_matrices();
  const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(matrices.size());
  std::vector<Complex> A(9 * count);
  std::vector<Complex> E(9 * count);
  std::vector<double> t(count);
  const double times[] = {0.75, -3.0, 0.0, 4e5, -1e9, 1e-3, 2.5e6, NAN};
  for (std::ptrdiff_t n = 0; n < count; n++) {
    std::memcpy(&A[9 * n], matrices[n].A, sizeof matrices[n].A);
    for (int k = 0; k < 9; k++) {
      E[9 * n + k] = Complex(0.125 * k - 0.5, 0.0625 * (n % 7) - 0.25 * k);
    }
    t[n] = times[n % 8];
  }
  for (const int threads : {1, 3}) {
    std::vector<Complex> U(9 * count);
    std::vector<Complex> L(9 * count);
    std::vector<torvelin::Status> status(count);
    std::vector<torvelin::Status> frechet_status(count);
    (void)torvelin::evolution_batch(
        count, torvelin::MatrixStack<const Complex>{A.data()},
        torvelin::VectorStack<const double>{t.data(), sizeof(double)},
        torvelin::MatrixStack<Complex>{U.data()},
        torvelin::VectorStack<torvelin::Status>{status.data(),
                                                sizeof(torvelin::Status)},
        {}, threads);
    (void)torvelin::evolution_frechet_batch(
        count, torvelin::MatrixStack<const Complex>{A.data()},
        torvelin::MatrixStack<const Complex>{E.data()},
        torvelin::VectorStack<const double>{t.data(), sizeof(double)},
        torvelin::MatrixStack<Complex>{L.data()},
        torvelin::VectorStack<torvelin::Status>{frechet_status.data(),
                                                sizeof(torvelin::Status)},
        {}, threads);
    int differing = 0;
    for (std::ptrdiff_t n = 0; n < count; n++) {
      Complex U1[3][3];
      Complex L1[3][3];
      const torvelin::Status s = torvelin::evolution(matrices[n].A, t[n], U1);
      const torvelin::Status f = torvelin::evolution_frechet(
          matrices[n].A, reinterpret_cast<const Complex(*)[3]>(&E[9 * n]), t[n],
          L1);
      const bool same = s == status[n] && f == frechet_status[n]
                        && same_bits(reinterpret_cast<double*>(U1),
                                     reinterpret_cast<double*>(&U[9 * n]), 18)
                        && same_bits(reinterpret_cast<double*>(L1),
                                     reinterpret_cast<double*>(&L[9 * n]), 18);
      if (!same && differing++ < 5) {
        ADD_FAILURE() << matrices[n].name << ", t = " << t[n] << " (threads "
                      << threads << ")";
      }
    }
    EXPECT_EQ(differing, 0) << "width " << torvelin::internal::lane_width();
  }
}

}  // namespace
