#pragma once
// The notes an output has started and not yet ended, counted per channel and key, so that closing
// or stopping can end each of them and no note hangs on the device.

#include <array>
#include <cstdint>
#include <vector>

#include "platform/midi/short_message.h"

namespace midi::detail {

class SoundingNotes {
 public:
  // Follows a message that was sent: a note-on adds a note, a note-off ends one, a system reset
  // ends all.
  void track(const ShortMessage& message);

  // A note-off for each sounding note (twice for a key started twice), by channel and key; the
  // notes are forgotten.
  std::vector<ShortMessage> release_all();

 private:
  std::array<std::array<std::uint16_t, 128>, 16> counts_{};
};

}  // namespace midi::detail
