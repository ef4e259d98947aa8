// The tool solves its input in blocks of matrices_per_block through the
// layer's batch forms.  What must not show: the results, messages and
// their order are those of one matrix at a time, whatever the count is
// against the block size, and no answer waits for the block to fill.
#include "matrix_block.h"
#include "tool_runner.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <chrono>
#include <complex>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin_tool::matrices_per_block;

constexpr int block = matrices_per_block;
constexpr std::size_t bytes_per_matrix = 18 * sizeof(double);
// What the default method writes per matrix in binary: 3 eigenvalues, Q.
constexpr std::size_t bytes_per_result = (3 + 18) * sizeof(double);
// Generous: a correct tool answers in milliseconds, so only a tool that
// holds its answers back ever waits this long.
constexpr std::chrono::milliseconds answer_timeout{10000};

struct Matrix {
  Complex entries[3][3];
};

std::vector<Matrix> random_hermitian(int count, unsigned seed)
{
  std::mt19937_64 generator(seed);
  std::normal_distribution<double> normal;
  std::vector<Matrix> matrices(static_cast<std::size_t>(count));
  for (Matrix& matrix : matrices) {
    auto& a = matrix.entries;
    for (int i = 0; i < 3; i++) {
      a[i][i] = normal(generator);
      for (int j = i + 1; j < 3; j++) {
        a[i][j] = Complex(normal(generator), normal(generator));
        a[j][i] = std::conj(a[i][j]);
      }
    }
  }
  return matrices;
}

// Not solved: non-finite input.
void make_non_finite(Matrix& matrix)
{
  matrix.entries[0][1] = std::numeric_limits<double>::quiet_NaN();
}

// Solved from its upper triangle, with a warning.
void make_not_hermitian(Matrix& matrix)
{
  matrix.entries[1][0] += 1.0;
}

std::string as_binary(const std::vector<Matrix>& matrices, std::size_t first,
                      std::size_t count)
{
  return std::string(reinterpret_cast<const char*>(matrices.data() + first),
                     count * bytes_per_matrix);
}

// One matrix per line, in hexadecimal, which reads back exactly.
std::string as_text(const std::vector<Matrix>& matrices, std::size_t first,
                    std::size_t count)
{
  std::string text;
  for (std::size_t n = first; n < first + count; n++) {
    const double* parts = reinterpret_cast<const double*>(matrices[n].entries);
    for (int k = 0; k < 18; k++) {
      char number[40];
      std::snprintf(number, sizeof number, k == 0 ? "%a" : " %a", parts[k]);
      text += number;
    }
    text += '\n';
  }
  return text;
}

// The tool's binary record of a matrix (default method: torvelin::eigh),
// from the per-matrix call.
std::string per_matrix_record(const Matrix& matrix, torvelin::Status& status)
{
  double values[3];
  Complex vectors[3][3];
  status = torvelin::eigh(matrix.entries, values, vectors);
  return std::string(reinterpret_cast<const char*>(values), sizeof values)
         + std::string(reinterpret_cast<const char*>(vectors), sizeof vectors);
}

std::string records(const std::vector<Matrix>& matrices, int count)
{
  std::string output;
  torvelin::Status status;
  for (int n = 0; n < count; n++) {
    output += per_matrix_record(matrices[static_cast<std::size_t>(n)], status);
  }
  return output;
}

// Binary in and out, standard output and error in one stream: each matrix
// gives, in input order, its warning, its record and its message, with
// matrices that fail or warn inside a block, at its edges and last.
TEST(ToolBlocks, GiveThePerMatrixResultsAndMessagesInOrder)
{
  for (const int count : {block - 1, block, block + 1, 2 * block + 1}) {
    SCOPED_TRACE("count " + std::to_string(count));
    std::vector<Matrix> matrices = random_hermitian(count, count);
    for (const int n : {1, block - 1, count - 1}) {
      if (n < count) {
        make_non_finite(matrices[static_cast<std::size_t>(n)]);
      }
    }
    for (const int n : {count / 2, block}) {
      if (n < count && n != count - 1) {
        make_not_hermitian(matrices[static_cast<std::size_t>(n)]);
      }
    }
    std::string expected;
    int unsolved = 0;
    for (int n = 0; n < count; n++) {
      const Matrix& matrix = matrices[static_cast<std::size_t>(n)];
      const std::string place = "<stdin>, byte "
                                + std::to_string(n * bytes_per_matrix)
                                + ": matrix " + std::to_string(n);
      if (matrix.entries[1][0] != std::conj(matrix.entries[0][1])
          && matrix.entries[0][1] == matrix.entries[0][1]) {
        expected += "torvelin: warning: " + place
                    + " is not Hermitian; only its upper triangle is used\n";
      }
      torvelin::Status status;
      expected += per_matrix_record(matrix, status);
      if (status != torvelin::Status::ok) {
        ++unsolved;
        expected += "torvelin: " + place
                    + " not solved: " + torvelin::status_name(status) + "\n";
      }
    }
    expected += "torvelin: " + std::to_string(unsolved) + " of "
                + std::to_string(count) + " matrices not solved\n";

    const ToolRun run =
        run_tool_merged({"--binary", "--format", "binary"},
                        as_binary(matrices, 0, matrices.size()));
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.output.size(), expected.size());
    EXPECT_TRUE(run.output == expected)
        << "the stream differs from byte "
        << std::mismatch(run.output.begin(), run.output.end(), expected.begin(),
                         expected.end())
                   .first
               - run.output.begin();
  }
}

// Text input that stops at or next to a block's edge: the results before
// the stop are all written, then the one message, with its line; --strict
// stops the reading there, so the bad token after it is never reached.
TEST(ToolBlocks, AStopAtABlockEdgeComesAfterEveryResultBeforeIt)
{
  const struct {
    const char* name;
    bool strict;
    int good;          // matrices before the stop
    const char* tail;  // what follows them
    std::string message;
  } cases[] = {
      {"BadTokenAfterABlock", false, block, "1 2 oops\n",
       "'oops' is not a number"},
      {"BadTokenAfterABlockAndOne", false, block + 1, "oops\n",
       "'oops' is not a number"},
      {"IncompleteMatrixAfterAFullBlock", false, block, "1 2 3\n",
       "input ends inside matrix " + std::to_string(block) + " (from line "
           + std::to_string(block + 1) + ") after 3 of its 18 numbers"},
      {"IncompleteMatrixEndingABlock", false, block - 1, "1 2 3\n",
       "input ends inside matrix " + std::to_string(block - 1) + " (from line "
           + std::to_string(block) + ") after 3 of its 18 numbers"},
      {"StrictAtTheLastOfABlock", true, block - 1, "",
       "matrix " + std::to_string(block - 1) + " is not Hermitian (--strict)"},
      {"StrictAtTheFirstOfTheNextBlock", true, block, "",
       "matrix " + std::to_string(block) + " is not Hermitian (--strict)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Matrix> matrices = random_hermitian(c.good + 3, 5);
    std::string input;
    if (c.strict) {
      make_not_hermitian(matrices[static_cast<std::size_t>(c.good)]);
      input = as_text(matrices, 0, matrices.size()) + "oops\n";
    } else {
      input = as_text(matrices, 0, static_cast<std::size_t>(c.good)) + c.tail;
    }
    const std::string line = c.message.rfind("input ends", 0) == 0
                                 ? ""
                                 : ":" + std::to_string(c.good + 1);
    const std::string expected = records(matrices, c.good) + "torvelin: <stdin>"
                                 + line + ": " + c.message + "\n";
    std::vector<std::string> arguments{"--format", "binary"};
    if (c.strict) {
      arguments.push_back("--strict");
    }
    const ToolRun run = run_tool_merged(arguments, input);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_EQ(run.output.size(), expected.size());
    EXPECT_TRUE(run.output == expected) << run.output.substr(
        std::min(run.output.size(), expected.size() - c.message.size() - 40));
  }
}

// A pipe that delivers some input and then waits: every matrix complete in
// it is answered before more input comes, however few and wherever the
// piece ends (inside a number, past a block).
TEST(ToolBlocks, AnswersEveryCompleteMatrixBeforeTheInputPauses)
{
  const std::vector<Matrix> matrices = random_hermitian(block + 3, 9);
  const std::string text_matrix = as_text(matrices, 0, 1);
  const std::string text_pair = as_text(matrices, 1, 2);
  const std::string long_piece = as_binary(matrices, 0, block + 1);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> pieces;  // each followed by a pause
    std::vector<int> answered;        // matrices answered after each piece
  } cases[] = {
      {"TypedMatrices",
       {"--format", "binary"},
       {text_matrix, text_matrix},
       {1, 2}},
      {"PieceEndingInsideAMatrix",
       {"--format", "binary"},
       {text_pair.substr(0, text_pair.size() / 2 + 3),
        text_pair.substr(text_pair.size() / 2 + 3)},
       {1, 2}},
      {"PieceLongerThanABlock",
       {"--binary", "--format", "binary"},
       {long_piece, as_binary(matrices, block + 1, 1)},
       {block + 1, block + 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolPipe tool(c.arguments);
    for (std::size_t k = 0; k < c.pieces.size(); k++) {
      tool.write(c.pieces[k]);
      const std::size_t expected =
          static_cast<std::size_t>(c.answered[k]) * bytes_per_result;
      EXPECT_EQ(tool.read_at_least(expected, answer_timeout).size(), expected)
          << "after piece " << k;
    }
    EXPECT_EQ(tool.finish(), 0);
    EXPECT_EQ(tool.output().size(),
              static_cast<std::size_t>(c.answered.back()) * bytes_per_result);
  }
}

}  // namespace
