#pragma once
// What the instrument properties dialog shows and answers for one channel: its kind (melodic
// with a program, percussion on channel 9, or vibra alert), its channel, and its SP-MIDI
// priority, with what the rest of the document allows (which channels have no window, whether
// another vibra-alert channel may be made).

#include <array>

#include "ringsmith/editing/window_title.h"

namespace ringsmith::editing {

struct InstrumentProperties {
  // A vibra-alert channel may be chosen (the profile has a vibra, and no other channel is one).
  bool vibra_allowed = true;
  // Channel i has no document window; the edited window's own channel counts as free.
  std::array<bool, 16> free_channels = {true, true, true, true, true, true, true, true,
                                        true, true, true, true, true, true, true, true};
  int program = 0;  // 0 to 127
  int channel = 0;  // 0 to 15
  bool vibra = false;
  bool percussion = false;  // the channel is 9
  bool sp_midi = false;     // the sequence carries SP-MIDI data
  int priority = -1;        // 0 is the highest; -1 when the channel has none
  int mip = -1;             // the channel's cumulative MIP; -1 when none

  // Some channel other than 9 has no window.
  bool HasFreeMelodicChannel() const {
    for (int c = 0; c < 16; ++c)
      if (c != kPercussionChannel && free_channels[c]) return true;
    return false;
  }
  // Channels that have a window, counted once each.
  int UsedChannelCount() const {
    int used = 0;
    for (bool free : free_channels)
      used += free ? 0 : 1;
    return used;
  }
};

}  // namespace ringsmith::editing
