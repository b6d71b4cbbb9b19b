#pragma once
// CRingtoneAppBase: the application base of the main frame. It holds, for the whole run, the
// sequence sink, the stream player (which owns the selected output device) and the one document
// sequence, created by class identifier when the base is constructed; New and Open refill that
// same object. When the sequence cannot be made or followed the program cannot work: the base
// warns, and asks the first loop that runs to end with exit code 0.

#include <QString>
#include <functional>
#include <memory>

#include "platform/com/com_ptr.h"
#include "ringsmith/playback/midi_error_callback.h"
#include "ringsmith/playback/midi_stream_player.h"
#include "ringsmith/shell/sequence_sink.h"
#include "tonebase/midi_sequence.h"

namespace ringsmith::shell {

class ResourceLibrary;
class UserPrompts;

// The player's error handler of the editor: a warning captioned with string 371 and the call's
// name, the error text, a line break and string 372.
class DefaultPlayerErrorHandler final : public playback::MIDIErrorCallback {
 public:
  DefaultPlayerErrorHandler(const ResourceLibrary& resources, UserPrompts& prompts)
      : resources_(resources), prompts_(prompts) {}
  void OnMIDIError(std::string_view text, std::u16string_view call_name) override;

 private:
  const ResourceLibrary& resources_;
  UserPrompts& prompts_;
};

class CRingtoneAppBase {
 public:
  // owner: the frame, which the player asks for its settings, profile and mutes.
  CRingtoneAppBase(playback::PlayerOwner& owner, const ResourceLibrary& resources,
                   UserPrompts& prompts);
  // Disconnects the sink (a failure shows string 304) and releases the sequence.
  virtual ~CRingtoneAppBase();
  CRingtoneAppBase(const CRingtoneAppBase&) = delete;
  CRingtoneAppBase& operator=(const CRingtoneAppBase&) = delete;

  // The document; null when it could not be created.
  tonebase::IMIDISequence* sequence() const { return sequence_.get(); }
  CMidiAppSequenceSink& sink() const { return *sink_; }
  playback::CMIDIStreamPlayer& player() { return player_; }
  // False when the sequence could not be created or connected: the program ends.
  bool started() const { return started_; }

  // Opening the document windows after a load, for persist type 1 and type 0 (document windows).
  virtual void OpenWindowsType1() = 0;
  virtual void OpenWindowsType0() = 0;

 protected:
  // Disconnects the sink and drops the sequence; always succeeds.
  void ReleaseSequence();

 private:
  const ResourceLibrary& resources_;
  UserPrompts& prompts_;
  com::ComPtr<CMidiAppSequenceSink> sink_;
  playback::CMIDIStreamPlayer player_;
  com::ComPtr<tonebase::IMIDISequence> sequence_;
  bool started_ = false;
};

// " 0x%08x": a blank and the code in eight lower-case hexadecimal digits.
QString FormatResultCode(com::HRESULT hr);

}  // namespace ringsmith::shell
