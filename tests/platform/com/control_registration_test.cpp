/*
 * Checks that registering a control class writes the entries that lead from its program IDs to its
 * class ID and on to its library, and that unregistering removes them. The fixture points the
 * configuration directory at a temporary one and reloads the registry around each test.
 */
#include "platform/com/control_registration.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/registry/registry.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr com::ControlClass kControl{com::make_guid("{0B8E4A51-6C2D-4F7E-9A13-5D6C7E8F9A0B}"),
                                     "TestCtrl Class", "Test.TestCtrl.1", "Test.TestCtrl"};
// Repeats the GUID of kControl as text; the two must be changed together.
constexpr const char* kClassKey = "CLSID\\{0B8E4A51-6C2D-4F7E-9A13-5D6C7E8F9A0B}";

class ControlRegistrationTest : public testing::Test {
 protected:
  void SetUp() override { registry::reload(); }
  void TearDown() override { registry::reload(); }

  // Reads the default value of a key; a key that cannot be opened gives nullopt, which the
  // unregister test takes as proof of removal.
  static std::optional<std::string> Default(const std::string& path) {
    registry::Key key;
    if (com::failed(registry::Key::open(registry::Root::Classes, path, key))) return std::nullopt;
    return key.query_string("");
  }

  test_support::TempDir config_;
  // Must follow config_, whose path it reads; members are built before SetUp, so the variable is
  // set when the registry reloads.
  test_support::ScopedEnv env_{"RINGSMITH_CONFIG_DIR", config_.path().string()};
};

TEST_F(ControlRegistrationTest, RegisteringWritesTheProgIdsAndTheServerAndReplacesOldEntries) {
  // A leftover subkey, planted to show that registering replaces the class key as a whole instead
  // of merging into it.
  registry::Key stale;
  ASSERT_EQ(registry::Key::create(registry::Root::Classes, std::string(kClassKey) + "\\Old", stale),
            com::S_OK);
  ASSERT_EQ(com::register_control_class(kControl, "/opt/lib/libtest.so"), com::S_OK);
  EXPECT_EQ(Default("Test.TestCtrl.1\\CLSID"), "{0B8E4A51-6C2D-4F7E-9A13-5D6C7E8F9A0B}");
  EXPECT_EQ(Default("Test.TestCtrl\\CurVer"), "Test.TestCtrl.1");
  EXPECT_EQ(Default(kClassKey), "TestCtrl Class");
  EXPECT_EQ(Default(std::string(kClassKey) + "\\ProgID"), "Test.TestCtrl.1");
  EXPECT_EQ(Default(std::string(kClassKey) + "\\InprocServer32"), "/opt/lib/libtest.so");
  registry::Key key;
  EXPECT_EQ(registry::Key::open(registry::Root::Classes, std::string(kClassKey) + "\\Old", key),
            registry::kNotFound);
}

TEST_F(ControlRegistrationTest, UnregisteringRemovesEverythingAndTwiceIsNoFailure) {
  ASSERT_EQ(com::register_control_class(kControl, "/opt/lib/libtest.so"), com::S_OK);
  ASSERT_EQ(com::unregister_control_class(kControl), com::S_OK);
  EXPECT_EQ(Default(kClassKey), std::nullopt);
  EXPECT_EQ(Default("Test.TestCtrl"), std::nullopt);
  EXPECT_EQ(Default("Test.TestCtrl.1"), std::nullopt);
  EXPECT_EQ(com::unregister_control_class(kControl), com::S_OK);
}

}  // namespace
