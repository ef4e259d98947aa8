// The cores this process may run on.
#include "torvelin_solve.h"

#include <sched.h>

#include <thread>

namespace torvelin {

int available_cores() noexcept
{
  // The affinity mask, which taskset and container CPU sets narrow;
  // hardware_concurrency counts every core of the machine.
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0
      && CPU_COUNT(&cores) > 0) {
    return CPU_COUNT(&cores);
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? static_cast<int>(all) : 1;
}

}  // namespace torvelin
