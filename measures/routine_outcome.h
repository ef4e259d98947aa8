// What one call of a routine (or of a peer) produced, in one shape for all
// of them.
#ifndef TORVELIN_MEASURES_ROUTINE_OUTCOME_H
#define TORVELIN_MEASURES_ROUTINE_OUTCOME_H

#include <complex>
#include <cstring>

namespace torvelin_measures {

// For the tridiagonal reduction, w holds the diagonal d and e the
// off-diagonal; the other routines leave e alone, the eigenvalue-only
// ones also Q.
struct Outcome {
  int status = 0;  // 0 is success, as the routine reports it
  double w[3] = {};
  double e[2] = {};
  std::complex<double> Q[3][3] = {};
};

// Every field bit for bit (not the padding).
inline bool same_bits(const Outcome& first, const Outcome& second)
{
  return first.status == second.status
         && std::memcmp(first.w, second.w, sizeof first.w) == 0
         && std::memcmp(first.e, second.e, sizeof first.e) == 0
         && std::memcmp(first.Q, second.Q, sizeof first.Q) == 0;
}

}  // namespace torvelin_measures

#endif
