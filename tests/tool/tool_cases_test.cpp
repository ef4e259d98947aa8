// End-to-end cases through the built tool: input, options, and the expected
// output, messages and exit status.
#include "tool_runner.h"
#include "torvelin_methods.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Runs the tool on small inputs and compares its exit status, output and messages with what is
// written here. Most of the checks are rows of ToolCase tables, and one parameterised test turns
// each row into a run and searches the two streams for fragments of text. The tests after the
// tables build inputs that a row cannot hold, such as several files, repeated matrices, a full
// output device or a changed environment variable. They share the small matrices and the three
// exit statuses defined first. Matrices are counted from 0 across the whole run, lines from 1 in
// each input, and many expected messages rest on that.
constexpr int solved = 0;
// The input was read to its end, but at least one matrix has no usable result. The others are
// still solved and written: in OnlyTheFailedOneCounts the matrices before and after the failed one
// are reported ok.
constexpr int unsolved = 1;
// The run stopped on an error in the command line, a file, the input or the output. Results of
// matrices completed before the error are still expected in the output.
constexpr int bad = 2;

// diag(1, 2, 3), and the same with its upper triangle only (--upper).
const std::string diagonal = "1 0 0 0 0 0  0 0 2 0 0 0  0 0 0 0 3 0\n";
// Nine numbers instead of 18: the three diagonal entries as plain reals, then the three entries
// above the diagonal as pairs of real and imaginary part. With no imaginary diagonal and no lower
// triangle to disagree, such input cannot fail the Hermitian check.
const std::string diagonal_upper = "1 2 3  0 0  0 0  0 0\n";
// Without the final newline, so that a case can choose the line ending itself (\r, \r\n or none)
// or put a comment after the numbers.
const std::string diagonal_row = "1 0 0 0 0 0  0 0 2 0 0 0  0 0 0 0 3 0";
// A fragment of the JSON output, one [re,im] pair per entry and without any blanks. The cases
// append it to the keys before it, so it must match the tool's spacing and number format character
// by character.
const std::string identity_columns =
    "[[[1,0],[0,0],[0,0]],[[0,0],[1,0],[0,0]],[[0,0],[0,0],[1,0]]]";

// The tables fill this by position, so a new or moved field changes the meaning of every row. The
// inputs and expected texts are std::string and not char pointers because some inputs hold zero
// bytes, such as the 20 of BinaryEndsInsideAMatrix.
struct ToolCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string input;
  int exit_status;
  // Fragments are searched for one by one, so their order and the text between them are not
  // checked. An empty list leaves the output unchecked, unlike an empty errors_contain, which is
  // itself a requirement.
  std::vector<std::string> output_contains;  // each must appear in the output
  std::vector<std::string>
      errors_contain;  // each must appear on standard error;
                       // none given: standard error stays empty
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter of a
// failed test. Without it the report would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& stream, const ToolCase& tool_case)
{
  return stream << tool_case.name;
}

// Holds no state. It exists so that several tables can be instantiated under their own prefixes
// and share the one test body below.
class ToolCaseTest : public testing::TestWithParam<ToolCase> {};

// The checks are all EXPECT, so a failing case reports every missing fragment at once and not only
// the first.
TEST_P(ToolCaseTest, GivesTheExpectedOutputMessagesAndStatus)
{
  const ToolCase& tool_case = GetParam();
  const ToolRun run = run_tool(tool_case.arguments, tool_case.input);
  // The messages are attached here because a wrong status is usually explained by what the tool
  // wrote on standard error.
  EXPECT_EQ(run.exit_status, tool_case.exit_status) << run.errors;
  for (const std::string& expected : tool_case.output_contains) {
    EXPECT_NE(run.output.find(expected), std::string::npos)
        << "missing '" << expected << "' in output:\n"
        << run.output;
  }
  // A row without expected messages demands silence, so a new warning on input that used to pass
  // without one makes the solving cases fail.
  if (tool_case.errors_contain.empty()) {
    EXPECT_EQ(run.errors, "");
  }
  for (const std::string& expected : tool_case.errors_contain) {
    EXPECT_NE(run.errors.find(expected), std::string::npos)
        << "missing '" << expected << "' in messages:\n"
        << run.errors;
  }
}

// 2I: every routine returns the identity, which a stable sort keeps.
const std::string twice_identity = "2 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 2 0";
// A matrix on which zheevh3's closed form loses its accuracy, and the
// input above in units of 1e-250, where zheevq3 fails without scaling too.
const std::string clustered =
    "0.9988 0 -0.0113 0 -0.0007 0  -0.0113 0 1.0017 0 0.0031 0  "
    "-0.0007 0 0.0031 0 0.9941 0";
// Hermitian, with entries near 1e-250. A product of two of them is near 1e-500, far below the
// smallest double (about 4.9e-324), and becomes 0 in a routine that does not scale first. There is
// no newline at the end, so joined to clustered by a blank it gives two matrices on one line.
const std::string tiny =
    "2e-250 0 1e-250 1e-250 0 0 1e-250 -1e-250 3e-250 0 0 5e-251 0 0 0 -5e-251 1e-250 0";

// clang-format off
const ToolCase solving_cases[] = {
    {"DefaultIsAccurateAndSorted", {}, diagonal, solved,
     {"# torvelin: torvelin::eigh (--method accurate); eigenvalues ascending, eigenvectors in "
      "the same order; the vectors are the columns of Q\n",
      "eigenvalues: 1 2 3"},
     {}},
    // The default gives a diagonal exactly, unit vectors included (the
    // quick start's matrix 1; it printed -0.9999999999999998 once).
    {"DefaultGivesADiagonalExactly", {"--format", "json"},
     "2 0 0 0 0 0  0 0 -1 0 0 0  0 0 0 0 3 0", solved,
     {R"("eigenvalues":[-1,2,3],"eigenvectors":[[[0,0],[1,0],[0,0]],[[1,0],[0,0],[0,0]],)"
      R"([[0,0],[0,0],[1,0]]])"},
     {}},
    {"ValuesOnly", {"--values", "--format", "json"}, diagonal, solved,
     {"{\"index\":0,\"status\":\"ok\",\"eigenvalues\":[1,2,3]}\n"}, {}},
    {"AnalyticKeepsTheRoutinesOrder", {"--method", "analytic", "--no-sort"}, diagonal, solved,
     {"eigenvalues: 3 1 2", "largest, smallest, middle"}, {}},
    {"AnalyticSortedNamesNoVectors", {"--method", "analytic", "--sort"}, diagonal, solved,
     {"# torvelin: zheevc3 (--method analytic); eigenvalues ascending\n", "eigenvalues: 1 2 3"},
     {}},
    {"HybridOnADiagonalFallsBackToQl", {"--method", "hybrid", "--no-sort", "--format", "json"},
     diagonal, solved,
     {R"({"index":0,"status":"ok","eigenvalues":[1,2,3],"eigenvectors":)" + identity_columns + "}\n"},
     {}},
    {"QlJson", {"--method", "ql", "--no-sort", "--format", "json"}, diagonal, solved,
     {R"("eigenvalues":[1,2,3],"eigenvectors":)" + identity_columns}, {}},
    {"AnalyticJsonHasNoVectors", {"--method", "analytic", "--no-sort", "--format", "json"},
     diagonal, solved,
     {"{\"index\":0,\"status\":\"ok\",\"eigenvalues\":[3,1,2]}\n"}, {}},
    {"TridiagonalJson", {"--method", "tridiagonal", "--format", "json"}, diagonal, solved,
     {R"("diagonal":[1,2,3],"offdiagonal":[0,0],"transform":)" + identity_columns}, {}},
    {"TridiagonalText", {"--method", "tridiagonal"}, diagonal, solved,
     {"  d: 1 2 3\n  e: 0 0\n  Q:\n    (1, 0) (0, 0) (0, 0)\n"}, {}},
    {"EqualEigenvaluesKeepTheirOrder", {"--format", "json"}, twice_identity, solved,
     {R"("eigenvalues":[2,2,2],"eigenvectors":)" + identity_columns}, {}},
    {"EqualEigenvaluesKeepTheRoutinesOrder", {"--method", "ql", "--format", "json"},
     twice_identity, solved, {R"("eigenvalues":[2,2,2],"eigenvectors":)" + identity_columns},
     {}},
    {"UpperLayout", {"--upper", "--method", "analytic", "--no-sort"}, diagonal_upper, solved,
     {"eigenvalues: 3 1 2"}, {}},
    {"CommasCommentsAndLines", {"--method", "analytic", "--no-sort"},
     "# a comment\n1,0, 0,0, 0,0  # row 0\n0 0 2 0 0 0\n0,0\n0\t0\r\n3 0\n", solved,
     {"matrix 0 (<stdin>:2): ok", "eigenvalues: 3 1 2"}, {}},
    {"CommasAtLineEndsAreNoEmptyField", {"--method", "analytic", "--no-sort"},
     "1,0, 0,0, 0,0,\n,0,0, 2,0 ,0,0,  # row 1,\n, 0,0, 0,0, 3,0", solved,
     {"eigenvalues: 3 1 2"}, {}},
    {"SubnormalAndZeroNumbersAreRead", {"--method", "tridiagonal", "--format", "json"},
     "1 0 0 0 0 0  0 0 4.9e-324 0 0 0  0 0 0 0 1e-310 0e999", solved,
     {R"("diagonal":[1,5e-324,1e-310])"}, {}},
    {"NumbersInEveryStrtodForm", {"--method", "analytic", "--sort"},
     "+1 -0 0 0 0 0  0 0 0x1p1 0 0 0  0 0 0 0 3e0 0X0.0p0", solved,
     {"eigenvalues: 1 2 3"}, {}},
    {"SeveralMatricesKeepTheirOrder", {"--method", "analytic"}, diagonal + "# next\n" + diagonal,
     solved, {"matrix 0 (<stdin>:1)", "matrix 1 (<stdin>:3)"}, {}},
    // Lines ended by a carriage return alone (classic Mac files) or by
    // \r\n: a comment ends with its line, and the lines are counted.
    {"CarriageReturnsEndCommentsAndLines", {},
     "# h\r" + diagonal_row + "\r" + diagonal_row + "\r", solved,
     {"matrix 0 (<stdin>:2): ok", "matrix 1 (<stdin>:3): ok"}, {}},
    {"CarriageReturnNewlineIsOneLineEnd", {},
     "# h\r\n" + diagonal_row + " # row\r\n\r\n" + diagonal_row, solved,
     {"matrix 0 (<stdin>:2): ok", "matrix 1 (<stdin>:4): ok"}, {}},
    {"EmptyInput", {}, "", solved, {}, {}},
    {"OnlyComments", {}, "# nothing here\n   # nor here", solved, {}, {}},
    {"CheckOnAGenericMatrix", {"--check"},
     "4 0  1 2  0.5 -1   1 -2  3 0  -1.5 0.5   0.5 1  -1.5 -0.5  2 0", solved,
     {"residual ", "orthogonality ", "(LAPACK's ratios, below 50 passes)"}, {}},
    {"CheckHintsAtQlWhereItPasses", {"--check", "--method", "hybrid"}, clustered, solved, {},
     {"warning: <stdin>:1: matrix 0: residual ",
      "not below LAPACK's threshold 50 (--method ql is more accurate)\n"}},
    {"CheckGivesNoHintWhereQlFailsToo", {"--check", "--method", "hybrid", "--no-scale"}, tiny,
     solved, {}, {"warning: <stdin>:1: matrix 0: residual", "threshold 50\n"}},
    {"CheckOfTheAccurateMethodPasses", {"--check"}, clustered + " " + tiny, solved, {}, {}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Solving, ToolCaseTest,
                         testing::ValuesIn(solving_cases),
                         [](const auto& info) {
                           // The name becomes the last part of the test's name, in place of a
                           // running index. GoogleTest accepts only letters, digits and
                           // underscores there and needs the names to be distinct within one
                           // instantiation, which is why the tables use names such as
                           // DefaultIsAccurateAndSorted.
                           return std::string(info.param.name);
                         });

// clang-format off
const ToolCase unsolved_cases[] = {
    {"NanEntry", {"--format", "json"}, "nan 0 0 0 0 0  0 0 2 0 0 0  0 0 0 0 3 0", unsolved,
     {R"("status":"non-finite-input")"}, {"1 of 1 matrices not solved"}},
    {"AccurateEigenvalueOverflows", {"--format", "json"},
     "1e308 0 1e308 0 0 0  1e308 0 1e308 0 0 0  0 0 0 0 1 0", unsolved,
     {R"("status":"non-finite-result")"}, {"1 of 1 matrices not solved"}},
    {"InfiniteEntry", {}, "1 0 inf 0 0 0  inf 0 2 0 0 0  0 0 0 0 3 0", unsolved,
     {"matrix 0 (<stdin>:1): non-finite-input"}, {"1 of 1 matrices not solved"}},
    // zheevq3's shift overflows at 8e307 (--no-scale keeps the entries).
    {"IterationLimit", {"--method", "ql", "--no-scale", "--format", "json"},
     "0 0 0 0 0 0  0 0 8e307 0 8e307 0  0 0 8e307 0 -8e307 0", unsolved,
     {R"("status":"iteration-limit","eigenvalues":[-8e+307,0,8e+307])"},
     {"1 of 1 matrices not solved"}},
    {"EigenvalueOverflows", {"--method", "ql", "--format", "json"},
     "1e308 0 1e308 0 0 0  1e308 0 1e308 0 0 0  0 0 0 0 1 0", unsolved,
     {R"("status":"non-finite-result")"}, {"1 of 1 matrices not solved"}},
    {"OnlyTheFailedOneCounts", {"--method", "analytic", "--no-sort"},
     diagonal + "nan 0 0 0 0 0  0 0 2 0 0 0  0 0 0 0 3 0\n" + diagonal, unsolved,
     {"matrix 0 (<stdin>:1): ok", "matrix 1 (<stdin>:2): non-finite-input",
      "matrix 2 (<stdin>:3): ok"},
     {"1 of 3 matrices not solved"}},
    {"BinaryOutputReportsOnStandardError", {"--binary", "--format", "binary"},
     std::string(144, '\xff'), unsolved, {},
     {"<stdin>, byte 0: matrix 0 not solved: non-finite-input"}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Unsolved, ToolCaseTest,
                         testing::ValuesIn(unsolved_cases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// clang-format off
const ToolCase hermitian_cases[] = {
    {"LowerTriangleDiffers", {"--method", "analytic"},
     "1 0 5 0 0 0  4 0 2 0 0 0  0 0 0 0 3 0", solved, {"matrix 0 (<stdin>:1): ok"},
     {"warning: <stdin>:1: matrix 0 is not Hermitian; only its upper triangle is used"}},
    {"LowerTriangleNotConjugated", {"--method", "analytic"},
     "1 0 0 1 0 0  0 1 2 0 0 0  0 0 0 0 3 0", solved, {},
     {"matrix 0 is not Hermitian"}},
    {"ImaginaryDiagonal", {"--method", "analytic"}, "1 0.5 0 0 0 0  0 0 2 0 0 0  0 0 0 0 3 0",
     solved, {}, {"matrix 0 is not Hermitian"}},
    {"RoundingDifferenceIsAccepted", {"--method", "analytic"},
     "1 0 0.1 0.2 0 0  0.10000000000000002 -0.2 2 0 0 0  0 0 0 0 3 1e-16", solved, {}, {}},
    {"StrictStopsBeforeIt", {"--strict", "--method", "analytic"},
     diagonal + "1 0 5 0 0 0  4 0 2 0 0 0  0 0 0 0 3 0\n" + diagonal, bad,
     {"matrix 0 (<stdin>:1): ok"}, {"<stdin>:2: matrix 1 is not Hermitian (--strict)"}},
    {"StrictRejectsAnInfiniteLowerEntry", {"--strict"},
     "1 0 2 0 0 0\n2 0 1 0 0 0\n-inf 5 7 8 1 0\n", bad, {},
     {"<stdin>:1: matrix 0 is not Hermitian (--strict)"}},
    {"UpperLayoutIsAlwaysHermitian", {"--upper", "--strict"}, diagonal_upper, solved, {}, {}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(Hermitian, ToolCaseTest,
                         testing::ValuesIn(hermitian_cases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// clang-format off
const ToolCase bad_input_cases[] = {
    {"NotANumber", {}, "1 2 x3 4", bad, {}, {"torvelin: <stdin>:1: 'x3' is not a number"}},
    {"NumberWithTrailingCharacters", {}, "1\n2\n1.5.2", bad, {},
     {"torvelin: <stdin>:3: '1.5.2' is not a number"}},
    {"DoubleSign", {}, "+-1", bad, {}, {"'+-1' is not a number"}},
    {"HexadecimalWithoutDigits", {}, "0x", bad, {}, {"'0x' is not a number"}},
    {"UnprintableBytesAreEscaped", {}, "1 \x01\x7f", bad, {}, {R"('\x01\x7f' is not a number)"}},
    {"TokenTooLong", {}, std::string(3000, '1'), bad, {}, {"is too long for a number"}},
    {"EndsInsideTheFirstMatrix", {}, "1 2 3", bad, {},
     {"torvelin: <stdin>: input ends inside matrix 0 (from line 1) after 3 of its 18 numbers"}},
    {"EndsInsideAnUpperMatrix", {"--upper"}, diagonal_upper + "\n1 2", bad,
     {"matrix 0 (<stdin>:1): ok"},
     {"input ends inside matrix 1 (from line 3) after 2 of its 9 numbers"}},
    {"CarriageReturnLinesInMessages", {}, "# h\r\r1,,0", bad, {},
     {"torvelin: <stdin>:3: "}},
    {"ResultsBeforeTheErrorAreWritten", {"--method", "analytic"}, diagonal + diagonal + "1 oops",
     bad, {"matrix 0 (<stdin>:1): ok", "matrix 1 (<stdin>:2): ok"},
     {"<stdin>:3: 'oops' is not a number"}},
    {"BinaryEndsInsideAMatrix", {"--binary"}, std::string(20, '\0'), bad, {},
     {"<stdin>: input ends inside matrix 0 after 2 of its 18 numbers and 4 more bytes"}},
    // An empty field would shift every number after it into another entry.
    {"EmptyFieldBetweenCommas", {}, "1,,0", bad, {},
     {"torvelin: <stdin>:1: an empty field between two commas (a number is missing)\n"}},
    {"EmptyFieldOfBlanks", {"--method", "analytic"}, diagonal + "1, 0, \t ,2", bad,
     {"matrix 0 (<stdin>:1): ok"}, {"torvelin: <stdin>:2: an empty field between two commas"}},
    {"EmptyFieldInUpperLayout", {"--upper"}, "1,2,3,,0", bad, {}, {"<stdin>:1: an empty field"}},
    // Out of the double range: not silently infinite or zero.
    {"NumberBeyondTheRange", {}, "1 0 1e999 0", bad, {},
     {"torvelin: <stdin>:1: '1e999' is beyond the range of double (write inf for an infinite "
      "entry)\n"}},
    {"NegativeNumberBeyondTheRange", {}, "\n\n-1.8e308", bad, {},
     {"<stdin>:3: '-1.8e308' is beyond the range of double"}},
    {"HexadecimalBeyondTheRange", {}, "0x1p1024", bad, {}, {"'0x1p1024' is beyond the range"}},
    {"NumberThatRoundsToZero", {}, "1 1e-400", bad, {},
     {"torvelin: <stdin>:1: '1e-400' is too small for a double: it would be read as 0 (write 0 "
      "for a zero entry)\n"}},
    {"HalfTheSmallestSubnormalRoundsToZero", {}, "-2.4703282292062327e-324", bad, {},
     {"'-2.4703282292062327e-324' is too small for a double"}},
    {"HexadecimalThatRoundsToZero", {}, "0x1p-1075", bad, {}, {"'0x1p-1075' is too small"}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(BadInput, ToolCaseTest,
                         testing::ValuesIn(bad_input_cases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// clang-format off
const ToolCase command_line_cases[] = {
    {"UnknownOption", {"--frobnicate"}, "", bad, {},
     {"torvelin: unknown option '--frobnicate'", "usage: torvelin"}},
    {"BadMethod", {"--method", "qr"}, "", bad, {},
     {"bad value 'qr' for --method (expected accurate, hybrid, ql, analytic or tridiagonal)",
      "usage:"}},
    {"BadPhase", {"--phase", "positive"}, "", bad, {},
     {"bad value 'positive' for --phase (expected routine or canonical)"}},
    {"BadFormat", {"--format=xml"}, "", bad, {}, {"bad value 'xml' for --format", "usage:"}},
    {"MissingValue", {"--method"}, "", bad, {}, {"option --method needs a value"}},
    {"ValueForAFlag", {"--sort=yes"}, "", bad, {}, {"option --sort takes no value"}},
    {"UpperAndBinary", {"--upper", "--binary"}, "", bad, {}, {"cannot be combined"}},
    {"CheckNeedsVectors", {"--check", "--method", "analytic"}, "", bad, {}, {"--check needs"}},
    {"CheckNeedsVectorsNotValues", {"--check", "--values"}, "", bad, {},
     {"--check needs eigenvectors, which --values does not compute"}},
    {"ValuesOfATridiagonalForm", {"--values", "--method", "tridiagonal"}, "", bad, {},
     {"--values asks for eigenvalues only, which --method tridiagonal does not compute"}},
    {"PhaseNeedsVectors", {"--canonical-phase", "--method", "analytic"}, "", bad, {},
     {"--phase canonical needs eigenvectors"}},
    {"NoScaleIsForTheRawMethods", {"--no-scale"}, "", bad, {},
     {"--no-scale applies to the routines as they are"}},
    {"SortNeedsEigenvalues", {"--sort", "--method", "tridiagonal"}, "", bad, {},
     {"--sort needs"}},
    {"MissingFile", {"/nonexistent/matrices.txt"}, "", bad, {},
     {"cannot open '/nonexistent/matrices.txt': No such file or directory"}},
    {"DirectoryAsFile", {"/"}, "", bad, {}, {"cannot read '/'"}},
    {"Help", {"--help"}, "", solved, {"usage: torvelin", "Examples:", "Exit status"}, {}},
    {"Version", {"--version"}, "", solved, {"torvelin " TORVELIN_VERSION "\n"}, {}},
    {"MethodWithEquals", {"--method=analytic", "--no-sort"}, diagonal, solved,
     {"eigenvalues: 3 1 2"}, {}},
};
// clang-format on
INSTANTIATE_TEST_SUITE_P(CommandLine, ToolCaseTest,
                         testing::ValuesIn(command_line_cases),
                         [](const auto& info) {
                           return std::string(info.param.name);
                         });

// The tool's --method takes every method of the layer's table by its name,
// says in its text header what that method calls, and gives eigenvalues
// only for a method that eigh does not accept; the usage names them all.
TEST(ToolMethods, EveryMethodOfTheLayersTableIsOneOfTheTool)
{
  // An unknown option makes the tool print its usage on standard error after the complaint, so the
  // text to search is in errors and not in output.
  const ToolRun usage = run_tool({"--frobnicate"}, "");
  // Going through the layer's own table means that a method added there is tested here at once,
  // and fails until the tool accepts it and its usage names it.
  for (const torvelin::MethodEntry& entry : torvelin::method_table) {
    SCOPED_TRACE(entry.name);
    EXPECT_NE(usage.errors.find(entry.name), std::string::npos) << usage.errors;
    const ToolRun run = run_tool({"--method", entry.name}, diagonal);
    EXPECT_EQ(run.exit_status, solved) << run.errors;
    // An entry with a routine is announced by that routine's name, as zheevc3 is for analytic. One
    // without it is computed by the layer, and the header then names eigh if the method gives
    // vectors and eigvalsh if it does not.
    const std::string routine = entry.routine != nullptr ? entry.routine
                                : entry.eigh             ? "torvelin::eigh"
                                                         : "torvelin::eigvalsh";
    // rfind with position 0 can match only at the very start, so this tests a prefix: the header
    // must be the first thing written. For the default method it begins "# torvelin:
    // torvelin::eigh (--method accurate)".
    EXPECT_EQ(
        run.output.rfind(
            "# torvelin: " + routine + " (--method " + entry.name + ")", 0),
        0u)
        << run.output;
    // Comparing two truth values checks both directions: a method with vectors must mention them,
    // and one without must not, neither in the header nor in the results.
    EXPECT_EQ(run.output.find("eigenvectors") != std::string::npos, entry.eigh)
        << run.output;
  }
}

TEST(ToolFiles, ReadsFilesAndStandardInputInTurn)
{
  const TemporaryFile first(diagonal);
  const TemporaryFile second("# comment\n\n" + diagonal);
  // The argument "-" stands for standard input, and its place among the files decides when it is
  // read: here second, so its matrix is number 1.
  const ToolRun run = run_tool(
      {"--method", "analytic", first.path(), "-", second.path()}, diagonal);
  EXPECT_EQ(run.exit_status, solved) << run.errors;
  EXPECT_NE(run.output.find("matrix 0 (" + first.path() + ":1)"),
            std::string::npos);
  EXPECT_NE(run.output.find("matrix 1 (<stdin>:1)"), std::string::npos);
  // The matrix number runs on over the three inputs while the line number starts again in each.
  EXPECT_NE(run.output.find("matrix 2 (" + second.path() + ":3)"),
            std::string::npos);
}

// Each file may start with a byte-order mark; elsewhere it is no number.
TEST(ToolFiles, SkipsAByteOrderMarkAtTheStartOfEachFile)
{
  // The UTF-8 byte-order mark. It is a string of its own because a hexadecimal escape takes in
  // every hexadecimal digit after it: written in one literal, "\xbf1" would be a single escape and
  // not the byte followed by the digit 1.
  const std::string mark = "\xef\xbb\xbf";
  const TemporaryFile first(mark + diagonal);
  const TemporaryFile second(mark + "# comment\n" + diagonal + mark + "1");
  const ToolRun run =
      run_tool({"--method", "analytic", first.path(), second.path()});
  EXPECT_EQ(run.exit_status, bad);
  EXPECT_NE(run.output.find("matrix 0 (" + first.path() + ":1): ok"),
            std::string::npos);
  EXPECT_NE(run.output.find("matrix 1 (" + second.path() + ":2): ok"),
            std::string::npos);
  // The tool writes unprintable bytes as escapes, so the doubled backslashes here stand for a
  // visible \xef in the message. Comparing the whole stream also shows that nothing else was
  // reported for either file.
  EXPECT_EQ(run.errors, "torvelin: " + second.path()
                            + ":3: '\\xef\\xbb\\xbf1' is not a number\n");
}

TEST(ToolFiles, NamesTheFileAndLineOfABadToken)
{
  const TemporaryFile file(diagonal + "1 2\n3 four\n");
  const ToolRun run = run_tool({file.path()});
  EXPECT_EQ(run.exit_status, bad);
  // Equality and not a search: the bad token ends the run with this one message, and the matrix it
  // leaves incomplete is not reported as well.
  EXPECT_EQ(run.errors,
            "torvelin: " + file.path() + ":3: 'four' is not a number\n");
}

// Each error of a token names the file, the line and the token.
TEST(ToolFiles, NamesTheFileLineAndTokenOfAnOutOfRangeNumber)
{
  const struct {
    const char* token;
    const char* says;
  } cases[] = {
      {"1e999", "is beyond the range of double"},
      {"-1e-400", "is too small for a double"},
  };
  for (const auto& c : cases) {
    // A valid number follows the token, so the message must quote the token alone and not the rest
    // of its line.
    const TemporaryFile file(diagonal + "1 2\n3 " + c.token + " 5\n");
    const ToolRun run = run_tool({file.path()});
    EXPECT_EQ(run.exit_status, bad) << c.token;
    // Position 0 makes this the first message. Only its beginning is compared, because each kind
    // of range error goes on with its own advice on what to write instead.
    EXPECT_EQ(run.errors.find("torvelin: " + file.path() + ":3: '" + c.token
                              + "' " + c.says),
              0u)
        << run.errors;
  }
}

TEST(ToolFiles, NamesTheFileAndLineOfAnEmptyField)
{
  const TemporaryFile file("# rows\n1,0, 0,0, 0,0\n0,0, 2,0,, 0,0\n");
  const ToolRun run = run_tool({file.path()});
  EXPECT_EQ(run.exit_status, bad);
  EXPECT_EQ(run.errors, "torvelin: " + file.path()
                            + ":3: an empty field between two commas (a number "
                              "is missing)\n");
}

TEST(ToolFiles, AnIncompleteFileIsAnErrorEvenWhenTheNextCompletesIt)
{
  const TemporaryFile first("1 2 3\n");
  // These are 15 numbers, exactly what the 3 of the first file lack to make 18. If the tool read
  // the files as one stream, it would find a complete matrix and report success.
  const TemporaryFile second("4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n");
  const ToolRun run = run_tool({first.path(), second.path()});
  EXPECT_EQ(run.exit_status, bad);
  EXPECT_NE(run.errors.find(first.path() + ": input ends inside matrix 0"),
            std::string::npos)
      << run.errors;
}

TEST(ToolMessages, AWarningRepeatedForManyMatricesIsCutShort)
{
  std::string input;
  // One matrix per line puts matrix n on line n + 1. The entry above the diagonal is 5 and the one
  // below it 4, so each of the 25 gives the warning.
  for (int n = 0; n < 25; n++) {
    input += "1 0 5 0 0 0  4 0 2 0 0 0  0 0 0 0 3 0\n";
  }
  const ToolRun run = run_tool({"--method", "analytic"}, input);
  EXPECT_EQ(run.exit_status, solved);
  EXPECT_NE(run.errors.find("<stdin>:20: matrix 19 is not Hermitian"),
            std::string::npos);
  EXPECT_EQ(run.errors.find("matrix 20 is not Hermitian"), std::string::npos);
  // The closing line counts all the matrices concerned, the 20 already named included, and not
  // just the 5 left out.
  EXPECT_NE(run.errors.find("warning: 25 matrices are not Hermitian in all"),
            std::string::npos)
      << run.errors;
  // Only the warnings are limited: the last matrix still has its result.
  EXPECT_NE(run.output.find("matrix 24 (<stdin>:25): ok"), std::string::npos);
}

// A NaN in the upper triangle makes the lower one differ from its
// conjugate, but the matrix is reported once: as non-finite input, also
// with --strict.
TEST(ToolMessages, ANonFiniteUpperTriangleIsReportedOnlyAsNonFiniteInput)
{
  // The accurate method is the default, so the first run is the one without --strict, with an
  // argument that changes nothing.
  for (const char* strict : {"--method=accurate", "--strict"}) {
    const ToolRun run =
        run_tool({strict}, "1 0 nan 0 0 0  2 0 2 0 0 0  0 0 0 0 3 0");
    // With --strict a matrix that is not Hermitian would stop the run with status 2. Status 1
    // shows that the non-finite entry was given precedence and the reading went on.
    EXPECT_EQ(run.exit_status, unsolved) << strict;
    EXPECT_NE(run.output.find("matrix 0 (<stdin>:1): non-finite-input"),
              std::string::npos);
    EXPECT_EQ(run.errors, "torvelin: 1 of 1 matrices not solved\n") << strict;
  }
}

// A NaN is printed "nan" whatever its sign bit: the raw routines make
// NaNs with the sign set from infinite input, the accurate method and the
// reader make others.  JSON writes null.
TEST(ToolOutput, NanIsPrintedOneWay)
{
  // Both triangles hold the infinity, so the matrix is Hermitian and no warning about that mixes
  // with the messages searched below.
  const std::string infinite = "1 0 inf 0 0 0  inf 0 2 0 0 0  0 0 0 0 3 0";
  const std::string negative_nan = "-nan 0 0 0 0 0  0 0 2 0 0 0  0 0 0 0 3 0";
  // One set per method. Where there are eigenvectors --check is added, so that the ratios are
  // printed as well. The analytic method has none and would reject the option with status 2. The
  // format stays text, since JSON has null where this looks for "nan".
  const std::vector<std::string> argument_sets[] = {
      {"--check"},
      {"--method", "hybrid", "--check"},
      {"--method", "ql", "--check", "--no-sort"},
      {"--method", "analytic"},
      {"--method", "tridiagonal", "--check"},
  };
  for (const auto& arguments : argument_sets) {
    for (const std::string& input : {infinite, negative_nan}) {
      const ToolRun run = run_tool(arguments, input);
      EXPECT_EQ(run.exit_status, unsolved)
          << testing::PrintToString(arguments) << run.errors;
      // The status word "non-finite-input" does not contain "nan", so it cannot satisfy this
      // search in place of a printed number.
      EXPECT_NE(run.output.find("nan"), std::string::npos) << run.output;
      EXPECT_EQ(run.output.find("-nan"), std::string::npos)
          << testing::PrintToString(arguments) << ":\n"
          << run.output;
      // The warnings of --check print the ratios on standard error, so the rule for the sign holds
      // there too.
      EXPECT_EQ(run.errors.find("-nan"), std::string::npos) << run.errors;
    }
  }
}

// --check on a matrix whose result is NaN: the ratios are NaN (null in
// JSON) and warned about, never a passing 0; the warning names only the
// ratios that failed.
TEST(ToolCheck, TheWarningNamesTheFailedRatiosOnly)
{
  const std::string nan_entry = "nan 0 0 0 0 0  0 0 2 0 0 0  0 0 0 0 3 0";
  const struct {
    std::vector<std::string> arguments;
    std::string input;
    // A ratio that fails the check does not change the status: the tiny matrix has a warning and
    // still ends with solved, while the NaN cases are unsolved because of their input.
    int exit_status;
    std::string output;   // must appear in the output
    std::string warning;  // the warning up to the threshold
    // clang-format off
  } cases[] = {
      {{"--check"}, nan_entry, unsolved,
       "  residual nan, orthogonality nan (LAPACK's ratios, below 50 passes)\n",
       "torvelin: warning: <stdin>:1: matrix 0: residual nan, orthogonality nan not below"},
      {{"--check", "--method", "ql", "--format", "json"}, nan_entry, unsolved,
       R"("residual":null,"orthogonality":null})",
       "torvelin: warning: <stdin>:1: matrix 0: residual nan, orthogonality nan not below"},
      // zheevh3 without scaling loses the residual of this tiny matrix but
      // keeps its eigenvectors orthogonal.
      {{"--check", "--method", "hybrid", "--no-scale"}, tiny, solved, ", orthogonality 0.",
       "torvelin: warning: <stdin>:1: matrix 0: residual "},
  };
  // clang-format on
  for (const auto& c : cases) {
    const ToolRun run = run_tool(c.arguments, c.input);
    EXPECT_EQ(run.exit_status, c.exit_status) << run.errors;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
    const std::size_t warning = run.errors.find(c.warning);
    // The warning must come before everything else on standard error. This is an ASSERT because
    // the position is used to cut out the line below.
    ASSERT_EQ(warning, 0u) << run.errors;
    // Only the first line is examined. For the NaN cases the count of unsolved matrices may follow
    // it and must not take part in the search.
    const std::string line =
        run.errors.substr(0, run.errors.find('\n', warning));
    // Among these cases only the tiny matrix keeps its vectors orthogonal. Its warning must
    // therefore leave that ratio out, though the output still prints it.
    const bool orthogonality_passed = c.input == tiny;
    EXPECT_EQ(line.find("orthogonality") == std::string::npos,
              orthogonality_passed)
        << line;
    EXPECT_NE(line.find(" not below LAPACK's threshold 50"), std::string::npos)
        << line;
  }
}

TEST(ToolOutput, AFailedWriteIsReported)
{
  // On Linux each write to /dev/full fails with "No space left on device". The output here is
  // short, so a program that buffers it may meet the error only at the last flush, and must still
  // notice it there.
  const ToolRun run = run_tool({}, diagonal, "/dev/full");
  EXPECT_EQ(run.exit_status, bad);
  EXPECT_NE(run.errors.find("cannot write the output: No space left on device"),
            std::string::npos)
      << run.errors;
}

// Each message goes out in one write, so that the lines of processes that
// share standard error do not interleave.
TEST(ToolMessages, EachMessageIsOneWrite)
{
  // Solved from its upper triangle, with a warning, which is the first of the two expected writes.
  const std::string not_hermitian = "1 0 5 0 0 0  0 0 2 0 0 0  0 0 0 0 3 0\n";
  const std::string not_finite = "nan 0 0 0 0 0  0 0 2 0 0 0  0 0 0 0 3 0\n";
  // The two endings give the second write in two ways. With nothing added the run reaches its end
  // and writes the count of unsolved matrices. With "1 x" it stops at the bad token, and that
  // message comes instead of the count.
  for (const std::string& ending : {std::string(), std::string("1 x")}) {
    const std::vector<std::string> writes =
        tool_error_writes({}, not_hermitian + not_finite + ending);
    // The loop and the indices 0 and 1 below depend on this size, hence ASSERT. A message sent in
    // pieces would make the number larger.
    ASSERT_EQ(writes.size(), 2u) << ending;
    for (const std::string& write : writes) {
      EXPECT_EQ(write.rfind("torvelin: ", 0), 0u) << write;
      // The first newline has to be the last byte, so each write is one whole line: neither a
      // fragment nor two messages together.
      EXPECT_EQ(write.find('\n'), write.size() - 1) << write;
    }
    EXPECT_NE(writes[0].find("not Hermitian"), std::string::npos)
        << writes[0];
    EXPECT_NE(writes[1].find(ending.empty() ? "1 of 2 matrices not solved"
                                            : "'x' is not a number"),
              std::string::npos)
        << writes[1];
  }
}

TEST(ToolOutput, BinaryRecordSizes)
{
  // 18 doubles of 8 bytes each. All bits zero is the number 0.0, so this is the zero matrix, which
  // is Hermitian and which every method solves.
  const std::string matrix(144, '\0');
  const struct {
    std::vector<std::string> arguments;
    // The length of one record: 3 eigenvalues, 18 for the nine complex entries of Q, and 2 more
    // for the ratios of --check. The tridiagonal form has 3 diagonal and 2 off-diagonal numbers
    // before its 18.
    std::size_t doubles;
    // clang-format off
  } cases[] = {
      {{}, 3 + 18},
      {{"--values"}, 3},
      {{"--method", "hybrid", "--values"}, 3},
      {{"--method", "hybrid"}, 3 + 18},
      {{"--method", "ql", "--check"}, 3 + 18 + 2},
      {{"--method", "analytic"}, 3},
      {{"--method", "tridiagonal"}, 3 + 2 + 18},
  };
  // clang-format on
  for (const auto& record : cases) {
    std::vector<std::string> arguments = record.arguments;
    // Three arguments are appended even to an empty list, so arguments[1] in the failure message
    // below exists for each case.
    arguments.insert(arguments.end(), {"--binary", "--format", "binary"});
    const ToolRun run = run_tool(arguments, matrix + matrix);
    EXPECT_EQ(run.exit_status, solved) << run.errors;
    // Two matrices must give exactly two records, with no header or separator between them: for
    // the default method 2 * 21 * 8 = 336 bytes.
    EXPECT_EQ(run.output.size(), 2 * record.doubles * sizeof(double))
        << arguments[1];
  }
}

}  // namespace

// --version names the vector target the batch forms run on, the one the
// library reports in the same environment; a TORVELIN_SIMD that names no
// target is reported once, in one line, and the tool still runs.
TEST(ToolVersion, ShowsTheVectorTarget)
{
  const ToolRun run = run_tool({"--version"}, "");
  EXPECT_EQ(run.exit_status, solved);
  // The expected text comes from calls to the library in this process, so the test holds on any
  // machine. It relies on the tool seeing the same TORVELIN_SIMD as the test does.
  EXPECT_NE(
      run.output.find(std::string("vector target: ") + torvelin::vector_target()
                      + " (" + std::to_string(torvelin::vector_lanes())
                      + " matrices at once)\n"),
      std::string::npos)
      << run.output;
  EXPECT_EQ(run.errors, "");

  const char* previous = std::getenv("TORVELIN_SIMD");
  // A copy is needed because setenv may change or release the text that getenv pointed to.
  // Afterwards the pointer is used only to tell whether the variable was set at all.
  const std::string kept = previous != nullptr ? previous : "";
  setenv("TORVELIN_SIMD", "avx3", 1);
  const ToolRun unknown = run_tool({}, diagonal);
  // Restored before the checks, so that neither a failure nor a later test in this process sees
  // the changed value. A variable that was not set is removed and not set to an empty string,
  // which would be a different state.
  if (previous != nullptr) {
    setenv("TORVELIN_SIMD", kept.c_str(), 1);
  } else {
    unsetenv("TORVELIN_SIMD");
  }
  EXPECT_EQ(unknown.exit_status, solved) << unknown.errors;
  EXPECT_NE(unknown.output.find("eigenvalues: 1 2 3"), std::string::npos);
  // The text stops before the name of the target chosen instead, because that depends on the
  // processor running the test.
  const std::string line =
      "torvelin: TORVELIN_SIMD=avx3 is not one of "
      "avx512, avx2, sse2; using ";
  ASSERT_EQ(unknown.errors.find(line), 0u) << unknown.errors;
  // The search starts one character after the match at 0, so it finds only a second copy of the
  // message.
  EXPECT_EQ(unknown.errors.find(line, 1), std::string::npos) << unknown.errors;
  // Exactly one newline means that this line is all there is on standard error: the matrix itself
  // gives no message.
  EXPECT_EQ(std::count(unknown.errors.begin(), unknown.errors.end(), '\n'), 1)
      << unknown.errors;
}
