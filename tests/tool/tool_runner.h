// Runs the built torvelin executable as a child process.
#ifndef TORVELIN_TESTS_TOOL_RUNNER_H
#define TORVELIN_TESTS_TOOL_RUNNER_H

#include <string>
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
