// What libTorvelin hands to TROOT::RegisterModule, written out field by
// field, and a comparison that names every field that differs.
#ifndef TORVELIN_TEST_EXPECTED_REGISTRATION_H
#define TORVELIN_TEST_EXPECTED_REGISTRATION_H

#include "root_core_recorder.h"

#include <string>
#include <vector>

namespace torvelin_test {

// ROOT 6.22/06 in ROOT's encoding major * 2^16 + minor * 2^8 + patch.
constexpr int expected_version_code = 6 * 65536 + 22 * 256 + 6;

// In the order of the header list and of the payload's includes.
const std::vector<std::string>& public_headers();

// One line per field of call that differs from the expected registration,
// empty when all agree.  The trigger is not compared: its expected value,
// the library's internal trigger, is known only from the registration.
std::string registration_mismatches(
    const root_standin::RegisterModuleCall& call);

}  // namespace torvelin_test

#endif
