// TROOT::RegisterModule throwing during the registration at load.
//
// Throwing through dlopen would leave the loader in an undefined state, so
// this binary links the registration unit's own object file with its
// static initializer moved out of .init_array into the section
// torvelin_deferred_initializers (objcopy, see CMakeLists.txt): the loader
// does not run it, the test runs it as the loader would, at a time of its
// choosing.  Each scenario runs in a child process of its own (a death
// test), since a registration, once made, stays made.
#include "expected_registration.h"
#include "root_core_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>

// From the registration unit linked into this binary.
void TriggerDictionaryInitialization_libTorvelin();

using Initializer = void (*)();
extern "C" const Initializer __start_torvelin_deferred_initializers[];
extern "C" const Initializer __stop_torvelin_deferred_initializers[];

namespace torvelin_test {
namespace {

using root_standin::RegisterModuleCall;
using root_standin::VersionCheckCall;
using Trigger = void (*)();

void run_static_initialization()
{
  for (const Initializer* initializer = __start_torvelin_deferred_initializers;
       initializer != __stop_torvelin_deferred_initializers; ++initializer) {
    (*initializer)();
  }
}

std::size_t count_registrations()
{
  std::size_t count = 0;
  for (const auto& call : root_standin::recorded_calls()) {
    count += std::holds_alternative<RegisterModuleCall>(call);
  }
  return count;
}

// The refused registration at load, then the retry with the trigger that
// retry picks.  Returns what went wrong, empty if nothing did.
std::string failed_load_then_retry(
    Trigger (*retry)(const RegisterModuleCall& refused))
{
  std::ostringstream problems;
  root_standin::throw_on_next_register_module();
  bool refused = false;
  try {
    run_static_initialization();
  } catch (const root_standin::RegisterModuleRefused&) {
    refused = true;
  }
  if (!refused)
    return "the exception from RegisterModule did not reach the caller of the initializer";

  const auto& calls = root_standin::recorded_calls();
  if (calls.size() != 2)
    return "expected the version check and one registration at load";
  const auto* version_check = std::get_if<VersionCheckCall>(&calls[0]);
  if (version_check == nullptr
      || version_check->versionCode != expected_version_code) {
    problems << "the first call at load is not the version check with "
             << expected_version_code << "\n";
  }
  const auto* refused_call = std::get_if<RegisterModuleCall>(&calls[1]);
  if (refused_call == nullptr)
    return "the second call at load is not the registration";
  problems << registration_mismatches(*refused_call);
  const RegisterModuleCall refused_registration = *refused_call;

  try {
    retry(refused_registration)();
  } catch (const std::exception& error) {
    return problems.str() + "the retry threw " + error.what();
  }
  const auto* retried = std::get_if<RegisterModuleCall>(&calls.back());
  if (count_registrations() != 2 || retried == nullptr)
    return problems.str() + "the retry did not register";
  problems << registration_mismatches(*retried);
  if (retried->trigger != refused_registration.trigger)
    problems << "the retry registered another trigger\n";
  if (retried->trigger == &TriggerDictionaryInitialization_libTorvelin) {
    problems << "the exported trigger was registered\n";
  }

  // Registered now: neither trigger calls RegisterModule again, which would
  // throw since the switch is set once more.
  root_standin::throw_on_next_register_module();
  TriggerDictionaryInitialization_libTorvelin();
  refused_registration.trigger();
  if (count_registrations() != 2)
    problems << "a trigger registered again after the retry\n";
  return problems.str();
}

TEST(RegistrationFailure, StaticInitializerIsLeftToTheTest)
{
  EXPECT_EQ(__stop_torvelin_deferred_initializers
                - __start_torvelin_deferred_initializers,
            1);
  EXPECT_TRUE(root_standin::recorded_calls().empty());
}

struct RetryCase {
  const char* name;
  Trigger (*retry)(const RegisterModuleCall& refused);
};

void PrintTo(const RetryCase& retry_case, std::ostream* out)
{
  *out << retry_case.name;
}

class RegistrationRetry : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RegistrationRetry, RefusedRegistrationLeavesTheFlagClear)
{
  EXPECT_EXIT(
      {
        const std::string problems = failed_load_then_retry(GetParam().retry);
        std::cerr << problems;
        std::exit(problems.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, RegistrationRetry,
    ::testing::Values(
        RetryCase{"ExportedTrigger",
                  [](const RegisterModuleCall&) -> Trigger {
                    return &TriggerDictionaryInitialization_libTorvelin;
                  }},
        RetryCase{
            "RegisteredTrigger",
            [](const RegisterModuleCall& refused) { return refused.trigger; }}),
    [](const ::testing::TestParamInfo<RetryCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace torvelin_test
