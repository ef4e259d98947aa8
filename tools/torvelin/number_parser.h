// Allocation-free conversion of one text token to a double.
#ifndef TORVELIN_TOOL_NUMBER_PARSER_H
#define TORVELIN_TOOL_NUMBER_PARSER_H

#include <cstddef>

namespace torvelin_tool {

enum class ParsedNumber {
  number,        // value is set
  not_a_number,  // not, as a whole, one number in strtod's syntax
  overflows,     // a finite number beyond the largest double: it would be
                 // read as +-inf
  underflows,    // a non-zero number that rounds to zero (one of at most
                 // 2^-1075, half the smallest subnormal): it would be read
                 // as +-0
};

// Reads the characters [token, token + length) as one number in a form
// strtod reads: optional sign; decimal, hexadecimal with 0x, inf, infinity,
// nan, nan(chars), in any letter case.  A number that rounds to a
// subnormal double is read as that subnormal; only numbers that would
// become infinite or zero are out of range (inf and 0 written as such are
// numbers).  length must not exceed longest_number_token (matrix_reader.h).
ParsedNumber parse_number(const char* token, std::size_t length, double& value);

}  // namespace torvelin_tool

#endif
