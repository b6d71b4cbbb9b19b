#pragma once
// The user settings of the main frame: read once from the registry while the main window is
// created, kept in these fields while the program runs (the settings dialog, the Enable Profile
// command, the side pane and the document windows change them), and written once at exit. A value
// of the wrong type counts as missing and takes its default, without a message.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ringsmith/playback/playback_settings.h"

namespace ringsmith::shell {

struct FrameSettings {
  // The current phone profile's file; empty until Load chose one.
  std::filesystem::path profile_path;
  std::uint32_t undo_history_size = 5;
  // The side pane's docked width in pixels, or -1 when it was last closed floating.
  std::int32_t last_dock_width = 200;
  // No "Already Run" was stored: the quick-start page opens once the window exists.
  bool first_run = false;
  std::int32_t max_poly = 24;
  bool enable_profile = true;
  bool use_gm_mapping = true;
  bool preview_note = true;
  bool limit_polyphony = false;
  std::int32_t splitter_depth = 70;
  // "Selected MIDI Device Number" and "... Label" as stored; nullopt when no number is stored.
  std::optional<std::uint32_t> stored_device_number;
  std::string stored_device_label;

  playback::PlaybackSettings playback() const {
    return {enable_profile, limit_polyphony, max_poly, use_gm_mapping};
  }
};

// What Save writes besides the fields: the device and the document, as they stand at exit.
struct SettingsAtExit {
  int device_number = -1;    // -1: none
  std::string device_label;  // empty when none
  // The document's file; nothing is written when empty.
  std::string document_path;
};

// Reads every value under the application key. When the key cannot be opened or created nothing
// is read: the fields keep their defaults and the answer is false. default_profile: the shipped
// "General MIDI.ini", taken when the stored path is missing, empty or names no file.
bool LoadFrameSettings(FrameSettings* settings, const std::filesystem::path& default_profile);

// Writes every value; false when the key could not be opened or a write failed (the profile
// path's write does not count), and the caller shows its warning.
bool SaveFrameSettings(const FrameSettings& settings, const SettingsAtExit& at_exit);

}  // namespace ringsmith::shell
