#include "messages.h"

#include <cstdarg>
#include <cstdio>

namespace torvelin_tool {

void report(const char* format, ...)
{
  std::fputs("torvelin: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

std::string displayable_token(std::string_view token)
{
  constexpr std::size_t longest_shown = 60;
  std::string shown;
  for (std::size_t i = 0; i < token.size() && i < longest_shown; i++) {
    const unsigned char c = static_cast<unsigned char>(token[i]);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      shown += escaped;
    }
  }
  if (token.size() > longest_shown) {
    shown += "...";
  }
  return shown;
}

}  // namespace torvelin_tool
