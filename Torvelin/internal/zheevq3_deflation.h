// When the QL iteration of zheevq3 takes an off-diagonal element of the
// tridiagonal matrix as zero, written once for the routine and for the
// solver layer's lane twin of it (solve/internal/lanes/zheevq3_lanes.h).
//
// Not installed: it belongs to the library's sources.  Constants only, so
// that every per-target source of the layer may include it.
#ifndef TORVELIN_INTERNAL_ZHEEVQ3_DEFLATION_H
#define TORVELIN_INTERNAL_ZHEEVQ3_DEFLATION_H

namespace torvelin::internal::zheevq3_deflation {

// e[m] is negligible when |e[m]| + g == g, g = |w[m]| + |w[m+1]| (an exact
// floating-point equality, no tolerance), or when |e[m]| lies below this
// bound, the smallest normal double.  A subnormal e[m] has too few
// significant bits for the sweeps to make it smaller in a predictable way:
// next to diagonal entries that are themselves subnormal or zero the exact
// test can miss by a rounding tie, and then a sweep changes nothing, again
// and again, until the iteration limit.  Against a matrix of unit size
// (the solver layer brings every matrix there) such an element is a
// perturbation below 2^-1022 of the norm, far below the rounding of any
// entry; wherever the exact test already deflates, the second test changes
// nothing.
constexpr double smallest_significant_element = 0x1p-1022;

// Sweeps allowed per off-diagonal position before the routine gives up.
constexpr int iteration_limit = 30;

}  // namespace torvelin::internal::zheevq3_deflation

#endif
