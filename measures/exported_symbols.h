// The library's dynamic interface as its linker version script lists it
// (Torvelin/exported_symbols.map, the one list of the mangled names): for
// the programs that look the routines up with dlsym or check what the
// library exports.  TORVELIN_VERSION_SCRIPT is the script's path.
#ifndef TORVELIN_MEASURES_EXPORTED_SYMBOLS_H
#define TORVELIN_MEASURES_EXPORTED_SYMBOLS_H

#include <string>
#include <vector>

namespace torvelin_measures {

// The names under "global:"; empty if the file cannot be read.
std::vector<std::string> version_script_globals(const std::string& path);

// The symbol among symbols that is the mangled name of the C++ function
// called name ("_Z", the length of name, name, then the parameter types);
// empty if there is none.
std::string mangled_function(const std::vector<std::string>& symbols,
                             const std::string& name);

}  // namespace torvelin_measures

#endif
