#include "matrix_processor.h"

#include "acceptance_ratios.h"
#include "hermitian_check.h"
#include "internal/matrix_scaling.h"
#include "messages.h"

#include <cstring>
#include <string>

namespace torvelin_tool {
namespace {

constexpr unsigned long long bytes_per_binary_matrix = 18 * sizeof(double);
constexpr long reported_warnings_per_kind = 20;
constexpr double check_threshold = torvelin_measures::acceptance_threshold;
constexpr int check_digits = 3;  // of a ratio in a warning

// A ratio passes when it is below the threshold; NaN never is.
bool passes(double ratio)
{
  return ratio < check_threshold;
}

bool passes(const CheckResult& check)
{
  return passes(check.residual) && passes(check.orthogonality);
}

// The ratios that failed, named with their values: "residual 73.2",
// "orthogonality nan" or both, comma-separated.
std::string failed_ratios(const CheckResult& check)
{
  const struct {
    const char* name;
    double ratio;
  } ratios[] = {{"residual", check.residual},
                {"orthogonality", check.orthogonality}};
  std::string text;
  for (const auto& [name, ratio] : ratios) {
    if (passes(ratio)) {
      continue;
    }
    char number[32];
    const char* end =
        put_number(number, number + sizeof number, ratio, check_digits);
    text += (text.empty() ? "" : ", ") + std::string(name) + " "
            + std::string(number, static_cast<std::size_t>(end - number));
  }
  return text;
}

}  // namespace

MatrixProcessor::MatrixProcessor(const Options& options, OutputBuffer& output)
    : options_(options),
      output_(output),
      writer_(output, options),
      block_(std::make_unique<MatrixBlock>())
{
  solve_options_.method = options.method.method;  // unused by tridiagonalize
  solve_options_.sort = options.sort;
  solve_options_.scale = options.scale;
  solve_options_.canonical_phase = options.canonical_phase;
}

CheckResult MatrixProcessor::check(const std::complex<double> matrix[3][3],
                                   const Solution& solution) const
{
  CheckResult result;
  result.residual =
      options_.method.tridiagonal
          ? torvelin_measures::tridiagonal_residual_ratio(
              matrix, solution.vectors, solution.values, solution.offdiagonal)
          : torvelin_measures::residual_ratio(matrix, solution.vectors,
                                              solution.values);
  result.orthogonality =
      torvelin_measures::orthogonality_ratio(solution.vectors);
  return result;
}

// The hint to try --method ql is given only where it helps: where zheevq3,
// with the same scaling, passes the acceptance test.  (Where the input is
// subnormal, say, it fails just as zheevh3 does.)
bool MatrixProcessor::ql_would_pass(const std::complex<double> matrix[3][3])
{
  torvelin::Options ql = solve_options_;
  ql.method = torvelin::Method::ql;
  Solution& solution = ql_solution_;
  solution.status =
      torvelin::eigh(matrix, solution.values, solution.vectors, ql);
  return solution.status == torvelin::Status::ok
         && passes(check(matrix, solution));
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
    // After the results before it, as every message.
    output_.flush();
    report("warning: more %s; those are not reported one by one", kind.summary);
  }
  return kind.count <= reported_warnings_per_kind;
}

void MatrixProcessor::report_suppressed_warnings() const
{
  for (const WarningKind* kind :
       {&not_hermitian_, &inaccurate_, &unsolved_in_binary_}) {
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
  // Upper-layout input is Hermitian by construction; a matrix whose upper
  // triangle is not finite is reported once, by its status (the layer's
  // scan, the one that decides that status).
  const bool not_hermitian =
      options_.layout != InputLayout::upper_text
      && torvelin::internal::upper_triangle_is_finite(matrix.entries)
      && !is_hermitian(matrix.entries);
  if (not_hermitian && options_.strict) {
    // The reader stops here, before any later input is looked at.
    if (!finish_block()) {
      return false;
    }
    output_.flush();
    report("%s is not Hermitian (--strict)", location(matrix).c_str());
    return false;
  }
  block_->add(matrix, not_hermitian);
  return !block_->full() || finish_block();
}

bool MatrixProcessor::finish_block()
{
  MatrixBlock& block = *block_;
  if (block.size() == 0) {
    return true;
  }
  block.solve(options_, solve_options_);
  bool written = true;
  for (int n = 0; n < block.size() && written; n++) {
    written = write_result(n);
  }
  // After a failed write the rest of the block is dropped with the output.
  block.clear();
  return written;
}

bool MatrixProcessor::write_result(int n)
{
  const InputMatrix& matrix = block_->matrix(n);
  const Solution& solution = block_->solution(n);
  const long index = global_index(matrix.index);
  // A message comes after the results before it: the output is flushed
  // first.
  if (block_->not_hermitian(n) && should_report(not_hermitian_)) {
    output_.flush();
    report("warning: %s is not Hermitian; only its upper triangle is used",
           location(matrix).c_str());
  }

  // Whatever the status: a result that is NaN fails its check too.
  CheckResult& check_result = check_;
  if (options_.check) {
    check_result = check(matrix.entries, solution);
    if (!passes(check_result) && should_report(inaccurate_)) {
      const bool hint = options_.method.is(torvelin::Method::hybrid)
                        && ql_would_pass(matrix.entries);
      output_.flush();
      report("warning: %s: %s not below LAPACK's threshold %g%s",
             location(matrix).c_str(), failed_ratios(check_result).c_str(),
             check_threshold, hint ? " (--method ql is more accurate)" : "");
    }
  }
  if (matrices_ == 0) {
    writer_.write_preamble();
  }
  writer_.write(index,
                MatrixSource{file_name_, matrix.line,
                             matrix.index * bytes_per_binary_matrix},
                solution, options_.check ? &check_result : nullptr);
  ++matrices_;

  if (solution.status != torvelin::Status::ok) {
    ++unsolved_;
    // Binary results carry no status: say it here.
    if (options_.format == OutputFormat::binary
        && should_report(unsolved_in_binary_)) {
      output_.flush();
      report("%s not solved: %s", location(matrix).c_str(),
             torvelin::status_name(solution.status));
    }
  }
  if (output_.failed()) {
    report("cannot write the output: %s",
           std::strerror(output_.failure_errno()));
    return false;
  }
  return true;
}

}  // namespace torvelin_tool
