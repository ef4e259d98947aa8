// libFuzzer target: arbitrary bytes as input of the command-line tool's
// matrix reader.  The first byte picks the layout and how the rest is cut
// into pieces; the rest is the input.  On every input:
//   - no crash, no access outside the buffers (address sanitizer);
//   - feeding the input whole and in pieces gives the same matrices (bit
//     for bit, with their index and line) and the same error (a token too
//     long may be cut at another length);
//   - indices count from 0, lines never go back; an error's fields are in
//     range and its token is no longer than the reader's limit;
//   - binary input gives the raw bytes as matrices, 144 bytes per matrix;
//   - upper_text gives Hermitian matrices (real diagonal, the strictly
//     lower triangle the conjugate of the upper);
//   - a sink that stops at the first matrix stops the reader with no error;
//   - a UTF-8 byte-order mark put before text input changes nothing (unless
//     the input itself starts with the mark's first byte).
#include "matrix_reader.h"

#include <algorithm>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using torvelin_tool::InputLayout;
using torvelin_tool::InputMatrix;
using torvelin_tool::MatrixReader;
using torvelin_tool::MatrixSink;
using torvelin_tool::ReadError;
using torvelin_tool::ReadErrorKind;

void require(bool condition, const char* broken_promise)
{
  if (!condition) {
    std::fprintf(stderr, "matrix reader: %s\n", broken_promise);
    std::abort();
  }
}

bool same_bits(double a, double b)
{
  return std::memcmp(&a, &b, sizeof a) == 0;
}

class RecordingSink : public MatrixSink {
 public:
  explicit RecordingSink(long stop_after = -1) : stop_after_(stop_after) {}

  bool accept(const InputMatrix& matrix) override
  {
    matrices.push_back(matrix);
    return stop_after_ < 0 || static_cast<long>(matrices.size()) < stop_after_;
  }

  std::vector<InputMatrix> matrices;

 private:
  long stop_after_;
};

// What one pass over the input produced, copied out of the reader.
struct Outcome {
  bool succeeded;
  std::vector<InputMatrix> matrices;
  ReadError error;
  std::string error_token;
  long matrices_read;
};

// Feeds the input in pieces of piece_size bytes (all at once for 0), then
// finishes unless a piece failed.
Outcome read_all(InputLayout layout, const char* data, std::size_t size,
                 std::size_t piece_size, long stop_after = -1)
{
  MatrixReader reader(layout);
  RecordingSink sink(stop_after);
  bool succeeded = true;
  std::size_t position = 0;
  do {
    const std::size_t length =
        piece_size == 0 ? size : std::min(piece_size, size - position);
    succeeded = reader.feed(data + position, length, sink);
    position += length;
  } while (succeeded && position < size);
  if (succeeded) {
    succeeded = reader.finish(sink);
  }
  const ReadError& error = reader.error();
  return {succeeded, sink.matrices, error, std::string(error.token),
          reader.matrices_read()};
}

bool same_matrix(const InputMatrix& a, const InputMatrix& b)
{
  return std::memcmp(a.entries, b.entries, sizeof a.entries) == 0
         && a.index == b.index && a.line == b.line;
}

void check_outcome(InputLayout layout, const Outcome& outcome)
{
  const bool failed = outcome.error.kind != ReadErrorKind::none;
  require(outcome.succeeded == !failed,
          "the result of feed/finish disagrees with error()");
  require(outcome.matrices_read == static_cast<long>(outcome.matrices.size()),
          "matrices_read() differs from the matrices delivered");

  long previous_line = layout == InputLayout::binary ? 0 : 1;
  for (std::size_t n = 0; n < outcome.matrices.size(); n++) {
    const InputMatrix& matrix = outcome.matrices[n];
    require(matrix.index == static_cast<long>(n),
            "matrix indices do not count from 0");
    if (layout == InputLayout::binary) {
      require(matrix.line == 0, "binary matrix with a line number");
    } else {
      require(matrix.line >= previous_line, "matrix lines go back");
      previous_line = matrix.line;
    }
    if (layout == InputLayout::upper_text) {
      for (int i = 0; i < 3; i++) {
        require(matrix.entries[i][i].imag() == 0.0,
                "upper_text matrix with a complex diagonal");
        for (int j = 0; j < i; j++) {
          const std::complex<double> lower = matrix.entries[i][j];
          const std::complex<double> upper = matrix.entries[j][i];
          require(
              same_bits(lower.real(), upper.real())
                  && same_bits(lower.imag(), -upper.imag()),
              "upper_text lower triangle is not the conjugate of the upper");
        }
      }
    }
  }

  const ReadError& error = outcome.error;
  if (failed) {
    require(error.token.size() <= torvelin_tool::longest_number_token,
            "error token too long");
    require(
        error.numbers_per_matrix == torvelin_tool::numbers_per_matrix(layout),
        "error with a wrong numbers_per_matrix");
    require(error.numbers_read >= 0
                && error.numbers_read < error.numbers_per_matrix,
            "error with numbers_read out of range");
    require(error.matrix_index == outcome.matrices_read,
            "error names another matrix");
    if (layout == InputLayout::binary) {
      require(error.kind == ReadErrorKind::incomplete_matrix,
              "binary input with a text error");
    }
  }
}

void check_binary_matrices(const Outcome& outcome, const std::uint8_t* data,
                           std::size_t size)
{
  constexpr std::size_t matrix_bytes = sizeof(InputMatrix::entries);
  require(outcome.matrices.size() == size / matrix_bytes,
          "binary input gave another number of matrices");
  for (std::size_t n = 0; n < outcome.matrices.size(); n++) {
    require(std::memcmp(outcome.matrices[n].entries, data + n * matrix_bytes,
                        matrix_bytes)
                == 0,
            "binary matrix differs from its bytes");
  }
  const bool whole = size % matrix_bytes == 0;
  require(whole == (outcome.error.kind == ReadErrorKind::none),
          "binary input with a partial matrix not reported");
  if (!whole) {
    require(outcome.error.trailing_bytes == size % sizeof(double),
            "binary trailing bytes miscounted");
  }
}

// A token that is too long is reported truncated, at a length that may
// depend on where the pieces end: one must then be a prefix of the other.
bool same_token(ReadErrorKind kind, const std::string& a, const std::string& b)
{
  if (kind != ReadErrorKind::token_too_long) {
    return a == b;
  }
  const std::size_t shorter = std::min(a.size(), b.size());
  return shorter > 0 && a.compare(0, shorter, b, 0, shorter) == 0;
}

void print_error(const char* how, const Outcome& outcome)
{
  const ReadError& error = outcome.error;
  std::fprintf(
      stderr,
      "%s: kind %d, line %ld, token of %zu bytes \"%.40s\", matrix %ld, %d numbers read, %zu trailing bytes\n",
      how, static_cast<int>(error.kind), error.line, outcome.error_token.size(),
      outcome.error_token.c_str(), error.matrix_index, error.numbers_read,
      error.trailing_bytes);
}

void require_same_outcome(const Outcome& whole, const Outcome& pieces)
{
  require(whole.succeeded == pieces.succeeded, "pieces change success");
  require(whole.matrices.size() == pieces.matrices.size(),
          "pieces change the number of matrices");
  for (std::size_t n = 0; n < whole.matrices.size(); n++) {
    require(same_matrix(whole.matrices[n], pieces.matrices[n]),
            "pieces change a matrix");
  }
  const ReadError& a = whole.error;
  const ReadError& b = pieces.error;
  if (!(a.kind == b.kind && a.line == b.line
        && same_token(a.kind, whole.error_token, pieces.error_token)
        && a.matrix_index == b.matrix_index && a.numbers_read == b.numbers_read
        && a.trailing_bytes == b.trailing_bytes)) {
    print_error("whole", whole);
    print_error("in pieces", pieces);
    require(false, "pieces change the error");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size)
{
  if (size == 0) {
    return 0;
  }
  const InputLayout layouts[3] = {InputLayout::full_text,
                                  InputLayout::upper_text, InputLayout::binary};
  const InputLayout layout = layouts[data[0] % 3];
  const std::size_t piece_size = 1 + data[0] / 3;  // 1 to 86 bytes
  const std::uint8_t* input = data + 1;
  const std::size_t input_size = size - 1;
  // A copy of exactly the input's size, so that any read beyond it is seen;
  // never a null pointer, also when empty.
  const std::unique_ptr<char[]> text(new char[input_size]);
  std::memcpy(text.get(), input, input_size);

  const Outcome whole = read_all(layout, text.get(), input_size, 0);
  check_outcome(layout, whole);
  if (layout == InputLayout::binary) {
    check_binary_matrices(whole, input, input_size);
  }
  require_same_outcome(whole,
                       read_all(layout, text.get(), input_size, piece_size));

  if (layout != InputLayout::binary && (input_size == 0 || input[0] != 0xef)) {
    const std::size_t marked_size = input_size + 3;
    const std::unique_ptr<char[]> marked(new char[marked_size]);
    std::memcpy(marked.get(), "\xef\xbb\xbf", 3);
    std::memcpy(marked.get() + 3, input, input_size);
    require_same_outcome(
        whole, read_all(layout, marked.get(), marked_size, piece_size));
  }

  if (!whole.matrices.empty()) {
    const Outcome stopped =
        read_all(layout, text.get(), input_size, piece_size, 1);
    require(!stopped.succeeded && stopped.error.kind == ReadErrorKind::none,
            "a stopping sink did not stop the reader without error");
    require(stopped.matrices.size() == 1,
            "the reader went on after the sink stopped it");
  }
  return 0;
}
