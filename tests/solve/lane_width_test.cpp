// The closed-form lanes give the bits of one lane at every width, and the
// batch forms the bits of the per-matrix calls at the width the process
// runs (TORVELIN_SIMD: this executable is registered once per width).
#include "internal/accurate_routes.h"
#include "internal/lanes/lane_range.h"
#include "internal/lane_block.h"
#include "internal/lane_targets.h"
#include "matrix_kinds.h"
#include "torvelin_solve.h"

#include "golden/layer_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <limits>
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

// Solves every matrix at width W (in blocks, the lanes in rotation so that
// each matrix meets others) and at one lane, and compares outcome and, for
// accepted lanes, every output bit.
template <int W, class Solve>
void expect_width_gives_one_lane_bits(const Solve& solve, const char* width)
{
  const std::vector<Matrix> matrices = sample_matrices();
  const int count = static_cast<int>(matrices.size());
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
      solve(block, request);
      for (int lane = 0; lane < W && first + lane < count; lane++) {
        const Matrix& m = matrices[first + lane];
        LaneBlock<1> single;
        torvelin::internal::set_lane_input(single, 0, m.A);
        torvelin::internal::solve_lane_block(single, request);
        bool same = block.outcome[lane] == single.outcome[0];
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

TEST(LaneWidth, EveryWidthGivesTheBitsOfOneLane)
{
  const int widest = torvelin::internal::widest_lane_width();
  expect_width_gives_one_lane_bits<2>(
      [](LaneBlock<2>& block, LaneRequest request) {
        torvelin::internal::solve_lane_block(block, request);
      },
      "sse2");
  if (widest >= 4) {
    expect_width_gives_one_lane_bits<4>(
        [](LaneBlock<4>& block, LaneRequest request) {
          torvelin::internal::solve_lane_block_avx2(block, request);
        },
        "avx2");
  }
  if (widest >= 8) {
    expect_width_gives_one_lane_bits<8>(
        [](LaneBlock<8>& block, LaneRequest request) {
          torvelin::internal::solve_lane_block_avx512(block, request);
        },
        "avx512");
  }
  // The eight-lane stages' source compiled here for the baseline target
  // (the compiler splits the vectors), so that their logic is checked on
  // processors without AVX-512 too.
  expect_width_gives_one_lane_bits<8>(
      [](LaneBlock<8>& block, LaneRequest request) {
        torvelin::internal::LaneRange<8>::solve_block(block, request);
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

}  // namespace
