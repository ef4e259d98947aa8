// A stack of 3x3 matrices inside a NumPy array of any strides.
//
// The array has shape (..., 3, 3); the leading "batch" axes are walked in
// C order, so matrix n of the walk is the one NumPy's ravel would put at
// position n.  Strides are in bytes and may be negative or unaligned, hence
// the element loads through memcpy.
#ifndef TORVELIN_PYTHON_STRIDED_MATRICES_H
#define TORVELIN_PYTHON_STRIDED_MATRICES_H

#include <complex>
#include <cstddef>
#include <cstring>

namespace torvelin_python {

// NumPy's own limit on the number of axes.
constexpr int maximum_batch_axes = 64;

struct StridedMatrices {
  const char* data = nullptr;
  int batch_axes = 0;
  std::ptrdiff_t batch_shape[maximum_batch_axes] = {};
  std::ptrdiff_t batch_strides[maximum_batch_axes] = {};
  std::ptrdiff_t row_stride = 0;
  std::ptrdiff_t column_stride = 0;
};

// Byte offset of each matrix in turn, starting anywhere in the walk: the
// index is kept per axis and carried like the digits of a counter.
class MatrixCursor {
 public:
  MatrixCursor(const StridedMatrices& matrices, std::ptrdiff_t first)
      : matrices_(matrices)
  {
    for (int axis = matrices.batch_axes - 1; axis >= 0; axis--) {
      const std::ptrdiff_t extent = matrices.batch_shape[axis];
      index_[axis] = first % extent;
      first /= extent;
      offset_ += index_[axis] * matrices.batch_strides[axis];
    }
  }

  const char* matrix() const { return matrices_.data + offset_; }

  void advance()
  {
    for (int axis = matrices_.batch_axes - 1; axis >= 0; axis--) {
      offset_ += matrices_.batch_strides[axis];
      if (++index_[axis] < matrices_.batch_shape[axis]) {
        return;
      }
      offset_ -= index_[axis] * matrices_.batch_strides[axis];
      index_[axis] = 0;
    }
  }

 private:
  const StridedMatrices& matrices_;
  std::ptrdiff_t index_[maximum_batch_axes] = {};
  std::ptrdiff_t offset_ = 0;
};

inline std::complex<double> load_entry(const char* entry, std::complex<double>*)
{
  double parts[2];
  std::memcpy(parts, entry, sizeof parts);
  return {parts[0], parts[1]};
}

inline std::complex<double> load_entry(const char* entry, double*)
{
  double real;
  std::memcpy(&real, entry, sizeof real);
  return {real, 0.0};
}

// Copies the upper triangle with the diagonal, the only part the routines
// read; the strictly lower triangle of A is left as it is, so whatever the
// array holds there is never looked at.  Element is double or
// std::complex<double>.
template <class Element>
void load_upper_triangle(const StridedMatrices& matrices, const char* matrix,
                         std::complex<double> A[3][3])
{
  for (int i = 0; i < 3; i++) {
    for (int j = i; j < 3; j++) {
      A[i][j] = load_entry(matrix + i * matrices.row_stride + j * matrices.column_stride,
                           static_cast<Element*>(nullptr));
    }
  }
}

}  // namespace torvelin_python

#endif
