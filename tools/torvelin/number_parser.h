// Allocation-free conversion of one text token to a double.
#ifndef TORVELIN_TOOL_NUMBER_PARSER_H
#define TORVELIN_TOOL_NUMBER_PARSER_H

#include <cstddef>

namespace torvelin_tool {

// True when the characters [token, token + length) are, as a whole, one
// number in a form strtod reads (optional sign; decimal, hexadecimal with
// 0x, inf, infinity, nan, nan(chars), any letter case); value is set then.
// Out-of-range numbers give +-inf or +-0 (or a subnormal) like strtod.
// length must not exceed longest_number_token (matrix_reader.h).
bool parse_number(const char* token, std::size_t length, double& value);

}  // namespace torvelin_tool

#endif
