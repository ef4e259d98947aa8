// Streaming reader of 3x3 complex matrices from text or raw binary input.
//
// The input arrives in pieces of any size (a file read block by block, a
// fuzzer's byte string); the reader keeps only a fixed amount of state
// between pieces and never allocates, so memory stays flat whatever the
// input size.
//
//   full_text   numbers separated by white space and/or commas, '#' starts a
//               comment to the end of the line (lines end at \n, \r\n or a
//               lone \r, and are counted so); every 18 numbers form one
//               matrix, row by row, each entry as real then imaginary part
//               (the memory layout of std::complex<double>[3][3]).  Two
//               commas on one line with only blanks between them are an
//               empty field, an error: a number is missing there, and
//               skipping it would shift every number after it.
//   upper_text  the same syntax, 9 numbers per matrix: A00 A11 A22, then real
//               and imaginary parts of A01, A02, A12.  The reader returns the
//               full Hermitian matrix (lower triangle conjugated, real
//               diagonal).
//   binary      raw little-endian doubles, 18 per matrix, no header.
//
// A UTF-8 byte-order mark (EF BB BF) at the very start of text input is
// skipped; anywhere else those bytes are part of a token.
//
// Numbers are read in any form strtod accepts: optional sign, decimal or
// hexadecimal (0x1.8p3) notation, inf, infinity, nan, nan(chars), in any
// letter case.  A number beyond the double range (1e999) or so small that
// it rounds to zero (1e-400) is an error, not the infinity or zero strtod
// makes of it; one that rounds to a subnormal double (1e-310) is read as
// that subnormal.
//
// Usage:
//   torvelin_tool::MatrixReader reader(torvelin_tool::InputLayout::full_text);
//   while (more input)
//     if (!reader.feed(data, size, sink)) break;   // bad input or stopped
//   reader.finish(sink);                            // input ended
//   if (reader.error().kind != ReadErrorKind::none) report reader.error()
#ifndef TORVELIN_TOOL_MATRIX_READER_H
#define TORVELIN_TOOL_MATRIX_READER_H

#include <complex>
#include <cstddef>
#include <string_view>

namespace torvelin_tool {

enum class InputLayout { full_text, upper_text, binary };

// 18 for full_text and binary, 9 for upper_text.
int numbers_per_matrix(InputLayout layout);

// Longest text token the reader accepts as a number.
constexpr std::size_t longest_number_token = 2048;

struct InputMatrix {
  std::complex<double> entries[3][3];  // row-major, both triangles
  long index;                          // 0-based position in this input
  long line;  // text: line of its first number; binary: 0
};

// Receives every complete matrix, in input order.  Returning false stops
// the reader (feed and finish then return false with no error).
class MatrixSink {
 public:
  virtual bool accept(const InputMatrix& matrix) = 0;

 protected:
  ~MatrixSink() = default;
};

enum class ReadErrorKind {
  none,
  not_a_number,       // a token that is not a number
  token_too_long,     // a token longer than longest_number_token characters
  incomplete_matrix,  // the input ended inside a matrix
  empty_field,        // two commas with only blanks between them
  number_overflows,   // a finite number beyond the largest double
  number_underflows,  // a non-zero number that rounds to zero
};

struct ReadError {
  ReadErrorKind kind = ReadErrorKind::none;
  long line = 0;           // text: line of the token, of the second comma
                           // of an empty field or of the end of input
  std::string_view token;  // the offending token (truncated when too long;
                           // empty for an empty field); valid until the
                           // reader is next used
  long matrix_index = 0;   // the matrix being read, 0-based in this input
  int numbers_read = 0;    // how many of its numbers were read
  int numbers_per_matrix = 0;
  std::size_t trailing_bytes = 0;  // binary: bytes after the last whole number
};

class MatrixReader {
 public:
  explicit MatrixReader(InputLayout layout);

  // Parses the next piece of input.  Returns false on bad input (error()
  // says why) or when the sink stopped the reader; nothing more may be fed.
  bool feed(const char* data, std::size_t size, MatrixSink& sink);

  // Marks the end of input: completes a number cut off by the end and
  // reports a matrix left incomplete.  Returns false on error or stop.
  bool finish(MatrixSink& sink);

  const ReadError& error() const { return error_; }
  long matrices_read() const { return matrices_read_; }

 private:
  bool feed_text(const char* data, std::size_t size, MatrixSink& sink);
  void skip_byte_order_mark(const char*& position, const char* end);
  void end_byte_order_mark();
  bool feed_binary(const char* data, std::size_t size, MatrixSink& sink);
  bool take_token(const char* token, std::size_t length, MatrixSink& sink);
  bool take_number(double value, MatrixSink& sink);
  bool complete_matrix(MatrixSink& sink);
  bool fail_with_token(ReadErrorKind kind, const char* token,
                       std::size_t length);

  InputLayout layout_;
  int numbers_per_matrix_;
  bool stopped_ = false;
  ReadError error_;

  // The matrix being read.
  double numbers_[18];
  int numbers_read_ = 0;
  long matrices_read_ = 0;
  long matrix_line_ = 0;

  // Position in text input.
  long line_ = 1;
  bool in_comment_ = false;
  bool after_carriage_return_ = false;  // the last byte seen was \r
  // A comma has been seen on this line with no token after it yet.
  bool after_comma_ = false;
  // Text input: whether its start has been checked for a byte-order mark,
  // and how many of the mark's bytes have been seen so far.
  bool mark_checked_ = false;
  std::size_t mark_bytes_ = 0;

  // A text token, or the bytes of a binary double, cut off by the end of a
  // piece of input; also holds the token of an error.
  char pending_[longest_number_token + 1];
  std::size_t pending_length_ = 0;
};

}  // namespace torvelin_tool

#endif
