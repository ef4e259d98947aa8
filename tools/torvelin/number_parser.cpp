#include "number_parser.h"

#include "matrix_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace torvelin_tool {
namespace {

bool is_hexadecimal_digit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')
         || (c >= 'A' && c <= 'F');
}

// from_chars leaves the value alone for a number outside the double range;
// strtod says which end it lies beyond (infinity or zero), or gives the
// subnormal that a library may count as out of range too.  The token is
// copied to be terminated.  Rare tokens, off the common path.
ParsedNumber convert_out_of_range(const char* token, std::size_t length,
                                  double& value)
{
  char terminated[longest_number_token + 1];
  std::memcpy(terminated, token, length);
  terminated[length] = '\0';
  const double converted = std::strtod(terminated, nullptr);
  if (std::isinf(converted)) {
    return ParsedNumber::overflows;
  }
  if (converted == 0.0) {
    return ParsedNumber::underflows;
  }
  value = converted;
  return ParsedNumber::number;
}

}  // namespace

ParsedNumber parse_number(const char* token, std::size_t length, double& value)
{
  if (length == 0 || length > longest_number_token) {
    return ParsedNumber::not_a_number;
  }
  const char* begin = token;
  const char* const end = token + length;
  // from_chars takes no '+' and no 0x prefix: the sign and the prefix are
  // handled here, so that exactly strtod's syntax is accepted.
  bool negative = false;
  if (*begin == '+' || *begin == '-') {
    negative = *begin == '-';
    ++begin;
  }
  if (begin == end || *begin == '+' || *begin == '-') {
    return ParsedNumber::not_a_number;
  }
  auto format = std::chars_format::general;
  if (end - begin > 2 && begin[0] == '0'
      && (begin[1] == 'x' || begin[1] == 'X')) {
    begin += 2;
    if (!is_hexadecimal_digit(*begin) && *begin != '.') {
      return ParsedNumber::not_a_number;
    }
    format = std::chars_format::hex;
  }
  double magnitude = 0.0;
  const std::from_chars_result result =
      std::from_chars(begin, end, magnitude, format);
  if (result.ptr != end) {
    return ParsedNumber::not_a_number;
  }
  if (result.ec == std::errc::result_out_of_range) {
    return convert_out_of_range(token, length, value);
  }
  if (result.ec != std::errc()) {
    return ParsedNumber::not_a_number;
  }
  value = negative ? -magnitude : magnitude;
  return ParsedNumber::number;
}

}  // namespace torvelin_tool
