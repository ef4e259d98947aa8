// torvelin: eigen-decompositions of 3x3 complex Hermitian matrices read
// from files or standard input.
#include "matrix_processor.h"
#include "matrix_reader.h"
#include "messages.h"
#include "options.h"
#include "output_buffer.h"
#include "torvelin_solve.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <unistd.h>

namespace torvelin_tool {
namespace {

enum ExitStatus { all_solved = 0, some_unsolved = 1, bad_usage_or_input = 2 };

// Small enough for the input and output buffers to stay in the L2 cache,
// which the kernel's copy into the buffer and the reader both gain from.
constexpr std::size_t read_size = 1 << 17;

void report_read_error(const ReadError& error, std::string_view file,
                       long first_index)
{
  const std::string token = displayable_token(error.token);
  const int length = static_cast<int>(file.size());
  switch (error.kind) {
  case ReadErrorKind::not_a_number:
    report("%.*s:%ld: '%s' is not a number", length, file.data(), error.line,
           token.c_str());
    break;
  case ReadErrorKind::token_too_long:
    report("%.*s:%ld: '%s' is too long for a number (more than %zu characters)",
           length, file.data(), error.line, token.c_str(),
           longest_number_token);
    break;
  case ReadErrorKind::empty_field:
    report("%.*s:%ld: an empty field between two commas (a number is missing)",
           length, file.data(), error.line);
    break;
  case ReadErrorKind::number_overflows:
    report(
        "%.*s:%ld: '%s' is beyond the range of double (write inf for an infinite entry)",
        length, file.data(), error.line, token.c_str());
    break;
  case ReadErrorKind::number_underflows:
    report(
        "%.*s:%ld: '%s' is too small for a double: it would be read as 0 (write 0 for a zero entry)",
        length, file.data(), error.line, token.c_str());
    break;
  case ReadErrorKind::incomplete_matrix:
    if (error.line > 0) {
      report(
          "%.*s: input ends inside matrix %ld (from line %ld) after %d of its %d numbers",
          length, file.data(), first_index + error.matrix_index, error.line,
          error.numbers_read, error.numbers_per_matrix);
    } else {
      report(
          "%.*s: input ends inside matrix %ld after %d of its %d numbers and %zu more bytes",
          length, file.data(), first_index + error.matrix_index,
          error.numbers_read, error.numbers_per_matrix, error.trailing_bytes);
    }
    break;
  case ReadErrorKind::none:
    break;
  }
}

// Whether a read of the file descriptor would return at once: data or the
// end of input is there (a regular file always), rather than a pipe or
// terminal that would make the reader wait.  A descriptor poll cannot
// look at counts as one that would wait.
bool input_is_ready(int file_descriptor)
{
  pollfd descriptor{file_descriptor, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&descriptor, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Reads one input to its end.  False when it could not be read or holds
// bad input; the reason has been reported and the results before it are
// written.
bool process_input(const std::string& path, const Options& options,
                   MatrixProcessor& processor, OutputBuffer& output,
                   char* buffer)
{
  const bool standard_input = path == "-";
  const std::string name = standard_input ? "<stdin>" : path;
  const int file_descriptor =
      standard_input ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file_descriptor < 0) {
    output.flush();
    report("cannot open '%s': %s", path.c_str(), std::strerror(errno));
    return false;
  }
  processor.start_input(name);
  MatrixReader reader(options.layout);
  bool good = true;
  bool written = true;
  for (;;) {
    const ssize_t size = ::read(file_descriptor, buffer, read_size);
    if (size < 0 && errno == EINTR) {
      continue;
    }
    if (size < 0) {
      written = processor.finish_block();
      output.flush();
      if (written) {
        report("cannot read '%s': %s", name.c_str(), std::strerror(errno));
      }
      good = false;
      break;
    }
    good = size == 0
               ? reader.finish(processor)
               : reader.feed(buffer, static_cast<std::size_t>(size), processor);
    if (good && size > 0 && input_is_ready(file_descriptor)) {
      continue;  // more input at hand: the block keeps filling
    }
    // Results reach the output as their input arrives: the matrices read
    // so far are solved and written before the reader waits for more,
    // when the input ends, and before a message about the input.
    written = processor.finish_block();
    output.flush();
    if (!good || !written || size == 0) {
      break;
    }
  }
  if (written && !good && reader.error().kind != ReadErrorKind::none) {
    report_read_error(reader.error(), name, processor.global_index(0));
  }
  if (!standard_input) {
    ::close(file_descriptor);
  }
  return good && written;
}

int run(const Options& options)
{
  auto output = std::make_unique<OutputBuffer>(STDOUT_FILENO);
  const auto buffer = std::make_unique<char[]>(read_size);
  MatrixProcessor processor(options, *output);

  const std::vector<std::string> standard_input_only{"-"};
  const auto& files =
      options.files.empty() ? standard_input_only : options.files;
  for (const std::string& file : files) {
    if (!process_input(file, options, processor, *output, buffer.get())) {
      processor.report_suppressed_warnings();
      return bad_usage_or_input;
    }
  }
  processor.report_suppressed_warnings();
  if (!output->flush()) {
    report("cannot write the output: %s",
           std::strerror(output->failure_errno()));
    return bad_usage_or_input;
  }
  if (processor.unsolved() > 0) {
    report("%ld of %ld matrices not solved", processor.unsolved(),
           processor.matrices());
    return some_unsolved;
  }
  return all_solved;
}

}  // namespace
}  // namespace torvelin_tool

int main(int argc, char* argv[])
{
  using namespace torvelin_tool;
  const ParsedOptions parsed = parse_options(argc, argv);
  if (!parsed.error.empty()) {
    report("%s", parsed.error.c_str());
    std::fputs(usage_text, stderr);
    return bad_usage_or_input;
  }
  if (parsed.options.help) {
    std::fputs(usage_text, stdout);
    std::fputs("\n", stdout);
    std::fputs(help_text, stdout);
    return all_solved;
  }
  if (parsed.options.version) {
    std::printf("torvelin %s\nvector target: %s (%d matrices at once)\n",
                TORVELIN_VERSION, torvelin::vector_target(),
                torvelin::vector_lanes());
    return all_solved;
  }
  return run(parsed.options);
}
