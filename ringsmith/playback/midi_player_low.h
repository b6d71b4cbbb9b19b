#pragma once
// CMIDIPlayerLow sounds single notes for a moment when the user clicks or enters a note in a
// document window (note preview). It plays on a plain MIDI output of the stream player's device,
// which the owner closes while the stream player plays and opens again afterwards. Each preview
// note sounds for 100 milliseconds or until the next preview note, whichever comes first: a
// one-shot timer of its own window releases it. All calls on the UI thread, whose message queue
// delivers the timer.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/mm_result.h"
#include "platform/msgqueue/message.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/playback/midi_error_callback.h"
#include "tonebase/midi_track.h"

namespace ringsmith::playback {

class CMIDIStreamPlayer;

class CMIDIPlayerLow {
 public:
  static constexpr std::chrono::milliseconds kNoteLength{100};
  static constexpr msgqueue::WParam kReleaseTimer = 0;
  static constexpr std::uint8_t kPercussionChannel = 9;

  // Takes over the error handler (null: failures are only answered). The stream player gives
  // the device number and must outlive this object.
  CMIDIPlayerLow(std::unique_ptr<MIDIErrorCallback> error_handler,
                 const CMIDIStreamPlayer& stream_player);
  // Closes the output.
  ~CMIDIPlayerLow();
  CMIDIPlayerLow(const CMIDIPlayerLow&) = delete;
  CMIDIPlayerLow& operator=(const CMIDIPlayerLow&) = delete;

  // Makes the timer window on the calling thread's queue. E_FAIL when the thread has no queue;
  // without the window notes are released only by the next preview or by closing.
  com::HRESULT Create();

  // (Re)opens the output on the stream player's device; with no device selected the platform's
  // default device (the mapper). Errors are reported under "midiOutOpen".
  com::HRESULT OpenOutput();
  // Closes the output (which releases what still sounds). A failure is reported under
  // "midiOutClose" and keeps the output.
  com::HRESULT CloseOutput();
  bool IsOutputOpen() const { return output_ != midi::HMIDIOUT{}; }

  // A program change and then the note-on, on channel index 9 when drum is set, else 0.
  // E_FAIL without an open output (quietly) or when the program change fails (no note-on then).
  com::HRESULT PlayNote(std::uint8_t program, std::uint8_t note, std::uint8_t velocity, bool drum);

  // Sends one message on the preview channel. A note-on first releases the sounding notes and
  // then starts the release timer. A platform error is reported under "midiOutShortMsg".
  com::HRESULT SendShortMessage(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

  // A note-off for every sounding preview note, each on the channel it was started on.
  void ReleaseSoundingNotes();

  std::size_t sounding_note_count() const { return sounding_.size(); }

 private:
  struct SoundingNote {
    std::uint8_t note;
    std::uint8_t velocity;
    bool drum;  // started on the percussion channel
  };

  com::HRESULT Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2, bool drum);
  msgqueue::LResult OnMessage(const msgqueue::Message& message);
  com::HRESULT Report(midi::MMRESULT result, std::u16string_view call_name);

  std::unique_ptr<msgqueue::Window> window_;
  std::vector<SoundingNote> sounding_;  // newest first
  const CMIDIStreamPlayer& stream_player_;
  midi::HMIDIOUT output_{};
  bool drum_ = false;
  std::unique_ptr<MIDIErrorCallback> error_handler_;
};

// The preview of a note-on in a document window: plays the event's note and velocity with the
// program in effect at its time on the window's channel (the stored program, unmapped; 0 when no
// program change precedes), on the percussion channel when the window's channel is 9. Fails when
// the event is no channel event or cannot be read, or when the preview fails.
com::HRESULT PreviewNoteEvent(CMIDIPlayerLow& preview, tonebase::IMIDITrack& track,
                              std::uint32_t event_id, std::uint8_t channel);

}  // namespace ringsmith::playback
