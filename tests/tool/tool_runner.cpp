/*
 * Runs the tool in a forked child with its standard streams redirected, then gives back its exit
 * status and what it wrote. One-shot runs redirect to temporary files, which are read only after
 * the child has been waited for, so a full pipe cannot stall them. A separate function receives
 * the error stream through a socket to keep writes apart. For interactive use, ToolPipe holds the
 * child and two pipe ends between calls: write and read_at_least may alternate, and finish comes
 * last, with output gathering in one string throughout.
 */
#include "tool_runner.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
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
  // mkstemp replaces the X characters in place, so pattern must be writable and holds the real
  // file name only after this call.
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

namespace {

// The argument vector of the tool's execv, pointing into copies.
struct Arguments {
  // Callers pass only the arguments after the program name: {"a", "b"} becomes program, "a", "b",
  // nullptr. The pointers refer to this object's own strings, so those must stay unchanged, and a
  // copied object would still point into the original.
  explicit Arguments(const std::vector<std::string>& arguments)
      : program(TORVELIN_TOOL_PATH), copies(arguments)
  {
    argv.push_back(program.data());
    for (std::string& argument : copies) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
  }
  std::string program;
  std::vector<std::string> copies;
  std::vector<char*> argv;
};

// Retries when a signal interrupts the wait. A tool that exits with 2 gives 2, one killed by a
// signal gives -1, and 127 also results when the child could not redirect its streams or start the
// tool.
int wait_for(pid_t child)
{
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the tool on the input file, writing to output_path and errors_path
// (which may be the same file).
int run_with_files(const std::vector<std::string>& arguments,
                   const std::string& input_path,
                   const std::string& output_path,
                   const std::string& errors_path)
{
  // Built before the fork, so that the child need not allocate memory between fork and execv.
  Arguments argv(arguments);
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child == 0) {
    const int in = open(input_path.c_str(), O_RDONLY);
    // Without O_CREAT the output file must already exist; its old contents are dropped.
    const int out = open(output_path.c_str(), O_WRONLY | O_TRUNC);
    // A duplicate shares one file offset with out, so results and messages follow each other.
    // Opening the same path twice would give two offsets, and each stream would overwrite the
    // other.
    const int error = errors_path == output_path
                          ? dup(out)
                          : open(errors_path.c_str(), O_WRONLY | O_TRUNC);
    if (in < 0 || out < 0 || error < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0
        || dup2(error, 2) < 0) {
      // _exit leaves without flushing stdio buffers inherited from the parent or running its exit
      // handlers.
      _exit(127);
    }
    execv(argv.argv[0], argv.argv.data());
    _exit(127);
  }
  return wait_for(child);
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& arguments,
                 const std::string& input, const std::string& output_path)
{
  const TemporaryFile standard_input(input);
  const TemporaryFile standard_output("");
  const TemporaryFile standard_error("");
  ToolRun run;
  run.exit_status =
      run_with_files(arguments, standard_input.path(),
                     output_path.empty() ? standard_output.path() : output_path,
                     standard_error.path());
  run.output = read_file(standard_output.path());
  run.errors = read_file(standard_error.path());
  return run;
}

ToolRun run_tool_merged(const std::vector<std::string>& arguments,
                        const std::string& input)
{
  const TemporaryFile standard_input(input);
  const TemporaryFile standard_output("");
  ToolRun run;
  run.exit_status =
      run_with_files(arguments, standard_input.path(), standard_output.path(),
                     standard_output.path());
  run.output = read_file(standard_output.path());
  return run;
}

std::vector<std::string> tool_error_writes(
    const std::vector<std::string>& arguments, const std::string& input)
{
  const TemporaryFile standard_input(input);
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) < 0) {
    throw std::runtime_error("cannot make a socket pair");
  }
  Arguments argv(arguments);
  const pid_t child = fork();
  if (child < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child == 0) {
    const int in = open(standard_input.path().c_str(), O_RDONLY);
    const int out = open("/dev/null", O_WRONLY);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0
        || dup2(sockets[1], 2) < 0) {
      _exit(127);
    }
    close(sockets[0]);
    close(sockets[1]);
    execv(argv.argv[0], argv.argv.data());
    _exit(127);
  }
  // The parent's copy of the child's end must go, or recv would never report the end after the
  // tool exits.
  close(sockets[1]);
  std::vector<std::string> writes;
  // One recv takes one record; whatever exceeds this buffer is discarded, not delivered by the
  // next call.
  char packet[1 << 16];
  ssize_t size;
  while ((size = recv(sockets[0], packet, sizeof packet, 0)) > 0
         || (size < 0 && errno == EINTR)) {
    if (size > 0) {
      writes.emplace_back(packet, static_cast<std::size_t>(size));
    }
  }
  close(sockets[0]);
  // Reaped only after the socket is drained, since a tool blocked on a full socket would never
  // exit.
  wait_for(child);
  return writes;
}

ToolPipe::ToolPipe(const std::vector<std::string>& arguments)
{
  // A tool that ended early must fail the test, not kill it by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  Arguments argv(arguments);
  int input[2], output[2];
  if (pipe(input) < 0 || pipe(output) < 0) {
    throw std::runtime_error("cannot make pipes");
  }
  child_ = fork();
  if (child_ < 0) {
    throw std::runtime_error("cannot fork");
  }
  if (child_ == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(input[0], 0) < 0 || dup2(output[1], 1) < 0
        || dup2(null, 2) < 0) {
      _exit(127);
    }
    // The child must not keep input[1]: holding the write end of its own standard input, it would
    // never see that input end.
    for (const int end : {input[0], input[1], output[0], output[1], null}) {
      close(end);
    }
    // An ignored signal stays ignored across execv, so the default is restored for the tool.
    std::signal(SIGPIPE, SIG_DFL);
    execv(argv.argv[0], argv.argv.data());
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  input_ = input[1];
  output_pipe_ = output[0];
}

ToolPipe::~ToolPipe()
{
  // finish sets child_ to -1, so only a tool not yet reaped is killed here, and then waited for to
  // leave no zombie.
  if (child_ > 0) {
    kill(child_, SIGKILL);
    wait_for(child_);
  }
  for (const int end : {input_, output_pipe_}) {
    if (end >= 0) {
      close(end);
    }
  }
}

void ToolPipe::write(const std::string& data)
{
  std::size_t written = 0;
  // A pipe may accept only part of the data: if 4096 of 10000 bytes go through, the next call
  // starts at byte 4096.
  while (written < data.size()) {
    const ssize_t size =
        ::write(input_, data.data() + written, data.size() - written);
    if (size < 0 && errno == EINTR) {
      continue;
    }
    if (size < 0) {
      throw std::runtime_error("cannot write to the tool");
    }
    written += static_cast<std::size_t>(size);
  }
}

const std::string& ToolPipe::read_at_least(std::size_t size,
                                           std::chrono::milliseconds timeout)
{
  // One fixed deadline covers the whole loop, so interruptions and small reads do not extend it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  char buffer[1 << 16];
  // size counts from the start of the output, not from this call: with 10 bytes already held,
  // asking for 10 reads nothing.
  while (output_.size() < size) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd descriptor{output_pipe_, POLLIN, 0};
    const int ready = poll(&descriptor, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0 || left.count() <= 0) {
      break;  // timed out
    }
    const ssize_t got = read(output_pipe_, buffer, sizeof buffer);
    if (got <= 0) {
      break;  // the tool closed its output
    }
    output_.append(buffer, static_cast<std::size_t>(got));
  }
  return output_;
}

int ToolPipe::finish()
{
  // Closing the pipe is what tells the tool that its input has ended. The output is then drained
  // before the wait, because a tool blocked on a full pipe could not exit.
  close(input_);
  input_ = -1;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = read(output_pipe_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      break;
    }
    output_.append(buffer, static_cast<std::size_t>(got));
  }
  const int status = wait_for(child_);
  // Keeps the destructor from signalling a process id that the system may have reused.
  child_ = -1;
  return status;
}
