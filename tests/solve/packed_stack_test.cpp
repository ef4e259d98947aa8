// Packed stacks: the six components read in place give the bits of the
// batch forms on the assembled stack, for every element type, layout and
// storage (six arrays, arrays of records either way round, odd byte
// offsets and reversed strides), with the descending order and the
// one-vector outputs; the short last chunk and the short last lane block;
// the first failure across chunks and threads; the argument errors.
#include "matrix_kinds.h"
#include "torvelin_solve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Complex = std::complex<double>;
using torvelin::BatchResult;
using torvelin::Eigenvectors;
using torvelin::MatrixStack;
using torvelin::Method;
using torvelin::Options;
using torvelin::PackedLayout;
using torvelin::PackedOptions;
using torvelin::PackedStack;
using torvelin::Status;
using torvelin::Triangle;
using torvelin::VectorStack;

// Not a multiple of the chunk (128) nor of any lane width: the last chunk
// has 105 matrices, its last lane block 1 (8 lanes) or 1 (4 lanes); with 3
// threads the stack is cut into ranges that start inside chunks.
constexpr std::ptrdiff_t count = 1001;

// Entry (i, j) of each component, per layout.
constexpr int upper_rows[6] = {0, 0, 0, 1, 1, 2};
constexpr int upper_columns[6] = {0, 1, 2, 1, 2, 2};
constexpr int lower_rows[6] = {0, 1, 1, 2, 2, 2};
constexpr int lower_columns[6] = {0, 0, 1, 0, 1, 2};

template <class Element>
constexpr bool is_complex =
    std::is_same_v<Element,
                   Complex> || std::is_same_v<Element, std::complex<float>>;

template <class Element>
using Widened = std::conditional_t<is_complex<Element>, Complex, double>;

template <class Element>
Element narrowed(const Complex& value)
{
  if constexpr (is_complex<Element>) {
    using Part = typename Element::value_type;
    return {static_cast<Part>(value.real()), static_cast<Part>(value.imag())};
  } else {
    return static_cast<Element>(value.real());
  }
}

Complex widened(double value)
{
  return {value, 0.0};
}
Complex widened(float value)
{
  return {value, 0.0};
}
template <class Part>
Complex widened(const std::complex<Part>& value)
{
  return {static_cast<double>(value.real()), static_cast<double>(value.imag())};
}

// The matrices' components, component k of matrix n at [6 n + k]: the
// generator's kinds (every route of the accurate method), a few NaN and
// diagonal matrices, and diagonal components with imaginary parts (NaN
// among them), which the packed read ignores.
template <class Element>
std::vector<Element> components(PackedLayout layout)
{
  const int* rows = layout == PackedLayout::upper ? upper_rows : lower_rows;
  const int* columns =
      layout == PackedLayout::upper ? upper_columns : lower_columns;
  torvelin_measures::RandomBits random(2024);
  std::vector<Element> values(6 * count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    Complex a[3][3];
    torvelin_measures::make_matrix(
        torvelin_measures::all_matrix_kinds
            [n % std::size(torvelin_measures::all_matrix_kinds)],
        random, a);
    for (int k = 0; k < 6; k++) {
      const int i = rows[k];
      const int j = columns[k];
      // The generator's matrices are Hermitian: the lower entries are the
      // conjugates of the upper ones.
      Complex value = i <= j ? a[i][j] : std::conj(a[j][i]);
      if (i == j) {
        value = {value.real(), n % 7 == 3 ? 0.5 : 0.0};
      }
      values[6 * n + k] = narrowed<Element>(value);
    }
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  values[6 * 200 + 1] = narrowed<Element>({nan, 0.0});  // chunk 1
  values[6 * 900 + 5] = narrowed<Element>({nan, 0.0});  // chunk 7
  if constexpr (is_complex<Element>) {
    values[6 * 10] = narrowed<Element>({1.0, nan});  // ignored
  }
  for (int k : {1, 2, 4}) {  // a diagonal matrix in the last lane block
    values[6 * (count - 1) + k] = narrowed<Element>({0.0, 0.0});
  }
  return values;
}

// The assembled stack: both triangles, the diagonal's imaginary parts
// zero, read from the layout's own triangle.
template <class Element>
std::vector<Widened<Element>> assembled(const std::vector<Element>& values,
                                        PackedLayout layout)
{
  const int* rows = layout == PackedLayout::upper ? upper_rows : lower_rows;
  const int* columns =
      layout == PackedLayout::upper ? upper_columns : lower_columns;
  std::vector<Widened<Element>> stack(9 * count);
  for (std::ptrdiff_t n = 0; n < count; n++) {
    for (int k = 0; k < 6; k++) {
      Complex value = widened(values[6 * n + k]);
      const int i = rows[k];
      const int j = columns[k];
      if (i == j) {
        value = {value.real(), 0.0};
      }
      if constexpr (is_complex<Element>) {
        stack[9 * n + 3 * i + j] = value;
        stack[9 * n + 3 * j + i] = std::conj(value);
      } else {
        stack[9 * n + 3 * i + j] = value.real();
        stack[9 * n + 3 * j + i] = value.real();
      }
    }
  }
  return stack;
}

// How the components lie in memory.
enum class Storage {
  separate,          // six arrays of their own
  records,           // one array (count, 6), C order
  component_major,   // one array (6, count): component stride count
  odd_and_reversed,  // six arrays at odd byte offsets, matrices reversed
};

struct Placed {
  std::vector<unsigned char> bytes;
  std::ptrdiff_t offsets[6];  // of matrix 0's component k
  std::ptrdiff_t strides[6];
};

template <class Element>
Placed place(const std::vector<Element>& values, Storage storage)
{
  constexpr std::ptrdiff_t size = sizeof(Element);
  Placed placed;
  placed.bytes.assign(6 * count * size + 6 * 64 + 64, 0xA5);
  for (int k = 0; k < 6; k++) {
    switch (storage) {
    case Storage::separate:
      placed.offsets[k] = k * (count * size + 64);
      placed.strides[k] = size;
      break;
    case Storage::records:
      placed.offsets[k] = k * size;
      placed.strides[k] = 6 * size;
      break;
    case Storage::component_major:
      placed.offsets[k] = k * count * size;
      placed.strides[k] = size;
      break;
    case Storage::odd_and_reversed:
      // Matrix n at offset + (count - 1 - n) * size + 1 + 2k: unaligned.
      placed.offsets[k] =
          k * (count * size + 64) + 1 + 2 * k + (count - 1) * size;
      placed.strides[k] = -size;
      break;
    }
    for (std::ptrdiff_t n = 0; n < count; n++) {
      std::memcpy(&placed.bytes[placed.offsets[k] + n * placed.strides[k]],
                  &values[6 * n + k], size);
    }
  }
  return placed;
}

template <class Element>
PackedStack<const Element> packed_of(const Placed& placed, PackedLayout layout)
{
  PackedStack<const Element> stack;
  for (int k = 0; k < 6; k++) {
    stack.component[k] =
        reinterpret_cast<const Element*>(&placed.bytes[placed.offsets[k]]);
    stack.matrix_stride[k] = placed.strides[k];
  }
  stack.layout = layout;
  return stack;
}

std::uint64_t bits(double x)
{
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

bool same_bits(const Complex& x, const Complex& y)
{
  return bits(x.real()) == bits(y.real()) && bits(x.imag()) == bits(y.imag());
}

// What the packed call is asked for.
struct Request {
  bool vectors;
  Eigenvectors which;
  bool descending;
  Method method;
  bool canonical_phase;
};

std::string describe(const Request& request)
{
  return std::string(request.vectors ? "eigh" : "eigvalsh")
         + " vectors=" + std::to_string(static_cast<int>(request.which))
         + " descending=" + std::to_string(request.descending)
         + " method=" + std::to_string(static_cast<int>(request.method))
         + " canonical_phase=" + std::to_string(request.canonical_phase);
}

const Request requests[] = {
    {false, Eigenvectors::all, false, Method::accurate, false},
    {false, Eigenvectors::all, true, Method::accurate, false},
    {false, Eigenvectors::all, false, Method::analytic, false},
    {true, Eigenvectors::all, false, Method::accurate, false},
    {true, Eigenvectors::all, true, Method::accurate, false},
    {true, Eigenvectors::all, true, Method::accurate, true},
    {true, Eigenvectors::smallest, false, Method::accurate, false},
    {true, Eigenvectors::smallest, true, Method::accurate, false},
    {true, Eigenvectors::largest, false, Method::accurate, false},
    {true, Eigenvectors::largest, true, Method::hybrid, false},
};

template <class Element>
void expect_assembled_bits(PackedLayout layout, Storage storage)
{
  const std::vector<Element> values = components<Element>(layout);
  const std::vector<Widened<Element>> stack = assembled(values, layout);
  MatrixStack<const Widened<Element>> assembled_stack{stack.data()};
  assembled_stack.triangle =
      layout == PackedLayout::lower ? Triangle::lower : Triangle::upper;
  const Placed placed = place(values, storage);
  const PackedStack<const Element> packed = packed_of<Element>(placed, layout);

  for (const Request& request : requests) {
    SCOPED_TRACE(describe(request)
                 + " layout=" + std::to_string(static_cast<int>(layout))
                 + " storage=" + std::to_string(static_cast<int>(storage)));
    Options options;
    options.method = request.method;
    options.canonical_phase = request.canonical_phase;
    std::vector<double> expected_w(3 * count);
    std::vector<Complex> expected_Q(9 * count);
    std::vector<Status> expected_status(count);
    const VectorStack<double> expected_values(expected_w.data(),
                                              3 * sizeof(double));
    const VectorStack<Status> expected_statuses(expected_status.data(),
                                                sizeof(Status));
    const BatchResult expected =
        request.vectors
            ? torvelin::eigh_batch(count, assembled_stack, expected_values,
                                   MatrixStack<Complex>{expected_Q.data()},
                                   expected_statuses, options)
            : torvelin::eigvalsh_batch(count, assembled_stack, expected_values,
                                       expected_statuses, options);

    std::vector<double> w(3 * count, -1.0);
    std::vector<Complex> Q(9 * count, Complex(-1.0, -1.0));
    std::vector<Status> status(count, Status::invalid_argument);
    PackedOptions packed_options;
    packed_options.descending = request.descending;
    packed_options.vectors = request.which;
    const VectorStack<double> values_out(w.data(), 3 * sizeof(double));
    const VectorStack<Status> statuses_out(status.data(), sizeof(Status));
    const bool one_vector = request.which != Eigenvectors::all;
    const BatchResult result =
        request.vectors ? torvelin::eigh_packed_batch(
            count, packed, values_out,
            one_vector ? MatrixStack<Complex>{nullptr}
                       : MatrixStack<Complex>{Q.data()},
            one_vector ? VectorStack<Complex>(Q.data(), 3 * sizeof(Complex))
                       : VectorStack<Complex>(),
            statuses_out, options, packed_options, 3)
                        : torvelin::eigvalsh_packed_batch(
                            count, packed, values_out, statuses_out, options,
                            packed_options, 3);
    EXPECT_EQ(result.failures, expected.failures);
    EXPECT_EQ(result.first_failure, expected.first_failure);
    EXPECT_EQ(result.first_status, expected.first_status);
    if (request.method == Method::accurate
        && sizeof(Widened<Element>) == sizeof(Element)) {
      // (Single precision makes infinities of the generator's largest
      // matrices.)  The first NaN matrix, in chunk 1 (the second is in chunk 7).
      EXPECT_EQ(result.first_failure, 200);
      EXPECT_EQ(result.failures, 2);
    }

    std::ptrdiff_t mismatches = 0;
    for (std::ptrdiff_t n = 0; n < count && mismatches < 3; n++) {
      bool same = status[n] == expected_status[n];
      for (int k = 0; k < 3; k++) {
        const int source = request.descending ? 2 - k : k;
        same = same && bits(w[3 * n + k]) == bits(expected_w[3 * n + source]);
        if (!request.vectors) {
          continue;
        }
        for (int i = 0; i < 3; i++) {
          if (one_vector) {
            const int column = request.which == Eigenvectors::largest ? 2 : 0;
            same = same
                   && (k > 0
                       || same_bits(Q[3 * n + i],
                                    expected_Q[9 * n + 3 * i + column]));
          } else {
            same = same
                   && same_bits(Q[9 * n + 3 * i + k],
                                expected_Q[9 * n + 3 * i + source]);
          }
        }
      }
      if (!same) {
        ADD_FAILURE() << "matrix " << n << " differs from the assembled stack";
        mismatches++;
      }
    }
    if (one_vector) {  // nothing beyond the vectors was written
      EXPECT_TRUE(same_bits(Q[3 * count], Complex(-1.0, -1.0)));
    }
  }
}

template <class Element>
void expect_every_layout_and_storage()
{
  for (const PackedLayout layout : {PackedLayout::upper, PackedLayout::lower}) {
    for (const Storage storage :
         {Storage::separate, Storage::records, Storage::component_major,
          Storage::odd_and_reversed}) {
      expect_assembled_bits<Element>(layout, storage);
    }
  }
}

TEST(PackedStacks, RealComponentsGiveTheAssembledStacksBits)
{
  expect_every_layout_and_storage<double>();
}

TEST(PackedStacks, ComplexComponentsGiveTheAssembledStacksBits)
{
  expect_every_layout_and_storage<Complex>();
}

TEST(PackedStacks, SinglePrecisionComponentsAreWidenedExactly)
{
  expect_every_layout_and_storage<float>();
  expect_every_layout_and_storage<std::complex<float>>();
}

// One array of records through packed_stack: the lower layout of a
// diffusion tensor (Dxx, Dxy, Dyy, Dxz, Dyz, Dzz) with a known spectrum.
TEST(PackedStacks, PackedStackOfRecordsReadsTheLowerLayout)
{
  // diag(1, 2, 4) turned about z by 90 degrees: Dxx = 2, Dyy = 1, Dzz = 4.
  const double tensors[2][6] = {{2, 0, 1, 0, 0, 4}, {1, 0, 2, 0, 0, 4}};
  const auto stack = torvelin::packed_stack(
      &tensors[0][0], 6 * sizeof(double), sizeof(double), PackedLayout::lower);
  double w[2][3];
  PackedOptions descending;
  descending.descending = true;
  const BatchResult result = torvelin::eigvalsh_packed_batch(
      2, stack, VectorStack<double>(&w[0][0], 3 * sizeof(double)), {},
      Options(), descending);
  ASSERT_TRUE(result.ok());
  for (const auto& values : w) {
    EXPECT_EQ(values[0], 4.0);
    EXPECT_EQ(values[1], 2.0);
    EXPECT_EQ(values[2], 1.0);
  }
}

// Each rejected call writes nothing.
TEST(PackedStacks, RejectsBadArgumentsWithoutWriting)
{
  std::vector<double> components(6 * 8, 1.0);
  const auto good = torvelin::packed_stack<const double>(
      components.data(), 6 * sizeof(double), sizeof(double));
  std::vector<double> w(3 * 8, -7.0);
  std::vector<Complex> Q(9 * 8, Complex(-7.0, 0.0));
  std::vector<Complex> v(3 * 8, Complex(-7.0, 0.0));
  const VectorStack<double> values(w.data(), 3 * sizeof(double));
  const MatrixStack<Complex> vectors{Q.data()};
  const VectorStack<Complex> one(v.data(), 3 * sizeof(Complex));

  struct Case {
    const char* name;
    std::ptrdiff_t count;
    PackedStack<const double> A;
    VectorStack<double> w;
    MatrixStack<Complex> Q;
    VectorStack<Complex> v;
    Options options;
    PackedOptions packed;
    int threads;
  };
  auto with_null = good;
  with_null.component[4] = nullptr;
  auto with_bad_layout = good;
  with_bad_layout.layout = static_cast<PackedLayout>(2);
  Options unsorted;
  unsorted.sort = false;
  Options analytic;
  analytic.method = Method::analytic;
  PackedOptions descending;
  descending.descending = true;
  PackedOptions smallest;
  smallest.vectors = Eigenvectors::smallest;
  PackedOptions unknown_vectors;
  unknown_vectors.vectors = static_cast<Eigenvectors>(3);
  // w over the components' bytes, and Q over w's.
  const VectorStack<double> over_input(components.data(), 3 * sizeof(double));
  const MatrixStack<Complex> over_values{reinterpret_cast<Complex*>(w.data())};
  const VectorStack<double> repeated(w.data(), 0);
  const Case cases[] = {
      {"negative count", -1, good, values, vectors, {}, {}, {}, 1},
      {"negative threads", 8, good, values, vectors, {}, {}, {}, -1},
      {"null component", 8, with_null, values, vectors, {}, {}, {}, 1},
      {"unknown layout", 8, with_bad_layout, values, vectors, {}, {}, {}, 1},
      {"null w", 8, good, {}, vectors, {}, {}, {}, 1},
      {"null Q", 8, good, values, MatrixStack<Complex>{nullptr}, {}, {}, {}, 1},
      {"null v", 8, good, values, {}, {}, {}, smallest, 1},
      {"unknown vectors",
       8,
       good,
       values,
       vectors,
       one,
       {},
       unknown_vectors,
       1},
      {"descending unsorted",
       8,
       good,
       values,
       vectors,
       {},
       unsorted,
       descending,
       1},
      {"one vector unsorted", 8, good, values, {}, one, unsorted, smallest, 1},
      {"analytic eigh", 8, good, values, vectors, {}, analytic, {}, 1},
      {"w over the components", 8, good, over_input, vectors, {}, {}, {}, 1},
      {"Q over w", 8, good, values, over_values, {}, {}, {}, 1},
      {"w repeated", 8, good, repeated, vectors, {}, {}, {}, 1},
  };
  for (const Case& c : cases) {
    const BatchResult result = torvelin::eigh_packed_batch(
        c.count, c.A, c.w, c.Q, c.v, {}, c.options, c.packed, c.threads);
    EXPECT_EQ(result.first_status, Status::invalid_argument) << c.name;
    EXPECT_EQ(result.failures, 0) << c.name;
  }
  for (std::size_t k = 0; k < w.size(); k++) {
    ASSERT_EQ(w[k], -7.0);
  }
  for (std::size_t k = 0; k < Q.size(); k++) {
    ASSERT_EQ(Q[k], Complex(-7.0, 0.0));
  }
  for (std::size_t k = 0; k < v.size(); k++) {
    ASSERT_EQ(v[k], Complex(-7.0, 0.0));
  }
  // eigvalsh: every method, and no vectors to give.
  EXPECT_TRUE(
      torvelin::eigvalsh_packed_batch(8, good, values, {}, analytic).ok());
  // Nothing to do: no pointer is looked at.
  EXPECT_TRUE(torvelin::eigh_packed_batch(0, PackedStack<const double>{}, {},
                                          MatrixStack<Complex>{nullptr}, {}, {})
                  .ok());
}

}  // namespace
