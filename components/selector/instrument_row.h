#pragma once
// One row of the control: a document window (or a channel of the document that has no window
// yet) with what the pane shows of it: the instrument name as the host names it, the channel,
// mute and solo, the SP-MIDI priority and cumulative MIP, the channel's own polyphony and
// whether playback would mask the channel. Rows are snapshots, rebuilt whenever the host asks
// the control to refresh.

#include <cstdint>
#include <string>
#include <vector>

#include "selector/selector_ctrl.h"

namespace selector {

struct ProgramChangeEntry {
  std::int32_t event_id = -1;
  std::uint8_t program = 0;
  std::uint32_t time = 0;  // ticks
  std::u16string name;     // the host's name of the program
};

struct InstrumentRow {
  WindowKey key = kNoWindow;  // kNoWindow: a channel of the document without a window
  std::uint32_t track_id = 0;
  bool track_known = false;
  std::uint8_t channel = 0;  // 0 to 15
  std::u16string name;
  std::vector<ProgramChangeEntry> program_changes;  // in time order
  bool vibra = false;
  bool mute = false;
  bool solo = false;
  std::int32_t priority = -1;  // SP-MIDI priority, 0 the highest; -1 none
  std::int32_t mip = -1;       // cumulative MIP; -1 when not known
  std::int32_t polyphony = 0;  // the channel's own largest number of sounding notes
  bool masked = false;         // playback would drop this channel's notes

  bool has_window() const { return key != kNoWindow; }
};

// Everything the view draws besides the transport.
struct SelectorSnapshot {
  bool sp_midi = false;
  bool limit_in_force = false;
  std::int32_t limit = -1;
  std::vector<InstrumentRow> rows;  // windows first, in priority order for an SP-MIDI sequence
};

}  // namespace selector
