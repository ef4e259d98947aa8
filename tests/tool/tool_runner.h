// Runs the built torvelin executable as a child process.
#ifndef TORVELIN_TESTS_TOOL_RUNNER_H
#define TORVELIN_TESTS_TOOL_RUNNER_H

#include <chrono>
#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

struct ToolRun {
  int exit_status;  // -1 when the tool did not exit normally (a crash)
  std::string output;
  std::string errors;
};

// Runs the tool with the arguments and the input on standard input.  The
// output goes to output_path when one is given (then ToolRun::output stays
// empty), otherwise it is captured.
ToolRun run_tool(const std::vector<std::string>& arguments,
                 const std::string& input = {},
                 const std::string& output_path = {});

// Runs the tool with standard output and standard error into one file, so
// that the order of results and messages shows: ToolRun::output holds
// both, ToolRun::errors stays empty.
ToolRun run_tool_merged(const std::vector<std::string>& arguments,
                        const std::string& input);

// Runs the tool with its standard error on a socket that keeps the bounds
// of each write (SOCK_SEQPACKET), standard output discarded: the writes to
// standard error, one string each, in order.
std::vector<std::string> tool_error_writes(
    const std::vector<std::string>& arguments, const std::string& input);

// The tool running with pipes on its standard input and output (standard
// error discarded), for what it writes before its input ends.
class ToolPipe {
 public:
  explicit ToolPipe(const std::vector<std::string>& arguments);
  ~ToolPipe();  // ends a tool still running
  ToolPipe(const ToolPipe&) = delete;
  ToolPipe& operator=(const ToolPipe&) = delete;

  void write(const std::string& data);
  // Reads until the output holds at least size bytes or the timeout has
  // passed; returns the whole output so far.
  const std::string& read_at_least(std::size_t size,
                                   std::chrono::milliseconds timeout);
  // Closes the tool's input, reads the rest of its output and returns its
  // exit status (-1 when it did not exit normally).
  int finish();
  const std::string& output() const { return output_; }

 private:
  pid_t child_ = -1;
  int input_ = -1;        // the write end of the tool's standard input
  int output_pipe_ = -1;  // the read end of its standard output
  std::string output_;
};

// A file that lives as long as the object, for the tool's FILE arguments.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& contents);
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

#endif
