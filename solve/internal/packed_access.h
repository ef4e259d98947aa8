// Reading packed stacks (torvelin_solve.h, PackedStack): the six components
// of each matrix gathered into the contiguous stack the batch forms read
// fastest, a chunk of matrices at a time.
//
// Method
//   Component k of matrix first + n is copied (memcpy: any stride, any
//   alignment) into entry position[k] of matrix n of the chunk, an array
//   Widened[count][9] in the layout of std::complex<double>[3][3] (or
//   double[3][3] for real elements).  The upper layout fills the upper
//   triangle and the chunk is read with Triangle::upper; the lower layout
//   fills the lower triangle, read with Triangle::lower, whose conjugation
//   of the stored entries is then the batch forms' own.  Only the six
//   entries of the triangle are written: nothing reads the other three.
//   The matrices are filled one after the other, each from the six
//   streams of its components (three times faster than a pass per
//   component, which writes each line of the chunk six times: 3 ns a
//   matrix against 8 for six double arrays, measured).
//
// Special cases
//   Complex diagonal components: the imaginary part is ignored (stored as
//   +0), as Triangle::lower ignores the diagonal's, for both layouts.
//   Single-precision elements are widened exactly (float to double).
//
// Cost
//   Six loads and stores per matrix into a chunk that stays in the first
//   level of cache while the lanes read it back; against the 9 (real) or
//   18 (complex) loads of a contiguous stack, the packed stack reads fewer
//   bytes from memory.
#ifndef TORVELIN_SOLVE_INTERNAL_PACKED_ACCESS_H
#define TORVELIN_SOLVE_INTERNAL_PACKED_ACCESS_H

#include "torvelin_solve.h"

#include <complex>
#include <cstddef>
#include <cstring>
#include <type_traits>

namespace torvelin::internal {

// The matrices a thread gathers and solves at a time: a multiple of every
// lane width (8), so that the lanes read whole blocks in place, and few
// enough that the chunk (18 KiB complex, with the vectors of the
// one-vector path another 18 KiB) stays in the caches between the gather,
// the solve and the copy of the outputs; the batch call per chunk costs
// about 1 ns a matrix at this size.
constexpr std::ptrdiff_t packed_chunk_matrices = 128;

// The element type of the chunk: double for real components, complex
// double for complex ones.
template <class Element>
using WidenedElement = std::conditional_t<
    std::is_same_v<
        Element,
        std::complex<double>> || std::is_same_v<Element, std::complex<float>>,
    std::complex<double>, double>;

// Entry 3 i + j of the matrix that component k fills, per layout.
constexpr int upper_component_positions[6] = {0, 1, 2, 4, 5, 8};
constexpr int lower_component_positions[6] = {0, 3, 4, 6, 7, 8};

// Whether component k lies on the diagonal (its imaginary part ignored).
constexpr bool is_diagonal_position(int position)
{
  return position == 0 || position == 4 || position == 8;
}

// The triangle the chunk of a layout is read with.
constexpr Triangle chunk_triangle(PackedLayout layout)
{
  return layout == PackedLayout::lower ? Triangle::lower : Triangle::upper;
}

inline double widened(float value, bool)
{
  return value;
}
inline double widened(double value, bool)
{
  return value;
}

template <class Part>
inline std::complex<double> widened(const std::complex<Part>& value,
                                    bool diagonal)
{
  return {static_cast<double>(value.real()),
          diagonal ? 0.0 : static_cast<double>(value.imag())};
}

// Matrices [first, first + count) of the packed stack into chunk, an array
// WidenedElement<Element>[count][9] (see Method above), the layout's
// positions known at compile time.
template <class Element, PackedLayout layout>
void gather_packed_layout(const PackedStack<const Element>& stack,
                          std::ptrdiff_t first, std::ptrdiff_t count,
                          WidenedElement<Element>* chunk)
{
  const char* components[6];
  std::ptrdiff_t strides[6];
  for (int k = 0; k < 6; k++) {
    strides[k] = stack.matrix_stride[k];
    components[k] =
        reinterpret_cast<const char*>(stack.component[k]) + first * strides[k];
  }
  for (std::ptrdiff_t n = 0; n < count; n++) {
#pragma GCC unroll 6
    for (int k = 0; k < 6; k++) {
      const int position = layout == PackedLayout::lower
                               ? lower_component_positions[k]
                               : upper_component_positions[k];
      Element value;
      std::memcpy(&value, components[k] + n * strides[k], sizeof value);
      chunk[9 * n + position] = widened(value, is_diagonal_position(position));
    }
  }
}

template <class Element>
void gather_packed(const PackedStack<const Element>& stack,
                   std::ptrdiff_t first, std::ptrdiff_t count,
                   WidenedElement<Element>* chunk)
{
  if (stack.layout == PackedLayout::lower) {
    gather_packed_layout<Element, PackedLayout::lower>(stack, first, count,
                                                       chunk);
  } else {
    gather_packed_layout<Element, PackedLayout::upper>(stack, first, count,
                                                       chunk);
  }
}

}  // namespace torvelin::internal

#endif
