#pragma once
// The title of a document window: what plays on its channel, " :: ", the word for channel, the
// channel counted from 1, and "*" while its track has unsaved changes. What plays is "Vibra
// Alert" on a vibra-alert channel, "Percussion" on channel 10, else the name of the program of
// the channel's first program change (program 0 without one), with ",..." when more follow.

#include <QString>
#include <cstdint>

#include "ringsmith/profiles/instrument_names.h"
#include "tonebase/midi_track.h"

namespace ringsmith::editing {

inline constexpr std::uint8_t kPercussionChannel = 9;

// The programs of channel's program changes in time order (the implicit instrument left out).
std::vector<int> ChannelPrograms(tonebase::IMIDITrack& track, std::uint8_t channel);

// The instrument text of channel of track, names from the profile or the built-in table.
QString ChannelInstrumentText(tonebase::IMIDITrack& track, std::uint8_t channel,
                              const profiles::PhoneProfile& profile, profiles::NameSettings names);

// instrument :: channel_word number*, the mark only when modified.
QString MakeWindowTitle(const QString& instrument, const QString& channel_word,
                        std::uint8_t channel, bool modified);

// True when the track reports changes not yet saved.
bool TrackIsModified(tonebase::IMIDITrack& track);

}  // namespace ringsmith::editing
