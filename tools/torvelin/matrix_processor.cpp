#include "matrix_processor.h"

#include "hermitian_check.h"
#include "messages.h"

#include <cstring>

namespace torvelin_tool {
namespace {

constexpr unsigned long long bytes_per_binary_matrix = 18 * sizeof(double);
constexpr long reported_warnings_per_kind = 20;

}  // namespace

MatrixProcessor::MatrixProcessor(const Options& options, OutputBuffer& output)
    : options_(options), output_(output), writer_(output, options)
{
}

void MatrixProcessor::start_input(std::string_view file_name)
{
  file_name_ = file_name;
  first_index_ = matrices_;
}

bool MatrixProcessor::should_report(WarningKind& kind)
{
  ++kind.count;
  if (kind.count == reported_warnings_per_kind + 1) {
    report("warning: more %s; those are not reported one by one", kind.summary);
  }
  return kind.count <= reported_warnings_per_kind;
}

void MatrixProcessor::report_suppressed_warnings() const
{
  for (const WarningKind* kind : {&not_hermitian_, &inaccurate_, &unsolved_in_binary_}) {
    if (kind->count > reported_warnings_per_kind) {
      report("warning: %ld %s in all", kind->count, kind->summary);
    }
  }
}

std::string MatrixProcessor::location(const InputMatrix& matrix) const
{
  std::string text = file_name_;
  if (options_.layout == InputLayout::binary) {
    text += ", byte " + std::to_string(matrix.index * bytes_per_binary_matrix);
  } else {
    text += ":" + std::to_string(matrix.line);
  }
  return text + ": matrix " + std::to_string(global_index(matrix.index));
}

bool MatrixProcessor::accept(const InputMatrix& matrix)
{
  const long index = global_index(matrix.index);
  // Upper-layout input is Hermitian by construction.  A message comes after
  // the results before it: the output is flushed first.
  if (options_.layout != InputLayout::upper_text && !is_hermitian(matrix.entries)) {
    if (options_.strict) {
      output_.flush();
      report("%s is not Hermitian (--strict)", location(matrix).c_str());
      return false;
    }
    if (should_report(not_hermitian_)) {
      output_.flush();
      report("warning: %s is not Hermitian; only its upper triangle is used",
             location(matrix).c_str());
    }
  }

  Solution& solution = solution_;
  solve(matrix.entries, SolveSettings{options_.method, options_.scale, options_.sort}, solution);

  CheckResult& check = check_;
  if (options_.check) {
    check = check_decomposition(matrix.entries, options_.method, solution);
    const bool inaccurate =
        !(check.residual <= check_threshold && check.orthogonality <= check_threshold);
    if (solution.status == SolveStatus::ok && inaccurate && should_report(inaccurate_)) {
      output_.flush();
      report("warning: %s: residual %.3g, orthogonality %.3g units of 2^-52 exceed %g%s",
             location(matrix).c_str(), check.residual, check.orthogonality, check_threshold,
             options_.method == Method::hybrid ? " (--method ql is more accurate)" : "");
    }
  }
  if (matrices_ == 0) {
    writer_.write_preamble();
  }
  writer_.write(index, MatrixSource{file_name_, matrix.line, matrix.index * bytes_per_binary_matrix},
                solution, options_.check ? &check : nullptr);
  ++matrices_;

  if (solution.status != SolveStatus::ok) {
    ++unsolved_;
    // Binary results carry no status: say it here.
    if (options_.format == OutputFormat::binary && should_report(unsolved_in_binary_)) {
      output_.flush();
      report("%s not solved: %s", location(matrix).c_str(), status_name(solution.status));
    }
  }
  if (output_.failed()) {
    report("cannot write the output: %s", std::strerror(output_.failure_errno()));
    return false;
  }
  return true;
}

}  // namespace torvelin_tool
