/*
 * Checks how the frame's settings are read from and written to the registry key of the
 * application. Each test puts values in place through AppKey, calls LoadFrameSettings or
 * SaveFrameSettings, and compares the struct or the stored values. Absent values, and values of
 * the wrong type, give the defaults, and the default profile path is passed in by the caller.
 * SettingsAtExit carries what is known only at exit, such as the document path and the selected
 * device.
 */
#include "ringsmith/shell/frame_settings.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/registry/registry.h"
#include "ringsmith/shell/app_identity.h"
#include "tests/ringsmith/shell/shell_test_support.h"

namespace ringsmith::shell {
namespace {

// Creates the key if needed, so a test can use it before or after a save. EXPECT is used because
// the function returns a value, which gtest's ASSERT macros do not allow.
registry::Key AppKey() {
  registry::Key key;
  EXPECT_TRUE(
      com::succeeded(registry::Key::create(registry::Root::CurrentUser, kApplicationKey, key)));
  return key;
}

class FrameSettingsTest : public ::testing::Test {
 protected:
  std::filesystem::path DefaultProfile() {
    const auto path = sandbox_.dir() / "General MIDI.ini";
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path) << "[Phone]\n";
    return path;
  }
  shell_test::Sandbox sandbox_;
};

TEST_F(FrameSettingsTest, FirstStartWithAnEmptyRegistryTakesEveryDefault) {
  FrameSettings settings;
  const auto profile = DefaultProfile();
  ASSERT_TRUE(LoadFrameSettings(&settings, profile));
  EXPECT_TRUE(settings.enable_profile);
  EXPECT_TRUE(settings.use_gm_mapping);
  EXPECT_FALSE(settings.limit_polyphony);
  EXPECT_EQ(settings.max_poly, 24);
  EXPECT_TRUE(settings.preview_note);
  EXPECT_EQ(settings.undo_history_size, 5u);
  EXPECT_EQ(settings.last_dock_width, 200);
  EXPECT_EQ(settings.splitter_depth, 70);
  EXPECT_EQ(settings.profile_path, profile);
  EXPECT_TRUE(settings.first_run);
  // No stored number is different from a stored "no device", which reads back as 0xFFFFFFFF.
  EXPECT_FALSE(settings.stored_device_number.has_value());
}

// Poly Mode decides only while Enable Profile is absent. Saving writes the result to Enable
// Profile and leaves Poly Mode as it was found.
TEST_F(FrameSettingsTest, PolyModeZeroWithoutEnableProfileStartsWithTheProfileOff) {
  AppKey().set_dword("Poly Mode", 0);
  FrameSettings settings;
  ASSERT_TRUE(LoadFrameSettings(&settings, DefaultProfile()));
  EXPECT_FALSE(settings.enable_profile);
  ASSERT_TRUE(SaveFrameSettings(settings, {}));
  EXPECT_EQ(AppKey().query_dword("Enable Profile"), 0u);
  EXPECT_EQ(AppKey().query_dword("Poly Mode"), 0u) << "Poly Mode is read only";
}

// Counts how often user.reg is replaced by watching for files renamed into the config folder.
// Saving many values has to end in a single replacement.
TEST_F(FrameSettingsTest, SavingAtExitReplacesTheFileOnce) {
  // Creating the key first makes the config folder exist for the watch, and keeps that write from
  // being counted.
  AppKey();  // the file exists
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ::inotify_add_watch(watch, (sandbox_.dir() / "config").c_str(), IN_MOVED_TO);
  FrameSettings settings;
  ASSERT_TRUE(LoadFrameSettings(&settings, DefaultProfile()));
  SettingsAtExit at_exit;
  at_exit.document_path = "/home/ann/tune.mid";
  ASSERT_TRUE(SaveFrameSettings(settings, at_exit));
  int versions = 0;
  alignas(inotify_event) char buffer[16 * 1024];
  // The watch is non-blocking, so read returns -1 once no events are left, and the loop ends
  // instead of waiting.
  for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      versions += event->len > 0 && std::string(event->name) == "user.reg";
      // Events vary in size: a fixed header is followed by len bytes of name, so both are added to
      // reach the next one.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  EXPECT_EQ(versions, 1);
  EXPECT_EQ(AppKey().query_string("Initial Document Path"), "/home/ann/tune.mid");
  EXPECT_EQ(AppKey().query_dword("Already Run"), 1u);
}

TEST_F(FrameSettingsTest, EnableProfileWinsOverPolyMode) {
  AppKey().set_dword("Poly Mode", 0);
  AppKey().set_dword("Enable Profile", 1);
  FrameSettings settings;
  ASSERT_TRUE(LoadFrameSettings(&settings, DefaultProfile()));
  EXPECT_TRUE(settings.enable_profile);
}

// Nothing is converted: the text "8" does not become the number 8, and four binary bytes do not
// become a dword. The text "1" in Already Run still counts as a first run.
TEST_F(FrameSettingsTest, ValuesOfTheWrongTypeCountAsMissing) {
  registry::Key key = AppKey();
  key.set_string("Max Poly", "8");
  key.set_binary("Splitter Depth", {1, 2, 3, 4});
  key.set_dword("Phone Profile Path", 7);
  key.set_string("Already Run", "1");
  FrameSettings settings;
  const auto profile = DefaultProfile();
  ASSERT_TRUE(LoadFrameSettings(&settings, profile));
  EXPECT_EQ(settings.max_poly, 24);
  EXPECT_EQ(settings.splitter_depth, 70);
  EXPECT_EQ(settings.profile_path, profile);
  EXPECT_TRUE(settings.first_run);
}

TEST_F(FrameSettingsTest, AStoredProfileThatNoLongerExistsFallsBackToTheDefault) {
  // The stored path is well formed, but no file is there, so the load has to test for existence
  // before using it.
  AppKey().set_string("Phone Profile Path", (sandbox_.dir() / "gone.ini").string());
  FrameSettings settings;
  const auto profile = DefaultProfile();
  ASSERT_TRUE(LoadFrameSettings(&settings, profile));
  EXPECT_EQ(settings.profile_path, profile);
}

// Negative numbers are stored as dwords, so -1 becomes 0xFFFFFFFF. Without a device the label is
// written empty, whatever the caller passed, and without a document path its value is not written.
TEST_F(FrameSettingsTest, SaveWritesEveryValueAndNoDeviceAsMinusOne) {
  FrameSettings settings;
  settings.max_poly = 12;
  settings.limit_polyphony = true;
  settings.last_dock_width = -1;
  settings.profile_path = "/p/Kestrel Pip.ini";
  SettingsAtExit at_exit;
  at_exit.device_number = -1;
  at_exit.device_label = "ignored without a device";
  ASSERT_TRUE(SaveFrameSettings(settings, at_exit));
  registry::Key key = AppKey();
  EXPECT_EQ(key.query_dword("Max Poly"), 12u);
  EXPECT_EQ(key.query_dword("Limit Polyphony"), 1u);
  EXPECT_EQ(key.query_dword("Last Dock Width"), 0xFFFFFFFFu);
  EXPECT_EQ(key.query_dword("Already Run"), 1u);
  EXPECT_EQ(key.query_dword("Selected MIDI Device Number"), 0xFFFFFFFFu);
  EXPECT_EQ(key.query_string("Selected MIDI Device Label"), "");
  EXPECT_EQ(key.query_string("Phone Profile Path"), "/p/Kestrel Pip.ini");
  EXPECT_FALSE(key.query("Initial Document Path").has_value());

  FrameSettings again;
  ASSERT_TRUE(LoadFrameSettings(&again, DefaultProfile()));
  EXPECT_FALSE(again.first_run);
  // The device number comes back as the raw dword, while last_dock_width is turned back into -1.
  EXPECT_EQ(again.stored_device_number, 0xFFFFFFFFu);
  EXPECT_EQ(again.max_poly, 12);
  EXPECT_EQ(again.last_dock_width, -1);
}

}  // namespace
}  // namespace ringsmith::shell
