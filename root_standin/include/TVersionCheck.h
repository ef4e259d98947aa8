// Load-time check that a library was built against the running release of
// ROOT's core library.
//
// Every translation unit that includes this header gets its own file-local
// ROOT::Internal::gVersionCheck, constructed with the version code it was
// compiled with; being defined by the header, it is constructed before any
// static object the including unit defines after the include.
#ifndef TORVELIN_ROOT_STANDIN_TVERSIONCHECK_H
#define TORVELIN_ROOT_STANDIN_TVERSIONCHECK_H

#include "RVersion.h"

class TVersionCheck {
 public:
  explicit TVersionCheck(int versionCode);
};

// The stand-in's own sources define the constructor and must not check
// themselves.
#ifndef TORVELIN_ROOT_STANDIN_IMPLEMENTATION
namespace ROOT {
namespace Internal {
static TVersionCheck gVersionCheck(ROOT_VERSION_CODE);
}  // namespace Internal
}  // namespace ROOT
#endif

#endif
