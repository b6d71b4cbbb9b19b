#pragma once
// CMIDIStreamPlayer plays a sequence through a MIDI output stream while the user edits: it owns
// the stream, a ring of four buffers, the play position and the transport state. Play opens a
// fresh stream and queues a one-event start buffer; when it comes back the owner calls Prime,
// which fills and queues three buffers of four quarter notes each, and every buffer that comes
// back afterwards is refilled, so three stay queued. The stream's callback runs on the MIDI
// output's thread and only stores the position, releases returned buffers, signals the close and
// posts WM_PLAYER_POSITION and WM_PLAYER_BUFFER_DONE to the owner window, tagged with the play
// generation so that the owner ignores what an older Play left in its queue. Everything else,
// filling included, runs on the UI thread. There is one player per program.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/hresult.h"
#include "platform/midi/midi_header.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/mm_result.h"
#include "platform/midi/stream_event.h"
#include "platform/msgqueue/manual_reset_event.h"
#include "platform/msgqueue/message.h"
#include "ringsmith/playback/midi_error_callback.h"
#include "ringsmith/playback/playback_renderer.h"
#include "ringsmith/playback/player_owner.h"
#include "tonebase/midi_sequence.h"

namespace ringsmith::playback {

class CMIDIStreamPlayer {
 public:
  static constexpr int kBufferCount = 4;
  static constexpr int kPrimeCount = 3;
  static constexpr int kNoDevice = -1;

  // Takes over the error handler (null: failures are not reported, only answered). The owner
  // must outlive the player.
  CMIDIStreamPlayer(std::unique_ptr<MIDIErrorCallback> error_handler, PlayerOwner& owner);
  // Stops (waiting for the stream to close) and releases the sequence.
  ~CMIDIStreamPlayer();
  CMIDIStreamPlayer(const CMIDIStreamPlayer&) = delete;
  CMIDIStreamPlayer& operator=(const CMIDIStreamPlayer&) = delete;

  // The window that receives the player's notifications; kNoWindow posts nothing.
  void SetOwnerWindow(msgqueue::WindowId window) { owner_window_ = window; }
  msgqueue::WindowId GetOwnerWindow() const { return owner_window_.load(); }

  // --- Transport (UI thread) -----------------------------------------------------------------

  // Stops what plays, then plays sequence from the emit cursor on a new stream: runs the
  // preparation (opens the stream, sets its time division, sends the programs in effect) and
  // queues the start buffer. E_FAIL with no device selected (the stream is not touched), when
  // Stop fails, when no stream could be opened or the start buffer is refused; E_POINTER
  // without a sequence; PLAYBACK_E_NOTIMEDIVISION, opening no stream, when the sequence has 0
  // ticks per quarter note. apply_mutes: drop the note-ons of muted windows.
  com::HRESULT Play(tonebase::IMIDISequence* sequence, bool apply_mutes);
  // What the last Play answered, so that a caller told only that play failed can say why.
  com::HRESULT GetLastPlayResult() const { return last_play_result_; }

  // Stops the stream, waits until it has closed and forgets it; releases the sequence and the
  // enumeration and clears the active notes. The emit cursor keeps its value. Succeeds at once
  // when no stream is open; fails when the platform refuses to stop or close (the state is then
  // already reset).
  com::HRESULT Stop();

  // Stop, keeping the position reached as the emit cursor (with notification).
  void Pause();
  // Stop, then position 0 (with notification).
  void StopAndRewind();
  // While playing: Pause and Play the same sequence again with mutes applied, so that a change
  // of mute or solo takes effect where playback stands.
  void Restart();
  // Restart after a change of the sequence: the enumeration is made anew.
  void RestartWithSeek();

  // Sets the emit cursor (the start of the next Play); notify tells the owner.
  void SetPosition(std::uint32_t ticks, bool notify);
  // The absolute play position in ticks: while a stream is open, where it stands (its start
  // offset plus the position of its last marker); otherwise the emit cursor, so that after a
  // Pause it is the position paused at.
  std::uint32_t GetPosition() const;

  // Keeps a reference to sequence; the next Refill walks it anew.
  void SetSequence(tonebase::IMIDISequence* sequence);
  tonebase::IMIDISequence* GetSequence() const { return sequence_.get(); }

  // The start buffer came back: fills and queues three buffers, whatever each Refill answers.
  void Prime();
  // Fills the next slot and queues it (positioning the enumeration first after a Play or a
  // change). Fails when the seek fails (playing then ends), without an enumeration or stream,
  // or when the platform refuses the buffer.
  com::HRESULT Refill();

  bool IsPlaying() const { return playing_.load(); }
  std::uint32_t GetGenerationNumber() const { return generation_.load(); }

  // --- Devices (UI thread) -------------------------------------------------------------------

  // The selected output device, kNoDevice for none.
  int GetDeviceNumber() const { return device_; }
  // Fills *caps for a device; E_FAIL for kNoDevice; a platform error is reported under
  // "midiOutGetDevCaps" and fails.
  com::HRESULT GetDeviceCaps(int device, midi::MIDIOUTCAPSA* caps);
  // Selects device 0 to count - 1, or kNoDevice; E_INVALIDARG, changing nothing, for any other
  // number.
  com::HRESULT SelectDevice(int device);
  // Selects the first device whose name equals label exactly (letter case counts). E_INVALIDARG
  // when there is no device or none matches; E_FAIL when a device cannot be asked for its name.
  com::HRESULT SelectDeviceByLabel(std::string_view label);

 private:
  struct StreamBuffer {
    std::vector<midi::MIDIStreamEvent> data;
    midi::MIDIHDR header;
    std::atomic<bool> in_use{false};
  };

  com::HRESULT PlayOnce(tonebase::IMIDISequence* sequence, bool apply_mutes);
  // The preparation of a Play; its outcome is not reported by itself.
  com::HRESULT Prepare(tonebase::IMIDISequence& sequence);
  com::HRESULT OpenStream();
  com::HRESULT FillSlot(int slot);
  // Runs on the MIDI output's thread.
  void OnStreamMessage(midi::HMIDISTRM stream, midi::MidiOutMessage message, midi::MIDIHDR* header);
  // S_OK for MMSYSERR_NOERROR; otherwise tells the error handler and answers E_FAIL.
  com::HRESULT Report(midi::MMRESULT result, std::u16string_view call_name);
  bool StreamOpen() const { return stream_ != midi::HMIDISTRM{}; }

  std::unique_ptr<MIDIErrorCallback> error_handler_;
  PlayerOwner& owner_;
  PlaybackRenderer renderer_;

  midi::MIDIStreamEvent start_event_;
  midi::MIDIHDR start_header_;
  std::array<StreamBuffer, kBufferCount> buffers_;
  int next_buffer_ = 0;

  bool need_seek_ = false;
  com::HRESULT last_play_result_ = com::S_OK;
  std::atomic<bool> playing_{false};
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<msgqueue::WindowId> owner_window_{msgqueue::kNoWindow};

  msgqueue::ManualResetEvent closed_{true};
  int device_ = kNoDevice;
  com::ComPtr<tonebase::IMIDISequence> sequence_;
  midi::HMIDISTRM stream_{};

  // Written by the callback thread, read by the UI thread.
  std::atomic<std::uint32_t> stream_position_{0};
  // The emit cursor as the callback may read it, when the stream cannot answer in ticks.
  std::atomic<std::uint32_t> emit_cursor_seen_{0};
  std::uint32_t start_offset_ = 0;
};

}  // namespace ringsmith::playback
