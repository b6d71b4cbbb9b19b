#pragma once
// What play and render share: the playback settings and the phone profile from their options,
// and the line a failing MIDI output call writes on standard error.
//
// --profile NAME|FILE puts the profile in charge, as Enable Profile does in the editor (SP-MIDI
// masking against its polyphony, program mapping); without it the ringtone plays as it stands.
// --limit-polyphony N (without a profile) drops note-ons beyond N sounding notes.

#include <string>
#include <string_view>

#include "ringsmith/playback/midi_error_callback.h"
#include "ringsmith/playback/playback_settings.h"
#include "ringsmith/profiles/phone_profile.h"
#include "tools/ringtone/command_line.h"

namespace ringtone {

struct PlaybackChoices {
  ringsmith::playback::PlaybackSettings settings;
  ringsmith::profiles::PhoneProfile profile;
};

// Fills *choices from the options of line; answers kExitSuccess, or the exit status of the usage
// error or failure it reported.
int ReadPlaybackChoices(const std::string& command, const CommandLine& line,
                        PlaybackChoices* choices);

// "ringtone: midiStreamOpen: The MIDI output device is already in use. ..."
class ErrorLine final : public ringsmith::playback::MIDIErrorCallback {
 public:
  void OnMIDIError(std::string_view text, std::u16string_view call_name) override;
};

}  // namespace ringtone
