// The choice of the output device at start from the stored number and name.

#include "ringsmith/playback/startup_device.h"

#include <gtest/gtest.h>

#include "ringsmith/playback/midi_stream_player.h"
#include "tests/ringsmith/playback/playback_test_support.h"

namespace ringsmith::playback {
namespace {

// Sets up a stored number and name for each row, lets ChooseStartupDevice act on a player, and
// checks which device ends up selected. A name that matches a device wins over the number, and the
// number counts when the name matches nothing.
TEST(StartupDevice, StoredNameComesFirstThenTheStoredNumber) {
  test_support::ScopedEnv capture_env{"RINGSMITH_MIDI_CAPTURE", "1"};
  const auto capture = playback_test::FindDevice(midi::kCaptureDeviceName);
  ASSERT_TRUE(capture.has_value());
  const auto count = midi::midiOutGetNumDevs();
  // The last row expects the settings to open because several devices exist, so a single device
  // would not do.
  ASSERT_GT(count, 1u);
  struct Row {
    const char* what;
    std::optional<std::uint32_t> number;
    std::string label;
    int selected;
    bool open_settings;
  };
  // An empty optional means no number was stored, unlike a stored 0xFFFFFFFF, which leaves no
  // device. Device numbers start at 0, so count is the first one out of range.
  const Row rows[] = {
      {"found by name although its number moved", 0, midi::kCaptureDeviceName,
       static_cast<int>(*capture), false},
      {"an unknown name falls back on the number", *capture, "Gone Away",
       static_cast<int>(*capture), false},
      {"a number beyond the devices leaves none", count, "Gone Away", CMIDIStreamPlayer::kNoDevice,
       false},
      {"a stored -1 stays none", 0xFFFFFFFFu, "", CMIDIStreamPlayer::kNoDevice, false},
      {"nothing stored and several devices: the first, and the user chooses", std::nullopt, "", 0,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    playback_test::TestOwner owner;
    CMIDIStreamPlayer player(nullptr, owner);
    // Starts from the capture device, so a row expecting kNoDevice passes just when the choice
    // really changes the selection.
    player.SelectDevice(static_cast<int>(*capture));
    const StartupDeviceChoice choice = ChooseStartupDevice(player, row.number, row.label);
    EXPECT_EQ(player.GetDeviceNumber(), row.selected);
    EXPECT_EQ(choice.open_settings, row.open_settings);
    EXPECT_FALSE(choice.warn_no_device) << "the built-in synthesizer is always there";
  }
}

}  // namespace
}  // namespace ringsmith::playback
