#pragma once
// Where the players report a failing MIDI output call: the text of the platform's error and the
// name of the call ("midiStreamOpen", "midiOutShortMsg" ...). The editor shows a warning box; the
// command-line tool writes a line on standard error. A player owns its handler and deletes it
// with itself. Called on the UI thread.

#include <string_view>

namespace ringsmith::playback {

class MIDIErrorCallback {
 public:
  // text: the platform's error text (UTF-8); call_name: the name of the failing call.
  virtual void OnMIDIError(std::string_view text, std::u16string_view call_name) = 0;
  virtual ~MIDIErrorCallback() = default;
};

}  // namespace ringsmith::playback
