// Messages on standard error, all prefixed with "torvelin: ".
#ifndef TORVELIN_TOOL_MESSAGES_H
#define TORVELIN_TOOL_MESSAGES_H

#include <string>
#include <string_view>

namespace torvelin_tool {

// printf-style; a newline is appended, and the message goes out in one
// write.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A token as it can be shown in a message: non-printable bytes escaped as
// \xNN, long tokens cut short with "...".
std::string displayable_token(std::string_view token);

}  // namespace torvelin_tool

#endif
