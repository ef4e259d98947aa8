/*
 * Turns a module registration into a record that owns copies of its strings and lists, so it stays
 * valid after the caller's arrays are gone.
 */
#include "TROOT.h"

#include "call_recording.h"

namespace {

using root_standin::RecordedString;
using root_standin::RecordedStringList;

RecordedString copy_string(const char* text)
{
  // Constructing std::string from null is undefined; "" still yields a present, empty string,
  // distinct from null.
  if (text == nullptr)
    return std::nullopt;
  return std::string(text);
}

RecordedStringList copy_string_list(const char** list)
{
  // A list holding only the closing null gives an empty vector, not nullopt.
  if (list == nullptr)
    return std::nullopt;
  std::vector<std::string> entries;
  for (; *list != nullptr; ++list)
    entries.emplace_back(*list);
  return entries;
}

}  // namespace

void TROOT::RegisterModule(
    const char* moduleName, const char** headers, const char** includePaths,
    const char* payload, const char* forwardDeclarationPayload,
    void (*trigger)(),
    const FwdDeclArgsToKeepCollection_t& forwardDeclarationArgumentsToKeep,
    const char** classesHeaders, bool hasCxxModule)
{
  // trigger is stored as a pointer and not called here.
  root_standin::record_call(root_standin::RegisterModuleCall{
      copy_string(moduleName),
      copy_string_list(headers),
      copy_string_list(includePaths),
      copy_string(payload),
      copy_string(forwardDeclarationPayload),
      trigger,
      forwardDeclarationArgumentsToKeep,
      copy_string_list(classesHeaders),
      hasCxxModule,
  });
  if (root_standin::take_register_module_throw_request())
    throw root_standin::RegisterModuleRefused();
}
