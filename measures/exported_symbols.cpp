/*
 * Reads symbol names from a linker version script as plain text, and finds in such a list the
 * mangled name of a given function.
 */
#include "exported_symbols.h"

#include <fstream>
#include <sstream>

namespace torvelin_measures {

std::vector<std::string> version_script_globals(const std::string& path)
{
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  const std::string script = text.str();
  const std::size_t global = script.find("global:");
  // If "global:" is missing, this search starts at npos and fails too, so the check below covers
  // both.
  const std::size_t local = script.find("local:", global);
  std::vector<std::string> names;
  if (global == std::string::npos || local == std::string::npos) {
    return names;
  }
  // The 7 is the length of "global:". From "global: a; b; local:" the pieces are " a", " b" and a
  // blank rest, which is dropped.
  std::istringstream entries(script.substr(global + 7, local - global - 7));
  for (std::string entry; std::getline(entries, entry, ';');) {
    const std::size_t first = entry.find_first_not_of(" \t\n");
    if (first != std::string::npos) {
      names.push_back(
          entry.substr(first, entry.find_last_not_of(" \t\n") + 1 - first));
    }
  }
  return names;
}

std::string mangled_function(const std::vector<std::string>& symbols,
                             const std::string& name)
{
  // The length stops longer names from matching: "zheevq3" gives "_Z7zheevq3".
  const std::string prefix = "_Z" + std::to_string(name.size()) + name;
  for (const std::string& symbol : symbols) {
    if (symbol.compare(0, prefix.size(), prefix) == 0) {
      return symbol;
    }
  }
  return "";
}

}  // namespace torvelin_measures
