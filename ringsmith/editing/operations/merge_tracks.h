#pragma once
// Merge Tracks moves the events of one document window's channel into another window's channel:
// the source channel's events are written into one event stream, read into the target track on
// the target channel at their own times, and only then removed from the source track. The
// library reports the insertion and the removal through the sequence's notifications, so the
// undo history records them under the step the caller started.

#include <cstdint>

#include "platform/com/hresult.h"
#include "tonebase/midi_track.h"

namespace ringsmith::editing {

enum class MergeContent {
  kNotes,      // note-ons and note-offs only; the channel's other events go with the channel
  kAllEvents,  // every channel event
};

// Moves the events of source_channel of source into target_channel of target (source and target
// may be the same track, not the same channel: E_INVALIDARG). When the insertion fails, the
// source track is left as it was and the insertion's status is answered; the target then holds
// whatever the library read before it failed. S_FALSE when the events were inserted but the
// source channel could not be removed (they are then in both channels); S_OK when merged.
com::HRESULT MergeChannel(tonebase::IMIDITrack& source, std::uint8_t source_channel,
                          tonebase::IMIDITrack& target, std::uint8_t target_channel,
                          MergeContent content);

}  // namespace ringsmith::editing
