/*
 * Cuts pieces of input into numbers, collects them and hands each finished 3x3 matrix to a sink.
 * Text passes from feed_text through take_token and take_number to complete_matrix; binary input
 * skips take_token, and a whole matrix lying in one piece goes straight to the sink. Whatever a
 * piece cuts off waits in pending_ for the next feed, or for finish, which must come last because
 * only it can tell that a number or matrix has ended early. An error or a refusal by the sink is
 * final: later calls return false.
 */
#include "matrix_reader.h"

#include "number_parser.h"

#include <algorithm>
#include <cstring>

namespace torvelin_tool {
namespace {

constexpr std::size_t bytes_per_number = sizeof(double);

// The UTF-8 byte-order mark, which some editors write at the start of a file.
constexpr char byte_order_mark[] = "\xef\xbb\xbf";
// The literal's terminating NUL is not part of the mark: 4 - 1 = 3 bytes.
constexpr std::size_t byte_order_mark_size = sizeof byte_order_mark - 1;

enum class CharacterClass : unsigned char {
  token,
  blank,
  comma,
  newline,
  comment
};

// Has an entry for each of the 256 byte values, so a lookup needs no range check.
struct CharacterTable {
  CharacterClass classes[256];

  constexpr CharacterTable() : classes()
  {
    // Everything not listed below counts as token, including NUL and bytes from 0x80 up, so stray
    // characters reach the number parser instead of being skipped as separators.
    for (auto& character_class : classes) {
      character_class = CharacterClass::token;
    }
    for (unsigned char c : {' ', '\t', '\v', '\f'}) {
      classes[c] = CharacterClass::blank;
    }
    classes[static_cast<unsigned char>(',')] = CharacterClass::comma;
    // A line ends at \n, \r\n or a lone \r (files from classic Mac OS).
    classes[static_cast<unsigned char>('\n')] = CharacterClass::newline;
    classes[static_cast<unsigned char>('\r')] = CharacterClass::newline;
    classes[static_cast<unsigned char>('#')] = CharacterClass::comment;
  }
};

constexpr CharacterTable character_table;

CharacterClass classify(char c)
{
  // Where char is signed, a byte such as 0xEF is negative and would index before the table without
  // the cast.
  return character_table.classes[static_cast<unsigned char>(c)];
}

// The first \n or \r in [position, end), or null: where a comment ends.
const char* end_of_line(const char* position, const char* end)
{
  const void* newline =
      std::memchr(position, '\n', static_cast<std::size_t>(end - position));
  // The search for \r stops at the \n already found, so the earlier of the two wins: in "ab\rcd\n"
  // the result is the \r.
  const char* const searched =
      newline != nullptr ? static_cast<const char*>(newline) : end;
  const void* carriage_return = std::memchr(
      position, '\r', static_cast<std::size_t>(searched - position));
  return carriage_return != nullptr ? static_cast<const char*>(carriage_return)
                                    : static_cast<const char*>(newline);
}

const char* end_of_token(const char* position, const char* end)
{
  while (position < end && classify(*position) == CharacterClass::token) {
    ++position;
  }
  return position;
}

double decode_little_endian(const char* bytes)
{
  // Copied with memcpy because the bytes may lie at any alignment in the input.
  double value;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  char reversed[bytes_per_number];
  std::reverse_copy(bytes, bytes + bytes_per_number, reversed);
  std::memcpy(&value, reversed, bytes_per_number);
#else
  std::memcpy(&value, bytes, bytes_per_number);
#endif
  return value;
}

}  // namespace

int numbers_per_matrix(InputLayout layout)
{
  // Upper layout: 3 real diagonal entries plus 3 complex ones of 2 parts, 9 in all; otherwise 9
  // complex entries, 18 parts.
  return layout == InputLayout::upper_text ? 9 : 18;
}

MatrixReader::MatrixReader(InputLayout layout)
    : layout_(layout),
      numbers_per_matrix_(torvelin_tool::numbers_per_matrix(layout))
{
}

bool MatrixReader::feed(const char* data, std::size_t size, MatrixSink& sink)
{
  // After a failure pending_ holds the token that error() refers to, so no further input may touch
  // it.
  if (stopped_ || error_.kind != ReadErrorKind::none) {
    return false;
  }
  if (size == 0) {
    return true;  // data may then be null
  }
  return layout_ == InputLayout::binary ? feed_binary(data, size, sink)
                                        : feed_text(data, size, sink);
}

bool MatrixReader::finish(MatrixSink& sink)
{
  if (stopped_ || error_.kind != ReadErrorKind::none) {
    return false;
  }
  // Input that ends inside the mark, say after EF BB, turns those bytes into a pending token, so
  // this must precede the test of pending_length_.
  if (layout_ != InputLayout::binary) {
    end_byte_order_mark();
  }
  // A last number with no separator after it is still pending here. Taking it may complete a
  // matrix and call the sink, so the check for an incomplete matrix has to follow.
  if (layout_ != InputLayout::binary && pending_length_ > 0) {
    const std::size_t length = pending_length_;
    pending_length_ = 0;
    if (!take_token(pending_, length, sink)) {
      return false;
    }
  }
  const std::size_t trailing_bytes =
      layout_ == InputLayout::binary ? pending_length_ : 0;
  // With 18 numbers per matrix, an input of 20 numbers ends here with matrix_index 1 and
  // numbers_read 2.
  if (numbers_read_ > 0 || trailing_bytes > 0) {
    error_.kind = ReadErrorKind::incomplete_matrix;
    error_.line = layout_ == InputLayout::binary ? 0 : matrix_line_;
    error_.token = {};
    error_.matrix_index = matrices_read_;
    error_.numbers_read = numbers_read_;
    error_.numbers_per_matrix = numbers_per_matrix_;
    error_.trailing_bytes = trailing_bytes;
    return false;
  }
  return true;
}

// The mark may arrive over several pieces.  The bytes of a partial mark,
// once another byte or the end of input shows that it is none, are the
// start of a token (kept as pending).
void MatrixReader::skip_byte_order_mark(const char*& position, const char* end)
{
  while (!mark_checked_ && position < end) {
    if (*position != byte_order_mark[mark_bytes_]) {
      end_byte_order_mark();
      return;
    }
    ++position;
    // Set on the third matching byte. The mark's bytes never entered pending_, so a full mark
    // simply vanishes.
    mark_checked_ = ++mark_bytes_ == byte_order_mark_size;
  }
}

void MatrixReader::end_byte_order_mark()
{
  // Does nothing once the question is settled; otherwise it would overwrite a token pending from a
  // later piece.
  if (!mark_checked_) {
    mark_checked_ = true;
    std::memcpy(pending_, byte_order_mark, mark_bytes_);
    pending_length_ = mark_bytes_;
  }
}

bool MatrixReader::feed_text(const char* data, std::size_t size,
                             MatrixSink& sink)
{
  const char* position = data;
  const char* const end = data + size;
  skip_byte_order_mark(position, end);

  if (pending_length_ > 0) {
    // The previous piece ended inside a token: append its continuation.
    const char* const token_end = end_of_token(position, end);
    const std::size_t more = static_cast<std::size_t>(token_end - position);
    // Checked before copying, which keeps pending_ within bounds. With 2040 characters pending and
    // 10 more, 2050 exceeds 2048, so only 8 are added for the report.
    if (pending_length_ + more > longest_number_token) {
      // Report the same first characters as for a token within one piece,
      // wherever the pieces happened to end.
      std::memcpy(pending_ + pending_length_, position,
                  longest_number_token - pending_length_);
      return fail_with_token(ReadErrorKind::token_too_long, pending_,
                             longest_number_token);
    }
    std::memcpy(pending_ + pending_length_, position, more);
    pending_length_ += more;
    position = token_end;
    // The token fills the whole piece and may go on in the next one: "12" followed by "5 " must
    // give 125, not 12 and 5.
    if (position == end) {
      return true;
    }
    const std::size_t length = pending_length_;
    pending_length_ = 0;
    if (!take_token(pending_, length, sink)) {
      return false;
    }
  }

  while (position < end) {
    if (in_comment_) {
      const char* const line_end = end_of_line(position, end);
      // The comment runs past this piece; in_comment_ stays set, so the next piece resumes inside
      // it.
      if (line_end == nullptr) {
        break;
      }
      position = line_end;
      in_comment_ = false;
    }
    // Saved and cleared before the switch, so that only a \n directly after \r is exempt from
    // counting. Being a member, the flag also works when a piece ends between the two.
    const bool follows_carriage_return = after_carriage_return_;
    after_carriage_return_ = false;
    switch (classify(*position)) {
    case CharacterClass::newline:
      // The \n of \r\n ends no further line.
      if (*position == '\r') {
        after_carriage_return_ = true;
        ++line_;
      } else if (!follows_carriage_return) {
        ++line_;
      }
      // A comma ending one line and a comma opening the next are therefore no empty field.
      after_comma_ = false;
      ++position;
      break;
    case CharacterClass::blank:
      ++position;
      break;
    case CharacterClass::comma:
      if (after_comma_) {
        return fail_with_token(ReadErrorKind::empty_field, position, 0);
      }
      after_comma_ = true;
      ++position;
      break;
    case CharacterClass::comment:
      in_comment_ = true;
      ++position;
      break;
    case CharacterClass::token: {
      after_comma_ = false;
      const char* const token = position;
      position = end_of_token(position, end);
      const std::size_t length = static_cast<std::size_t>(position - token);
      // Must come before the copy into pending_ below, which has room for no longer token.
      if (length > longest_number_token) {
        return fail_with_token(ReadErrorKind::token_too_long, token, length);
      }
      if (position == end) {
        // Possibly cut off by the end of this piece: keep it for the next.
        std::memcpy(pending_, token, length);
        pending_length_ = length;
        return true;
      }
      if (!take_token(token, length, sink)) {
        return false;
      }
      break;
    }
    }
  }
  return true;
}

bool MatrixReader::feed_binary(const char* data, std::size_t size,
                               MatrixSink& sink)
{
  const char* position = data;
  const char* const end = data + size;

  if (pending_length_ > 0) {
    // Takes only what completes the cut number: with 3 bytes pending and 10 arriving, 5 are used
    // and 5 are left for the loop below.
    const std::size_t more = std::min(bytes_per_number - pending_length_, size);
    std::memcpy(pending_ + pending_length_, position, more);
    pending_length_ += more;
    position += more;
    if (pending_length_ < bytes_per_number) {
      return true;
    }
    pending_length_ = 0;
    if (!take_number(decode_little_endian(pending_), sink)) {
      return false;
    }
  }
  constexpr std::size_t bytes_per_matrix = 18 * bytes_per_number;
  while (static_cast<std::size_t>(end - position) >= bytes_per_number) {
    // The shortcut is open only between matrices; with numbers already in numbers_, the next ones
    // belong to that matrix and go through take_number until it is complete.
    if (numbers_read_ == 0
        && static_cast<std::size_t>(end - position) >= bytes_per_matrix) {
      // A whole matrix straight from the input, the common case.
      InputMatrix matrix;
      double* parts = reinterpret_cast<double*>(matrix.entries);
      for (int i = 0; i < 18; i++) {
        parts[i] = decode_little_endian(position + i * bytes_per_number);
      }
      position += bytes_per_matrix;
      matrix.index = matrices_read_++;
      matrix.line = 0;
      if (!sink.accept(matrix)) {
        stopped_ = true;
        return false;
      }
      continue;
    }
    if (!take_number(decode_little_endian(position), sink)) {
      return false;
    }
    position += bytes_per_number;
  }
  // Fewer than 8 bytes remain, possibly none. A 150-byte piece that starts on a matrix boundary
  // gives one matrix of 144 bytes and leaves 6 pending.
  pending_length_ = static_cast<std::size_t>(end - position);
  std::memcpy(pending_, position, pending_length_);
  return true;
}

bool MatrixReader::take_token(const char* token, std::size_t length,
                              MatrixSink& sink)
{
  double value;
  switch (parse_number(token, length, value)) {
  case ParsedNumber::number:
    return take_number(value, sink);
  case ParsedNumber::not_a_number:
    return fail_with_token(ReadErrorKind::not_a_number, token, length);
  case ParsedNumber::overflows:
    return fail_with_token(ReadErrorKind::number_overflows, token, length);
  case ParsedNumber::underflows:
    return fail_with_token(ReadErrorKind::number_underflows, token, length);
  }
  return fail_with_token(ReadErrorKind::not_a_number, token, length);
}

bool MatrixReader::take_number(double value, MatrixSink& sink)
{
  // line_ is still the number's own line, even for a token carried over from an earlier piece,
  // because the newline after it has not been processed yet.
  if (numbers_read_ == 0) {
    matrix_line_ = layout_ == InputLayout::binary ? 0 : line_;
  }
  numbers_[numbers_read_++] = value;
  // complete_matrix runs only when the last number is in, and its resetting of numbers_read_ keeps
  // the index within numbers_.
  return numbers_read_ < numbers_per_matrix_ || complete_matrix(sink);
}

bool MatrixReader::complete_matrix(MatrixSink& sink)
{
  InputMatrix matrix;
  if (layout_ == InputLayout::upper_text) {
    const double* n = numbers_;
    const std::complex<double> a01(n[3], n[4]), a02(n[5], n[6]),
        a12(n[7], n[8]);
    // Assigning a double sets the imaginary part to zero, so the diagonal is real. Off the
    // diagonal, n[3] = 1 and n[4] = 2 give 1+2i at [0][1] and 1-2i at [1][0].
    matrix.entries[0][0] = n[0];
    matrix.entries[1][1] = n[1];
    matrix.entries[2][2] = n[2];
    matrix.entries[0][1] = a01;
    matrix.entries[0][2] = a02;
    matrix.entries[1][2] = a12;
    matrix.entries[1][0] = std::conj(a01);
    matrix.entries[2][0] = std::conj(a02);
    matrix.entries[2][1] = std::conj(a12);
  } else {
    // std::complex<double> is laid out as two doubles, real part first.
    std::memcpy(matrix.entries, numbers_, sizeof matrix.entries);
  }
  // Counted before the sink is asked, so matrices_read() includes a matrix the sink refuses.
  matrix.index = matrices_read_++;
  matrix.line = matrix_line_;
  numbers_read_ = 0;
  if (!sink.accept(matrix)) {
    stopped_ = true;
    return false;
  }
  return true;
}

bool MatrixReader::fail_with_token(ReadErrorKind kind, const char* token,
                                   std::size_t length)
{
  const std::size_t kept = std::min(length, longest_number_token);
  // The token is kept in the reader because the caller's piece may not outlive the call. It may
  // already lie in pending_, hence memmove, which allows overlap.
  std::memmove(pending_, token, kept);
  pending_length_ = 0;
  error_.kind = kind;
  error_.line = line_;
  error_.token = std::string_view(pending_, kept);
  error_.matrix_index = matrices_read_;
  error_.numbers_read = numbers_read_;
  error_.numbers_per_matrix = numbers_per_matrix_;
  error_.trailing_bytes = 0;
  return false;
}

}  // namespace torvelin_tool
