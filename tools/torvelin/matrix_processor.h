// Solves the matrices the reader delivers and writes their results: the
// Hermitian check, the call of libTorvelinSolve (the batch forms of
// torvelin::eigh, eigvalsh or tridiagonalize, a block of matrices at a
// time), the optional acceptance check and the messages about them.
//
// Matrices are gathered into a block, which is solved and written when it
// is full or when finish_block() is called: the caller does that wherever
// the input ends or pauses, and before it reports anything about the
// input, so that the results and messages come out in input order, each
// as soon as its matrix is read, exactly as one matrix at a time would
// give them.
#ifndef TORVELIN_TOOL_MATRIX_PROCESSOR_H
#define TORVELIN_TOOL_MATRIX_PROCESSOR_H

#include "matrix_reader.h"
#include "options.h"
#include "matrix_block.h"
#include "output_buffer.h"
#include "result_writer.h"
#include "solution.h"

#include <memory>
#include <string>
#include <string_view>

namespace torvelin_tool {

class MatrixProcessor final : public MatrixSink {
 public:
  MatrixProcessor(const Options& options, OutputBuffer& output);

  // Names the input the following matrices come from.
  void start_input(std::string_view file_name);

  // Stops (returns false) when --strict rejects a matrix or the output
  // cannot be written; the reason has been reported then, after the
  // results of the matrices before it.
  bool accept(const InputMatrix& matrix) override;

  // Solves and writes the matrices gathered so far (into the output
  // buffer, which is not flushed).  False when the output cannot be
  // written (reported).
  bool finish_block();

  // Global index of a matrix of the current input.
  long global_index(long index_in_input) const
  {
    return first_index_ + index_in_input;
  }
  long matrices() const { return matrices_; }
  long unsolved() const { return unsolved_; }

  // Reports the totals of the warnings cut short.
  void report_suppressed_warnings() const;

 private:
  // A warning repeated for many matrices is reported for the first few only.
  struct WarningKind {
    const char* summary;  // "matrices are not Hermitian"
    long count = 0;
  };
  bool should_report(WarningKind& kind);
  std::string location(const InputMatrix& matrix) const;
  // The messages and result of matrix n of the block, solved.
  bool write_result(int n);
  CheckResult check(const std::complex<double> matrix[3][3],
                    const Solution& solution) const;
  bool ql_would_pass(const std::complex<double> matrix[3][3]);

  const Options& options_;
  torvelin::Options solve_options_;
  OutputBuffer& output_;
  ResultWriter writer_;
  std::string file_name_;
  long first_index_ = 0;
  long matrices_ = 0;
  long unsolved_ = 0;
  // Allocated once: its construction would zero every vector.
  std::unique_ptr<MatrixBlock> block_;
  Solution ql_solution_;  // for the hint after a failed check
  CheckResult check_;
  WarningKind not_hermitian_{"matrices are not Hermitian"};
  WarningKind inaccurate_{"matrices exceed the check threshold"};
  WarningKind unsolved_in_binary_{"matrices are not solved"};
};

}  // namespace torvelin_tool

#endif
