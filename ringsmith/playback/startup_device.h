#pragma once
// The choice of the output device when the settings are loaded at start: the stored device is
// found again by its name first, because numbers change when ports come and go, then by its
// number; with nothing stored the first device is taken. The caller shows what the answer asks
// for (the warning that there is no device, the settings dialog to choose among several).

#include <cstdint>
#include <optional>
#include <string_view>

namespace ringsmith::playback {

class CMIDIStreamPlayer;

struct StartupDeviceChoice {
  bool warn_no_device = false;  // nothing stored and no device at all
  bool open_settings = false;   // nothing stored and several devices: let the user choose
};

// Selects the device on player. stored_number: the "Selected MIDI Device Number" setting, when
// present; stored_label: the "Selected MIDI Device Label" setting.
StartupDeviceChoice ChooseStartupDevice(CMIDIStreamPlayer& player,
                                        std::optional<std::uint32_t> stored_number,
                                        std::string_view stored_label);

}  // namespace ringsmith::playback
