// Buffered output to a file descriptor, with number formatting that does
// not allocate.
#ifndef TORVELIN_TOOL_OUTPUT_BUFFER_H
#define TORVELIN_TOOL_OUTPUT_BUFFER_H

#include <cstddef>
#include <string_view>

namespace torvelin_tool {

// Writes the text of value into [first, last) and returns its end:
// significant_digits 0 gives the shortest form that reads back to the same
// double, a larger number at most that many significant digits (as %g).
// Every NaN, whatever its sign bit and payload, is written "nan": the
// sign of a NaN means nothing, and -nan beside nan would suggest it did.
// last - first must be at least 32.
char* put_number(char* first, char* last, double value,
                 int significant_digits = 0);

class OutputBuffer {
 public:
  explicit OutputBuffer(int file_descriptor) : file_descriptor_(file_descriptor)
  {
  }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void put(std::string_view text);
  void put(char character);
  // The shortest form that reads back to the same double (std::to_chars),
  // NaN as "nan".
  void put_shortest(double value);
  // At most significant_digits digits, for measures rather than data; NaN
  // as "nan".
  void put_rounded(double value, int significant_digits);
  void put_integer(long value);
  // Little-endian doubles.
  void put_binary(const double* values, std::size_t count);

  // Writes everything buffered.  False once a write has failed.
  bool flush();
  bool failed() const { return failed_; }
  // The errno of the failed write.
  int failure_errno() const { return failure_errno_; }

 private:
  // Room for any single formatted number.
  static constexpr std::size_t reserve = 64;
  static constexpr std::size_t capacity = 1 << 16;

  void make_room(std::size_t size);

  int file_descriptor_;
  bool failed_ = false;
  int failure_errno_ = 0;
  std::size_t length_ = 0;
  char buffer_[capacity];
};

}  // namespace torvelin_tool

#endif
