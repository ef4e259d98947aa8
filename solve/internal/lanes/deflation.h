// The closed form for matrices whose spectrum has a close or repeated pair:
// the isolated eigenpair deflated, the remaining 2x2 solved exactly, on W
// lanes at once (the same operations in every lane, so every lane gives the
// bits of W = 1).
//
// Method
//   C is Hermitian of unit size (the matrix the closed forms solve, as
//   given or shifted and scaled), w its closed-form eigenvalues in the
//   closed form's order (w0 the largest, w1 the smallest, w2 between).
//   1. The pair is the closer two of w1 <= w2 <= w0; the other eigenvalue,
//      lambda, is isolated: C's largest entry is at least 1/2 and its
//      trace is near zero (or its mean diagonal below its spread), so the
//      isolated eigenvalue lies a constant fraction of the size of C away
//      from both others, and the cubic's root lambda is accurate to a few
//      ulp over that gap.
//   2. Its eigenvector v is the largest of the three cross products of the
//      rows of C - lambda I (taken bilinearly: r_i . (r_i x r_j) = 0, so
//      the product is a null vector of C - lambda I), normalised.  The
//      largest of the three has a squared length of at least a third of
//      the product of the gaps, whatever the matrix.
//   3. u is orthogonal to v exactly in exact arithmetic: the two largest
//      components of v, swapped and conjugated, one negated
//      (v^H u = conj(v_i) conj(v_j) - conj(v_j) conj(v_i) = 0, which the
//      rounding keeps to zero too: the two products are the same numbers),
//      normalised; t = conj(v x u) completes [v u t] to a unitary basis.
//   4. In that basis C is the 1x1 block rho = v^H C v, the 2x2 block
//      B = [u t]^H C [u t], and the coupling [u t]^H C v, which is the
//      projection of the residual C v - rho v: of rounding size when v is
//      an eigenvector.  B is solved exactly with one rotation:
//        h = (b00 - b11) / 2,  r = sqrt(h^2 + |b01|^2),
//        y = h + sign(h) r  (no cancellation),
//      mu = b11 + y has the eigenvector (y, conj b01) and mu' = b00 - y the
//      orthogonal one (-b01, y); for h = b01 = 0 (an exactly repeated
//      pair) every vector is one, and the rotation is the identity.
//   5. eigh: Q = [v, u y0 + t y1, ...] in the closed form's slot order,
//      certified as the closed form is (acceptance_bound's limits: every
//      column's residual within 16 ulp of the certificate size, every pair
//      of columns orthogonal within 16 ulp).
//      eigvalsh: (rho, mu, mu') certified by the residual of v alone:
//      by Weyl's inequality the eigenvalues of C lie within the coupling's
//      norm, at most |C v - rho v|, of those of diag(rho, B), and B's are
//      computed to a few ulp.
//
// Special cases
//   Lanes whose certificate fails (a pair not close after all and not
//   separated enough for the cross products, NaN in a lane) come back
//   uncertified, with meaningless outputs; the caller solves them by QL.
//
// Accuracy
//   Backward stable, as the closed form's certificate says: residuals
//   within 16 ulp of the size of C, orthogonality within 16 ulp, at any
//   gap of the pair, exactly repeated pairs included.  The pair's
//   eigenvalues are exact eigenvalues of a matrix within a few ulp of B,
//   not roots of the rounded cubic (whose double roots err by the square
//   root of its rounding).
//
// Real matrices (RealEntries, imaginary_parts.h): the same source, every
// imaginary part ZeroPart; v, u, t and the rotation are then real, and
// each complex product takes its one real product.
#ifndef TORVELIN_SOLVE_LANES_DEFLATION_H
#define TORVELIN_SOLVE_LANES_DEFLATION_H

#include "imaginary_parts.h"
#include "lanes.h"

namespace torvelin::internal {
namespace {

template <int W, class Entries = ComplexEntries<W>>
struct DeflationLanes {
  using L = Lanes<W>;
  using Value = typename L::Value;
  using Mask = typename L::Mask;
  using Imaginary = typename Entries::Imaginary;
  using Vectors = LaneVectors<Entries>;

  // The certificate's limits, those of the closed form (16 ulp).
  static constexpr double residual_limit = 16 * 0x1p-52;
  static constexpr double squared_inner_product_limit =
      (16 * 0x1p-52) * (16 * 0x1p-52);

  struct Complex {
    Value re;
    Imaginary im;
  };

  // Three complex components.
  struct Vector {
    Complex x[3];
  };

  static Complex times(Complex p, Complex q)
  {
    return {p.re * q.re - p.im * q.im, p.re * q.im + p.im * q.re};
  }

  // conj(p) q
  static Complex conjugate_times(Complex p, Complex q)
  {
    return {p.re * q.re + p.im * q.im, p.re * q.im - p.im * q.re};
  }

  static Complex minus(Complex p, Complex q)
  {
    return {p.re - q.re, p.im - q.im};
  }

  static Complex conjugate(Complex p) { return {p.re, 0.0 - p.im}; }

  static Complex scaled(Complex p, Value s) { return {p.re * s, p.im * s}; }

  static Complex select(Mask m, Complex p, Complex q)
  {
    return {m ? p.re : q.re, Entries::select(m, p.im, q.im)};
  }

  static Vector select(Mask m, const Vector& p, const Vector& q)
  {
    return {{select(m, p.x[0], q.x[0]), select(m, p.x[1], q.x[1]),
             select(m, p.x[2], q.x[2])}};
  }

  static Value squared_length(const Vector& v)
  {
    return ((v.x[0].re * v.x[0].re + v.x[0].im * v.x[0].im)
            + (v.x[1].re * v.x[1].re + v.x[1].im * v.x[1].im))
           + (v.x[2].re * v.x[2].re + v.x[2].im * v.x[2].im);
  }

  static Vector scaled(const Vector& v, Value s)
  {
    return {{scaled(v.x[0], s), scaled(v.x[1], s), scaled(v.x[2], s)}};
  }

  // The bilinear cross product p x q (no conjugation).
  static Vector cross(const Vector& p, const Vector& q)
  {
    return {{minus(times(p.x[1], q.x[2]), times(p.x[2], q.x[1])),
             minus(times(p.x[2], q.x[0]), times(p.x[0], q.x[2])),
             minus(times(p.x[0], q.x[1]), times(p.x[1], q.x[0]))}};
  }

  // p^H q
  static Complex inner(const Vector& p, const Vector& q)
  {
    const Complex a = conjugate_times(p.x[0], q.x[0]);
    const Complex b = conjugate_times(p.x[1], q.x[1]);
    const Complex c = conjugate_times(p.x[2], q.x[2]);
    return {(a.re + b.re) + c.re, (a.im + b.im) + c.im};
  }

  // C x for C Hermitian: diagonal a, b, c; C01 = d, C02 = f, C12 = e.
  template <class Matrix>
  static Vector apply(const Matrix& C, const Vector& v)
  {
    const Complex d{C.d_real, C.d_imag};
    const Complex e{C.e_real, C.e_imag};
    const Complex f{C.f_real, C.f_imag};
    const Complex d1 = times(d, v.x[1]);
    const Complex f2 = times(f, v.x[2]);
    const Complex d0 = conjugate_times(d, v.x[0]);
    const Complex e2 = times(e, v.x[2]);
    const Complex f0 = conjugate_times(f, v.x[0]);
    const Complex e1 = conjugate_times(e, v.x[1]);
    return {
        {{(C.a * v.x[0].re + d1.re) + f2.re, (C.a * v.x[0].im + d1.im) + f2.im},
         {(d0.re + C.b * v.x[1].re) + e2.re, (d0.im + C.b * v.x[1].im) + e2.im},
         {(f0.re + e1.re) + C.c * v.x[2].re,
          (f0.im + e1.im) + C.c * v.x[2].im}}};
  }

  // |C q - lambda q|^2
  static Value squared_residual(const Vector& q, const Vector& Cq, Value lambda)
  {
    const Vector r = {{minus(Cq.x[0], scaled(q.x[0], lambda)),
                       minus(Cq.x[1], scaled(q.x[1], lambda)),
                       minus(Cq.x[2], scaled(q.x[2], lambda))}};
    return squared_length(r);
  }

  static Value squared_modulus(Complex z) { return z.re * z.re + z.im * z.im; }

  // Which of w is isolated: w0 (the pair is w1, w2) or w1 (the pair is
  // w2, w0).
  static Mask isolated_on_top(const Value w[3])
  {
    return (w[2] - w[1]) <= (w[0] - w[2]);
  }

  // Steps 1 to 3: v, u, t for the isolated eigenvalue lambda.
  template <class Matrix>
  static void basis(const Matrix& C, Value lambda, Vector& v, Vector& u,
                    Vector& t)
  {
    const Complex d{C.d_real, C.d_imag};
    const Complex e{C.e_real, C.e_imag};
    const Complex f{C.f_real, C.f_imag};
    const Value zero = L::broadcast(0.0);
    const Imaginary imaginary_zero = Entries::zero();
    const Vector row0 = {{{C.a - lambda, imaginary_zero}, d, f}};
    const Vector row1 = {{conjugate(d), {C.b - lambda, imaginary_zero}, e}};
    const Vector row2 = {
        {conjugate(f), conjugate(e), {C.c - lambda, imaginary_zero}}};
    // v: the longest product, the first of equals in the order 01, 02, 12
    // (01 if it is at least both others, else 02 if at least 12, else 12).
    // Taken pairwise, 01 against 02 and the longer against 12, so that
    // fewer products are live at once: the same choice in every case, a
    // NaN length (every comparison false) included.
    const Vector v01 = cross(row0, row1);
    const Vector v02 = cross(row0, row2);
    const Value n01 = squared_length(v01);
    const Value n02 = squared_length(v02);
    const Mask take01 = n01 >= n02;
    const Vector larger = select(take01, v01, v02);
    const Value larger_norm = take01 ? n01 : n02;
    const Vector v12 = cross(row1, row2);
    const Value n12 = squared_length(v12);
    const Mask take_larger = larger_norm >= n12;
    const Vector largest = select(take_larger, larger, v12);
    const Value norm = take_larger ? larger_norm : n12;
    v = scaled(largest, L::square_root(1.0 / norm));

    // u from the two largest components of v.
    const Value m0 = squared_modulus(v.x[0]);
    const Value m1 = squared_modulus(v.x[1]);
    const Value m2 = squared_modulus(v.x[2]);
    const Mask drop0 = (m0 <= m1) & (m0 <= m2);
    const Mask drop1 = ~drop0 & (m1 <= m2);
    const Complex zero_entry{zero, imaginary_zero};
    const Complex conjugate0 = conjugate(v.x[0]);
    const Complex conjugate1 = conjugate(v.x[1]);
    const Complex conjugate2 = conjugate(v.x[2]);
    const Complex negated0{zero - conjugate0.re,
                           imaginary_zero - conjugate0.im};
    const Complex negated1{zero - conjugate1.re,
                           imaginary_zero - conjugate1.im};
    // drop 0: (0, conj v2, -conj v1); drop 1: (conj v2, 0, -conj v0);
    // drop 2: (conj v1, -conj v0, 0).
    const Vector unnormalised = {
        {select(drop0, zero_entry, select(drop1, conjugate2, conjugate1)),
         select(drop0, conjugate2, select(drop1, zero_entry, negated0)),
         select(drop0, negated1, select(drop1, negated0, zero_entry))}};
    const Value u_norm = drop0 ? m1 + m2 : (drop1 ? m0 + m2 : m0 + m1);
    u = scaled(unnormalised, L::square_root(1.0 / u_norm));
    const Vector vu = cross(v, u);
    t = {{conjugate(vu.x[0]), conjugate(vu.x[1]), conjugate(vu.x[2])}};
  }

  // Step 4: B's eigenvalues mu (vector (y, conj b01)) and mu' (vector
  // (-b01, y)), the pair's rotation normalised: y0 real, y1 complex.
  struct Rotation {
    Value mu, mu_other;
    Value y0;
    Complex y1;  // conj b01, scaled with y0
  };

  static Rotation rotation(Value b00, Value b11, Complex b01)
  {
    const Value h = (b00 - b11) * 0.5;
    const Value radius = L::square_root(h * h + squared_modulus(b01));
    const Value y = h >= 0.0 ? h + radius : h - radius;
    Rotation R;
    R.mu = b11 + y;
    R.mu_other = b00 - y;
    const Value length = y * y + squared_modulus(b01);
    const Mask degenerate = length == 0.0;
    const Value one = L::broadcast(1.0);
    const Value scale = L::square_root(1.0 / (degenerate ? one : length));
    R.y0 = degenerate ? one : y * scale;
    R.y1 = {b01.re * scale, (0.0 - b01.im) * scale};
    return R;
  }

  // u a + t b
  static Vector combine(const Vector& u, Complex a, const Vector& t, Complex b)
  {
    Vector q;
    for (int k = 0; k < 3; k++) {
      const Complex ua = times(u.x[k], a);
      const Complex tb = times(t.x[k], b);
      q.x[k] = {ua.re + tb.re, ua.im + tb.im};
    }
    return q;
  }

  // Steps 1 to 4 for eigh: the isolated eigenvalue's slot, the basis
  // [v u t], C applied to it, rho and B's rotation.  (eigvalsh takes the
  // same steps with C v last, the order in which it keeps fewest vectors
  // live.)
  template <class Matrix>
  struct Deflated {
    Mask top;
    Vector v, u, t;
    Vector Cv, Cu, Ct;
    Value rho;
    Rotation R;

    [[gnu::always_inline]] Deflated(const Matrix& C, const Value w[3])
        : top(isolated_on_top(w))
    {
      basis(C, top ? w[0] : w[1], v, u, t);
      Cv = apply(C, v);
      rho = inner(v, Cv).re;
      Cu = apply(C, u);
      const Value b00 = inner(u, Cu).re;
      Ct = apply(C, t);
      R = rotation(b00, inner(t, Ct).re, inner(u, Ct));
    }
  };

  // eigh: w (closed form's order) and the vectors replaced in the lanes of
  // replaced, kept in the others; the lanes certified (of every lane).
  // Each residual of the certificate is taken as soon as its products are
  // formed, and the columns are selected last, so that fewer vectors are
  // live at once (the order of the operations within each is as before).
  template <class Matrix>
  static Mask eigh(const Matrix& C, Mask replaced, Value w[3], Vectors& vectors,
                   Value certificate_size)
  {
    const Deflated<Matrix> d(C, w);
    const Mask top = d.top;
    const Vector &v = d.v, &u = d.u, &t = d.t;
    const Vector &Cv = d.Cv, &Cu = d.Cu, &Ct = d.Ct;
    const Value rho = d.rho;
    const Rotation& R = d.R;
    const Value zero = L::broadcast(0.0);
    const Imaginary imaginary_zero = Entries::zero();
    const Value limit = residual_limit * certificate_size;
    const Value squared_limit = limit * limit;
    Mask certified = squared_residual(v, Cv, rho) <= squared_limit;

    // mu with (y0, conj b01), mu' with (-b01, y0), in [u t]; C q for each
    // by linearity from C u and C t (the same rounding as a product of C
    // with q, without its cost), for the certificate on the three columns
    // in any order.
    const Vector q_mu = combine(u, {R.y0, imaginary_zero}, t, R.y1);
    const Vector C_mu = combine(Cu, {R.y0, imaginary_zero}, Ct, R.y1);
    certified &= squared_residual(q_mu, C_mu, R.mu) <= squared_limit;
    const Vector q_other =
        combine(u, {zero - R.y1.re, R.y1.im}, t, {R.y0, imaginary_zero});
    const Vector C_other =
        combine(Cu, {zero - R.y1.re, R.y1.im}, Ct, {R.y0, imaginary_zero});
    certified &=
        squared_residual(q_other, C_other, R.mu_other) <= squared_limit;
    certified &= squared_modulus(inner(v, q_mu)) <= squared_inner_product_limit;
    certified &=
        squared_modulus(inner(v, q_other)) <= squared_inner_product_limit;
    certified &=
        squared_modulus(inner(q_mu, q_other)) <= squared_inner_product_limit;

    const Mask mu_larger = R.mu >= R.mu_other;
    const Value larger = mu_larger ? R.mu : R.mu_other;
    const Value smaller = mu_larger ? R.mu_other : R.mu;
    const Vector q_larger = select(mu_larger, q_mu, q_other);
    const Vector q_smaller = select(mu_larger, q_other, q_mu);
    // Slots: the isolated value on top (w0) with the pair as w1 <= w2, or
    // at the bottom (w1) with the pair as w2 <= w0.
    Value values[3] = {top ? rho : larger, top ? smaller : rho,
                       top ? larger : smaller};
    const Vector columns[3] = {select(top, v, q_larger),
                               select(top, q_smaller, v),
                               select(top, q_larger, q_smaller)};
    if (!L::any(~replaced)) {  // the blocks of close pairs: no lane kept
      for (int k = 0; k < 3; k++) {
        w[k] = values[k];
        for (int i = 0; i < 3; i++) {
          vectors.real(3 * i + k) = columns[k].x[i].re;
          vectors.imaginary(3 * i + k) = columns[k].x[i].im;
        }
      }
    } else {
      for (int k = 0; k < 3; k++) {
        w[k] = replaced ? values[k] : w[k];
        for (int i = 0; i < 3; i++) {
          vectors.real(3 * i + k) =
              replaced ? columns[k].x[i].re : vectors.real(3 * i + k);
          vectors.imaginary(3 * i + k) = Entries::select(
              replaced, columns[k].x[i].im, vectors.imaginary(3 * i + k));
        }
      }
    }
    return certified;
  }

  // eigvalsh: w overwritten; the lanes certified.  Steps 1 to 4 as
  // Deflated takes them, C v last; the rotation's vector is not formed.
  template <class Matrix>
  [[gnu::always_inline]] static Mask eigvalsh(const Matrix& C, Value w[3],
                                              Value certificate_size)
  {
    const Mask top = isolated_on_top(w);
    Vector v, u, t;
    basis(C, top ? w[0] : w[1], v, u, t);
    const Vector Cu = apply(C, u);
    const Value b00 = inner(u, Cu).re;
    const Vector Ct = apply(C, t);
    const Rotation R = rotation(b00, inner(t, Ct).re, inner(u, Ct));
    const Vector Cv = apply(C, v);
    const Value rho = inner(v, Cv).re;
    const Mask mu_larger = R.mu >= R.mu_other;
    const Value larger = mu_larger ? R.mu : R.mu_other;
    const Value smaller = mu_larger ? R.mu_other : R.mu;
    w[0] = top ? rho : larger;
    w[1] = top ? smaller : rho;
    w[2] = top ? larger : smaller;
    const Value limit = residual_limit * certificate_size;
    return squared_residual(v, Cv, rho) <= limit * limit;
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
