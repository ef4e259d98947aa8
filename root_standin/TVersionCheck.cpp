/*
 * Records the version code of each TVersionCheck constructed, without comparing it.
 */
#define TORVELIN_ROOT_STANDIN_IMPLEMENTATION
#include "TVersionCheck.h"

#include "call_recording.h"

TVersionCheck::TVersionCheck(int versionCode)
{
  root_standin::record_call(root_standin::VersionCheckCall{versionCode});
}
