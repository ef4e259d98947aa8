// What the stand-in for ROOT's core library has been called with, for
// tests: every call in the order it was made, with deep copies of its
// arguments, and a switch that makes the next TROOT::RegisterModule throw.
#ifndef TORVELIN_ROOT_STANDIN_ROOT_CORE_RECORDER_H
#define TORVELIN_ROOT_STANDIN_ROOT_CORE_RECORDER_H

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace root_standin {

// A null pointer is recorded as an empty optional; a list as its entries
// before the closing null pointer.
using RecordedString = std::optional<std::string>;
using RecordedStringList = std::optional<std::vector<std::string>>;

struct VersionCheckCall {
  int versionCode;
};

struct RegisterModuleCall {
  RecordedString moduleName;
  RecordedStringList headers;
  RecordedStringList includePaths;
  RecordedString payload;
  RecordedString forwardDeclarationPayload;
  void (*trigger)();
  std::vector<std::pair<std::string, int>> forwardDeclarationArgumentsToKeep;
  RecordedStringList classesHeaders;
  bool hasCxxModule;
};

using RecordedCall = std::variant<VersionCheckCall, RegisterModuleCall>;

const std::vector<RecordedCall>& recorded_calls();

// The next TROOT::RegisterModule records its call, then throws
// RegisterModuleRefused; the calls after it succeed again.
void throw_on_next_register_module();

struct RegisterModuleRefused : std::runtime_error {
  RegisterModuleRefused()
      : std::runtime_error("TROOT::RegisterModule refused by the test")
  {
  }
};

}  // namespace root_standin

#endif
