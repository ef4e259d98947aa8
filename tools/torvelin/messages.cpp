#include "messages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace torvelin_tool {

// The message is formatted whole, prefix and newline included, and goes out
// in one write: standard error is unbuffered, and the lines of processes
// that share it (parallel jobs, a pipeline) must not interleave.
void report(const char* format, ...)
{
  constexpr char prefix[] = "torvelin: ";
  constexpr std::size_t prefix_length = sizeof prefix - 1;
  va_list arguments;
  va_start(arguments, format);
  va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) {
    va_end(arguments);
    return;
  }
  std::string message(prefix_length + static_cast<std::size_t>(length) + 1,
                      '\n');
  std::memcpy(message.data(), prefix, prefix_length);
  // Writes length characters and a terminating NUL over the final '\n',
  // which is put back.
  std::vsnprintf(message.data() + prefix_length,
                 static_cast<std::size_t>(length) + 1, format, arguments);
  va_end(arguments);
  message.back() = '\n';
  std::fwrite(message.data(), 1, message.size(), stderr);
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
