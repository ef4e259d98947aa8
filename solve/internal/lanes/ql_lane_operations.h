// The lane types and operations of the QL lanes (zheevq3_lanes.h,
// acceptance_ratios.h): those of Lanes<W> for W > 1, plain doubles and
// bools at W = 1.
//
// GCC gives a one-lane vector (double __attribute__((vector_size(8))))
// no register class of its own: selects and copies of one move it through
// the stack and the general-purpose registers, and a one-lane mask lives
// in a general-purpose register.  On the QL iteration's chain of
// divisions and square roots every such move adds its latency, which made
// the one-lane kernel a third slower than the scalar routine.  At W = 1
// the kernels therefore compute on double, with bool predicates that the
// compiler keeps in the flags and branches on, as in scalar code.  Every
// operation is the same IEEE operation either way (+ - * / and the square
// root correctly rounded, comparisons, selects, bit casts), so a lane's
// bits do not depend on the width.
#ifndef TORVELIN_SOLVE_LANES_QL_LANE_OPERATIONS_H
#define TORVELIN_SOLVE_LANES_QL_LANE_OPERATIONS_H

#include "lanes.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace torvelin::internal {
namespace {

template <int W>
struct QlLaneOperations {
  using L = Lanes<W>;
  // W doubles; what a comparison gives (all ones or all zeros per lane);
  // the bits of W doubles.
  using Value = std::conditional_t<W == 1, double, typename L::Value>;
  using Predicate = std::conditional_t<W == 1, bool, typename L::Mask>;
  using Bits = std::conditional_t<W == 1, std::uint64_t, typename L::Bits>;

  static Value load(const double* source)
  {
    if constexpr (W == 1) {
      return *source;
    } else {
      return L::load(source);
    }
  }

  static void store(double* destination, Value value)
  {
    if constexpr (W == 1) {
      *destination = value;
    } else {
      L::store(destination, value);
    }
  }

  static Value broadcast(double x)
  {
    if constexpr (W == 1) {
      return x;
    } else {
      return L::broadcast(x);
    }
  }

  static Value absolute(Value x)
  {
    if constexpr (W == 1) {
      return __builtin_fabs(x);
    } else {
      return L::absolute(x);
    }
  }

  // x > y ? x : y lane by lane (a NaN y gives x, a NaN x gives y).
  static Value larger(Value x, Value y) { return x > y ? x : y; }

  // The correctly rounded square root.  At one lane the builtin, which
  // the library's -fno-math-errno makes the bare instruction.
  static Value square_root(Value x)
  {
    if constexpr (W == 1) {
      return __builtin_sqrt(x);
    } else {
      return L::square_root(x);
    }
  }

  static Bits bits_of(Value x)
  {
    if constexpr (W == 1) {
      Bits bits;
      std::memcpy(&bits, &x, sizeof bits);
      return bits;
    } else {
      return reinterpret_cast<Bits>(x);
    }
  }

  static Value value_of(Bits bits)
  {
    if constexpr (W == 1) {
      Value x;
      std::memcpy(&x, &bits, sizeof x);
      return x;
    } else {
      return reinterpret_cast<Value>(bits);
    }
  }

  static Predicate less(Value x, Value y) { return x < y; }
  static Predicate greater(Value x, Value y) { return x > y; }
  static Predicate equal(Value x, Value y) { return x == y; }
  // Also where either is NaN.
  static Predicate unequal(Value x, Value y) { return x != y; }

  static Predicate both(Predicate p, Predicate q)
  {
    if constexpr (W == 1) {
      return p && q;
    } else {
      return p & q;
    }
  }

  static Predicate either(Predicate p, Predicate q)
  {
    if constexpr (W == 1) {
      return p || q;
    } else {
      return p | q;
    }
  }

  static Predicate negation(Predicate p)
  {
    if constexpr (W == 1) {
      return !p;
    } else {
      return ~p;
    }
  }

  static Predicate every_lane()
  {
    return equal(broadcast(0.0), broadcast(0.0));
  }
  static Predicate no_lane() { return negation(every_lane()); }

  static bool any(Predicate p)
  {
    if constexpr (W == 1) {
      return p;
    } else {
      return L::any(p);
    }
  }

  // The predicate as Lanes<W>'s mask.
  static typename L::Mask mask(Predicate p)
  {
    if constexpr (W == 1) {
      return typename L::Mask{p ? -1L : 0L};
    } else {
      return p;
    }
  }

  static bool holds(Predicate p, int lane)
  {
    if constexpr (W == 1) {
      (void)lane;
      return p;
    } else {
      return p[lane] != 0;
    }
  }

  // x where p holds, y elsewhere.  A predicate's lanes are all ones or all
  // zeros, so that its sign tells as much as the whole lane: tested so, the
  // blend takes it as it is, where "p != 0" would first be formed (GCC
  // does not know that a combination of comparisons is still one).
  static Value choose(Predicate p, Value x, Value y)
  {
    if constexpr (W == 1) {
      return p ? x : y;
    } else {
      return p < 0 ? x : y;
    }
  }
};

}  // namespace
}  // namespace torvelin::internal

#endif
