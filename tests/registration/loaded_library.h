// libTorvelin.so opened with dlopen, once per test process, with the calls
// the stand-in for ROOT's core library recorded while it was being loaded.
#ifndef TORVELIN_TEST_LOADED_LIBRARY_H
#define TORVELIN_TEST_LOADED_LIBRARY_H

#include "root_core_recorder.h"

#include <cstddef>
#include <vector>

namespace torvelin_test {

struct LoadedLibrary {
  void* handle = nullptr;  // null if dlopen failed; see load_error
  const char* load_error = nullptr;
  std::size_t calls_before_load = 0;
  std::vector<root_standin::RecordedCall> calls_during_load;
};

const LoadedLibrary& loaded_torvelin();

using Trigger = void (*)();

// The exported trigger TriggerDictionaryInitialization_libTorvelin, or null.
Trigger exported_trigger(const LoadedLibrary& library);

}  // namespace torvelin_test

#endif
