/*
 * Collects output in a fixed array and writes it to a file descriptor when room runs out,
 * formatting numbers straight into the array. The put functions append at length_ and call
 * make_room, which flushes, when space is short. A failed write is remembered for good: later
 * output is accepted and dropped, so callers may look at failed() late. Nothing is written on
 * destruction, so the last output needs a call to flush().
 */
#include "output_buffer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace torvelin_tool {

char* put_number(char* first, char* last, double value, int significant_digits)
{
  // Tested first because std::to_chars would write the sign of a NaN.
  if (std::isnan(value)) {
    constexpr std::string_view nan = "nan";
    return std::copy(nan.begin(), nan.end(), first);
  }
  // The error code of to_chars is not looked at, so the room must suffice: sign, point and an
  // exponent such as e-308 add at most 7 characters to the digits.
  if (significant_digits > 0) {
    return std::to_chars(first, last, value, std::chars_format::general,
                         significant_digits)
        .ptr;
  }
  return std::to_chars(first, last, value).ptr;
}

void OutputBuffer::make_room(std::size_t size)
{
  // length_ never exceeds capacity, so the difference cannot wrap. A flush empties the whole
  // buffer even when it fails, which gives room for any size up to capacity.
  if (capacity - length_ < size) {
    flush();
  }
}

void OutputBuffer::put(std::string_view text)
{
  if (text.size() <= capacity - length_) {
    std::memcpy(buffer_ + length_, text.data(), text.size());
    length_ += text.size();
    return;
  }
  // Fills the buffer, flushes and goes on: with 65000 of 65536 bytes used, a text of 1000 goes in
  // as 536 and then 464.
  while (!text.empty()) {
    make_room(1);
    const std::size_t part = std::min(text.size(), capacity - length_);
    std::memcpy(buffer_ + length_, text.data(), part);
    length_ += part;
    text.remove_prefix(part);
  }
}

void OutputBuffer::put(char character)
{
  make_room(1);
  buffer_[length_++] = character;
}

void OutputBuffer::put_shortest(double value)
{
  // Must precede the use of length_, which a flush resets to 0.
  make_room(reserve);
  const char* end = put_number(buffer_ + length_, buffer_ + capacity, value);
  length_ = static_cast<std::size_t>(end - buffer_);
}

void OutputBuffer::put_rounded(double value, int significant_digits)
{
  make_room(reserve);
  const char* end = put_number(buffer_ + length_, buffer_ + capacity, value,
                               significant_digits);
  length_ = static_cast<std::size_t>(end - buffer_);
}

void OutputBuffer::put_integer(long value)
{
  make_room(reserve);
  const std::to_chars_result result =
      std::to_chars(buffer_ + length_, buffer_ + capacity, value);
  length_ = static_cast<std::size_t>(result.ptr - buffer_);
}

void OutputBuffer::put_binary(const double* values, std::size_t count)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (std::size_t i = 0; i < count; i++) {
    char bytes[sizeof(double)];
    std::memcpy(bytes, &values[i], sizeof bytes);
    std::reverse(bytes, bytes + sizeof bytes);
    put(std::string_view(bytes, sizeof bytes));
  }
#else
  put(std::string_view(reinterpret_cast<const char*>(values),
                       count * sizeof(double)));
#endif
}

bool OutputBuffer::flush()
{
  std::size_t written = 0;
  while (!failed_ && written < length_) {
    // write may take fewer bytes than asked, so the loop continues from written.
    const ssize_t result =
        ::write(file_descriptor_, buffer_ + written, length_ - written);
    if (result < 0) {
      if (errno == EINTR) {
        continue;
      }
      failed_ = true;
      failure_errno_ = errno;
    } else {
      written += static_cast<std::size_t>(result);
    }
  }
  // After a failure the output is lost; keep accepting it without growing.
  length_ = 0;
  return !failed_;
}

}  // namespace torvelin_tool
