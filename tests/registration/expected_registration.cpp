/*
 * Holds the expected registration as literals and reports how a recorded call departs from it.
 * registration_mismatches builds the expected payloads with lines, then passes fields to compare,
 * which prints both values through the shown overloads. Differences gather in one stream, so a
 * single run reports all of them instead of stopping at the first. The header names come from
 * public_headers, which the parse test also walks.
 */
#include "expected_registration.h"

#include <initializer_list>
#include <sstream>

namespace torvelin_test {
namespace {

using root_standin::RecordedString;
using root_standin::RecordedStringList;

// Ends every piece with a newline, the last one included, so an empty piece gives a blank line:
// {"", "a"} becomes "\na\n".
std::string lines(std::initializer_list<const char*> text)
{
  std::string joined;
  for (const char* line : text)
    joined += std::string(line) + "\n";
  return joined;
}

// Writes newlines as \n so that a multi-line payload stays on one line of the report; quotes and
// backslashes inside the text are left as they are.
std::string shown(const std::string& text)
{
  std::string escaped = "\"";
  for (char c : text)
    escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  return escaped + "\"";
}

std::string shown(const RecordedString& text)
{
  return text ? shown(*text) : "null";
}

std::string shown(const RecordedStringList& list)
{
  if (!list)
    return "null";
  std::string entries = "{";
  // entries starts as the lone brace, size 1, so the first entry gets no comma; after "a" the size
  // is 4 and the next one does.
  for (const std::string& entry : *list)
    entries += (entries.size() > 1 ? ", " : "") + shown(entry);
  return entries + "}";
}

template <typename Value>
void compare(std::ostringstream& mismatches, const char* field,
             const Value& actual, const Value& expected)
{
  if (actual == expected)
    return;
  mismatches << field << ": " << shown(actual) << ", expected "
             << shown(expected) << "\n";
}

}  // namespace

const std::vector<std::string>& public_headers()
{
  static const std::vector<std::string> headers = {"zheevh3.h", "zhetrd3.h",
                                                   "zheevq3.h", "zheevc3.h"};
  return headers;
}

std::string registration_mismatches(
    const root_standin::RegisterModuleCall& call)
{
  const std::string payload = lines({
      "",
      "#line 1 \"libTorvelin dictionary payload\"",
      "",
      "",
      "#define _BACKWARD_BACKWARD_WARNING_H",
      "// Inline headers",
      "#include \"zheevh3.h\"",
      "#include \"zhetrd3.h\"",
      "#include \"zheevq3.h\"",
      "#include \"zheevc3.h\"",
      "",
      "#undef  _BACKWARD_BACKWARD_WARNING_H",
  });
  const std::string forward_declaration_payload = lines({
      "",
      "#line 1 \"libTorvelin dictionary forward declarations' payload\"",
      "#pragma clang diagnostic ignored \"-Wkeyword-compat\"",
      "#pragma clang diagnostic ignored \"-Wignored-attributes\"",
      "#pragma clang diagnostic ignored \"-Wreturn-type-c-linkage\"",
      "extern int __Cling_AutoLoading_Map;",
  });
  // Order and the trailing slashes count, as the lists are compared entry by entry.
  const std::vector<std::string> include_paths = {
      "/usr/local/include/",
      std::string(TORVELIN_HEADER_SOURCE_DIRECTORY) + "/"};

  std::ostringstream mismatches;
  compare(mismatches, "module name", call.moduleName,
          RecordedString("libTorvelin"));
  compare(mismatches, "headers", call.headers,
          RecordedStringList(public_headers()));
  compare(mismatches, "include paths", call.includePaths,
          RecordedStringList(include_paths));
  compare(mismatches, "payload", call.payload, RecordedString(payload));
  compare(mismatches, "forward declaration payload",
          call.forwardDeclarationPayload,
          RecordedString(forward_declaration_payload));
  if (!call.forwardDeclarationArgumentsToKeep.empty()) {
    mismatches << "forward declaration arguments to keep: "
               << call.forwardDeclarationArgumentsToKeep.size()
               << " entries, expected none\n";
  }
  // An empty list is expected here, not a null one: null would be reported as null, expected {}.
  compare(mismatches, "classes headers", call.classesHeaders,
          RecordedStringList(std::vector<std::string>{}));
  if (call.hasCxxModule)
    mismatches << "final flag: true, expected false\n";
  return mismatches.str();
}

}  // namespace torvelin_test
