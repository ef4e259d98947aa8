// The recorder's side used by the stand-in's entry points.
#ifndef TORVELIN_ROOT_STANDIN_CALL_RECORDING_H
#define TORVELIN_ROOT_STANDIN_CALL_RECORDING_H

#include "root_core_recorder.h"

namespace root_standin {

void record_call(RecordedCall call);

// Whether the test asked for the next RegisterModule to throw; clears the
// request.
bool take_register_module_throw_request();

}  // namespace root_standin

#endif
