// The tool's numbers against direct calls: of the routines for the raw
// methods, bit for bit inside the scaling window, the unscaled answer times
// the scale outside; of libTorvelinSolve for the default, accurate method.
#include "routine_table.h"
#include "tool_runner.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;

struct Matrix {
  Complex entries[3][3];
};

// What the tool writes per matrix in binary: eigenvalues (or d and e), then Q.
struct Decomposition {
  double values[3] = {};
  double offdiagonal[2] = {};
  Complex vectors[3][3] = {};
  int result = 0;
};

// The tool's raw modes: every method of the layer's table that calls a
// routine as it is, and the tool's own tridiagonal mode (zhetrd3), each
// with that routine, whose direct call the tool's results must equal.
struct RawMode {
  const char* name;  // as --method takes it
  const torvelin_measures::Routine* routine;

  bool is(const std::string& other) const { return name == other; }
  bool tridiagonal() const { return routine->writes_e(); }
  bool gives_vectors() const { return routine->writes_Q() && !tridiagonal(); }
};

std::vector<RawMode> raw_modes()
{
  std::vector<RawMode> modes;
  for (const torvelin::MethodEntry& entry : torvelin::method_table) {
    if (entry.routine != nullptr) {
      modes.push_back(
          {entry.name, &torvelin_measures::routine_named(entry.routine)});
    }
  }
  modes.push_back(
      {"tridiagonal", &torvelin_measures::routine_named("zhetrd3")});
  return modes;
}

const RawMode& mode_named(const std::string& name)
{
  static const std::vector<RawMode> modes = raw_modes();
  for (const RawMode& mode : modes) {
    if (mode.is(name)) {
      return mode;
    }
  }
  throw std::invalid_argument("the tool has no raw mode " + name);
}

Decomposition call_directly(Matrix matrix, const RawMode& mode)
{
  Decomposition decomposition;
  decomposition.result =
      mode.routine->call(matrix.entries, decomposition.vectors,
                         decomposition.values, decomposition.offdiagonal);
  return decomposition;
}

enum class Spectrum { generic, with_nearly_repeated };

// Random Hermitian matrices with entries of magnitude around scale.  With
// nearly repeated eigenvalues, every fourth is a multiple of the identity
// plus a small perturbation, which sends the hybrid method down its QL
// route (and on which the closed form is ill-conditioned).
std::vector<Matrix> random_hermitian(
    std::size_t count, double scale, unsigned seed,
    Spectrum spectrum = Spectrum::with_nearly_repeated)
{
  std::mt19937_64 generator(seed);
  std::normal_distribution<double> normal;
  std::vector<Matrix> matrices(count);
  for (std::size_t n = 0; n < count; n++) {
    const bool nearly_repeated =
        spectrum == Spectrum::with_nearly_repeated && n % 4 == 3;
    const double perturbation = nearly_repeated ? 1e-9 : 1.0;
    const double shift = nearly_repeated ? normal(generator) : 0.0;
    auto& a = matrices[n].entries;
    for (int i = 0; i < 3; i++) {
      a[i][i] = (shift + perturbation * normal(generator)) * scale;
      for (int j = i + 1; j < 3; j++) {
        a[i][j] = Complex(normal(generator), normal(generator))
                  * (perturbation * scale);
        a[j][i] = std::conj(a[i][j]);
      }
    }
  }
  return matrices;
}

std::string as_binary(const std::vector<Matrix>& matrices)
{
  return std::string(reinterpret_cast<const char*>(matrices.data()),
                     matrices.size() * sizeof(Matrix));
}

// Text input in the shortest form that reads back exactly, with the
// separators and comments the format allows, one matrix over several lines.
std::string as_text(const std::vector<Matrix>& matrices)
{
  std::string text = "# random matrices\n";
  char number[64];
  for (const Matrix& matrix : matrices) {
    const double* parts = reinterpret_cast<const double*>(matrix.entries);
    for (int k = 0; k < 18; k++) {
      const auto end =
          std::to_chars(number, number + sizeof number, parts[k]).ptr;
      text.append(number, end);
      text += k % 6 == 5 ? (k == 17 ? "  # end of matrix\n" : "\n")
                         : (k % 2 ? ",  " : " ");
    }
  }
  return text;
}

std::vector<double> parse_doubles(const std::string& bytes)
{
  std::vector<double> values(bytes.size() / sizeof(double));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(double));
  return values;
}

std::vector<Decomposition> parse_binary_results(const std::string& bytes,
                                                const RawMode& mode,
                                                bool values_only = false)
{
  const std::vector<double> values = parse_doubles(bytes);
  std::vector<Decomposition> results;
  std::size_t position = 0;
  while (position < values.size()) {
    Decomposition decomposition;
    std::copy_n(&values[position], 3, decomposition.values);
    position += 3;
    if (mode.tridiagonal()) {
      std::copy_n(&values[position], 2, decomposition.offdiagonal);
      position += 2;
    }
    if (mode.routine->writes_Q() && !values_only) {
      std::memcpy(decomposition.vectors, &values[position],
                  sizeof decomposition.vectors);
      position += 18;
    }
    results.push_back(decomposition);
  }
  return results;
}

// The tool's binary output expected for the matrices.
std::string as_binary_results(const std::vector<Matrix>& matrices,
                              const RawMode& mode)
{
  std::string bytes;
  const auto append = [&bytes](const void* data, std::size_t size) {
    bytes.append(static_cast<const char*>(data), size);
  };
  for (const Matrix& matrix : matrices) {
    const Decomposition decomposition = call_directly(matrix, mode);
    append(decomposition.values, sizeof decomposition.values);
    if (mode.tridiagonal()) {
      append(decomposition.offdiagonal, sizeof decomposition.offdiagonal);
    }
    if (mode.routine->writes_Q()) {
      append(decomposition.vectors, sizeof decomposition.vectors);
    }
  }
  return bytes;
}

bool same_bits(const void* first, const void* second, std::size_t size)
{
  return std::memcmp(first, second, size) == 0;
}

void expect_identical(const Decomposition& tool, const Decomposition& direct,
                      std::size_t index)
{
  EXPECT_TRUE(same_bits(tool.values, direct.values, sizeof tool.values))
      << "matrix " << index;
  EXPECT_TRUE(
      same_bits(tool.offdiagonal, direct.offdiagonal, sizeof tool.offdiagonal))
      << "matrix " << index;
  EXPECT_TRUE(same_bits(tool.vectors, direct.vectors, sizeof tool.vectors))
      << "matrix " << index;
}

// The raw methods in the routine's own order.
std::vector<std::string> arguments_for(const RawMode& mode,
                                       std::vector<std::string> more)
{
  more.insert(more.begin(), {"--method", mode.name, "--no-sort"});
  return more;
}

// Magnitudes inside [2^-160, 2^160], where the tool must not scale.
constexpr double window_scales[] = {1e-40, 1e-5, 1.0, 1e20, 1e45};

TEST(ToolAgreesWithDirectCalls, BitForBitFromBinaryInput)
{
  std::vector<Matrix> matrices;
  for (const double scale : window_scales) {
    const auto some = random_hermitian(400, scale, 7);
    matrices.insert(matrices.end(), some.begin(), some.end());
  }
  // Every raw mode as it is, and with --values where it has eigenvectors.
  struct Case {
    RawMode mode;
    bool values_only;
  };
  std::vector<Case> cases;
  for (const RawMode& mode : raw_modes()) {
    cases.push_back({mode, false});
    if (mode.gives_vectors()) {
      cases.push_back({mode, true});
    }
  }
  for (const auto& [mode, values_only] : cases) {
    SCOPED_TRACE(std::string(mode.name) + (values_only ? " --values" : ""));
    std::vector<std::string> arguments =
        arguments_for(mode, {"--binary", "--format", "binary"});
    if (values_only) {
      arguments.push_back("--values");
    }
    const ToolRun run = run_tool(arguments, as_binary(matrices));
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    const auto results = parse_binary_results(run.output, mode, values_only);
    ASSERT_EQ(results.size(), matrices.size());
    for (std::size_t n = 0; n < matrices.size(); n++) {
      Decomposition direct = call_directly(matrices[n], mode);
      if (values_only) {
        std::memset(direct.vectors, 0, sizeof direct.vectors);
      }
      expect_identical(results[n], direct, n);
    }
  }
}

// Text input larger than the tool's read size, so that numbers are cut by
// the ends of the pieces it reads; the shortest-form output reads back to
// the very doubles of the direct call.
TEST(ToolAgreesWithDirectCalls, BitForBitThroughTextInAndOut)
{
  const auto matrices = random_hermitian(6000, 1.0, 11);
  const std::string input = as_text(matrices);
  ASSERT_GT(input.size(), std::size_t{1} << 20);

  const ToolRun run = run_tool(
      arguments_for(mode_named("hybrid"), {"--format", "json"}), input);
  ASSERT_EQ(run.exit_status, 0) << run.errors;

  // Every number of a line, in order: the index first, then the values.
  std::size_t line_start = 0;
  for (std::size_t n = 0; n < matrices.size(); n++) {
    const std::size_t line_end = run.output.find('\n', line_start);
    ASSERT_NE(line_end, std::string::npos) << "matrix " << n;
    std::vector<double> numbers;
    const char* position = run.output.data() + line_start;
    const char* const end = run.output.data() + line_end;
    while (position < end) {
      if (std::strchr("0123456789-", *position) == nullptr) {
        ++position;
        continue;
      }
      double value;
      position = std::from_chars(position, end, value).ptr;
      numbers.push_back(value);
    }
    line_start = line_end + 1;
    ASSERT_EQ(numbers.size(), 1u + 3 + 18) << "matrix " << n;
    ASSERT_EQ(numbers[0], static_cast<double>(n));

    const Decomposition direct =
        call_directly(matrices[n], mode_named("hybrid"));
    Decomposition tool;
    std::copy_n(&numbers[1], 3, tool.values);
    // JSON lists the columns of Q.
    for (int column = 0; column < 3; column++) {
      for (int row = 0; row < 3; row++) {
        const double* pair = &numbers[4 + 6 * column + 2 * row];
        tool.vectors[row][column] = Complex(pair[0], pair[1]);
      }
    }
    // -0 and 0 print differently but compare equal: compare values here,
    // the bits are covered by the binary test.
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(tool.values[k], direct.values[k]) << "matrix " << n;
      for (int i = 0; i < 3; i++) {
        EXPECT_EQ(tool.vectors[i][k], direct.vectors[i][k]) << "matrix " << n;
      }
    }
  }
}

// The upper triangle alone (--upper): A00 A11 A22, then A01, A02, A12.
TEST(ToolAgreesWithDirectCalls, UpperLayoutGivesTheFullMatrixResults)
{
  const auto matrices = random_hermitian(300, 1.0, 17);
  std::string full;
  std::string upper;
  char number[64];
  const auto append = [&](std::string& text, double value) {
    text.append(number,
                std::to_chars(number, number + sizeof number, value).ptr);
    text += ' ';
  };
  for (const Matrix& matrix : matrices) {
    const auto& a = matrix.entries;
    for (const double value :
         {a[0][0].real(), a[1][1].real(), a[2][2].real(), a[0][1].real(),
          a[0][1].imag(), a[0][2].real(), a[0][2].imag(), a[1][2].real(),
          a[1][2].imag()}) {
      append(upper, value);
    }
    for (const auto& row : a) {
      for (const Complex& entry : row) {
        append(full, entry.real());
        append(full, entry.imag());
      }
    }
    upper += '\n';
    full += '\n';
  }
  for (const RawMode& mode : raw_modes()) {
    SCOPED_TRACE(mode.name);
    const ToolRun from_full =
        run_tool(arguments_for(mode, {"--format", "binary"}), full);
    const ToolRun from_upper =
        run_tool(arguments_for(mode, {"--upper", "--format", "binary"}), upper);
    ASSERT_EQ(from_upper.exit_status, 0) << from_upper.errors;
    ASSERT_EQ(from_full.exit_status, 0) << from_full.errors;
    EXPECT_EQ(from_upper.output, from_full.output);
    EXPECT_EQ(from_full.output, as_binary_results(matrices, mode));
  }
}

TEST(ToolAgreesWithDirectCalls, NoScaleCallsTheRoutineOnTheMatrixAsGiven)
{
  const auto matrices = random_hermitian(200, 1e300, 5);
  for (const RawMode& mode : raw_modes()) {
    const ToolRun run = run_tool(
        arguments_for(mode, {"--binary", "--format", "binary", "--no-scale"}),
        as_binary(matrices));
    const auto results = parse_binary_results(run.output, mode);
    ASSERT_EQ(results.size(), matrices.size()) << mode.name;
    for (std::size_t n = 0; n < matrices.size(); n++) {
      SCOPED_TRACE(mode.name);
      expect_identical(results[n], call_directly(matrices[n], mode), n);
    }
  }
}

// Base matrices whose largest entry magnitude lies in [0.5, 1): scaled by an
// exact power of two outside the window, the tool brings them back to
// exactly the base matrix, so its results are the base results scaled.
TEST(ToolScaling, PowersOfTwoGiveTheBaseResultsExactlyScaled)
{
  auto matrices = random_hermitian(200, 1.0, 3);
  for (Matrix& matrix : matrices) {
    double largest = 0.0;
    for (int i = 0; i < 3; i++) {
      for (int j = i; j < 3; j++) {
        largest = std::max({largest, std::fabs(matrix.entries[i][j].real()),
                            std::fabs(matrix.entries[i][j].imag())});
      }
    }
    int exponent;
    std::frexp(largest, &exponent);
    for (auto& row : matrix.entries) {
      for (Complex& entry : row) {
        entry = Complex(std::ldexp(entry.real(), -exponent),
                        std::ldexp(entry.imag(), -exponent));
      }
    }
  }
  for (const int exponent : {-900, -400, 400, 1000}) {
    std::vector<Matrix> scaled = matrices;
    for (Matrix& matrix : scaled) {
      for (auto& row : matrix.entries) {
        for (Complex& entry : row) {
          entry = Complex(std::ldexp(entry.real(), exponent),
                          std::ldexp(entry.imag(), exponent));
        }
      }
    }
    for (const RawMode& mode : raw_modes()) {
      SCOPED_TRACE(std::string(mode.name) + " at 2^"
                   + std::to_string(exponent));
      const ToolRun run =
          run_tool(arguments_for(mode, {"--binary", "--format", "binary"}),
                   as_binary(scaled));
      ASSERT_EQ(run.exit_status, 0) << run.errors;
      const auto results = parse_binary_results(run.output, mode);
      ASSERT_EQ(results.size(), matrices.size());
      for (std::size_t n = 0; n < matrices.size(); n++) {
        Decomposition expected = call_directly(matrices[n], mode);
        for (double& value : expected.values) {
          value = std::ldexp(value, exponent);
        }
        for (double& value : expected.offdiagonal) {
          value = std::ldexp(value, exponent);
        }
        expect_identical(results[n], expected, n);
      }
    }
  }
}

// Decimal scales, as a user meets them: the eigenvalues (sorted) agree with
// the unscaled ones times the scale to within the rounding of the scaled
// input, and the check stays quiet.
TEST(ToolScaling, DecimalScalesGiveTheUnscaledEigenvaluesTimesTheScale)
{
  const auto base = random_hermitian(200, 1.0, 13, Spectrum::generic);
  for (const double scale : {1e-300, 1e-100, 1e100, 1e300}) {
    std::vector<Matrix> scaled = base;
    for (Matrix& matrix : scaled) {
      for (auto& row : matrix.entries) {
        for (Complex& entry : row) {
          entry *= scale;
        }
      }
    }
    for (const RawMode& mode : raw_modes()) {
      if (mode.tridiagonal()) {
        continue;  // no eigenvalues
      }
      SCOPED_TRACE(std::string(mode.name) + " at scale "
                   + std::to_string(std::log10(scale)));
      std::vector<std::string> arguments = {"--method", mode.name, "--binary",
                                            "--format",
                                            "binary"};  // sorted by default
      if (mode.gives_vectors()) {
        arguments.push_back("--check");
      }
      const ToolRun run = run_tool(arguments, as_binary(scaled));
      ASSERT_EQ(run.exit_status, 0) << run.errors;
      const std::vector<double> values = parse_doubles(run.output);
      const std::size_t record = mode.gives_vectors() ? 3 + 18 + 2 : 3;
      ASSERT_EQ(values.size(), base.size() * record);
      for (std::size_t n = 0; n < base.size(); n++) {
        Decomposition unscaled = call_directly(base[n], mode);
        std::sort(unscaled.values, unscaled.values + 3);
        const double largest = std::max(std::fabs(unscaled.values[0]),
                                        std::fabs(unscaled.values[2]));
        // The closed form loses more to cancellation than the QL iteration.
        const double tolerance = (mode.is("ql") ? 64 : 1e4)
                                 * std::numeric_limits<double>::epsilon()
                                 * largest;
        for (int k = 0; k < 3; k++) {
          EXPECT_NEAR(values[n * record + k] / scale, unscaled.values[k],
                      tolerance)
              << "matrix " << n << ", eigenvalue " << k;
        }
      }
    }
  }
}

// The tool is libTorvelinSolve one matrix at a time: its output is, bit for
// bit, what torvelin::eigh (eigvalsh with --values) gives with the options
// the command line names.  On two real symmetric matrices with clustered
// eigenvalues, where the accurate method and zheevh3 differ, and on random
// ones across the double range (the accurate method always scales).
TEST(ToolEqualsTheLayer, BitForBitWithTheOptionsGiven)
{
  std::vector<Matrix> matrices = {
      {{{0.9988, -0.0113, -0.0007},
        {-0.0113, 1.0017, 0.0031},
        {-0.0007, 0.0031, 0.9941}}},
      {{{100, .3, .2}, {.3, 100.5, .1}, {.2, .1, 99.7}}},
  };
  for (const double scale : {1e-300, 1.0, 1e300}) {
    const auto some = random_hermitian(100, scale, 23);
    matrices.insert(matrices.end(), some.begin(), some.end());
  }
  const auto options = [](torvelin::Method method, bool sort,
                          bool canonical_phase) {
    torvelin::Options chosen;
    chosen.method = method;
    chosen.sort = sort;
    chosen.canonical_phase = canonical_phase;
    return chosen;
  };
  constexpr auto accurate = torvelin::Method::accurate;
  const struct {
    std::vector<std::string> arguments;
    torvelin::Options options;
    bool values_only;
    // clang-format off
  } cases[] = {
      {{}, options(accurate, true, false), false},
      {{"--values"}, options(accurate, true, false), true},
      {{"--no-sort"}, options(accurate, false, false), false},
      {{"--values", "--no-sort"}, options(accurate, false, false), true},
      {{"--phase", "canonical"}, options(accurate, true, true), false},
      {{"--method", "ql", "--canonical-phase"}, options(torvelin::Method::ql, true, true), false},
  };
  // clang-format on
  for (const auto& tool_case : cases) {
    std::string name;
    for (const std::string& argument : tool_case.arguments) {
      name += argument + " ";
    }
    SCOPED_TRACE(name);
    std::vector<std::string> arguments = tool_case.arguments;
    arguments.insert(arguments.end(), {"--binary", "--format", "binary"});
    const ToolRun run = run_tool(arguments, as_binary(matrices));
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    // Records as every eigh mode writes them (hybrid's: no e).
    const auto results = parse_binary_results(run.output, mode_named("hybrid"),
                                              tool_case.values_only);
    ASSERT_EQ(results.size(), matrices.size());
    for (std::size_t n = 0; n < matrices.size(); n++) {
      Decomposition layer;
      const torvelin::Status status =
          tool_case.values_only
              ? torvelin::eigvalsh(matrices[n].entries, layer.values,
                                   tool_case.options)
              : torvelin::eigh(matrices[n].entries, layer.values, layer.vectors,
                               tool_case.options);
      ASSERT_EQ(status, torvelin::Status::ok) << "matrix " << n;
      expect_identical(results[n], layer, n);
    }
  }
}

}  // namespace
