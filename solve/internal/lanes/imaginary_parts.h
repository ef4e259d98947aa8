// The imaginary parts of the lane kernels' numbers: W doubles for complex
// matrices, a zero known at compile time for real ones.  The kernels are
// written once, on an entry policy (ComplexEntries or RealEntries) whose
// Imaginary type holds every imaginary part; under RealEntries it is
// ZeroPart, and the terms it enters fold away at compile time, so that a
// real matrix costs the real arithmetic alone.
//
// Method
//   ZeroPart's operators are the identities of a zero operand:
//     x * 0 = 0 * x = 0,   x + 0 = 0 + x = x,   x - 0 = x,
//   with 0 op 0 = 0.  On a complex matrix with zero imaginary parts, the
//   complex kernel computes the same real parts through the same
//   operations in the same order, plus terms that are products with a
//   zero (zero themselves, for finite operands).  Adding or subtracting a
//   zero leaves a nonzero sum unchanged, bit for bit; it can only change
//   the sign of a zero sum.  So the real kernel's nonzero results are the
//   complex kernel's bits on the complex copy, and its zeros are zeros
//   whose sign may differ: the complex kernel's imaginary parts are zeros
//   of either sign, the real kernel's +0 (as stack_access.h writes them).
//
// Special cases
//   Only operations whose result does not depend on the sign of a zero
//   operand once it is nonzero are given (no division by ZeroPart, no
//   square root of it).  The one sign-sensitive operation of the kernels,
//   the eigenvalues' atan2(y, q), depends on the sign of a zero q only
//   where y is zero too, that is for a spectrum within rounding of a
//   single point; the lanes the closed forms take have a spread of the
//   size of C (solved as given only when the mean diagonal is below the
//   spread, shifted to a trace near zero otherwise): no lane they take
//   meets it.  Where the complex kernel multiplies an infinite real
//   part by a zero imaginary part it gets NaN and the real kernel 0: in a
//   lane the closed forms take every product is finite (entries at most
//   as_given_largest, or of unit size), and an infinity arises only as
//   1 / |v|^2 of a vanishing squared length, which leaves v's real parts
//   non-finite in both kernels: both reject the lane or fail its
//   certificate alike.
//
// LaneVectors: Q on the lanes; under RealEntries its imaginary parts take
// no register and no instruction, and are stored as +0.
#ifndef TORVELIN_SOLVE_LANES_IMAGINARY_PARTS_H
#define TORVELIN_SOLVE_LANES_IMAGINARY_PARTS_H

#include "lanes.h"

#include <cstring>

namespace torvelin::internal {
namespace {

// The imaginary part of an entry of a real matrix, and of everything
// computed from such entries alone.  Members of this type are declared
// [[no_unique_address]]: an empty member otherwise takes a byte, padded to
// the width of the vectors beside it, which every copy of the structure
// then moves.
struct ZeroPart {};

// x * 0 and 0 * x: 0.
template <class T>
ZeroPart operator*(const T&, ZeroPart)
{
  return {};
}
template <class T>
ZeroPart operator*(ZeroPart, const T&)
{
  return {};
}
inline ZeroPart operator*(ZeroPart, ZeroPart)
{
  return {};
}

// x + 0 and 0 + x: x.
template <class T>
T operator+(const T& x, ZeroPart)
{
  return x;
}
template <class T>
T operator+(ZeroPart, const T& x)
{
  return x;
}
inline ZeroPart operator+(ZeroPart, ZeroPart)
{
  return {};
}

// x - 0: x.  (0 - x, which is -x but for the sign of a zero x, is not
// given: the kernels never subtract a real part from an imaginary one.)
template <class T>
T operator-(const T& x, ZeroPart)
{
  return x;
}
// 0 - 0, -0 and the conjugate's 0.0 - 0: 0.
inline ZeroPart operator-(ZeroPart, ZeroPart)
{
  return {};
}
inline ZeroPart operator-(ZeroPart)
{
  return {};
}
inline ZeroPart operator-(double, ZeroPart)
{
  return {};
}  // conj

// Complex matrices: every imaginary part is W doubles.
template <int W>
struct ComplexEntries {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Imaginary = Value;

  static constexpr bool real = false;

  static Imaginary zero() { return L::broadcast(0.0); }

  // The imaginary part `index` of a source (stack_access.h).
  template <class Source>
  [[gnu::always_inline]] static Imaginary imaginary_part(const Source& source,
                                                         int index)
  {
    return source.part(index);
  }

  // The lanes whose part x is zero.
  static Mask is_zero(Imaginary x) { return x == 0.0; }

  // An entry's larger part, max(|re|, |im|).
  static Value larger_part(Value re, Imaginary im)
  {
    return L::larger(L::absolute(re), L::absolute(im));
  }

  static Imaginary select(Mask mask, Imaginary x, Imaginary y)
  {
    return mask ? x : y;
  }

  // x, or a zero of its sign where size < below (Lanes::clear_below).
  static Imaginary clear_below(Imaginary x, Value size, Value below)
  {
    return L::clear_below(x, size, below);
  }
};

// Real matrices: every imaginary part is ZeroPart.
template <int W>
struct RealEntries {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Imaginary = ZeroPart;

  static constexpr bool real = true;

  static Imaginary zero() { return {}; }

  template <class Source>
  [[gnu::always_inline]] static Imaginary imaginary_part(const Source&, int)
  {
    return {};
  }

  static Mask is_zero(Imaginary) { return L::broadcast(0.0) == 0.0; }

  // max(|re|, +0) is |re| for every re but NaN.
  static Value larger_part(Value re, Imaginary) { return L::absolute(re); }

  static Imaginary select(Mask, Imaginary, Imaginary) { return {}; }

  static Imaginary clear_below(Imaginary, Value, Value) { return {}; }
};

// Q on the lanes: the parts of entry (i, k) at real(3 i + k) and
// imaginary(3 i + k); parts holds them in the order of LaneBlock::vectors
// (complex: real and imaginary parts side by side), so that the stores
// move whole runs of parts.
template <class Entries, bool real_entries = Entries::real>
struct LaneVectors {
  using Value = typename Entries::Value;
  Value parts[18];

  Value& real(int entry) { return parts[2 * entry]; }
  const Value& real(int entry) const { return parts[2 * entry]; }
  Value& imaginary(int entry) { return parts[2 * entry + 1]; }
  const Value& imaginary(int entry) const { return parts[2 * entry + 1]; }
};

// Real matrices: the nine real parts; every imaginary part is ZeroPart
// (what is assigned to it is ZeroPart too, and nothing is kept).
template <class Entries>
struct LaneVectors<Entries, true> {
  using Value = typename Entries::Value;
  Value parts[9];
  [[no_unique_address]] ZeroPart zero;

  Value& real(int entry) { return parts[entry]; }
  const Value& real(int entry) const { return parts[entry]; }
  ZeroPart& imaginary(int) { return zero; }
  ZeroPart imaginary(int) const { return {}; }
};

}  // namespace
}  // namespace torvelin::internal

#endif
