#include "tool_runner.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string read_file(const std::string& path)
{
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream contents;
  contents << stream.rdbuf();
  return contents.str();
}

}  // namespace

TemporaryFile::TemporaryFile(const std::string& contents)
{
  const char* directory = std::getenv("TMPDIR");
  std::string pattern = std::string(directory != nullptr ? directory : "/tmp")
                        + "/torvelin_tool_test_XXXXXX";
  const int descriptor = mkstemp(pattern.data());
  if (descriptor < 0) {
    throw std::runtime_error("cannot create a temporary file");
  }
  path_ = pattern;
  const bool written = ::write(descriptor, contents.data(), contents.size())
                       == static_cast<ssize_t>(contents.size());
  ::close(descriptor);
  if (!written) {
    throw std::runtime_error("cannot write " + path_);
  }
}

TemporaryFile::~TemporaryFile()
{
  std::remove(path_.c_str());
}

ToolRun run_tool(const std::vector<std::string>& arguments,
                 const std::string& input, const std::string& output_path)
{
  const TemporaryFile standard_input(input);
  const TemporaryFile standard_output("");
  const TemporaryFile standard_error("");

  std::vector<char*> argv;
  std::string program = TORVELIN_TOOL_PATH;
  argv.push_back(program.data());
  std::vector<std::string> copies = arguments;
  for (std::string& argument : copies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child == 0) {
    const int in = open(standard_input.path().c_str(), O_RDONLY);
    const std::string& output =
        output_path.empty() ? standard_output.path() : output_path;
    const int out = open(output.c_str(), O_WRONLY | O_TRUNC);
    const int error = open(standard_error.path().c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || error < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0
        || dup2(error, 2) < 0) {
      _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ToolRun run;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.output = read_file(standard_output.path());
  run.errors = read_file(standard_error.path());
  return run;
}
