// A double and its IEEE 754 bit pattern, both ways: the golden tables
// write non-finite values by their bits, bits(0x7ff8000000000000).
#ifndef TORVELIN_TESTS_DOUBLE_BITS_H
#define TORVELIN_TESTS_DOUBLE_BITS_H

#include <cstdint>
#include <cstring>

inline double bits(std::uint64_t pattern)
{
  double x;
  std::memcpy(&x, &pattern, sizeof x);
  return x;
}

inline std::uint64_t bits_of(double x)
{
  std::uint64_t pattern;
  std::memcpy(&pattern, &x, sizeof pattern);
  return pattern;
}

#endif
