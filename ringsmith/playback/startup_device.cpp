/*
 * Puts one output device, or none, on the player and tells the caller which notice to show. With a
 * stored number it tries the label, then the number, then settles for no device, raising neither
 * flag. Without one it takes device 0, or warns when there are no devices.
 */
#include "ringsmith/playback/startup_device.h"

#include "platform/midi/midi_out.h"
#include "ringsmith/playback/midi_stream_player.h"

namespace ringsmith::playback {

StartupDeviceChoice ChooseStartupDevice(CMIDIStreamPlayer& player,
                                        std::optional<std::uint32_t> stored_number,
                                        std::string_view stored_label) {
  StartupDeviceChoice choice;
  const std::uint32_t count = midi::midiOutGetNumDevs();
  // A label stored without a number is not looked at.
  if (stored_number) {
    if (com::succeeded(player.SelectDeviceByLabel(stored_label))) return choice;
    // Unsigned, so that a stored -1 (no device) stays no device.
    if (*stored_number < count &&
        com::succeeded(player.SelectDevice(static_cast<int>(*stored_number)))) {
      return choice;
    }
    player.SelectDevice(CMIDIStreamPlayer::kNoDevice);
    return choice;
  }
  if (count == 0) {
    choice.warn_no_device = true;
    player.SelectDevice(CMIDIStreamPlayer::kNoDevice);
    return choice;
  }
  player.SelectDevice(0);
  // One device gives false and two give true, since only then is there a choice.
  choice.open_settings = count > 1;
  return choice;
}

}  // namespace ringsmith::playback
