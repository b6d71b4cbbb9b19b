#pragma once
// What the stream player needs of its owner (the editor's main frame, or the command-line tool):
// the playback settings, the current phone profile, the mute state of the document windows, and
// somewhere to report a new position and the polyphony warning. The player calls all of these on
// the UI thread only, while it renders or moves its position.

#include <cstdint>

#include "ringsmith/playback/playback_settings.h"
#include "ringsmith/profiles/phone_profile.h"

namespace ringsmith::playback {

class PlayerOwner {
 public:
  virtual ~PlayerOwner() = default;

  virtual PlaybackSettings GetPlaybackSettings() const = 0;

  // The current phone profile; it must outlive the player's use of it (one per run).
  virtual const profiles::PhoneProfile& GetPhoneProfile() const = 0;

  // True when the document window of this track and channel (0-15) exists and is muted: its
  // note-ons are not sent while mutes apply.
  virtual bool IsMuted(std::uint32_t track_id, std::uint8_t channel) const = 0;

  // The play position was set (SetPosition with notification): move the editing cursor and the
  // position display to ticks.
  virtual void OnPlayerPositionChanged(std::uint32_t ticks) = 0;

  // Play found an SP-MIDI sequence of which no channel fits the polyphony limit: tell the user
  // (an information message). Playback goes on regardless.
  virtual void OnNoChannelFits() = 0;
};

}  // namespace ringsmith::playback
