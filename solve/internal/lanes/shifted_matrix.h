// The lane twin of shifted_matrix.h: the route of W matrices at once (as
// given, shifted and scaled, or left to the later stages) and the matrix C
// the closed form solves, with the decisions of shift_and_scale lane by
// lane and its thresholds (route_thresholds.h).
//
// Method
//   With the sizes of shifted_matrix.h (an entry's larger part; a row's
//   largest entry):
//   1. Finite lanes (x * 0 is 0 for finite x, NaN otherwise) with an
//      off-diagonal entry, not graded (rows whose sizes differ by more than
//      graded_row_ratio), are taken.
//   2. As given: the largest entry magnitude in [as_given_smallest,
//      as_given_largest] and |mu| <= the shifted largest entry, mu =
//      ((a00 + a11) + a22) * mean_diagonal_factor.  Then C = A, of size s =
//      its largest entry magnitude.
//   3. Otherwise shifted: C = 2^j (A - mu I), 2^j bringing the shifted
//      largest entry into [0.5, 1), for entries within
//      [direct_scaling_smallest, direct_scaling_largest] and a shifted
//      largest entry in the normal range; 2^j and 2^-j are made from the
//      exponent field E of the shifted largest entry (j = 1022 - E: 2^j
//      has the field 2045 - E, 2^-j the field E + 1).  The certificate's
//      size is min(1, 2^j |A|_max), the root separation's 1.
//   4. An off-diagonal entry of C whose size lies below
//      negligible_entry_ratio times the shifted largest entry (as given
//      too) is a zero of its parts' signs.
//   Every multiply and add is the scalar route's, in its order, so a taken
//   lane's C is bit for bit the scalar route's.
//
// Special cases
//   Not taken (LaneOutcome::not_attempted, diagonal, non_finite: later
//   stages solve them, the ends of the double range on lanes too,
//   lanes/range_ends.h): non-finite lanes, diagonal lanes, graded lanes,
//   and shifted lanes outside the direct scaling window or with a shifted
//   largest entry below smallest_scalable_shifted_size.  Their C is
//   meaningless.  No lane traps.
//
// Real matrices (RealEntries, imaginary_parts.h): the imaginary parts are
// ZeroPart and take no operation; every decision and every part of C is
// the one the complex entries make of the matrix with zero imaginary
// parts, bit for bit, for every finite lane.
#ifndef TORVELIN_SOLVE_LANES_SHIFTED_MATRIX_H
#define TORVELIN_SOLVE_LANES_SHIFTED_MATRIX_H

#include "internal/lane_block.h"
#include "imaginary_parts.h"
#include "internal/route_thresholds.h"
#include "lanes.h"

#include <type_traits>

namespace torvelin::internal {
namespace {

template <int W, class Entries = ComplexEntries<W>>
struct ShiftedLanes {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Bits = typename L::Bits;
  using Imaginary = typename Entries::Imaginary;

  // The matrix a closed form solves, C: real diagonal a, b, c and the
  // entries d = C01, e = C12, f = C02.
  struct Matrix {
    Value a, b, c;
    Value d_real;
    [[no_unique_address]] Imaginary d_imag;
    Value e_real;
    [[no_unique_address]] Imaginary e_imag;
    Value f_real;
    [[no_unique_address]] Imaginary f_imag;
  };

  // Where the eigenvalues of C come back to A: w * unit + shift for the
  // shifted lanes, w itself for the others.
  struct Units {
    Mask shifted;
    Value unit;   // 2^-j
    Value shift;  // mu
  };

  // What prepare() found of each lane beyond C.
  struct Kinds {
    Mask finite;
    Mask diagonal;
    Mask graded;    // rows of very different sizes (route_thresholds.h)
    Mask scalable;  // shifted and scaled by one power of two each
    Value largest;  // the largest part magnitude of the upper triangle
  };

  // What every route reads of the input lanes first.
  struct Sizes {
    Mask finite;    // every part finite
    Mask diagonal;  // no off-diagonal entry
    Value largest;  // the largest entry's size
    Value off_diagonal_largest;
    Value smallest_entry;  // the smallest off-diagonal entry's size
    Value rows[3];         // each row's largest entry size
  };

  template <class Source>
  [[gnu::always_inline]] static Sizes sizes(const Source& block)
  {
    const Value a00 = block.part(input_a00);
    const Value a11 = block.part(input_a11);
    const Value a22 = block.part(input_a22);
    const Value d_real = block.part(input_a01_real);
    const Imaginary d_imag = Entries::imaginary_part(block, input_a01_imag);
    const Value f_real = block.part(input_a02_real);
    const Imaginary f_imag = Entries::imaginary_part(block, input_a02_imag);
    const Value e_real = block.part(input_a12_real);
    const Imaginary e_imag = Entries::imaginary_part(block, input_a12_imag);

    Sizes sizes;
    // |x| <= the largest finite double is false for infinities and NaN.
    // Compared, not multiplied by zero: near the bottom of the range the
    // parts are subnormal, and arithmetic on subnormal operands is slow.
    // Real entries' imaginary parts are zero, and finite.
    const auto finite = [](auto x) {
      if constexpr (std::is_same_v<decltype(x), ZeroPart>) {
        return L::broadcast(0.0) == 0.0;
      } else {
        return L::absolute(x) <= 0x1.fffffffffffffp1023;
      }
    };
    if constexpr (W == 1) {
      // One lane: the same decisions from one sum each, since a one-lane
      // mask lives in a general-purpose register and each comparison
      // combined into it costs a flag, a negation and an and.  x - x is +0
      // for every finite x (subnormal ones too, with no subnormal result)
      // and NaN otherwise; the magnitudes' sum is zero exactly when every
      // magnitude is (no cancellation, and a NaN stays).
      const auto residue = [](auto x) { return x - x; };
      const auto magnitude = [](auto x) {
        if constexpr (std::is_same_v<decltype(x), ZeroPart>) {
          return x;
        } else {
          return L::absolute(x);
        }
      };
      const Value residues =
          ((residue(a00) + residue(a11)) + (residue(a22) + residue(d_real)))
          + ((residue(d_imag) + residue(f_real))
             + (residue(f_imag) + residue(e_real)))
          + ((residue(e_imag)
              + residue(Entries::imaginary_part(block, input_a00_imag)))
             + (residue(Entries::imaginary_part(block, input_a11_imag))
                + residue(Entries::imaginary_part(block, input_a22_imag))));
      sizes.finite = residues == 0.0;
      const Value off_diagonal_magnitudes =
          ((magnitude(d_real) + magnitude(d_imag))
           + (magnitude(e_real) + magnitude(e_imag)))
          + (magnitude(f_real) + magnitude(f_imag));
      sizes.diagonal = off_diagonal_magnitudes == 0.0;
    } else {
      sizes.finite =
          ((finite(a00) & finite(a11)) & (finite(a22) & finite(d_real)))
          & ((finite(d_imag) & finite(f_real))
             & (finite(f_imag) & finite(e_real)))
          & ((finite(e_imag)
              & finite(Entries::imaginary_part(block, input_a00_imag)))
             & (finite(Entries::imaginary_part(block, input_a11_imag))
                & finite(Entries::imaginary_part(block, input_a22_imag))));
      sizes.diagonal = (d_real == 0.0) & Entries::is_zero(d_imag)
                       & (e_real == 0.0) & Entries::is_zero(e_imag)
                       & (f_real == 0.0) & Entries::is_zero(f_imag);
    }

    // The sizes of shifted_matrix.h: an entry's larger part.
    const Value m01 = Entries::larger_part(d_real, d_imag);
    const Value m02 = Entries::larger_part(f_real, f_imag);
    const Value m12 = Entries::larger_part(e_real, e_imag);
    sizes.off_diagonal_largest = L::larger(L::larger(m01, m02), m12);
    const Value smaller01 = m01 < m02 ? m01 : m02;
    sizes.smallest_entry = smaller01 < m12 ? smaller01 : m12;
    const Value s00 = L::absolute(a00);
    const Value s11 = L::absolute(a11);
    const Value s22 = L::absolute(a22);
    sizes.largest = L::larger(L::larger(s00, s11),
                              L::larger(s22, sizes.off_diagonal_largest));

    sizes.rows[0] = L::larger(s00, L::larger(m01, m02));
    sizes.rows[1] = L::larger(s11, L::larger(m01, m12));
    sizes.rows[2] = L::larger(s22, L::larger(m02, m12));
    return sizes;
  }

  // Graded: rows whose sizes differ by more than graded_row_ratio.
  [[gnu::always_inline]] static Mask graded(const Sizes& sizes)
  {
    const Value* row = sizes.rows;
    const Value largest_row = L::larger(row[0], L::larger(row[1], row[2]));
    const Value smaller01 = row[0] < row[1] ? row[0] : row[1];
    const Value smallest_row = smaller01 < row[2] ? smaller01 : row[2];
    return largest_row > graded_row_ratio * smallest_row;
  }

  // The lanes whose largest entry lies within the direct scaling window:
  // the only ones the closed form's prologue can take.
  static Mask within_window(const Sizes& sizes)
  {
    return (sizes.largest >= direct_scaling_smallest)
           & (sizes.largest <= direct_scaling_largest);
  }

  // C, its sizes and its units from the input lanes; returns the lanes the
  // closed form takes, and in kinds which lanes are finite and which
  // diagonal.  Where it takes none, C and the sizes are left unset, and
  // where no lane inside the window is not graded, the units too, with no
  // lane scalable.
  // With clear_negligible false, C keeps every entry: only for lanes whose
  // smallest off-diagonal entry is at least negligible_entry_bound times
  // their largest one (no entry of theirs is negligible).
  template <bool clear_negligible = true, class Source>
  [[gnu::always_inline]] static Mask prepare(const Source& block, Matrix& C,
                                             Value& certificate_size,
                                             Value& root_size, Units& units,
                                             Kinds& kinds)
  {
    const Value a00 = block.part(input_a00);
    const Value a11 = block.part(input_a11);
    const Value a22 = block.part(input_a22);
    const Value d_real = block.part(input_a01_real);
    const Imaginary d_imag = Entries::imaginary_part(block, input_a01_imag);
    const Value f_real = block.part(input_a02_real);
    const Imaginary f_imag = Entries::imaginary_part(block, input_a02_imag);
    const Value e_real = block.part(input_a12_real);
    const Imaginary e_imag = Entries::imaginary_part(block, input_a12_imag);

    const Sizes sizes = ShiftedLanes::sizes(block);
    const Mask finite = sizes.finite;
    const Mask diagonal = sizes.diagonal;
    const Value largest = sizes.largest;
    const Value off_diagonal_largest = sizes.off_diagonal_largest;
    kinds.finite = finite;
    kinds.diagonal = diagonal;
    kinds.largest = largest;
    const Mask within = within_window(sizes);
    const Mask graded = ShiftedLanes::graded(sizes);
    kinds.graded = graded;
    kinds.scalable = within & ~within;
    // Nothing to take in a block near the ends of the range, or in one of
    // graded matrices (they come in whole images): the lanes taken below
    // lie inside the window (the as-given one lies inside it too) and are
    // not graded.
    const Mask candidates = within & ~graded;
    if (!L::any(candidates)) {
      return candidates;
    }

    const Value shift = ((a00 + a11) + a22) * mean_diagonal_factor;
    const Value c00 = a00 - shift;
    const Value c11 = a11 - shift;
    const Value c22 = a22 - shift;
    const Value shifted_largest =
        L::larger(L::larger(L::absolute(c00), L::absolute(c11)),
                  L::larger(L::absolute(c22), off_diagonal_largest));
    const Mask as_given = (largest >= as_given_smallest)
                          & (largest <= as_given_largest)
                          & ~(L::absolute(shift) > shifted_largest);
    // The exponent-field scaling below needs a normal shifted largest
    // entry.
    const Mask scalable =
        within & (shifted_largest >= smallest_scalable_shifted_size);
    kinds.scalable = scalable;

    // 2^j with 2^j shifted_largest in [0.5, 1), and 2^-j, from the
    // exponent field E of shifted_largest (normal): j = 1022 - E, so 2^j
    // has the field 2045 - E and 2^-j the field E + 1.
    const Bits field =
        (reinterpret_cast<Bits>(shifted_largest) >> 52) & 0x7ffULL;
    const Value factor = reinterpret_cast<Value>((2045ULL - field) << 52);
    units.unit = reinterpret_cast<Value>((field + 1ULL) << 52);
    units.shift = shift;
    units.shifted = ~as_given;

    const Mask taken = finite & ~diagonal & ~graded & (as_given | scalable);
    if (!L::any(taken)) {  // C is not needed: skip its products
      return taken;
    }
    const Value scaled_size = largest * factor;
    C.a = as_given ? a00 : c00 * factor;
    C.b = as_given ? a11 : c11 * factor;
    C.c = as_given ? a22 : c22 * factor;
    C.d_real = as_given ? d_real : d_real * factor;
    C.d_imag = Entries::select(as_given, d_imag, d_imag * factor);
    C.e_real = as_given ? e_real : e_real * factor;
    C.e_imag = Entries::select(as_given, e_imag, e_imag * factor);
    C.f_real = as_given ? f_real : f_real * factor;
    C.f_imag = Entries::select(as_given, f_imag, f_imag * factor);
    certificate_size =
        as_given ? largest : (scaled_size < 1.0 ? scaled_size : 1.0);
    root_size = as_given ? largest : L::broadcast(1.0);
    // The entries negligible against C are zeros of their signs.  Tested
    // first against the bound from the largest entry, which the shift does
    // not wait for: on the matrices that have no such entry the branch is
    // never taken, and C waits for nothing.
    if constexpr (clear_negligible) {
      if (L::any(sizes.smallest_entry < largest * negligible_entry_bound))
          [[unlikely]] {
        clear_negligible_entries(block, C,
                                 shifted_largest * negligible_entry_ratio);
      }
    }
    return taken;
  }

  // The off-diagonal entries of C whose size (that of the input's entry)
  // lies below negligible_below, the shifted largest entry times
  // negligible_entry_ratio, as zeros of their parts' signs.  The matrices
  // that need it are rare: the entries' sizes are read again here, so that
  // Sizes carries only the smallest one.
  template <class Source>
  [[gnu::always_inline]] static void clear_negligible_entries(
      const Source& block, Matrix& C, Value negligible_below)
  {
    const auto size = [&](int real, int imaginary) {
      return Entries::larger_part(block.part(real),
                                  Entries::imaginary_part(block, imaginary));
    };
    const Value entries[3] = {size(input_a01_real, input_a01_imag),
                              size(input_a02_real, input_a02_imag),
                              size(input_a12_real, input_a12_imag)};
    clear_entries_below(C, entries, negligible_below);
  }

  // The off-diagonal entries of C whose sizes, entries (a01, a02, a12),
  // lie below negligible_below, as zeros of their parts' signs.
  static void clear_entries_below(Matrix& C, const Value entries[3],
                                  Value negligible_below)
  {
    C.d_real = L::clear_below(C.d_real, entries[0], negligible_below);
    C.d_imag = Entries::clear_below(C.d_imag, entries[0], negligible_below);
    C.f_real = L::clear_below(C.f_real, entries[1], negligible_below);
    C.f_imag = Entries::clear_below(C.f_imag, entries[1], negligible_below);
    C.e_real = L::clear_below(C.e_real, entries[2], negligible_below);
    C.e_imag = Entries::clear_below(C.e_imag, entries[2], negligible_below);
  }

  // C as the block's input already holds it (a matrix the caller brought
  // to unit size).
  static Matrix matrix_of_lanes(const LaneBlock<W>& block)
  {
    Matrix C;
    C.a = L::load(block.input[input_a00]);
    C.b = L::load(block.input[input_a11]);
    C.c = L::load(block.input[input_a22]);
    C.d_real = L::load(block.input[input_a01_real]);
    C.d_imag = L::load(block.input[input_a01_imag]);
    C.e_real = L::load(block.input[input_a12_real]);
    C.e_imag = L::load(block.input[input_a12_imag]);
    C.f_real = L::load(block.input[input_a02_real]);
    C.f_imag = L::load(block.input[input_a02_imag]);
    return C;
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
