#include "zheevh3_fallback.h"

#include "zheevh3.h"
#include "zheevq3.h"

namespace torvelin_measures {

bool zheevh3_takes_fallback(const Matrix3& A)
{
  Matrix3 input = A;
  Complex hybrid_vectors[3][3];
  Complex ql_vectors[3][3];
  double hybrid_values[3];
  double ql_values[3];
  const int hybrid_status = zheevh3(input.a, hybrid_vectors, hybrid_values);
  const int ql_status = zheevq3(input.a, ql_vectors, ql_values);
  return hybrid_status == ql_status
         && std::memcmp(hybrid_values, ql_values, sizeof hybrid_values) == 0
         && std::memcmp(hybrid_vectors, ql_vectors, sizeof hybrid_vectors) == 0;
}

}  // namespace torvelin_measures
