// The bytes an argument of a batch occupies, and the overlap rules that the
// batch forms (batch.cpp) and the C interface (bindings/c_interface.cpp)
// apply to them before anything is written.
//
// Method
//   Each argument is a region: element_size bytes at
//     base + sum_k index_k * stride_k,  0 <= index_k < extent_k,
//   with at most three dimensions.  Its [lowest, highest] byte range is
//   computed exactly in 128-bit arithmetic, so that no stride or count can
//   wrap around and hide an overlap; a range outside the address space is
//   reported as such.  Two regions intersect when their ranges share a
//   byte (a test on the whole range: regions interleaved through their
//   strides intersect even where no element is shared).  The elements of
//   one region are disjoint when, ordered by magnitude, each stride is at
//   least the span of the dimensions below it: every layout of a
//   non-overlapping array that NumPy or Fortran produces, transposed or
//   reversed, has this form.  The batch forms also accept stacks that
//   intersect only as the fields of an array of records do: one matrix
//   stride, each matrix's bytes in the gap between two of the other's.
//
// Cost
//   A few 128-bit multiplies and compares per argument, whatever the count:
//   nothing beside the work of one matrix.
#ifndef TORVELIN_SOLVE_INTERNAL_ARGUMENT_REGIONS_H
#define TORVELIN_SOLVE_INTERNAL_ARGUMENT_REGIONS_H

#include <cstddef>
#include <cstdint>
#include <utility>

namespace torvelin {
namespace internal {

__extension__ using WideOffset = __int128;

struct Dimension {
  std::ptrdiff_t extent;
  std::ptrdiff_t stride;
};

// An argument: element_size bytes at base + sum_k index_k * stride_k.
// output: whether it is written (an input may overlap itself and other
// inputs).
struct Region {
  const void* base;
  std::size_t element_size;
  Dimension dimensions[3];
  int dimension_count;
  bool output;
  WideOffset lowest = 0;    // filled by locate
  WideOffset highest = -1;  // lowest > highest: empty
};

inline bool empty(const Region& region)
{
  return region.lowest > region.highest;
}

inline WideOffset magnitude(std::ptrdiff_t value)
{
  return value < 0 ? -WideOffset(value) : WideOffset(value);
}

// Computes region's byte range; false if it leaves the address space.  A
// region with an extent of 0 stays empty.
inline bool locate(Region& region)
{
  constexpr WideOffset address_space = WideOffset(1) << 64;
  for (int k = 0; k < region.dimension_count; k++) {
    if (region.dimensions[k].extent <= 0) {
      return true;  // no element: stays empty
    }
  }
  WideOffset lowest = WideOffset(reinterpret_cast<std::uintptr_t>(region.base));
  WideOffset highest = lowest + WideOffset(region.element_size) - 1;
  for (int k = 0; k < region.dimension_count; k++) {
    const Dimension& dimension = region.dimensions[k];
    // Below 2^126 in magnitude for the count, 2^65 for the other
    // dimensions (extents 2 and 3): the sums cannot overflow.
    const WideOffset reach =
        WideOffset(dimension.extent - 1) * WideOffset(dimension.stride);
    (reach < 0 ? lowest : highest) += reach;
  }
  if (lowest < 0 || highest >= address_space) {
    return false;
  }
  region.lowest = lowest;
  region.highest = highest;
  return true;
}

// Whether distinct elements of the region are disjoint, by the nesting of
// the strides (see the top of this file).
inline bool elements_are_disjoint(const Region& region)
{
  Dimension used[3];
  int count = 0;
  for (int k = 0; k < region.dimension_count; k++) {
    if (region.dimensions[k].extent > 1) {
      used[count++] = region.dimensions[k];
    }
  }
  for (int k = 1; k < count; k++) {  // insertion sort by |stride|
    for (int m = k;
         m > 0 && magnitude(used[m].stride) < magnitude(used[m - 1].stride);
         m--) {
      std::swap(used[m], used[m - 1]);
    }
  }
  WideOffset span = WideOffset(region.element_size);
  for (int k = 0; k < count; k++) {
    const WideOffset stride = magnitude(used[k].stride);
    if (stride < span) {
      return false;
    }
    span += stride * WideOffset(used[k].extent - 1);
  }
  return true;
}

// Whether the ranges of two located regions share a byte.
inline bool intersect(const Region& x, const Region& y)
{
  return !empty(x) && !empty(y) && x.lowest <= y.highest
         && y.lowest <= x.highest;
}

// Whether two located stacks with one matrix stride (the first dimension)
// are interleaved without meeting, as the fields of an array of records
// are: each matrix's bytes, from its lowest to its highest, fall in the gap
// that the other stack leaves between two of its matrices.
inline bool interleaved_apart(const Region& x, const Region& y)
{
  if (x.dimension_count < 1 || y.dimension_count < 1
      || x.dimensions[0].extent < 2 || y.dimensions[0].extent < 2
      || x.dimensions[0].stride != y.dimensions[0].stride
      || x.dimensions[0].stride == 0) {
    return false;
  }
  // Matrix 0's bytes of each: its range without the first dimension.
  const auto first_matrix = [](Region region) {
    region.dimensions[0].extent = 1;
    region.lowest = 0;
    region.highest = -1;
    locate(region);
    return region;
  };
  const Region a = first_matrix(x);
  const Region b = first_matrix(y);
  const WideOffset period = magnitude(x.dimensions[0].stride);
  const WideOffset width_a = a.highest - a.lowest + 1;
  const WideOffset width_b = b.highest - b.lowest + 1;
  WideOffset gap = (b.lowest - a.lowest) % period;  // where b starts after a
  if (gap < 0) {
    gap += period;
  }
  return width_a <= gap && gap + width_b <= period;
}

enum class RegionFault { none, outside_address_space, overlap };

// What region_fault makes of stacks interleaved without meeting (see
// interleaved_apart): an overlap (the C interface's documented rule), or
// none (the C++ batch forms, whose callers keep results in arrays of
// records).
enum class Interleaving { overlap, allowed };

// Locates every region and applies the rules: no region outside the address
// space; no output whose elements share bytes, or whose range intersects
// another region's (unless the two are interleaved apart and interleaving
// says they may be).  The first fault found in that order.
template <int Count>
RegionFault region_fault(Region (&regions)[Count],
                         Interleaving interleaving = Interleaving::overlap)
{
  for (Region& region : regions) {
    if (!locate(region)) {
      return RegionFault::outside_address_space;
    }
  }
  for (int i = 0; i < Count; i++) {
    if (regions[i].output && !elements_are_disjoint(regions[i])) {
      return RegionFault::overlap;
    }
    for (int j = i + 1; j < Count; j++) {
      if ((regions[i].output || regions[j].output)
          && intersect(regions[i], regions[j])
          && !(interleaving == Interleaving::allowed
               && interleaved_apart(regions[i], regions[j]))) {
        return RegionFault::overlap;
      }
    }
  }
  return RegionFault::none;
}

}  // namespace internal
}  // namespace torvelin

#endif
