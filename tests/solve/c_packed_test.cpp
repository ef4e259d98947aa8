// The C interface's packed stacks: the bits of the C++ packed batch forms
// (whose own test compares them with the assembled stacks) for every
// element type, the one-vector layout of q, and the argument errors in
// their documented order, with nothing written.
#include "torvelin_solve.h"
#include "torvelin_solve_c.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using Complex = std::complex<double>;

// At file scope because both the Records template and the comparison function size their buffers
// from it.
constexpr std::ptrdiff_t count = 301;  // 2 chunks and a short third

// Six components per matrix in records of 7 elements (one spare), of
// element type Element, the records reversed in memory.
template <class Element>
struct Records {
  // Owns the memory that stack points into. The component pointers are raw, so a copied Records
  // would still point at the storage of the original.
  std::vector<Element> storage;
  torvelin_packed_stack stack{};

  // The element code must name the same type as Element, since the C interface sees only untyped
  // pointers and byte strides.
  Records(int element, int layout)
  {
    storage.resize(7 * count);
    for (std::ptrdiff_t n = 0; n < count; n++) {
      for (int k = 0; k < 6; k++) {
        // The remainder gives small values that repeat every 11 matrices, and all are multiples of
        // 0.25, so float holds them exactly. For n = 2, k = 1: 17 % 11 = 6, and 6 - 5 + 0.25 =
        // 1.25.
        const double value = ((n * 7 + k * 3) % 11) - 5.0 + 0.25 * k;
        if constexpr (sizeof(Element)
                      == 2 * sizeof(typename Element::value_type)) {
          // Matrix n goes to record count - 1 - n, so matrix 0 starts at element 2100 and matrix
          // 300 at element 0. Components 0 and 3 get a zero imaginary part, the others 0.5.
          storage[7 * (count - 1 - n) + k] = Element(value, k % 3 ? 0.5 : 0.0);
        }
      }
    }
    // Each component starts in the last record and steps back by one whole record. The stride is
    // in bytes, and the cast to a signed type must come before the multiplication by -7, or the
    // product would be unsigned.
    for (int k = 0; k < 6; k++) {
      stack.component[k] = &storage[7 * (count - 1) + k];
      stack.matrix_stride[k] = -7 * std::ptrdiff_t(sizeof(Element));
    }
    stack.layout = layout;
    stack.element = element;
  }

  // Builds a C++ view of the same memory, with the byte strides unchanged, so both interfaces read
  // identical input. Nothing is copied, so the view must not outlive this object.
  template <class Same>
  torvelin::PackedStack<const Same> cpp() const
  {
    torvelin::PackedStack<const Same> same;
    for (int k = 0; k < 6; k++) {
      same.component[k] = static_cast<const Same*>(stack.component[k]);
      same.matrix_stride[k] = stack.matrix_stride[k];
    }
    same.layout = stack.layout == TORVELIN_PACKED_LOWER
                      ? torvelin::PackedLayout::lower
                      : torvelin::PackedLayout::upper;
    return same;
  }
};

// Compares bytes rather than values, so 0.0 and -0.0 differ, and a NaN equals another NaN with the
// same bits.
bool same_bytes(const void* x, const void* y, std::size_t bytes)
{
  return std::memcmp(x, y, bytes) == 0;
}

template <class Element>
void expect_bits_of_the_cpp_forms(int element)
{
  for (const int layout : {TORVELIN_PACKED_UPPER, TORVELIN_PACKED_LOWER}) {
    const Records<Element> records(element, layout);
    const auto cpp = records.template cpp<Element>();
    for (const int vectors : {TORVELIN_VECTORS_ALL, TORVELIN_VECTORS_SMALLEST,
                              TORVELIN_VECTORS_LARGEST}) {
      SCOPED_TRACE(::testing::Message() << "layout " << layout << " vectors "
                                        << vectors << " element " << element);
      // Three doubles per matrix make the 24-byte stride of w. q has room for nine complex
      // entries, 144 bytes per matrix, even when one vector uses only the first 48.
      std::vector<double> w(3 * count), expected_w(3 * count);
      std::vector<Complex> q(9 * count), expected_q(9 * count);
      // The starting values -1 and -2 are placeholders the call has to overwrite for the checks
      // below to hold.
      std::vector<std::int32_t> status(count, -1);
      std::ptrdiff_t first_failure = -2;
      const bool one = vectors != TORVELIN_VECTORS_ALL;
      // One vector: entry i at q + n * 48 + i * 16.
      const std::ptrdiff_t failures = torvelin_eigh_packed_batch(
          count, &records.stack, w.data(), 24, 8,
          reinterpret_cast<double*>(q.data()), one ? 48 : 144, one ? 16 : 48,
          16, vectors, 1, status.data(), 4, nullptr, 3, &first_failure);
      torvelin::PackedOptions packed;
      packed.descending = true;
      // The cast relies on the C constants and the C++ enumerators having the same numeric values.
      packed.vectors = static_cast<torvelin::Eigenvectors>(vectors);
      // Exactly one of the two vector outputs is given: the matrix stack for all vectors, or the
      // vector stack with a 48-byte stride for one.
      const torvelin::BatchResult expected = torvelin::eigh_packed_batch(
          count, cpp, {expected_w.data(), 24},
          one ? torvelin::MatrixStack<Complex>{nullptr}
              : torvelin::MatrixStack<Complex>{expected_q.data()},
          one ? torvelin::VectorStack<Complex>(expected_q.data(), 48)
              : torvelin::VectorStack<Complex>(),
          {}, torvelin::Options(), packed);
      EXPECT_EQ(failures, expected.failures);
      EXPECT_EQ(first_failure, expected.first_failure);
      EXPECT_TRUE(same_bytes(w.data(), expected_w.data(), 24 * count));
      // Only the part in use is compared: 48 * 301 = 14448 bytes for one vector, 144 * 301 = 43344
      // for all.
      EXPECT_TRUE(
          same_bytes(q.data(), expected_q.data(), (one ? 48 : 144) * count));
      EXPECT_EQ(status[count - 1], TORVELIN_STATUS_OK);

      std::vector<double> values(3 * count);
      // The values-only call must report as many failures as the solve with vectors did on the
      // same input.
      EXPECT_EQ(torvelin_eigvalsh_packed_batch(count, &records.stack,
                                               values.data(), 24, 8, 0, nullptr,
                                               0, nullptr, 1, nullptr),
                expected.failures);
      std::vector<double> expected_values(3 * count);
      (void)torvelin::eigvalsh_packed_batch(count, cpp,
                                            {expected_values.data(), 24}, {});
      EXPECT_TRUE(
          same_bytes(values.data(), expected_values.data(), 24 * count));
    }
  }
}

TEST(CPackedStacks, GiveTheBitsOfTheCppPackedForms)
{
  expect_bits_of_the_cpp_forms<Complex>(TORVELIN_ELEMENT_COMPLEX_DOUBLE);
  expect_bits_of_the_cpp_forms<std::complex<float>>(
      TORVELIN_ELEMENT_COMPLEX_FLOAT);
}

TEST(CPackedStacks, ArgumentErrorsReturnTheirCodeAndWriteNothing)
{
  // Four matrices of six doubles each, stored one after another, so component k starts at element
  // k and steps by 48 bytes.
  std::vector<double> components(6 * 4, 1.0);
  torvelin_packed_stack good{};
  for (int k = 0; k < 6; k++) {
    good.component[k] = &components[k];
    good.matrix_stride[k] = 6 * sizeof(double);
  }
  good.layout = TORVELIN_PACKED_LOWER;
  good.element = TORVELIN_ELEMENT_DOUBLE;
  // Sized for four matrices: 3 values each in w, and 9 complex entries, or 18 doubles, each in q.
  // A matrix of ones has eigenvalues 3, 0 and 0, so a result written by mistake would not look
  // like the fill value -3.
  std::vector<double> w(12, -3.0), q(72, -3.0);
  torvelin_options unsorted = torvelin_default_options();
  unsorted.sort = 0;
  torvelin_options analytic = torvelin_default_options();
  analytic.method = TORVELIN_METHOD_ANALYTIC;

  struct Case {
    const char* name;
    torvelin_packed_stack stack;
    // A separate flag, because the stack is held by value and its address is never null.
    bool null_stack;
    double* w;
    int vectors;
    int descending;
    const torvelin_options* options;
    std::ptrdiff_t count;
    ptrdiff_t expected;
  };
  torvelin_packed_stack null_component = good, bad_layout = good,
                        bad_element = good, overlapping = good;
  null_component.component[2] = nullptr;
  bad_layout.layout = 2;
  bad_element.element = 4;
  // With the 48-byte stride, matrices 0 and 1 would take this component from w[1] and w[7], both
  // inside the output range.
  overlapping.component[5] = &w[1];  // a component inside w
  // Each row starts from valid arguments and changes only what its error needs, so the returned
  // code has one cause. The unsorted options are paired once with descending order and once with a
  // single vector.
  const Case cases[] = {
      {"null stack", good, true, w.data(), 0, 0, nullptr, 4,
       TORVELIN_ERROR_NULL_POINTER},
      {"null w", good, false, nullptr, 0, 0, nullptr, 4,
       TORVELIN_ERROR_NULL_POINTER},
      {"null component", null_component, false, w.data(), 0, 0, nullptr, 4,
       TORVELIN_ERROR_NULL_POINTER},
      {"bad layout", bad_layout, false, w.data(), 0, 0, nullptr, 4,
       TORVELIN_ERROR_BAD_OPTION},
      {"bad element", bad_element, false, w.data(), 0, 0, nullptr, 4,
       TORVELIN_ERROR_BAD_OPTION},
      {"bad vectors", good, false, w.data(), 3, 0, nullptr, 4,
       TORVELIN_ERROR_BAD_OPTION},
      {"bad descending", good, false, w.data(), 0, 2, nullptr, 4,
       TORVELIN_ERROR_BAD_OPTION},
      {"descending unsorted", good, false, w.data(), 0, 1, &unsorted, 4,
       TORVELIN_ERROR_BAD_OPTION},
      {"one vector unsorted", good, false, w.data(), 1, 0, &unsorted, 4,
       TORVELIN_ERROR_BAD_OPTION},
      {"analytic", good, false, w.data(), 0, 0, &analytic, 4,
       TORVELIN_ERROR_BAD_OPTION},
      {"negative count", good, false, w.data(), 0, 0, nullptr, -1,
       TORVELIN_ERROR_NEGATIVE_COUNT},
      {"overlap", overlapping, false, w.data(), 0, 0, nullptr, 4,
       TORVELIN_ERROR_OVERLAP},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(torvelin_eigh_packed_batch(
                  c.count, c.null_stack ? nullptr : &c.stack, c.w, 24, 8,
                  q.data(), 144, 48, 16, c.vectors, c.descending, nullptr, 0,
                  c.options, 1, nullptr),
              c.expected)
        << c.name;
  }
  // Checked once after all the cases, so a write by any of them shows up here. This has to come
  // before the final call, which succeeds and fills w.
  for (const double value : w) {
    ASSERT_EQ(value, -3.0);
  }
  for (const double value : q) {
    ASSERT_EQ(value, -3.0);
  }
  // eigvalsh takes every method.
  EXPECT_EQ(torvelin_eigvalsh_packed_batch(4, &good, w.data(), 24, 8, 1,
                                           nullptr, 0, &analytic, 1, nullptr),
            0);
}

}  // namespace
