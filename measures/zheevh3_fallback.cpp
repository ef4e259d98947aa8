/*
 * Detects by exact comparison whether zheevh3 ended with the result of zheevq3, either from two
 * stored outcomes or by running both routines on one matrix.
 */
#include "zheevh3_fallback.h"

#include "zheevh3.h"
#include "zheevq3.h"

#include <cstring>

namespace torvelin_measures {

bool zheevh3_took_fallback(const Outcome& zheevh3_outcome,
                           const Outcome& zheevq3_outcome)
{
  // Bytes are compared, not values: 0.0 and -0.0 count as different, while NaNs with the same bits
  // count as equal.
  return zheevh3_outcome.status == zheevq3_outcome.status
         && std::memcmp(zheevh3_outcome.w, zheevq3_outcome.w,
                        sizeof zheevh3_outcome.w)
                == 0
         && std::memcmp(zheevh3_outcome.Q, zheevq3_outcome.Q,
                        sizeof zheevh3_outcome.Q)
                == 0;
}

bool zheevh3_takes_fallback(const Matrix3& A)
{
  Matrix3 input = A;
  Outcome hybrid;
  Outcome ql;
  hybrid.status = zheevh3(input.a, hybrid.Q, hybrid.w);
  ql.status = zheevq3(input.a, ql.Q, ql.w);
  return zheevh3_took_fallback(hybrid, ql);
}

}  // namespace torvelin_measures
