#pragma once
// The four settings of the main frame that playback reads: whether the phone profile governs
// playback, the polyphony limit used without it, and whether programs are sent as General MIDI
// numbers. The defaults are those of a first start; the player asks its owner for them anew at
// every Play and every buffer, so a change takes effect at once.

#include <cstdint>

#include "ringsmith/profiles/instrument_names.h"

namespace ringsmith::playback {

struct PlaybackSettings {
  // The phone profile governs playback: SP-MIDI channel masking against the profile's
  // polyphony, program mapping.
  bool enable_profile = true;
  // Without the profile: drop note-ons beyond max_poly sounding notes.
  bool limit_polyphony = false;
  // The limit used when the profile is off; 0 or less lets no note-on through while
  // limit_polyphony is on.
  std::int32_t max_poly = 24;
  // Without the profile: send programs as General MIDI numbers, unmapped.
  bool use_gm_mapping = true;
};

// True when program changes go through the profile's mapping.
constexpr bool MapsPrograms(const PlaybackSettings& settings) {
  return profiles::UsesProfileNames({settings.enable_profile, settings.use_gm_mapping});
}

}  // namespace ringsmith::playback
