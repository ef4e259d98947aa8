// Names of the statuses and the library's version.
#include "torvelin_solve.h"

namespace torvelin {

const char* status_name(Status status) noexcept
{
  switch (status) {
  case Status::ok:
    return "ok";
  case Status::non_finite_input:
    return "non-finite-input";
  case Status::iteration_limit:
    return "iteration-limit";
  case Status::non_finite_result:
    return "non-finite-result";
  case Status::inaccurate:
    return "inaccurate";
  case Status::invalid_argument:
    return "invalid-argument";
  }
  return "unknown";
}

const char* version() noexcept
{
  return TORVELIN_SOLVE_VERSION;
}

}  // namespace torvelin
