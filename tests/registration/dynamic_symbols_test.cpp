// The dynamic symbol tables, as nm -D reads them: libTorvelin.so exports
// what its version script lists (the four routines and the trigger) and
// nothing else, and leaves the two
// entry points of ROOT's core library undefined, to be bound at load time
// to ROOT's or the stand-in's, which defines both.
#include "exported_symbols.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>

namespace torvelin_test {
namespace {

const char register_module_symbol[] =
    "_ZN5TROOT14RegisterModuleEPKcPS1_S2_S1_S1_PFvvERKSt6vectorISt4pairINSt7__cxx1112basic_"
    "stringIcSt11char_traitsIcESaIcEEEiESaISD_EES2_b";
const char version_check_symbol[] = "_ZN13TVersionCheckC1Ei";

// The names nm -D lists for binary with selection (--defined-only or
// --undefined-only), without version suffixes such as @GLIBC_2.2.5; empty
// if nm fails.
std::optional<std::set<std::string>> dynamic_symbols(const char* binary,
                                                     const char* selection)
{
  const std::string command = std::string("'") + TORVELIN_NM + "' -D "
                              + selection + " '" + binary + "'";
  FILE* output = popen(command.c_str(), "r");
  if (output == nullptr)
    return std::nullopt;
  std::set<std::string> names;
  char line[4096];
  while (std::fgets(line, sizeof line, output) != nullptr) {
    std::istringstream fields(line);
    std::string name;
    for (std::string field; fields >> field;)
      name = field;
    if (!name.empty())
      names.insert(name.substr(0, name.find('@')));
  }
  if (pclose(output) != 0)
    return std::nullopt;
  return names;
}

TEST(DynamicSymbols, LibraryExportsExactlyTheVersionScriptsSymbols)
{
  const auto defined = dynamic_symbols(TORVELIN_LIBRARY_PATH, "--defined-only");
  ASSERT_TRUE(defined);
  const auto listed =
      torvelin_measures::version_script_globals(TORVELIN_VERSION_SCRIPT);
  const std::set<std::string> expected(listed.begin(), listed.end());
  EXPECT_EQ(*defined, expected);
}

TEST(DynamicSymbols, LibraryLeavesTheRootEntryPointsUndefined)
{
  const auto undefined =
      dynamic_symbols(TORVELIN_LIBRARY_PATH, "--undefined-only");
  ASSERT_TRUE(undefined);
  EXPECT_EQ(undefined->count(register_module_symbol), 1u);
  EXPECT_EQ(undefined->count(version_check_symbol), 1u);
}

TEST(DynamicSymbols, StandInDefinesTheRootEntryPoints)
{
  const auto defined =
      dynamic_symbols(ROOT_STANDIN_LIBRARY_PATH, "--defined-only");
  ASSERT_TRUE(defined);
  EXPECT_EQ(defined->count(register_module_symbol), 1u);
  EXPECT_EQ(defined->count(version_check_symbol), 1u);
}

}  // namespace
}  // namespace torvelin_test
