/*
 * Holds the call log and the one-shot throw flag that the entry points and tests share.
 */
#include "call_recording.h"

namespace root_standin {
namespace {

std::vector<RecordedCall>& calls()
{
  // Built on first use, because gVersionCheck constructors in other units can record during static
  // initialisation.
  static std::vector<RecordedCall> recorded;
  return recorded;
}

bool register_module_throw_requested = false;

}  // namespace

const std::vector<RecordedCall>& recorded_calls()
{
  return calls();
}

void throw_on_next_register_module()
{
  register_module_throw_requested = true;
}

void record_call(RecordedCall call)
{
  calls().push_back(std::move(call));
}

bool take_register_module_throw_request()
{
  const bool requested = register_module_throw_requested;
  register_module_throw_requested = false;
  return requested;
}

}  // namespace root_standin
