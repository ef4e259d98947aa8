// Whether a matrix read with both triangles is Hermitian, as the routines
// assume when they read only its upper triangle.  (Whether the upper
// triangle is finite is the layer's own scan,
// torvelin::internal::upper_triangle_is_finite, which decides the status
// non-finite-input.)
#ifndef TORVELIN_TOOL_HERMITIAN_CHECK_H
#define TORVELIN_TOOL_HERMITIAN_CHECK_H

#include <complex>

namespace torvelin_tool {

// Differences up to this fraction of the largest entry magnitude are
// rounding, not a different matrix.
constexpr double hermitian_tolerance = 1e-10;

// True when every entry below the diagonal is the conjugate of its mirror
// and the diagonal is real, within hermitian_tolerance times the largest
// finite real or imaginary part of the upper triangle (the part that is
// used; an infinite lower entry cannot make the tolerance infinite).
// Identical values (NaN with NaN, infinity with infinity) always agree.
bool is_hermitian(const std::complex<double> matrix[3][3]);

}  // namespace torvelin_tool

#endif
