/*
 * Sounds short preview notes on a plain MIDI output and releases them by timer. PlayNote notes the
 * percussion flag and sends a program change and a note-on through SendShortMessage, which
 * releases the earlier note, records the new one and starts the one-shot timer; the timer's
 * message reaches OnMessage, which sends the note-off. Create must have made the window for the
 * timer to run, and OpenOutput must have succeeded before a note can sound. PreviewNoteEvent reads
 * a note from a track and hands it to PlayNote.
 */
#include "ringsmith/playback/midi_player_low.h"

#include "ringsmith/playback/midi_stream_player.h"

namespace ringsmith::playback {
namespace {

constexpr std::uint8_t kNoteOn = 0x90;
constexpr std::uint8_t kNoteOff = 0x80;
constexpr std::uint8_t kProgramChange = 0xC0;
constexpr std::uint32_t kErrorTextLength = 512;

}  // namespace

CMIDIPlayerLow::CMIDIPlayerLow(std::unique_ptr<MIDIErrorCallback> error_handler,
                               const CMIDIStreamPlayer& stream_player)
    : stream_player_(stream_player), error_handler_(std::move(error_handler)) {}

CMIDIPlayerLow::~CMIDIPlayerLow() {
  CloseOutput();
}

com::HRESULT CMIDIPlayerLow::Create() {
  window_ = msgqueue::Window::create([this](const msgqueue::Message& m) { return OnMessage(m); });
  return window_ ? com::S_OK : com::E_FAIL;
}

// Reduces every platform error to E_FAIL; the specific code survives only in the text given to the
// handler.
com::HRESULT CMIDIPlayerLow::Report(midi::MMRESULT result, std::u16string_view call_name) {
  if (result == midi::MMSYSERR_NOERROR) return com::S_OK;
  if (error_handler_) {
    char text[kErrorTextLength] = {};
    midi::midiOutGetErrorTextA(result, text, kErrorTextLength);
    error_handler_->OnMIDIError(text, call_name);
  }
  return com::E_FAIL;
}

com::HRESULT CMIDIPlayerLow::OpenOutput() {
  if (IsOutputOpen()) CloseOutput();
  midi::HMIDIOUT output{};
  // -1 passes through unchanged: it names the mapper.
  const auto device = static_cast<std::uint32_t>(stream_player_.GetDeviceNumber());
  // The handle stays local until the open succeeds, so output_ does not take a value from a failed
  // call.
  if (const com::HRESULT hr = Report(midi::midiOutOpen(&output, device), u"midiOutOpen");
      com::failed(hr)) {
    return hr;
  }
  output_ = output;
  return com::S_OK;
}

com::HRESULT CMIDIPlayerLow::CloseOutput() {
  if (!IsOutputOpen()) return com::S_OK;
  if (const com::HRESULT hr = Report(midi::midiOutClose(output_), u"midiOutClose");
      com::failed(hr)) {
    return hr;
  }
  output_ = midi::HMIDIOUT{};
  // Closing released what sounded; nothing is left for the timer to release.
  sounding_.clear();
  if (window_) window_->kill_timer(kReleaseTimer);
  return com::S_OK;
}

com::HRESULT CMIDIPlayerLow::PlayNote(std::uint8_t program, std::uint8_t note,
                                      std::uint8_t velocity, bool drum) {
  // Must be set before the program change: SendShortMessage takes the channel from drum_, and both
  // messages have to reach the same one.
  drum_ = drum;
  if (!IsOutputOpen()) return com::E_FAIL;
  if (const com::HRESULT hr = SendShortMessage(kProgramChange, program, 0); com::failed(hr)) {
    return hr;
  }
  return SendShortMessage(kNoteOn, note, velocity);
}

// status must carry channel 0, since both the comparison with kNoteOn and the channel added in
// Send rely on it.
com::HRESULT CMIDIPlayerLow::SendShortMessage(std::uint8_t status, std::uint8_t data1,
                                              std::uint8_t data2) {
  // Comes before the new note-on: when the same note repeats, a note-off sent afterwards would cut
  // the new note short.
  if (status == kNoteOn) ReleaseSoundingNotes();
  if (const com::HRESULT hr = Send(status, data1, data2, drum_); com::failed(hr)) return hr;
  if (status == kNoteOn) {
    // Recorded only after a successful send, so a note-on that failed gets no note-off.
    sounding_.insert(sounding_.begin(), SoundingNote{data1, data2, drum_});
    if (window_) window_->set_timer(kReleaseTimer, kNoteLength, msgqueue::TimerMode::one_shot);
  }
  return com::S_OK;
}

com::HRESULT CMIDIPlayerLow::Send(std::uint8_t status, std::uint8_t data1, std::uint8_t data2,
                                  bool drum) {
  // The channel is the low four bits of the status: on percussion, note-on 0x90 becomes 0x99 and
  // program change 0xC0 becomes 0xC9.
  const auto status_byte = static_cast<std::uint8_t>(drum ? status + kPercussionChannel : status);
  return Report(
      midi::midiOutShortMsg(output_, midi::short_message_event(status_byte, data1, data2)),
      u"midiOutShortMsg");
}

void CMIDIPlayerLow::ReleaseSoundingNotes() {
  for (const SoundingNote& sounding : sounding_) {
    Send(kNoteOff, sounding.note, sounding.velocity, sounding.drum);
  }
  // The list is emptied even when a note-off failed; the failure is reported, not retried.
  sounding_.clear();
}

msgqueue::LResult CMIDIPlayerLow::OnMessage(const msgqueue::Message& message) {
  if (message.number != msgqueue::WM_TIMER || message.wparam != kReleaseTimer) return 0;
  window_->kill_timer(kReleaseTimer);
  if (sounding_.empty()) return 0;
  // One entry is enough here, because every note-on empties the list before adding its own.
  const SoundingNote head = sounding_.front();
  Send(kNoteOff, head.note, head.velocity, head.drum);
  sounding_.erase(sounding_.begin());
  return 0;
}

com::HRESULT PreviewNoteEvent(CMIDIPlayerLow& preview, tonebase::IMIDITrack& track,
                              std::uint32_t event_id, std::uint8_t channel) {
  com::ComPtr<tonebase::IMIDIEvent> event;
  if (com::failed(track.GetEvent(event_id, event.put()))) return com::E_FAIL;
  auto note_on = event.query<tonebase::IMIDIChannelEvent>();
  std::uint8_t note = 0, velocity = 0;
  std::uint32_t time = 0;
  if (!note_on || com::failed(note_on->get_Data1(&note)) ||
      com::failed(note_on->get_Data2(&velocity)) || com::failed(note_on->get_TimeStamp(&time))) {
    return com::E_FAIL;
  }
  std::uint8_t program = 0;
  std::int32_t previous = -1, next = -1;
  // A negative previous means that no program change precedes. That case, and any failure to read
  // the change, leaves program 0 instead of failing the preview.
  if (com::succeeded(track.GetProgChangeID(time, channel, &previous, &next)) && previous >= 0) {
    com::ComPtr<tonebase::IMIDIEvent> change;
    if (com::succeeded(track.GetEvent(static_cast<std::uint32_t>(previous), change.put()))) {
      if (auto program_change = change.query<tonebase::IMIDIChannelEvent>()) {
        if (com::failed(program_change->get_Data1(&program))) program = 0;
      }
    }
  }
  // The channel only decides between percussion and channel 0: a note from channel 3 uses the
  // program found on channel 3 but sounds on channel 0.
  return preview.PlayNote(program, note, velocity, channel == CMIDIPlayerLow::kPercussionChannel);
}

}  // namespace ringsmith::playback
