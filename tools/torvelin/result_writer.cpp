/*
 * Writes solved matrices to an OutputBuffer as text blocks, JSON lines or binary records.
 * write_preamble belongs before the first result, and write then picks the form for each matrix
 * from the options. The forms share the reading of a Solution: for tridiagonal, values holds d,
 * offdiagonal holds e and vectors holds Q; otherwise they are eigenvalues and, unless values_only
 * is set, eigenvectors. Write errors are not looked at here; they stay recorded in the buffer.
 */
#include "result_writer.h"

#include <cmath>
#include <cstring>

namespace torvelin_tool {
namespace {

// The ratios are compared with a threshold of 50, so a few digits do: 0.123456 is shown as 0.123.
constexpr int check_digits = 3;

const char* order_description(const Options& options)
{
  // Comes first because sort is true by default in this mode too, and the text would then speak of
  // eigenvalues it does not have.
  if (options.method.tridiagonal) {
    return "A = Q T Q^H, T real symmetric tridiagonal with diagonal d and off-diagonal e";
  }
  if (options.sort) {
    return options.values_only
               ? "eigenvalues ascending"
               : "eigenvalues ascending, eigenvectors in the same order";
  }
  // There is no default label, so that a compiler can warn when a new Method has no case. The
  // return below serves a value outside the enumeration.
  switch (options.method.method) {
  case torvelin::Method::accurate:
    return "eigenvalues unsorted, in the order of the route the accurate method took";
  case torvelin::Method::hybrid:
    return "eigenvalues in zheevh3's order: largest, smallest, middle from the closed form, "
           "unsorted after its QL fallback";
  case torvelin::Method::ql:
    return "eigenvalues in zheevq3's order: unsorted, as the QL iteration leaves them";
  case torvelin::Method::analytic:
    return "eigenvalues in zheevc3's order: largest, smallest, middle";
  }
  return "";
}

}  // namespace

ResultWriter::ResultWriter(OutputBuffer& output, const Options& options)
    : output_(output), options_(options)
{
}

void ResultWriter::write_preamble()
{
  // JSON and binary output consist of records alone, and a heading would break their readers. In
  // text the line starts with '#', the comment sign of the tool's own text input.
  if (options_.format != OutputFormat::text) {
    return;
  }
  output_.put("# torvelin: ");
  output_.put(routine_name(options_));
  output_.put(" (--method ");
  output_.put(method_name(options_.method));
  output_.put("); ");
  output_.put(order_description(options_));
  if (!options_.values_only) {
    output_.put("; the vectors are the columns of Q");
  }
  output_.put('\n');
}

// A null check leaves the ratios out in each format. source is used by the text form alone.
void ResultWriter::write(long index, const MatrixSource& source,
                         const Solution& solution, const CheckResult* check)
{
  switch (options_.format) {
  case OutputFormat::text:
    write_text(index, source, solution, check);
    break;
  case OutputFormat::json:
    write_json(index, solution, check);
    break;
  case OutputFormat::binary:
    write_binary(solution, check);
    break;
  }
}

void ResultWriter::put_text_values(const double* values, int count)
{
  // Each value brings its own leading space, so labels passed before it end in a colon without
  // one.
  for (int i = 0; i < count; i++) {
    output_.put(' ');
    output_.put_shortest(values[i]);
  }
  output_.put('\n');
}

void ResultWriter::put_text_matrix(const std::complex<double> matrix[3][3])
{
  // Prints row by row, so an eigenvector is read downwards; put_json_columns writes the same
  // matrix column by column.
  for (int i = 0; i < 3; i++) {
    output_.put("   ");
    for (int j = 0; j < 3; j++) {
      output_.put(" (");
      output_.put_shortest(matrix[i][j].real());
      output_.put(", ");
      output_.put_shortest(matrix[i][j].imag());
      output_.put(')');
    }
    output_.put('\n');
  }
}

void ResultWriter::write_text(long index, const MatrixSource& source,
                              const Solution& solution,
                              const CheckResult* check)
{
  output_.put("matrix ");
  output_.put_integer(index);
  output_.put(" (");
  output_.put(source.file);
  // A line number above 0 locates the matrix by line, as in (a.txt:7); otherwise the byte offset
  // is shown, as in (a.bin, byte 288).
  if (source.line > 0) {
    output_.put(':');
    output_.put_integer(source.line);
  } else {
    output_.put(", byte ");
    output_.put_integer(static_cast<long>(source.byte_offset));
  }
  output_.put("): ");
  output_.put(torvelin::status_name(solution.status));
  output_.put('\n');

  if (options_.method.tridiagonal) {
    output_.put("  d:");
    put_text_values(solution.values, 3);
    output_.put("  e:");
    put_text_values(solution.offdiagonal, 2);
    output_.put("  Q:\n");
    put_text_matrix(solution.vectors);
  } else {
    output_.put("  eigenvalues:");
    put_text_values(solution.values, 3);
    if (!options_.values_only) {
      output_.put("  eigenvectors:\n");
      put_text_matrix(solution.vectors);
    }
  }
  if (check != nullptr) {
    output_.put("  residual ");
    output_.put_rounded(check->residual, check_digits);
    output_.put(", orthogonality ");
    output_.put_rounded(check->orthogonality, check_digits);
    output_.put(" (LAPACK's ratios, below 50 passes)\n");
  }
  output_.put('\n');
}

void ResultWriter::put_json_number(double value)
{
  // JSON has no notation for infinities and NaN, which put_shortest would write as inf and nan.
  if (std::isfinite(value)) {
    output_.put_shortest(value);
  } else {
    output_.put("null");
  }
}

void ResultWriter::put_json_values(const double* values, int count)
{
  output_.put('[');
  for (int i = 0; i < count; i++) {
    if (i > 0) {
      output_.put(',');
    }
    put_json_number(values[i]);
  }
  output_.put(']');
}

// Column is the outer loop, so each inner array is one whole vector of three [re, im] pairs. The
// identity begins [[[1,0],[0,0],[0,0]], and its second vector is [[0,0],[1,0],[0,0]].
void ResultWriter::put_json_columns(const std::complex<double> matrix[3][3])
{
  output_.put('[');
  for (int column = 0; column < 3; column++) {
    output_.put(column > 0 ? ",[" : "[");
    for (int row = 0; row < 3; row++) {
      output_.put(row > 0 ? ",[" : "[");
      put_json_number(matrix[row][column].real());
      output_.put(',');
      put_json_number(matrix[row][column].imag());
      output_.put(']');
    }
    output_.put(']');
  }
  output_.put(']');
}

void ResultWriter::write_json(long index, const Solution& solution,
                              const CheckResult* check)
{
  output_.put("{\"index\":");
  output_.put_integer(index);
  output_.put(",\"status\":\"");
  // The name goes between the quotes unescaped, so status names must not contain a quote, a
  // backslash or a control character.
  output_.put(torvelin::status_name(solution.status));
  output_.put('"');
  if (options_.method.tridiagonal) {
    output_.put(",\"diagonal\":");
    put_json_values(solution.values, 3);
    output_.put(",\"offdiagonal\":");
    put_json_values(solution.offdiagonal, 2);
    output_.put(",\"transform\":");
    put_json_columns(solution.vectors);
  } else {
    output_.put(",\"eigenvalues\":");
    put_json_values(solution.values, 3);
    if (!options_.values_only) {
      output_.put(",\"eigenvectors\":");
      put_json_columns(solution.vectors);
    }
  }
  if (check != nullptr) {
    output_.put(",\"residual\":");
    // The ratios are rounded, while put_json_number writes the shortest exact form, so the test
    // for finite values is repeated here.
    if (std::isfinite(check->residual)) {
      output_.put_rounded(check->residual, check_digits);
    } else {
      output_.put("null");
    }
    output_.put(",\"orthogonality\":");
    if (std::isfinite(check->orthogonality)) {
      output_.put_rounded(check->orthogonality, check_digits);
    } else {
      output_.put("null");
    }
  }
  output_.put("}\n");
}

// A record holds 3 doubles with eigenvalues only, 21 with eigenvectors and 23 for tridiagonal,
// plus 2 with a check. The largest is thus 25, the size of the array. It carries no index, status
// or length, so a reader must know the options to split the stream.
void ResultWriter::write_binary(const Solution& solution,
                                const CheckResult* check)
{
  // The record is gathered and put in one piece: at a few nanoseconds per
  // matrix, the buffer's bookkeeping per part would be a fair share of
  // the tool's own time.
  double record[3 + 2 + 18 + 2];
  std::size_t size = 0;
  const auto append = [&](const double* values, std::size_t count) {
    std::memcpy(record + size, values, count * sizeof(double));
    size += count;
  };
  append(solution.values, 3);
  if (options_.method.tridiagonal) {
    append(solution.offdiagonal, 2);
  }
  if (!options_.values_only) {
    // std::complex<double> is laid out as its real and then its imaginary part, so the nine
    // entries can be read as 18 doubles, row by row.
    append(reinterpret_cast<const double*>(solution.vectors), 18);
  }
  if (check != nullptr) {
    const double measures[2] = {check->residual, check->orthogonality};
    append(measures, 2);
  }
  output_.put_binary(record, size);
}

}  // namespace torvelin_tool
