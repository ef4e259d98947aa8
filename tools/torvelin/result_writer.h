// Formats the result of each matrix as text, JSON Lines or raw doubles.
#ifndef TORVELIN_TOOL_RESULT_WRITER_H
#define TORVELIN_TOOL_RESULT_WRITER_H

#include "options.h"
#include "output_buffer.h"
#include "solution.h"

#include <string_view>

namespace torvelin_tool {

// Where a matrix came from, for text output and messages.
struct MatrixSource {
  std::string_view file;
  long line;                       // text input; 0 for binary input
  unsigned long long byte_offset;  // binary input
};

class ResultWriter {
 public:
  ResultWriter(OutputBuffer& output, const Options& options);

  // Text output starts with a comment line saying what the values mean and
  // in which order they come.
  void write_preamble();

  // check is null unless --check was given.
  void write(long index, const MatrixSource& source, const Solution& solution,
             const CheckResult* check);

 private:
  void write_text(long index, const MatrixSource& source,
                  const Solution& solution, const CheckResult* check);
  void write_json(long index, const Solution& solution,
                  const CheckResult* check);
  void write_binary(const Solution& solution, const CheckResult* check);
  void put_text_values(const double* values, int count);
  void put_text_matrix(const std::complex<double> matrix[3][3]);
  void put_json_number(double value);
  void put_json_values(const double* values, int count);
  void put_json_columns(const std::complex<double> matrix[3][3]);

  OutputBuffer& output_;
  const Options& options_;
};

}  // namespace torvelin_tool

#endif
