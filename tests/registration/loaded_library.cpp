#include "loaded_library.h"

#include <dlfcn.h>

namespace torvelin_test {
namespace {

LoadedLibrary load()
{
  LoadedLibrary library;
  const std::vector<root_standin::RecordedCall>& calls =
      root_standin::recorded_calls();
  library.calls_before_load = calls.size();
  library.handle = dlopen(TORVELIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library.handle == nullptr)
    library.load_error = dlerror();
  // Relies on calls referring to the log itself, which dlopen has lengthened: with 0 entries
  // before and 2 after, both are copied.
  library.calls_during_load.assign(calls.begin() + library.calls_before_load,
                                   calls.end());
  return library;
}

}  // namespace

const LoadedLibrary& loaded_torvelin()
{
  static const LoadedLibrary library = load();
  return library;
}

Trigger exported_trigger(const LoadedLibrary& library)
{
  if (library.handle == nullptr)
    return nullptr;
  return reinterpret_cast<Trigger>(dlsym(
      library.handle, "_Z43TriggerDictionaryInitialization_libTorvelinv"));
}

}  // namespace torvelin_test
