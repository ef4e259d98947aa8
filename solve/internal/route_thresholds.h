// The thresholds by which the accurate methods choose a matrix's route:
// solved as given, shifted and scaled, or graded (QL unshifted).  Written
// once for both routes, the scalar one (shifted_matrix.h) and the lanes
// (lanes/shifted_matrix.h), which must take the same decision on every
// matrix: a lane that decided otherwise than the scalar route would give
// other bits than the per-matrix call.
//
// Constants only, no function and no type: safe to include from every
// per-target source (nothing here can be compiled for one target and
// linked into code for another).
#ifndef TORVELIN_SOLVE_ROUTE_THRESHOLDS_H
#define TORVELIN_SOLVE_ROUTE_THRESHOLDS_H

namespace torvelin::internal {

// A matrix whose largest entry magnitude lies in this window, and whose
// mean diagonal is not larger than its spread, is solved as it is given:
// the closed forms behave there as on a matrix of unit size (zheevh3's
// error bound is not scale-invariant below 2^-8; zheevc3 loses accuracy
// beyond about 2^166), and the shift gains nothing when the spectrum is
// not clustered away from zero.  It saves the copy of the matrix and the
// dependent steps of the scalings before the routines can start.
constexpr double as_given_smallest = 0x1p-8;
constexpr double as_given_largest = 0x1p100;

// Rows whose sizes (largest entry magnitude of the row, the Hermitian
// matrix read from its upper triangle) differ by more than this ratio make
// a graded matrix, D^1/2 H D^1/2 with D far from a multiple of I.  Its small
// eigenvalues are determined to high relative accuracy by its small
// entries, and QL on the unshifted matrix keeps them (measured: a median
// relative error of a few ulp for the smallest one), while the shift by the
// mean diagonal rounds the small diagonal entries to ulps of the largest
// one and the closed forms err by ulps of |A| on every eigenvalue: relative
// errors of about ratio^2 ulp.  16 loses at most about 8 bits that QL would
// keep, and sends about 1e-5 of uniform complex and 1e-3 of uniform real
// matrices (those with a row of uniformly small entries) to QL.
constexpr double graded_row_ratio = 16.0;

// A matrix to be shifted whose largest entry magnitude lies in this window
// is shifted as it is and scaled once, by the power of two 2^j that brings
// the shifted matrix to unit size: no square or product of its entries
// leaves the double range (the acceptance bound needs that of its input,
// acceptance_bound.h), and the first scaling, by 2^k, would be exact and so
// give the same mu and C with k = 0.  Outside the window, both scalings
// are applied (lanes/range_ends.h, for the lanes and, at one lane, for the
// scalar route).
constexpr double direct_scaling_smallest = 0x1p-500;
constexpr double direct_scaling_largest = 0x1p500;

// The one scaling within the window is made from the exponent field of the
// shifted largest entry, which must then be normal: a shifted matrix whose
// shifted largest entry lies below the smallest normal double (a shift
// that cancels the diagonal, with off-diagonal entries near the bottom of
// the range) takes both scalings as outside the window.
constexpr double smallest_scalable_shifted_size = 0x1p-1022;

// An off-diagonal entry of the matrix a closed form solves whose size lies
// below this fraction of the shifted largest entry (the size of C; within
// a factor of two of the largest entry of a matrix solved as given, whose
// mean diagonal is not larger than its spread) is taken as zero, a zero of
// its parts' signs.  It moves no result: the perturbation is about 2^-288
// ulp of the matrix, where the closed forms err by a few ulp and the
// certificate admits 16.  Kept, its square, its products with the other
// entries and the determinant's triple products fall below the normal
// range, where every operation on a subnormal operand takes the
// processor's slow path (a matrix with a row coupled by 1e-300 took three
// times the time of a uniform one); 2^-340 keeps the products of three
// entries of unit size normal (2^-1020).  The graded matrices, whose small
// entries carry their small eigenvalues, are solved unshifted by QL and
// keep every entry.
constexpr double negligible_entry_ratio = 0x1p-340;

// No off-diagonal entry of at least this fraction of the largest entry
// magnitude is negligible: the shifted largest entry is at most about
// twice the largest (|a_ii - mu| <= |a_ii| + |mu|, rounded), and this bound
// is four times negligible_entry_ratio.  A test against it waits for no
// shift.
constexpr double negligible_entry_bound = 4 * negligible_entry_ratio;

// The shift mu = ((a00 + a11) + a22) * mean_diagonal_factor: the double
// nearest 1/3.  Any shift is an exact reformulation of the rounded problem
// (the shifted diagonal is rounded to half an ulp of itself, no more than
// the rounding of the entries themselves), so mu needs no accuracy, and the
// product is as good as the quotient by 3 and cheaper.
constexpr double mean_diagonal_factor = 0.3333333333333333;

}  // namespace torvelin::internal

#endif
