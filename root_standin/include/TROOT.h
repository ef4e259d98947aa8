// The one entry point of ROOT's TROOT class that a library's dictionary
// calls: registering the library as a module of the interpreter.
#ifndef TORVELIN_ROOT_STANDIN_TROOT_H
#define TORVELIN_ROOT_STANDIN_TROOT_H

#include <string>
#include <utility>
#include <vector>

class TROOT {
 public:
  using FwdDeclArgsToKeepCollection_t =
      std::vector<std::pair<std::string, int>>;

  // The string lists (headers, includePaths, classesHeaders) are closed by
  // a null pointer.  trigger is the module's own registration function,
  // which the interpreter may call later to set the module up.
  static void RegisterModule(
      const char* moduleName, const char** headers, const char** includePaths,
      const char* payload, const char* forwardDeclarationPayload,
      void (*trigger)(),
      const FwdDeclArgsToKeepCollection_t& forwardDeclarationArgumentsToKeep,
      const char** classesHeaders, bool hasCxxModule = false);
};

#endif
