// Loading libTorvelin.so into a process where the stand-in for ROOT's core
// library is present: what the library registers, in which order, and
// that it registers only once.
#include "expected_registration.h"
#include "loaded_library.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <variant>

namespace torvelin_test {
namespace {

using root_standin::RegisterModuleCall;
using root_standin::VersionCheckCall;

// Gives each test the one load shared by the whole process; the tests read its recorded calls and
// do not reload the library.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override
  {
    ASSERT_NE(library.handle, nullptr) << library.load_error;
    ASSERT_EQ(library.calls_before_load, 0u)
        << "the stand-in was called before the library was loaded";
  }

  // The registration made at load, or null if there is none.
  const RegisterModuleCall* registration() const
  {
    for (const auto& call : library.calls_during_load) {
      if (const auto* registration = std::get_if<RegisterModuleCall>(&call))
        return registration;
    }
    return nullptr;
  }

  const LoadedLibrary& library = loaded_torvelin();
};

TEST_F(Registration, LoadingChecksTheVersionThenRegistersOnce)
{
  const auto& calls = library.calls_during_load;
  // Fatal, because calls[0] and calls[1] are read below.
  ASSERT_EQ(calls.size(), 2u);
  const auto* version_check = std::get_if<VersionCheckCall>(&calls[0]);
  ASSERT_NE(version_check, nullptr)
      << "the first call at load is not the version check";
  EXPECT_EQ(version_check->versionCode, expected_version_code);
  EXPECT_TRUE(std::holds_alternative<RegisterModuleCall>(calls[1]))
      << "the second call at load is not the registration";
}

TEST_F(Registration, RegistersTheModuleRecord)
{
  const RegisterModuleCall* call = registration();
  ASSERT_NE(call, nullptr);
  // Comparing with an empty string makes a failure print the list of differing fields.
  EXPECT_EQ(registration_mismatches(*call), "");
}

TEST_F(Registration, HandsOverTheInternalTrigger)
{
  const RegisterModuleCall* call = registration();
  ASSERT_NE(call, nullptr);
  const Trigger exported = exported_trigger(library);
  ASSERT_NE(exported, nullptr) << dlerror();
  ASSERT_NE(call->trigger, nullptr);
  EXPECT_NE(call->trigger, exported);

  // Inside libTorvelin.so, and not the start of any exported symbol.
  Dl_info registered_info{};
  Dl_info exported_info{};
  // dladdr returns 0 when the address lies in no loaded object; otherwise it fills in the object's
  // base and the nearest dynamic symbol at or below the address.
  ASSERT_NE(dladdr(reinterpret_cast<void*>(call->trigger), &registered_info),
            0);
  ASSERT_NE(dladdr(reinterpret_cast<void*>(exported), &exported_info), 0);
  // Equal bases mean that both functions live in the same loaded object.
  EXPECT_EQ(registered_info.dli_fbase, exported_info.dli_fbase);
  // dli_saddr is the start of the symbol found, so it equals the trigger's address only if a
  // dynamic symbol begins right there. For an internal function it is a lower address, or null if
  // nothing matched.
  EXPECT_NE(registered_info.dli_saddr, reinterpret_cast<void*>(call->trigger))
      << "the registered trigger is the exported symbol "
      << registered_info.dli_sname;
}

TEST_F(Registration, TriggersAfterLoadRegisterNothingMore)
{
  const RegisterModuleCall* call = registration();
  ASSERT_NE(call, nullptr);
  const Trigger exported = exported_trigger(library);
  ASSERT_NE(exported, nullptr) << dlerror();

  const struct {
    const char* name;
    Trigger trigger;
  } triggers[] = {{"exported trigger", exported},
                  {"registered trigger", call->trigger}};
  for (const auto& trigger : triggers) {
    SCOPED_TRACE(trigger.name);
    // Counted afresh for each trigger, so that a call made by the first is not blamed on the
    // second.
    const std::size_t calls_before = root_standin::recorded_calls().size();
    trigger.trigger();
    EXPECT_EQ(root_standin::recorded_calls().size(), calls_before);
  }
}

}  // namespace
}  // namespace torvelin_test
