// The constants of torvelin_solve_c.h are documented in a table in the
// comment before each group of #defines (name, value, meaning), so that
// a formatter cannot scatter their descriptions.  The test reads the
// header's text: every constant has its row, with the value of its
// #define, in the comment just before its group; every row names a
// constant; no #define carries a comment of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Constant {
  std::string value;  // as in the table: "-3", not "(-3)"
  std::size_t line;
};

std::vector<std::string> header_lines()
{
  std::ifstream file(TORVELIN_SOLVE_C_HEADER);
  EXPECT_TRUE(file) << "cannot read " << TORVELIN_SOLVE_C_HEADER;
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(CHeader, EveryConstantHasItsRowInTheTableBeforeItsGroup)
{
  const std::vector<std::string> lines = header_lines();
  const std::regex definition(
      R"(#define (TORVELIN_(?:METHOD|STATUS|ERROR)_\w+) \(?(-?\d+)\)?(.*))");
  const std::regex row(
      R"(^\s+(TORVELIN_(?:METHOD|STATUS|ERROR)_\w+)\s+(-?\d+)\s+\S.*)");
  std::map<std::string, Constant> defined, documented;
  // The table rows seen since the last #define of a group.
  std::map<std::string, Constant> pending;
  bool in_group = false;
  for (std::size_t n = 0; n < lines.size(); n++) {
    std::smatch match;
    if (std::regex_match(lines[n], match, definition)) {
      EXPECT_EQ(match[3].str(), "")
          << "line " << n + 1 << ": the #define of " << match[1]
          << " has a trailing comment; describe it in the table above";
      defined[match[1]] = {match[2], n + 1};
      const auto found = pending.find(match[1]);
      EXPECT_TRUE(found != pending.end())
          << match[1] << " (line " << n + 1
          << ") has no row in the table just before its group";
      if (found != pending.end()) {
        EXPECT_EQ(found->second.value, match[2].str())
            << "the table gives " << match[1] << " another value";
      }
      in_group = true;
    } else if (std::regex_match(lines[n], match, row)) {
      if (in_group) {
        pending.clear();  // a new group's table begins
        in_group = false;
      }
      pending[match[1]] = {match[2], n + 1};
      documented[match[1]] = {match[2], n + 1};
    } else if (in_group && lines[n].rfind("#define", 0) != 0) {
      in_group = false;
      pending.clear();
    }
  }
  EXPECT_GE(defined.size(), 15u) << "the constants were not found";
  for (const auto& [name, constant] : documented) {
    EXPECT_EQ(defined.count(name), 1u)
        << "the table row on line " << constant.line << " names " << name
        << ", which is not defined";
  }
}

}  // namespace
