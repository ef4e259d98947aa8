// Whether zheevh3 discarded its closed-form result: its output is then, bit
// for bit, the output of zheevq3.  Programs that call this link the library.
#ifndef TORVELIN_MEASURES_ZHEEVH3_FALLBACK_H
#define TORVELIN_MEASURES_ZHEEVH3_FALLBACK_H

#include "random_matrices.h"

namespace torvelin_measures {

bool zheevh3_takes_fallback(const Matrix3& A);

}  // namespace torvelin_measures

#endif
