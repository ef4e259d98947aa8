// The closed forms on W lanes: zheevc3's eigenvalues and zheevh3's
// eigenvectors of the matrix C of lanes/shifted_matrix.h, with the
// project's arc tangent and sine and cosine (lane_math.h) instead of the C
// library's.
//
// Method
//   Eigenvalues (zheevc3's method, in its order, largest, smallest,
//   middle, and grouping): the coefficients of the characteristic
//   polynomial, p = m^2 - 3 c1, q; phi = atan2(sqrt|27 (...)|, q) / 3;
//   w = (m - sqrt(p) cos phi) / 3 + ..., with one arc tangent and one sine
//   and cosine of the first sextant.
//   Eigenvectors (zheevh3's closed-form step): for lambda = w0 and w1 the
//   cross product of rows of C - lambda I from its lambda-independent
//   parts (p0 = c01 c12 - c02 c11, p1 = conj(c01) c02 - c12 c00, |c01|^2),
//   each normalised by sqrt(1 / |v|^2); the third column conj(q0 x q1).
//   The third entries of the first two columns are real by construction
//   and are computed as real numbers.  zheevh3's fallback conditions
//   decide which lanes the step accepts: max |w| below closed_form_limit,
//   each |v|^2 above error_factor u^2 (u = t or t^2, t = max |w|), and
//   |q0^H q1|^2 within orthogonality_limit.
//
// Special cases
//   Lanes that the step rejects hold meaningless outputs; NaN and
//   infinities flow through the lanes without a trap.
//
// Accuracy
//   As zheevc3's and zheevh3's on C, with the kernels of lane_math.h
//   (within 1.7 ulp for the angle, 1.3 ulp for sine and cosine).  The
//   acceptance of a result is acceptance_bound.h's.
//
// Real matrices (RealEntries, imaginary_parts.h): the same source with
// every imaginary part ZeroPart, so that the cross products and the
// inner product take the real products alone (a third of the complex
// ones' multiplies); every nonzero result is the complex entries' bits on
// the matrix with zero imaginary parts.
#ifndef TORVELIN_SOLVE_LANES_CLOSED_FORM_H
#define TORVELIN_SOLVE_LANES_CLOSED_FORM_H

#include "imaginary_parts.h"
#include "lane_math.h"
#include "lanes.h"
#include "shifted_matrix.h"

namespace torvelin::internal {
namespace {

template <int W, class Entries = ComplexEntries<W>>
struct ClosedForm {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Imaginary = typename Entries::Imaginary;
  using Matrix = typename ShiftedLanes<W, Entries>::Matrix;
  using Vectors = LaneVectors<Entries>;

  // The nearest doubles to 1/3 and 1/sqrt(3), as in zheevc3.
  static constexpr double one_third = 0x1.5555555555555p-2;
  static constexpr double inverse_sqrt3 = 0x1.279a74590331dp-1;
  // zheevh3's fallback constants (zheevh3.cpp).
  static constexpr double error_factor = 0x1p-44;
  static constexpr double closed_form_limit = 0x1p166;
  static constexpr double orthogonality_limit = 0x1p-52;

  // A column of Q: complex first two entries, real third.
  struct Column {
    Value x_real;
    [[no_unique_address]] Imaginary x_imag;
    Value y_real;
    [[no_unique_address]] Imaginary y_imag;
    Value z;
  };

  // zheevh3's decomposition: the columns, the imaginary part of q2's third
  // entry apart, and |q0^H q1|^2.
  struct Decomposition {
    Column q0, q1, q2;
    [[no_unique_address]] Imaginary q2_z_imag;
    Value squared_inner;
  };

  // zheevc3's closed form, in its order (largest, smallest, middle) and
  // grouping.
  [[gnu::always_inline]] static void eigenvalues(const Matrix& C, Value w[3])
  {
    const Value de_real = C.d_real * C.e_real - C.d_imag * C.e_imag;
    const Imaginary de_imag = C.d_real * C.e_imag + C.d_imag * C.e_real;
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
        atan2_upper_half<W>(L::square_root(L::absolute(phi0)), q) * one_third;
    Value sin_phi;
    Value cos_phi;
    sincos_first_sextant<W>(phi, sin_phi, cos_phi);

    const Value cos_term = sqrt_p * cos_phi;
    const Value sin_term = (sqrt_p * inverse_sqrt3) * sin_phi;
    const Value base = (m - cos_term) * one_third;
    w[0] = cos_term + base;
    w[1] = base - sin_term;
    w[2] = sin_term + base;
  }

  // |q0^H q1|^2, the third entries real.
  static Value squared_inner_product(const Column& q0, const Column& q1)
  {
    const Value inner_real = ((q0.x_real * q1.x_real + q0.x_imag * q1.x_imag)
                              + (q0.y_real * q1.y_real + q0.y_imag * q1.y_imag))
                             + q0.z * q1.z;
    const Imaginary inner_imag =
        (q0.x_real * q1.x_imag - q0.x_imag * q1.x_real)
        + (q0.y_real * q1.y_imag - q0.y_imag * q1.y_real);
    return inner_real * inner_real + inner_imag * inner_imag;
  }

  // zheevh3's eigenvector of lambda from the lambda-independent parts (p0,
  // p1 and |c01|^2), normalised; accepted where its squared length exceeds
  // error.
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

  // zheevh3's closed-form step: Q's columns, and in accepted the lanes its
  // fallback conditions accept.  Returns false, with accepted set and the
  // rest unwritten, when no lane of taken passes them: nothing is left to
  // certify.  At one lane inlined (out of line, Q went through memory to
  // the certificate and the stores); wider, out of line (inlined, it cost
  // the blocks more in registers than it saved: measured a few percent
  // slower).
  [[gnu::always_inline]] static bool eigenvectors(const Matrix& C,
                                                  const Value w[3], Mask taken,
                                                  Decomposition& Q,
                                                  Mask& accepted)
  {
    if constexpr (W == 1) {
      return eigenvectors_inlined(C, w, taken, Q, accepted);
    } else {
      return eigenvectors_out_of_line(C, w, taken, Q, accepted);
    }
  }

  [[gnu::noinline]] static bool eigenvectors_out_of_line(const Matrix& C,
                                                         const Value w[3],
                                                         Mask taken,
                                                         Decomposition& Q,
                                                         Mask& accepted)
  {
    return eigenvectors_inlined(C, w, taken, Q, accepted);
  }

  [[gnu::always_inline]] static bool eigenvectors_inlined(const Matrix& C,
                                                          const Value w[3],
                                                          Mask taken,
                                                          Decomposition& Q,
                                                          Mask& accepted)
  {
    Value t = L::absolute(w[0]);
    t = L::absolute(w[1]) > t ? L::absolute(w[1]) : t;
    t = L::absolute(w[2]) > t ? L::absolute(w[2]) : t;
    const Value u = t < 1.0 ? t : t * t;
    const Value error = (u * u) * error_factor;
    accepted = t < closed_form_limit;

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
    const Imaginary z_imag =
        -((q1.y_real * q0.x_imag + q1.y_imag * q0.x_real)
          - (q0.y_real * q1.x_imag + q0.y_imag * q1.x_real));
    q2.z = z_real;

    Q.q0 = q0;
    Q.q1 = q1;
    Q.q2 = q2;
    Q.q2_z_imag = z_imag;
    Q.squared_inner = squared_inner;
    return true;
  }

  // Q's columns as LaneVectors.
  static void store_columns(const Decomposition& Q, Vectors& vectors)
  {
    const Column* columns[3] = {&Q.q0, &Q.q1, &Q.q2};
    if constexpr (W == 1 && !Entries::real) {
      // One lane: part by part as doubles.  A one-lane vector is copied
      // through a general-purpose register, one eight-byte store a part,
      // and the outputs' sixteen-byte loads of each pair then waited for
      // the two stores instead of taking their values forwarded.
      for (int k = 0; k < 3; k++) {
        const Column& q = *columns[k];
        vectors.real(k)[0] = q.x_real[0];
        vectors.imaginary(k)[0] = q.x_imag[0];
        vectors.real(3 + k)[0] = q.y_real[0];
        vectors.imaginary(3 + k)[0] = q.y_imag[0];
        vectors.real(6 + k)[0] = q.z[0];
      }
      vectors.imaginary(6)[0] = 0.0;
      vectors.imaginary(7)[0] = 0.0;
      vectors.imaginary(8)[0] = Q.q2_z_imag[0];
      return;
    }
    for (int k = 0; k < 3; k++) {
      const Column& q = *columns[k];
      vectors.real(k) = q.x_real;
      vectors.imaginary(k) = q.x_imag;
      vectors.real(3 + k) = q.y_real;
      vectors.imaginary(3 + k) = q.y_imag;
      vectors.real(6 + k) = q.z;
      vectors.imaginary(6 + k) = k == 2 ? Q.q2_z_imag : Entries::zero();
    }
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
