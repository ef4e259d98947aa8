// What ROOT's interpreter parses, compiled with only the include paths the
// library registered: each public header on its own, and the two payloads.
// Run with each C++ compiler at hand (clang is what the interpreter is
// built on), under C++11 and C++17.
#include "expected_registration.h"
#include "loaded_library.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace torvelin_test {
namespace {

using root_standin::RegisterModuleCall;

// TORVELIN_TEST_COMPILERS: the compilers' paths, separated by colons.
std::vector<std::string> compilers()
{
  // Empty pieces are skipped, so "a::b:" gives a and b.
  std::vector<std::string> found;
  std::istringstream list(TORVELIN_TEST_COMPILERS);
  for (std::string compiler; std::getline(list, compiler, ':');) {
    if (!compiler.empty())
      found.push_back(compiler);
  }
  return found;
}

// status is the command's exit code, or -1 if no process could be started or it did not exit
// normally; output starts with the command line once one has been built.
struct Compilation {
  int status = -1;
  std::string output;
};

// Compiles source in a directory of its own (so that quoted includes are
// found through the include paths only).
Compilation compile(const std::string& compiler, const std::string& standard,
                    const std::vector<std::string>& include_paths,
                    const std::string& extra_options, const std::string& source)
{
  Compilation result;
  std::string directory_template =
      (std::filesystem::temp_directory_path() / "torvelin-parse-XXXXXX")
          .string();
  // mkdtemp replaces the XXXXXX in place, so the string holds the real directory name only after
  // this call.
  if (mkdtemp(directory_template.data()) == nullptr) {
    result.output = "cannot create a temporary directory";
    return result;
  }
  const std::filesystem::path directory = directory_template;
  const std::filesystem::path file = directory / "registered_source.cpp";
  // The temporary stream is closed at the end of this statement, so the source is written out
  // before the compiler reads it.
  std::ofstream(file) << source;

  // -Werror turns a mere warning into a nonzero status. extra_options follow the warning flags so
  // that a -Wno option can override them, and they reach the shell unquoted.
  std::string command = "'" + compiler + "' -std=" + standard
                        + " -fsyntax-only -Wall -Wextra -Werror "
                        + extra_options;
  for (const std::string& path : include_paths)
    command += " -I'" + path + "'";
  // popen reads standard output only, so diagnostics on standard error are merged into it.
  command += " '" + file.string() + "' 2>&1";
  if (FILE* output = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, output)) > 0;)
      result.output.append(buffer, n);
    const int wait_status = pclose(output);
    // A child ended by a signal has no exit code and counts as -1, not as success.
    result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  }
  std::filesystem::remove_all(directory);
  result.output = command + "\n" + result.output;
  return result;
}

// Runs each test once per pair of compiler and language standard, with the payloads and include
// paths taken from the registration recorded at load.
class RegisteredSources
    : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {
 protected:
  void SetUp() override
  {
    const LoadedLibrary& library = loaded_torvelin();
    ASSERT_NE(library.handle, nullptr) << library.load_error;
    for (const auto& call : library.calls_during_load) {
      if (const auto* found = std::get_if<RegisterModuleCall>(&call))
        registration = *found;
    }
    // The tests dereference these three without a check; a failed assertion here keeps the test
    // body from running.
    ASSERT_TRUE(registration.includePaths);
    ASSERT_TRUE(registration.payload);
    ASSERT_TRUE(registration.forwardDeclarationPayload);
  }

  Compilation compile_registered(const std::string& extra_options,
                                 const std::string& source) const
  {
    const auto& [compiler, standard] = GetParam();
    return compile(compiler, standard, *registration.includePaths,
                   extra_options, source);
  }

  RegisterModuleCall registration{};
};

TEST_P(RegisteredSources, EachHeaderCompilesOnItsOwn)
{
  for (const std::string& header : public_headers()) {
    SCOPED_TRACE(header);
    const Compilation compilation =
        compile_registered("", "#include \"" + header + "\"\n");
    EXPECT_EQ(compilation.status, 0) << compilation.output;
  }
}

// The forward declarations carry clang pragmas, unknown to other compilers.
TEST_P(RegisteredSources, PayloadsCompile)
{
  const Compilation compilation = compile_registered(
      "-Wno-unknown-pragmas",
      *registration.forwardDeclarationPayload + *registration.payload);
  EXPECT_EQ(compilation.status, 0) << compilation.output;
}

// GoogleTest accepts only letters, digits and underscores here: /usr/bin/g++-12 with c++17 gives
// gxx_12_cxx17. Names must also be unique, so the listed compilers need different file names.
std::string parameter_name(
    const ::testing::TestParamInfo<RegisteredSources::ParamType>& info)
{
  std::string name =
      std::filesystem::path(std::get<0>(info.param)).filename().string() + "_"
      + std::get<1>(info.param);
  for (char& c : name) {
    if (c == '+')
      c = 'x';
    else if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(CompilersAndStandards, RegisteredSources,
                         ::testing::Combine(::testing::ValuesIn(compilers()),
                                            ::testing::Values("c++11",
                                                              "c++17")),
                         parameter_name);

}  // namespace
}  // namespace torvelin_test
