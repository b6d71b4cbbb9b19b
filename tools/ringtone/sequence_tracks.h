#pragma once
// The tracks of a sequence as a list, and the events of one channel of a track counted, the two
// walks that several commands make through the library's enumerators.

#include <cstdint>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/midi_track.h"

namespace ringtone {

// The tracks in file order; the enumerator's failure when the sequence cannot list them.
com::HRESULT TracksOf(tonebase::IMIDISequence& sequence,
                      std::vector<com::ComPtr<tonebase::IMIDITrack>>* tracks);

// The number of events on channel (0 to 15) of track, 0 when they cannot be counted.
std::int32_t ChannelEventCount(tonebase::IMIDITrack& track, std::uint8_t channel);

}  // namespace ringtone
