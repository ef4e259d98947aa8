// Whether zheevh3 discarded its closed-form result: its outcome is then,
// bit for bit, the outcome of zheevq3 (status, w and Q).
#ifndef TORVELIN_MEASURES_ZHEEVH3_FALLBACK_H
#define TORVELIN_MEASURES_ZHEEVH3_FALLBACK_H

#include "random_matrices.h"
#include "routine_outcome.h"

namespace torvelin_measures {

// From outcomes already computed on the same matrix.
bool zheevh3_took_fallback(const Outcome& zheevh3_outcome,
                           const Outcome& zheevq3_outcome);

// Calls both routines on A: programs that use this link the library.
bool zheevh3_takes_fallback(const Matrix3& A);

}  // namespace torvelin_measures

#endif
