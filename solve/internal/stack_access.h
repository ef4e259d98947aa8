// Reading matrices from a strided stack and writing results to one: the
// loads and stores of the batch forms.
//
// Each entry goes through memcpy: strides may be negative or unaligned,
// and the element type of the input may be complex or real.  Stacks laid
// out as the per-matrix functions take their arrays (complex rows of three
// adjacent entries, aligned) are read and written in place instead, which
// gives the same bits without the copies.
#ifndef TORVELIN_SOLVE_STACK_ACCESS_H
#define TORVELIN_SOLVE_STACK_ACCESS_H

#include "matrix_scaling.h"
#include "torvelin_solve.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace torvelin::internal {

using Complex = std::complex<double>;

inline Complex load_entry(const char* entry, const Complex*)
{
  double parts[2];
  std::memcpy(parts, entry, sizeof parts);
  return {parts[0], parts[1]};
}

inline Complex load_entry(const char* entry, const double*)
{
  double real;
  std::memcpy(&real, entry, sizeof real);
  return {real, 0.0};
}

// The conjugate of a stored lower entry, as the upper entry it stands for:
// the imaginary part negated by 0 - x, which keeps a zero one +0, so that a
// matrix whose two triangles hold the same real values (as a + a^H gives
// them) reads the same from either; real entries (imaginary part +0) come
// out unchanged.
inline Complex mirrored(const Complex& lower_entry)
{
  return {lower_entry.real(), 0.0 - lower_entry.imag()};
}

// The upper triangle of the matrix at matrix, read from the triangle
// whose entry (i, j), i <= j, lies at i * row_stride + j * column_stride
// (for the lower triangle, the strides of the transpose); the strictly
// lower triangle of A is not written (nothing reads it).
template <class Element>
inline void load_triangle(const char* matrix, std::ptrdiff_t row_stride,
                          std::ptrdiff_t column_stride, bool lower,
                          Complex A[3][3])
{
  const Element* element_type = nullptr;
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      A[i][j] =
          load_entry(matrix + i * row_stride + j * column_stride, element_type);
    }
  }
  // The lower triangle is the upper one of the transpose, each entry
  // conjugated and the diagonal taken as real.
  if (lower) {
    for (int i = 0; i < 3; i++) {
      A[i][i] = {A[i][i].real(), 0.0};
      for (int j = i + 1; j < 3; j++) {
        A[i][j] = mirrored(A[i][j]);
      }
    }
  }
}

// The upper triangle of matrix n, read from the stack's triangle.
template <class Element>
inline void load_matrix(const MatrixStack<const Element>& stack,
                        std::ptrdiff_t n, Complex A[3][3])
{
  const char* matrix =
      reinterpret_cast<const char*>(stack.data) + n * stack.matrix_stride;
  const bool lower = stack.triangle == Triangle::lower;
  load_triangle<Element>(matrix, lower ? stack.column_stride : stack.row_stride,
                         lower ? stack.row_stride : stack.column_stride, lower,
                         A);
}

// Whether matrix n of the stack is, at its own address, the
// std::complex<double>[3][3] the per-matrix functions read: complex entries,
// the upper triangle, rows of three adjacent entries (row_stride 48,
// column_stride 16), and every matrix aligned as std::complex<double> is
// (any matrix_stride, of any sign, that keeps the alignment).
template <class Element>
inline bool in_place(const MatrixStack<Element>& stack)
{
  if constexpr (sizeof(Element) != sizeof(Complex)) {
    return false;  // real entries are widened by load_matrix
  } else {
    constexpr std::ptrdiff_t alignment = alignof(Complex);
    return stack.triangle == Triangle::upper
           && stack.row_stride == 3 * std::ptrdiff_t(sizeof(Complex))
           && stack.column_stride == std::ptrdiff_t(sizeof(Complex))
           && reinterpret_cast<std::uintptr_t>(stack.data) % alignment == 0
           && stack.matrix_stride % alignment == 0;
  }
}

// Matrix n of an in_place stack, as the array it is.
template <class Element>
inline Complex (*matrix_at(const MatrixStack<Element>& stack,
                           std::ptrdiff_t n))[3]
{
  char* matrix = const_cast<char*>(reinterpret_cast<const char*>(stack.data))
                 + n * stack.matrix_stride;
  return reinterpret_cast<Complex(*)[3]>(matrix);
}

// How the batch forms read a stack's matrices: in place (see in_place), or
// loaded from rows of three adjacent entries (a C-ordered array of complex
// or real elements, either triangle: the strides known at compile time),
// or loaded through the strides as they are.
enum class StackRead { in_place, upper_rows, lower_rows, strided };

template <class Element>
inline StackRead stack_read(const MatrixStack<const Element>& stack)
{
  if (in_place(stack)) {
    return StackRead::in_place;
  }
  constexpr std::ptrdiff_t size = sizeof(Element);
  if (stack.row_stride == 3 * size && stack.column_stride == size) {
    return stack.triangle == Triangle::lower ? StackRead::lower_rows
                                             : StackRead::upper_rows;
  }
  return StackRead::strided;
}

// Matrix n as the per-matrix functions read it: in place where read says
// so, else loaded into storage.  read is a template argument, so that the
// choice is made once per batch, not once per matrix.
template <StackRead read, class Element>
inline const Complex (*readable_matrix(const MatrixStack<const Element>& stack,
                                       std::ptrdiff_t n,
                                       MatrixStorage& storage))[3]
{
  constexpr std::ptrdiff_t size = sizeof(Element);
  Complex(*loaded)[3] = storage.matrix();
  if constexpr (read == StackRead::in_place) {
    return matrix_at(stack, n);
  } else if constexpr (read == StackRead::strided) {
    load_matrix(stack, n, loaded);
    return loaded;
  } else {
    const char* matrix =
        reinterpret_cast<const char*>(stack.data) + n * stack.matrix_stride;
    if constexpr (read == StackRead::upper_rows) {
      load_triangle<Element>(matrix, 3 * size, size, false, loaded);
    } else {
      load_triangle<Element>(matrix, size, 3 * size, true, loaded);
    }
    return loaded;
  }
}

template <class Element>
inline void store_vector(const VectorStack<Element>& stack, std::ptrdiff_t n,
                         const Element* values, int count)
{
  char* vector = reinterpret_cast<char*>(stack.data) + n * stack.matrix_stride;
  for (int k = 0; k < count; k++) {
    std::memcpy(vector + k * stack.element_stride, &values[k], sizeof(Element));
  }
}

inline void store_matrix(const MatrixStack<Complex>& stack, std::ptrdiff_t n,
                         const Complex Q[3][3])
{
  char* matrix = reinterpret_cast<char*>(stack.data) + n * stack.matrix_stride;
  for (int i = 0; i < 3; i++) {
    for (int j = 0; j < 3; j++) {
      std::memcpy(matrix + i * stack.row_stride + j * stack.column_stride,
                  &Q[i][j], sizeof(Complex));
    }
  }
}

}  // namespace torvelin::internal

#endif
