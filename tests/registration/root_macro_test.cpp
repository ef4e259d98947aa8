// The ROOT macro of examples/root, compiled and run as plain C++ (linked
// with libTorvelin instead of loaded by the interpreter).
#define R__LOAD_LIBRARY(library)
#include "zheevh3_example.C"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RootMacro, PrintsThreeEigenpairs)
{
  testing::internal::CaptureStdout();
  const int status = zheevh3_example();
  std::fflush(stdout);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0) << output;
  for (const char* line : {"eigenvalue 0:", "eigenvalue 1:", "eigenvalue 2:"}) {
    EXPECT_NE(output.find(line), std::string::npos) << output;
  }
}

}  // namespace
