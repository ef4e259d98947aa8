// The accurate methods' closed forms on W matrices at once: one source for
// every width, so that every lane gives the bits of W = 1.
//
// Method (the decisions of accurate_routes.cpp, lane by lane)
//   1. Which matrices the kernel takes.  Finite ones with an off-diagonal
//      entry, not graded (shifted_matrix.h), and either solved as given
//      (largest entry in [2^-8, 2^100] and |mean diagonal| <= spread) or
//      shifted by the mean diagonal mu and scaled by the power of two 2^j
//      that brings the shifted matrix's largest entry into [0.5, 1), for
//      entries in [2^-500, 2^500] and a shifted largest entry above the
//      subnormal range.  Call the solved matrix C.  Any other matrix is
//      LaneOutcome::not_attempted and goes to the scalar route.
//   2. The eigenvalues of C in closed form (zheevc3's method: the
//      characteristic polynomial, one arc tangent and one sine and cosine,
//      here the kernels of lane_math.h instead of the C library's).
//      eigvalsh accepts them when |p'(lambda_k)| >= s^2 / 4 at each root
//      (s: the largest entry of C as given, 1 for the shifted C).
//   3. eigh: the eigenvectors of zheevh3's closed-form step (cross products
//      of rows of C - lambda I, each normalised; the third as the conjugate
//      cross product of the first two) with its fallback conditions, then
//      the certificate (ClosedFormLanes::certificate) on C: every column's
//      residual within 16 ulp of the certificate size, |q0^H q1| within
//      16 ulp.  The third entries of the first two columns are real by
//      construction and are computed as real numbers.
//   4. The eigenvalues back in the units of A: lambda = 2^-j lambda(C) + mu
//      for the shifted C; then, when asked, the stable ascending sort (the
//      compare-and-swap network of ascending_order.h on the lanes, the
//      vectors moved with their values).
//
// Special cases
//   Lanes that are not accepted hold meaningless outputs; the caller
//   solves them by the scalar route.  No lane traps: NaN and infinities
//   flow through the lanes that are not taken.
//
// Accuracy
//   As the accurate methods' (accurate_routes.cpp): an accepted lane's
//   result meets the certificate (eigh) or the root separation (eigvalsh).
#ifndef TORVELIN_SOLVE_CLOSED_FORM_LANES_H
#define TORVELIN_SOLVE_CLOSED_FORM_LANES_H

#include "lane_block.h"
#include "lane_math.h"
#include "lanes/deflation.h"
#include "lanes.h"

#include <cstring>

namespace torvelin::internal {
namespace {

template <int W>
struct ClosedFormLanes {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Bits = typename L::Bits;
  // A double at any byte address (the stacks' own alignment is unknown).
  typedef double UnalignedDouble __attribute__((aligned(1)));

  // The matrix a closed form solves, C: real diagonal a, b, c and the
  // entries d = C01, e = C12, f = C02.
  struct Matrix {
    Value a, b, c;
    Value d_real, d_imag, e_real, e_imag, f_real, f_imag;
  };

  // The nearest doubles to 1/3 and 1/sqrt(3), as in zheevc3.
  static constexpr double one_third = 0x1.5555555555555p-2;
  static constexpr double inverse_sqrt3 = 0x1.279a74590331dp-1;
  // The shift's factor, the double nearest 1/3 written as shifted_matrix.h
  // writes it (the same number).
  static constexpr double shift_third = 0.3333333333333333;

  // The certificate's limits: 16 ulp (see certificate()).
  static constexpr double residual_limit = 16 * 0x1p-52;
  static constexpr double squared_inner_product_limit =
      (16 * 0x1p-52) * (16 * 0x1p-52);
  // zheevh3's fallback constants (zheevh3.cpp).
  static constexpr double error_factor = 0x1p-44;
  static constexpr double closed_form_limit = 0x1p166;
  static constexpr double orthogonality_limit = 0x1p-52;
  // eigvalsh's root separation (accurate_routes.cpp).
  static constexpr double smallest_trusted_derivative = 0.25;

  // Where the eigenvalues of C come back to A: w * unit + shift for the
  // shifted lanes, w itself for the others.
  struct Units {
    Mask shifted;
    Value unit;   // 2^-j
    Value shift;  // mu
  };

  static Value part(const LaneBlock<W>& block, int index)
  {
    return L::load(block.input[index]);
  }

  // Where prepare() reads the parts of the W matrices: the block's input,
  // or W consecutive matrices of a stack in the layout Element[W][3][3],
  // read from their upper triangle or, mirrored as stack_access.h mirrors
  // it, from their lower one.
  struct BlockSource {
    const LaneBlock<W>& block;
    Value part(int index) const { return L::load(block.input[index]); }
  };

  template <class Element, bool lower>
  struct StackSource {
    const char* matrices;  // Element[W][3][3]
    static constexpr int parts_per_element = sizeof(Element) / sizeof(double);
    static constexpr int parts_per_matrix = 9 * parts_per_element;

    // Parts of entry (i, j) of the upper triangle; lower stacks hold it at
    // (j, i).
    static constexpr int offset(int i, int j, int imaginary)
    {
      return lower ? (3 * j + i) * parts_per_element + imaginary
                   : (3 * i + j) * parts_per_element + imaginary;
    }

    // A stack may lie at any byte address: its parts are read as doubles
    // aligned to one byte.
    Value gather(int at) const
    {
      const UnalignedDouble* parts =
          reinterpret_cast<const UnalignedDouble*>(matrices);
      Value value;
      for (int lane = 0; lane < W; lane++) {
        value[lane] = parts[lane * parts_per_matrix + at];
      }
      return value;
    }

    Value part(int index) const
    {
      constexpr int rows[input_parts] = {0, 1, 2, 0, 0, 0, 0, 1, 1, 0, 1, 2};
      constexpr int columns[input_parts] = {0, 1, 2, 1, 1, 2, 2, 2, 2, 0, 1, 2};
      constexpr bool imaginary[input_parts] = {false, false, false, false,
                                               true,  false, true,  false,
                                               true,  true,  true,  true};
      if (!imaginary[index]) {
        return gather(offset(rows[index], columns[index], 0));
      }
      // Real stacks have no imaginary parts, and the lower triangle's
      // diagonal is taken as real; a stored lower entry is conjugated by
      // 0 - x, which keeps a zero imaginary part +0.
      if (parts_per_element == 1 || (lower && index >= input_a00_imag)) {
        return L::broadcast(0.0);
      }
      const Value stored = gather(offset(rows[index], columns[index], 1));
      return lower ? 0.0 - stored : stored;
    }
  };

  // Step 1: C, its sizes and its units from the input lanes; returns the
  // lanes the kernel takes.
  template <class Source>
  static Mask prepare(const Source& block, Matrix& C, Value& certificate_size,
                      Value& root_size, Units& units)
  {
    const Value a00 = block.part(input_a00);
    const Value a11 = block.part(input_a11);
    const Value a22 = block.part(input_a22);
    const Value d_real = block.part(input_a01_real);
    const Value d_imag = block.part(input_a01_imag);
    const Value f_real = block.part(input_a02_real);
    const Value f_imag = block.part(input_a02_imag);
    const Value e_real = block.part(input_a12_real);
    const Value e_imag = block.part(input_a12_imag);

    // x * 0 is 0 for finite x and NaN otherwise.
    const Value zeros =
        ((((a00 * 0.0 + a11 * 0.0) + (a22 * 0.0 + d_real * 0.0))
          + ((d_imag * 0.0 + f_real * 0.0) + (f_imag * 0.0 + e_real * 0.0)))
         + ((e_imag * 0.0 + block.part(input_a00_imag) * 0.0)
            + (block.part(input_a11_imag) * 0.0
               + block.part(input_a22_imag) * 0.0)));
    const Mask finite = zeros == 0.0;
    const Mask diagonal = (d_real == 0.0) & (d_imag == 0.0) & (e_real == 0.0)
                          & (e_imag == 0.0) & (f_real == 0.0) & (f_imag == 0.0);

    // The sizes of shifted_matrix.h: an entry's larger part.
    const Value m01 = L::larger(L::absolute(d_real), L::absolute(d_imag));
    const Value m02 = L::larger(L::absolute(f_real), L::absolute(f_imag));
    const Value m12 = L::larger(L::absolute(e_real), L::absolute(e_imag));
    const Value off_diagonal_largest = L::larger(L::larger(m01, m02), m12);
    const Value s00 = L::absolute(a00);
    const Value s11 = L::absolute(a11);
    const Value s22 = L::absolute(a22);
    const Value largest =
        L::larger(L::larger(s00, s11), L::larger(s22, off_diagonal_largest));

    // Graded: rows whose sizes differ by more than graded_row_ratio (16).
    const Value row0 = L::larger(s00, L::larger(m01, m02));
    const Value row1 = L::larger(s11, L::larger(m01, m12));
    const Value row2 = L::larger(s22, L::larger(m02, m12));
    const Value largest_row = L::larger(row0, L::larger(row1, row2));
    const Value smaller01 = row0 < row1 ? row0 : row1;
    const Value smallest_row = smaller01 < row2 ? smaller01 : row2;
    const Mask graded = largest_row > 16.0 * smallest_row;

    const Value shift = ((a00 + a11) + a22) * shift_third;
    const Value c00 = a00 - shift;
    const Value c11 = a11 - shift;
    const Value c22 = a22 - shift;
    const Value shifted_largest =
        L::larger(L::larger(L::absolute(c00), L::absolute(c11)),
                  L::larger(L::absolute(c22), off_diagonal_largest));
    const Mask as_given = (largest >= 0x1p-8) & (largest <= 0x1p100)
                          & ~(L::absolute(shift) > shifted_largest);
    const Mask scalable = (largest >= 0x1p-500) & (largest <= 0x1p500)
                          & (shifted_largest >= 0x1p-1022);

    // 2^j with 2^j shifted_largest in [0.5, 1), and 2^-j, from the
    // exponent field E of shifted_largest (normal): j = 1022 - E, so 2^j
    // has the field 2045 - E and 2^-j the field E + 1.
    const Bits field =
        (reinterpret_cast<Bits>(shifted_largest) >> 52) & 0x7ffULL;
    const Value factor = reinterpret_cast<Value>((2045ULL - field) << 52);
    units.unit = reinterpret_cast<Value>((field + 1ULL) << 52);
    units.shift = shift;
    units.shifted = ~as_given;

    const Value scaled_size = largest * factor;
    if constexpr (W == 1) {
      // One lane: the matrix as given skips the scaled copy (the selects
      // below give the same values).
      if (as_given[0]) {
        C = {a00, a11, a22, d_real, d_imag, e_real, e_imag, f_real, f_imag};
        certificate_size = largest;
        root_size = largest;
        return finite & ~diagonal & ~graded;
      }
    }
    C.a = as_given ? a00 : c00 * factor;
    C.b = as_given ? a11 : c11 * factor;
    C.c = as_given ? a22 : c22 * factor;
    C.d_real = as_given ? d_real : d_real * factor;
    C.d_imag = as_given ? d_imag : d_imag * factor;
    C.e_real = as_given ? e_real : e_real * factor;
    C.e_imag = as_given ? e_imag : e_imag * factor;
    C.f_real = as_given ? f_real : f_real * factor;
    C.f_imag = as_given ? f_imag : f_imag * factor;
    certificate_size =
        as_given ? largest : (scaled_size < 1.0 ? scaled_size : 1.0);
    root_size = as_given ? largest : L::broadcast(1.0);
    return finite & ~diagonal & ~graded & (as_given | scalable);
  }

  static Matrix matrix_of_lanes(const LaneBlock<W>& block)
  {
    Matrix C;
    C.a = part(block, input_a00);
    C.b = part(block, input_a11);
    C.c = part(block, input_a22);
    C.d_real = part(block, input_a01_real);
    C.d_imag = part(block, input_a01_imag);
    C.e_real = part(block, input_a12_real);
    C.e_imag = part(block, input_a12_imag);
    C.f_real = part(block, input_a02_real);
    C.f_imag = part(block, input_a02_imag);
    return C;
  }

  // Step 2: zheevc3's closed form, in its order (largest, smallest,
  // middle) and grouping.
  static void eigenvalues(const Matrix& C, Value w[3])
  {
    const Value de_real = C.d_real * C.e_real - C.d_imag * C.e_imag;
    const Value de_imag = C.d_real * C.e_imag + C.d_imag * C.e_real;
    const Value dd = C.d_real * C.d_real + C.d_imag * C.d_imag;
    const Value ee = C.e_real * C.e_real + C.e_imag * C.e_imag;
    const Value ff = C.f_real * C.f_real + C.f_imag * C.f_imag;
    const Value a = C.a;
    const Value b = C.b;
    const Value c = C.c;

    const Value m = (a + b) + c;
    const Value c1 = ((a * c + a * b) + b * c) - ((dd + ee) + ff);
    const Value c0 = (((c * dd + a * ee) + b * ff) - c * (a * b))
                     - 2.0 * (de_real * C.f_real + de_imag * C.f_imag);

    const Value p = m * m - 3.0 * c1;
    const Value q = (p - 1.5 * c1) * m - 13.5 * c0;
    const Value sqrt_p = L::square_root(L::absolute(p));

    const Value phi0 =
        27.0 * (((c1 * c1) * 0.25) * (p - c1) + (6.75 * c0 + q) * c0);
    const Value phi =
        lanes::atan2_upper_half(L::square_root(L::absolute(phi0)), q)
        * one_third;
    Value sin_phi;
    Value cos_phi;
    lanes::sincos_first_sextant(phi, sin_phi, cos_phi);

    const Value cos_term = sqrt_p * cos_phi;
    const Value sin_term = (sqrt_p * inverse_sqrt3) * sin_phi;
    const Value base = (m - cos_term) * one_third;
    w[0] = cos_term + base;
    w[1] = base - sin_term;
    w[2] = sin_term + base;
  }

  // eigvalsh's acceptance: |p'(lambda_k)| >= s^2 / 4 at every root.
  static Mask roots_are_separated(const Value w[3], Value size)
  {
    const Value d01 = w[0] - w[1];
    const Value d02 = w[0] - w[2];
    const Value d12 = w[1] - w[2];
    const Value limit = smallest_trusted_derivative * (size * size);
    return (L::absolute(d01 * d02) >= limit) & (L::absolute(d01 * d12) >= limit)
           & (L::absolute(d02 * d12) >= limit);
  }

  // A column of Q: complex first two entries, real third.
  struct Column {
    Value x_real, x_imag, y_real, y_imag, z;
  };

  // |C q - lambda q|^2 for the unit column q, C Hermitian; z_imag the
  // imaginary part of the third entry.
  static Value squared_residual(const Matrix& C, const Column& q, Value z_imag,
                                Value lambda)
  {
    const Value d0 = C.a - lambda;
    const Value d1 = C.b - lambda;
    const Value d2 = C.c - lambda;
    // r0 = (c00 - w) q0 + c01 q1 + c02 q2
    const Value r0_real =
        (d0 * q.x_real + (C.d_real * q.y_real - C.d_imag * q.y_imag))
        + (C.f_real * q.z - C.f_imag * z_imag);
    const Value r0_imag =
        (d0 * q.x_imag + (C.d_real * q.y_imag + C.d_imag * q.y_real))
        + (C.f_real * z_imag + C.f_imag * q.z);
    // r1 = conj(c01) q0 + (c11 - w) q1 + c12 q2
    const Value r1_real =
        ((C.d_real * q.x_real + C.d_imag * q.x_imag) + d1 * q.y_real)
        + (C.e_real * q.z - C.e_imag * z_imag);
    const Value r1_imag =
        ((C.d_real * q.x_imag - C.d_imag * q.x_real) + d1 * q.y_imag)
        + (C.e_real * z_imag + C.e_imag * q.z);
    // r2 = conj(c02) q0 + conj(c12) q1 + (c22 - w) q2
    const Value r2_real = ((C.f_real * q.x_real + C.f_imag * q.x_imag)
                           + (C.e_real * q.y_real + C.e_imag * q.y_imag))
                          + d2 * q.z;
    const Value r2_imag = ((C.f_real * q.x_imag - C.f_imag * q.x_real)
                           + (C.e_real * q.y_imag - C.e_imag * q.y_real))
                          + d2 * z_imag;
    return ((r0_real * r0_real + r0_imag * r0_imag)
            + (r1_real * r1_real + r1_imag * r1_imag))
           + (r2_real * r2_real + r2_imag * r2_imag);
  }

  // |q0^H q1|^2, the third entries real.
  static Value squared_inner_product(const Column& q0, const Column& q1)
  {
    const Value inner_real = ((q0.x_real * q1.x_real + q0.x_imag * q1.x_imag)
                              + (q0.y_real * q1.y_real + q0.y_imag * q1.y_imag))
                             + q0.z * q1.z;
    const Value inner_imag = (q0.x_real * q1.x_imag - q0.x_imag * q1.x_real)
                             + (q0.y_real * q1.y_imag - q0.y_imag * q1.y_real);
    return inner_real * inner_real + inner_imag * inner_imag;
  }

  // The certificate of a closed-form decomposition of C (unit columns q0,
  // q1 with real third entries; q2 = conj(q0 x q1), the imaginary part of
  // its third entry apart).
  //   Column 2 is conj(q0 x q1).  For unit q0, q1 the Lagrange identity
  //   gives |q2|^2 = |q0|^2 |q1|^2 - |q0^H q1|^2, and q2 is orthogonal to
  //   q0 and q1 up to the rounding of the cross product (a few ulp), so Q
  //   is unitary to a few ulp once |q_k|^2 - 1 (k = 0, 1) and q0^H q1 are
  //   small.  The lengths need no check: the closed form multiplies each
  //   vector v by sqrt(1/|v|^2) of its own computed squared length, finite
  //   and positive when it accepts, which leaves |q_k|^2 within 6 ulp of 1.
  //   The inner product is checked, and the residuals C q_k - w_k q_k of
  //   all three columns.
  // Limits
  //   Residual: 16 ulp times size, size = min(1, |A|_max in the units of
  //   C) for the shifted C, |A|_max for a matrix solved as given (then
  //   C = A and the shift's rounding below is absent).  Back in the units
  //   of A, with the rounding of the shifted diagonal (half an ulp of C's
  //   entries) and of the shifted-back eigenvalues (half an ulp of
  //   |lambda| <= 3 |A|_max), each column's residual stays within
  //   16 + 0.5 + 1.5 + the check's own rounding (below 4) = 22 ulp of
  //   |A|_max, inside the 8 n ulp = 24 ulp per column that Eigen's tests
  //   ask of an eigensolver, and every eigenvalue within 16 ulp of |A|_2
  //   of the exact one: LAPACK's eigenvalue ratio stays far below 50.
  //   With size capped at 1 the residual is also never looser than 16 ulp
  //   of C, which keeps the accuracy of spectra clustered far from zero
  //   that the shift exists for.  12 ulp sent 1.3% of uniform complex and
  //   7% of uniform real matrices to QL, 16 sends about 0.8% and 5%.
  //   Inner product: 16 ulp, as LAPACK's orthogonality ratio (at most
  //   about 45 ulp in a column sum, ratio 15) needs.
  // Accuracy of the check itself
  //   Every quantity is a sum of at most nine products of numbers below 4
  //   size in magnitude, so its rounding error is a few ulp of size.  Any
  //   NaN fails: every comparison is "within".
  static Mask certificate(const Matrix& C, const Column& q0, const Column& q1,
                          const Column& q2, Value q2_z_imag, const Value w[3],
                          Value squared_inner, Value size)
  {
    const Value limit = residual_limit * size;
    const Value squared_limit = limit * limit;
    const Value zero = L::broadcast(0.0);
    return (squared_inner <= squared_inner_product_limit)
           & (squared_residual(C, q0, zero, w[0]) <= squared_limit)
           & (squared_residual(C, q1, zero, w[1]) <= squared_limit)
           & (squared_residual(C, q2, q2_z_imag, w[2]) <= squared_limit);
  }

  // Step 3: zheevh3's eigenvector of lambda from the lambda-independent
  // parts (p0 = c01 c12 - c02 c11, p1 = conj(c01) c02 - c12 c00, and
  // |c01|^2), normalised; accepted where its squared length exceeds error.
  static Column eigenvector(const Matrix& C, const Column& parts, Value lambda,
                            Value error, Mask& accepted)
  {
    Column v;
    v.x_real = parts.x_real + C.f_real * lambda;
    v.x_imag = parts.x_imag + C.f_imag * lambda;
    v.y_real = parts.y_real + C.e_real * lambda;
    v.y_imag = parts.y_imag + C.e_imag * lambda;
    v.z = (C.a - lambda) * (C.b - lambda) - parts.z;
    const Value norm = ((v.x_real * v.x_real + v.x_imag * v.x_imag)
                        + (v.y_real * v.y_real + v.y_imag * v.y_imag))
                       + v.z * v.z;
    accepted &= norm > error;
    const Value scale = L::square_root(1.0 / norm);
    v.x_real = v.x_real * scale;
    v.x_imag = v.x_imag * scale;
    v.y_real = v.y_real * scale;
    v.y_imag = v.y_imag * scale;
    v.z = v.z * scale;
    return v;
  }

  // Step 3 whole: Q's columns in vectors (complex parts), and the lanes
  // accepted by zheevh3's conditions (rejected) and by the certificate.
  // Returns false, with closed_form_accepted set and the rest unwritten,
  // when no lane of taken passes zheevh3's conditions: nothing is left to
  // certify.
  static bool eigenvectors(const Matrix& C, const Value w[3],
                           Value certificate_size, Mask taken,
                           Value vectors[18], Mask& closed_form_accepted,
                           Mask& certified)
  {
    Value t = L::absolute(w[0]);
    t = L::absolute(w[1]) > t ? L::absolute(w[1]) : t;
    t = L::absolute(w[2]) > t ? L::absolute(w[2]) : t;
    const Value u = t < 1.0 ? t : t * t;
    const Value error = (u * u) * error_factor;
    Mask accepted = t < closed_form_limit;

    Column parts;
    parts.x_real = (C.d_real * C.e_real - C.d_imag * C.e_imag) - C.f_real * C.b;
    parts.x_imag = (C.d_real * C.e_imag + C.d_imag * C.e_real) - C.f_imag * C.b;
    parts.y_real = (C.d_real * C.f_real + C.d_imag * C.f_imag) - C.e_real * C.a;
    parts.y_imag = (C.d_real * C.f_imag - C.d_imag * C.f_real) - C.e_imag * C.a;
    parts.z = C.d_real * C.d_real + C.d_imag * C.d_imag;

    const Column q0 = eigenvector(C, parts, w[0], error, accepted);
    const Column q1 = eigenvector(C, parts, w[1], error, accepted);

    const Value squared_inner = squared_inner_product(q0, q1);
    accepted &= squared_inner <= orthogonality_limit;
    if (!L::any(accepted & taken)) {
      closed_form_accepted = accepted;
      return false;
    }

    // q2 = conj(q0 x q1), the third entries of q0 and q1 real.
    Column q2;
    q2.x_real = q0.y_real * q1.z - q0.z * q1.y_real;
    q2.x_imag = -(q0.y_imag * q1.z - q0.z * q1.y_imag);
    q2.y_real = q0.z * q1.x_real - q1.z * q0.x_real;
    q2.y_imag = -(q0.z * q1.x_imag - q1.z * q0.x_imag);
    const Value z_real = (q1.y_real * q0.x_real - q1.y_imag * q0.x_imag)
                         - (q0.y_real * q1.x_real - q0.y_imag * q1.x_imag);
    const Value z_imag = -((q1.y_real * q0.x_imag + q1.y_imag * q0.x_real)
                           - (q0.y_real * q1.x_imag + q0.y_imag * q1.x_real));
    q2.z = z_real;

    certified =
        certificate(C, q0, q1, q2, z_imag, w, squared_inner, certificate_size);
    closed_form_accepted = accepted;

    const Column* columns[3] = {&q0, &q1, &q2};
    for (int k = 0; k < 3; k++) {
      const Column& q = *columns[k];
      vectors[2 * k] = q.x_real;
      vectors[2 * k + 1] = q.x_imag;
      vectors[6 + 2 * k] = q.y_real;
      vectors[6 + 2 * k + 1] = q.y_imag;
      vectors[12 + 2 * k] = q.z;
      vectors[12 + 2 * k + 1] = k == 2 ? z_imag : L::broadcast(0.0);
    }
    return true;
  }

  // Step 4: the stable ascending order, the strict comparison of
  // ascending_order.h: equal values keep their order.
  static void sort(Value w[3], Value* vectors)
  {
    auto sort_pair = [&](int low, int high) {
      const Mask swap = w[low] > w[high];
      const Value smaller = swap ? w[high] : w[low];
      const Value larger = swap ? w[low] : w[high];
      w[low] = smaller;
      w[high] = larger;
      if (vectors != nullptr) {
        for (int i = 0; i < 3; i++) {
          for (int part = 0; part < 2; part++) {
            Value& x = vectors[6 * i + 2 * low + part];
            Value& y = vectors[6 * i + 2 * high + part];
            const Value first = swap ? y : x;
            const Value second = swap ? x : y;
            x = first;
            y = second;
          }
        }
      }
    };
    sort_pair(0, 1);
    sort_pair(1, 2);
    sort_pair(0, 1);
  }

  static void write_outcomes(LaneBlock<W>& block, Mask taken, Mask kept,
                             Mask certified)
  {
    for (int lane = 0; lane < W; lane++) {
      block.outcome[lane] = !taken[lane]       ? LaneOutcome::not_attempted
                            : !kept[lane]      ? LaneOutcome::rejected
                            : !certified[lane] ? LaneOutcome::uncertified
                                               : LaneOutcome::accepted;
    }
  }

  // Into the block, or straight into the stack's outputs when it gives
  // them (lane by lane: a store of W lanes read back one lane at a time
  // would wait for the store instead of taking its value forwarded).
  static void write_outputs(LaneBlock<W>& block, const Value w[3],
                            const Value* vectors, const LaneStack& stack)
  {
    if (stack.values != nullptr) {  // at any byte address
      UnalignedDouble* values =
          reinterpret_cast<UnalignedDouble*>(stack.values);
      for (int lane = 0; lane < W; lane++) {
        for (int k = 0; k < 3; k++) {
          values[3 * lane + k] = w[k][lane];
        }
      }
      if (vectors != nullptr) {
        UnalignedDouble* parts =
            reinterpret_cast<UnalignedDouble*>(stack.vectors);
        for (int lane = 0; lane < W; lane++) {
          for (int part = 0; part < 18; part++) {
            parts[18 * lane + part] = vectors[part][lane];
          }
        }
      }
      return;
    }
    for (int k = 0; k < 3; k++) {
      L::store(block.values[k], w[k]);
    }
    if (vectors != nullptr) {
      for (int part = 0; part < 18; part++) {
        L::store(block.vectors[part], vectors[part]);
      }
    }
  }

  // The lanes of failed through the deflated closed form (deflation.h):
  // their w and vectors replaced; returns those certified.  Out of line:
  // most blocks never need it, and inlined it would cost every block
  // the registers it takes.
  template <bool with_vectors>
  [[gnu::noinline]] static Mask deflate(const Matrix& C, Mask failed,
                                        Value certificate_size, Value w[3],
                                        Value* vectors)
  {
    Value deflated_w[3] = {w[0], w[1], w[2]};
    Mask deflated;
    if constexpr (with_vectors) {
      Value deflated_vectors[18];
      deflated = DeflationLanes<W>::eigh(C, deflated_w, deflated_vectors,
                                         certificate_size);
      for (int part = 0; part < 18; part++) {
        vectors[part] = failed ? deflated_vectors[part] : vectors[part];
      }
    } else {
      deflated = DeflationLanes<W>::eigvalsh(C, deflated_w, certificate_size);
    }
    for (int k = 0; k < 3; k++) {
      w[k] = failed ? deflated_w[k] : w[k];
    }
    return deflated & failed;
  }

  // Steps 2 to 4 on C.
  // eigh (with_vectors) or eigvalsh, each compiled on its own so that
  // neither carries the other's registers.
  template <bool with_vectors>
  static void solve_matrix(LaneBlock<W>& block, bool sorted, const Matrix& C,
                           Value certificate_size, Value root_size, Mask taken,
                           const Units* units, const LaneStack& stack)
  {
    Value w[3];
    eigenvalues(C, w);
    Mask kept;
    Mask certified;
    Value vectors[with_vectors ? 18 : 1];
    if constexpr (with_vectors) {
      if (!eigenvectors(C, w, certificate_size, taken, vectors, kept,
                        certified)) {
        certified = kept;
        for (int part = 0; part < 18; part++) {
          vectors[part] = L::broadcast(0.0);
        }
      }
    } else {
      kept = roots_are_separated(w, root_size);
      certified = kept;
    }
    // Lanes the closed form did not accept: the pair deflated.
    const Mask failed = taken & ~(kept & certified);
    if (L::any(failed)) {
      const Mask deflated =
          deflate<with_vectors>(C, failed, certificate_size, w, vectors);
      kept |= deflated;
      certified |= deflated;
    }
    if (units != nullptr) {
      for (int k = 0; k < 3; k++) {
        w[k] = units->shifted ? w[k] * units->unit + units->shift : w[k];
      }
    }
    if (sorted) {
      sort(w, with_vectors ? vectors : nullptr);
    }
    write_outcomes(block, taken, kept, certified);
    write_outputs(block, w, with_vectors ? vectors : nullptr, stack);
  }

  static void solve_matrix(LaneBlock<W>& block, LaneRequest request,
                           const Matrix& C, Value certificate_size,
                           Value root_size, Mask taken, const Units* units,
                           const LaneStack& stack)
  {
    if (request.vectors) {
      solve_matrix<true>(block, request.sort, C, certificate_size, root_size,
                         taken, units, stack);
    } else {
      solve_matrix<false>(block, request.sort, C, certificate_size, root_size,
                          taken, units, stack);
    }
  }

  // One path (eigh or eigvalsh, one source) as a function of its own.
  template <bool with_vectors, class Source>
  [[gnu::noinline]] static void solve_path(const Source& source,
                                           LaneBlock<W>& block, bool sorted,
                                           const LaneStack& stack)
  {
    Matrix C;
    Value certificate_size;
    Value root_size;
    Units units;
    const Mask taken = prepare(source, C, certificate_size, root_size, units);
    if (!L::any(taken)) {  // nothing for the closed forms
      write_outcomes(block, taken, taken, taken);
      return;
    }
    solve_matrix<with_vectors>(block, sorted, C, certificate_size, root_size,
                               taken, &units, stack);
  }

  template <class Source>
  static void solve(const Source& source, LaneBlock<W>& block,
                    LaneRequest request, const LaneStack& stack = LaneStack{})
  {
    if (request.vectors) {
      solve_path<true>(source, block, request.sort, stack);
    } else {
      solve_path<false>(source, block, request.sort, stack);
    }
  }

  // The matrices of block.input, or W consecutive ones of a stack.
  static void solve(LaneBlock<W>& block, LaneRequest request,
                    LaneStack stack = LaneStack{})
  {
    switch (stack.layout) {
    case LaneStack::Layout::complex_upper:
      return solve(
          StackSource<std::complex<double>, false>{
              static_cast<const char*>(stack.first)},
          block, request, stack);
    case LaneStack::Layout::complex_lower:
      return solve(
          StackSource<std::complex<double>, true>{
              static_cast<const char*>(stack.first)},
          block, request, stack);
    case LaneStack::Layout::real_upper:
      return solve(
          StackSource<double, false>{static_cast<const char*>(stack.first)},
          block, request, stack);
    case LaneStack::Layout::real_lower:
      return solve(
          StackSource<double, true>{static_cast<const char*>(stack.first)},
          block, request, stack);
    case LaneStack::Layout::block:
      break;
    }
    solve(BlockSource{block}, block, request, stack);
  }

  static void solve_prepared(LaneBlock<W>& block, LaneRequest request,
                             double certificate_size, double root_size)
  {
    const Mask taken = L::broadcast(0.0) == 0.0;
    solve_matrix(block, request, matrix_of_lanes(block),
                 L::broadcast(certificate_size), L::broadcast(root_size), taken,
                 nullptr, LaneStack{});
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
