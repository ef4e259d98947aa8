// The names of the statuses (status_table) and the library's version.
#include "torvelin_solve.h"

namespace torvelin {

const char* status_name(Status status) noexcept
{
  const StatusEntry* entry = find_status(status);
  return entry != nullptr ? entry->name : "unknown";
}

const char* version() noexcept
{
  return TORVELIN_SOLVE_VERSION;
}

}  // namespace torvelin
