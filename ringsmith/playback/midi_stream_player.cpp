/*
 * Plays a sequence on a MIDI stream by queueing rendered buffers and following the stream's
 * position. Play ends any earlier run, opens and prepares the stream and queues a start event;
 * Prime and Refill then render and queue the music. The stream's callback only records state and
 * posts messages to the owner's window. Each message carries the generation, which every started
 * run raises, so leftovers of an earlier run can be told apart. The renderer's emit cursor is the
 * position while no stream is open and the starting point of the next one.
 */
#include "ringsmith/playback/midi_stream_player.h"

#include <cstring>

#include "platform/msgqueue/window.h"
#include "ringsmith/playback/playback_status.h"
#include "ringsmith/playback/player_messages.h"

namespace ringsmith::playback {
namespace {

// A stream event keeps its type in the top byte of its third field, hence the shift by 24.
constexpr std::uint32_t kStartEvent = std::uint32_t{midi::MEVT_NOP} << 24;
// The largest possible value, so it cannot be mistaken for a buffer slot number.
constexpr std::uintptr_t kStartBufferUser = static_cast<std::uintptr_t>(-1);
constexpr std::uint32_t kErrorTextLength = 512;

}  // namespace

CMIDIStreamPlayer::CMIDIStreamPlayer(std::unique_ptr<MIDIErrorCallback> error_handler,
                                     PlayerOwner& owner)
    : error_handler_(std::move(error_handler)), owner_(owner), renderer_(owner) {}

CMIDIStreamPlayer::~CMIDIStreamPlayer() {
  // The stream's callback captures this object, so the stream has to be closed before the members
  // go.
  Stop();
}

com::HRESULT CMIDIStreamPlayer::Report(midi::MMRESULT result, std::u16string_view call_name) {
  if (result == midi::MMSYSERR_NOERROR) return com::S_OK;
  if (error_handler_) {
    char text[kErrorTextLength] = {};
    midi::midiOutGetErrorTextA(result, text, kErrorTextLength);
    error_handler_->OnMIDIError(text, call_name);
  }
  return com::E_FAIL;
}

com::HRESULT CMIDIStreamPlayer::Play(tonebase::IMIDISequence* sequence, bool apply_mutes) {
  // PlayOnce has many exits; storing its result here covers them all.
  last_play_result_ = PlayOnce(sequence, apply_mutes);
  return last_play_result_;
}

com::HRESULT CMIDIStreamPlayer::PlayOnce(tonebase::IMIDISequence* sequence, bool apply_mutes) {
  if (device_ == kNoDevice) return com::E_FAIL;
  if (!sequence) return com::E_POINTER;
  // Stop releases sequence_, so the caller needs its own reference to sequence across this call,
  // as Restart keeps one.
  if (com::failed(Stop())) return com::E_FAIL;
  // Without ticks of any length no buffer can be filled, so no position report would ever end
  // playback: refuse at once instead of opening a stream that stays silent forever.
  std::uint32_t ticks_per_quarter_note = 0;
  if (com::succeeded(sequence->get_TicksPerQuarterNote(&ticks_per_quarter_note)) &&
      ticks_per_quarter_note == 0) {
    return PLAYBACK_E_NOTIMEDIVISION;
  }
  renderer_.SetApplyMutes(apply_mutes);
  sequence_ = com::ComPtr<tonebase::IMIDISequence>::share(sequence);
  // Stop dropped the renderer's enumerator, so the first Refill has to seek again.
  need_seek_ = true;
  // Raised before the stream opens, so that its callbacks post the new number from the start.
  ++generation_;
  Prepare(*sequence);
  // Without a stream there is nothing to queue on; the opening has told the user why.
  if (!StreamOpen()) return com::E_FAIL;

  // The stream uses the event and its header after this method returns, so both are members, not
  // locals.
  start_event_ = {0, 0, kStartEvent};
  start_header_ = {};
  start_header_.lpData = reinterpret_cast<char*>(&start_event_);
  start_header_.dwBufferLength = sizeof start_event_;
  start_header_.dwBytesRecorded = sizeof start_event_;
  start_header_.dwUser = kStartBufferUser;
  Report(midi::midiOutPrepareHeader(stream_, &start_header_, sizeof start_header_),
         u"midiOutPrepareHeader");
  if (com::failed(Report(midi::midiStreamOut(stream_, &start_header_, sizeof start_header_),
                         u"midiStreamOut"))) {
    return com::E_FAIL;
  }
  // A MIDI stream opens paused; the queued start event is not played before this call.
  Report(midi::midiStreamRestart(stream_), u"midiStreamRestart");
  return com::S_OK;
}

com::HRESULT CMIDIStreamPlayer::OpenStream() {
  std::uint32_t device = static_cast<std::uint32_t>(device_);
  midi::HMIDISTRM stream{};
  const com::HRESULT hr =
      Report(midi::midiStreamOpen(
                 &stream, &device, 1,
                 [this](midi::HMIDISTRM handle, midi::MidiOutMessage message,
                        midi::MIDIHDR* header) { OnStreamMessage(handle, message, header); }),
             u"midiStreamOpen");
  if (com::failed(hr)) return hr;
  stream_ = stream;
  // The stream counts its ticks from zero, so the starting point is kept to be added back: a start
  // at 960 with 240 ticks played gives 1200 in GetPosition.
  start_offset_ = renderer_.emit_cursor();
  // Clears the close signal of the previous stream; otherwise Stop would take this one for closed
  // and skip closing it.
  closed_.reset();
  playing_ = true;
  return com::S_OK;
}

com::HRESULT CMIDIStreamPlayer::Prepare(tonebase::IMIDISequence& sequence) {
  if (renderer_.CheckPolyphony(sequence)) owner_.OnNoChannelFits();
  renderer_.ClearActiveNotes();
  if (!StreamOpen()) {
    if (const com::HRESULT hr = OpenStream(); com::failed(hr)) return hr;
  }
  std::uint32_t ticks_per_quarter_note = 0;
  if (const com::HRESULT hr = sequence.get_TicksPerQuarterNote(&ticks_per_quarter_note);
      com::failed(hr)) {
    return hr;
  }
  midi::MIDIPROPTIMEDIV division;
  division.dwTimeDiv = ticks_per_quarter_note;
  // The time division can be set only while the stream is stopped, so this has to precede the
  // restart in PlayOnce.
  Report(midi::midiStreamProperty(stream_, &division, midi::MIDIPROP_SET | midi::MIDIPROP_TIMEDIV),
         u"midiStreamProperty");
  const com::HRESULT spans = renderer_.SetTicksPerQuarterNote(ticks_per_quarter_note);
  stream_position_ = 0;
  if (com::failed(spans)) return spans;

  std::vector<std::uint32_t> programs;
  // Playback may begin in the middle of the sequence. The programs chosen before that point are
  // sent directly, so the first notes sound with the right instruments. What was found is sent
  // even when the search failed, and the failure is returned afterwards.
  const com::HRESULT found =
      renderer_.GetProgramsInEffect(sequence, renderer_.emit_cursor(), &programs);
  for (const std::uint32_t message : programs) {
    Report(midi::midiOutShortMsg(stream_, message), u"midiOutShortMsg");
  }
  return found;
}

com::HRESULT CMIDIStreamPlayer::Stop() {
  // Cleared before the stream is stopped, because stopping gives queued buffers back through the
  // callback, which posts only while this flag is set.
  playing_ = false;
  renderer_.DropEnumerator();
  sequence_ = nullptr;
  stream_position_ = 0;
  start_offset_ = 0;
  renderer_.ClearActiveNotes();
  if (!StreamOpen()) return com::S_OK;
  // On failure stream_ stays set, so StreamOpen remains true and a later Stop can try again.
  if (com::failed(Report(midi::midiStreamStop(stream_), u"midiStreamStop"))) return com::E_FAIL;
  if (!closed_.is_set()) {
    // A close that fails keeps the handle, and there is nothing to wait for.
    if (com::failed(Report(midi::midiStreamClose(stream_), u"midiStreamClose"))) {
      return com::E_FAIL;
    }
    // The close is complete only when MOM_CLOSE has arrived through the callback; the handle is
    // forgotten after that.
    closed_.wait();
  }
  stream_ = midi::HMIDISTRM{};
  return com::S_OK;
}

void CMIDIStreamPlayer::Pause() {
  // Read before Stop, which zeroes the two values it is computed from. SetPosition then stores it
  // as the place where the next Play begins.
  const std::uint32_t position = GetPosition();
  Stop();
  SetPosition(position, true);
}

void CMIDIStreamPlayer::StopAndRewind() {
  Stop();
  SetPosition(0, true);
}

void CMIDIStreamPlayer::Restart() {
  if (!playing_) return;
  // Pause drops sequence_ through Stop; this reference keeps the sequence alive until Play takes
  // it again.
  const com::ComPtr<tonebase::IMIDISequence> sequence = sequence_;
  Pause();
  Play(sequence.get(), true);
}

void CMIDIStreamPlayer::RestartWithSeek() {
  // Matters when nothing is playing: Restart then returns at once, and the flag waits for the next
  // Refill.
  need_seek_ = true;
  Restart();
}

void CMIDIStreamPlayer::SetPosition(std::uint32_t ticks, bool notify) {
  renderer_.set_emit_cursor(ticks);
  // A copy for the stream's callback, which reads this value instead of reaching into the
  // renderer.
  emit_cursor_seen_ = ticks;
  if (notify) owner_.OnPlayerPositionChanged(ticks);
}

std::uint32_t CMIDIStreamPlayer::GetPosition() const {
  if (!StreamOpen()) return renderer_.emit_cursor();
  return start_offset_ + stream_position_.load();
}

void CMIDIStreamPlayer::SetSequence(tonebase::IMIDISequence* sequence) {
  sequence_ = com::ComPtr<tonebase::IMIDISequence>::share(sequence);
  need_seek_ = true;
}

void CMIDIStreamPlayer::Prime() {
  // The callback does not unprepare the start buffer's header as it does those of the slots, so
  // that is done here.
  if (StreamOpen()) midi::midiOutUnprepareHeader(stream_, &start_header_, sizeof start_header_);
  for (int i = 0; i < kPrimeCount; ++i)
    Refill();
}

com::HRESULT CMIDIStreamPlayer::Refill() {
  if (!StreamOpen()) return com::E_UNEXPECTED;
  if (need_seek_) {
    // Cleared before the attempt, so a failed seek is not repeated by every later Refill.
    need_seek_ = false;
    if (!sequence_ ||
        com::failed(renderer_.Seek(*sequence_, renderer_.emit_cursor(), generation_.load()))) {
      playing_ = false;
      return com::E_FAIL;
    }
  }
  const int slot = next_buffer_;
  if (const com::HRESULT hr = FillSlot(slot); com::failed(hr)) return hr;
  // Advances only after a successful fill; a failed one leaves the same slot next in turn. The
  // slots are used in a ring.
  next_buffer_ = (slot + 1) % kBufferCount;
  StreamBuffer& buffer = buffers_[slot];
  // Set before queueing, because the callback may clear it before midiStreamOut returns, and
  // setting it later would undo that.
  buffer.in_use = true;
  if (com::failed(Report(midi::midiStreamOut(stream_, &buffer.header, sizeof buffer.header),
                         u"midiStreamOut"))) {
    buffer.in_use = false;
    return com::E_FAIL;
  }
  return Report(midi::midiStreamRestart(stream_), u"midiStreamRestart");
}

com::HRESULT CMIDIStreamPlayer::FillSlot(int slot) {
  StreamBuffer& buffer = buffers_[slot];
  const com::HRESULT hr = renderer_.Fill(generation_.load(), buffer.data);
  emit_cursor_seen_ = renderer_.emit_cursor();
  if (com::failed(hr)) return hr;
  buffer.header = {};
  // Pointer and length are taken after Fill, as they must describe what it just wrote. The data
  // must then stay unchanged until the stream gives the slot back.
  buffer.header.lpData = reinterpret_cast<char*>(buffer.data.data());
  buffer.header.dwBufferLength =
      static_cast<std::uint32_t>(buffer.data.size() * sizeof(midi::MIDIStreamEvent));
  buffer.header.dwBytesRecorded = buffer.header.dwBufferLength;
  buffer.header.dwUser = static_cast<std::uintptr_t>(slot);
  return Report(midi::midiOutPrepareHeader(stream_, &buffer.header, sizeof buffer.header),
                u"midiOutPrepareHeader");
}

void CMIDIStreamPlayer::OnStreamMessage(midi::HMIDISTRM stream, midi::MidiOutMessage message,
                                        midi::MIDIHDR* header) {
  switch (message) {
    case midi::MOM_OPEN:
      break;
    case midi::MOM_CLOSE:
      closed_.set();
      break;
    case midi::MOM_DONE: {
      if (!header) break;
      const std::uintptr_t user = header->dwUser;
      // Keeps the start marker and any number outside buffers_ from being used as an index.
      if (user != kStartBufferUser && user < kBufferCount) {
        midi::midiOutUnprepareHeader(stream, header, sizeof *header);
        buffers_[user].in_use = false;
      }
      // Buffers given back by a Stop cause no refill.
      if (playing_) {
        // The start buffer posts too, with its marker in place of a slot number, so the receiver
        // can tell the two apart.
        msgqueue::post_message(owner_window_.load(), WM_PLAYER_BUFFER_DONE,
                               static_cast<msgqueue::WParam>(user),
                               static_cast<msgqueue::LParam>(generation_.load()));
      }
      break;
    }
    case midi::MOM_POSITIONCB: {
      midi::MMTIME time;
      time.wType = midi::TIME_TICKS;
      // The platform may answer in another unit than the one asked for and says so in wType, hence
      // the second test.
      if (midi::midiStreamPosition(stream, &time, sizeof time) == midi::MMSYSERR_NOERROR &&
          time.wType == midi::TIME_TICKS) {
        stream_position_ = time.u.ticks;
      } else {
        stream_position_ = emit_cursor_seen_.load();
      }
      msgqueue::post_message(owner_window_.load(), WM_PLAYER_POSITION,
                             static_cast<msgqueue::WParam>(generation_.load()));
      break;
    }
  }
}

com::HRESULT CMIDIStreamPlayer::GetDeviceCaps(int device, midi::MIDIOUTCAPSA* caps) {
  if (device == kNoDevice) return com::E_FAIL;
  if (!caps) return com::E_POINTER;
  return Report(midi::midiOutGetDevCapsA(static_cast<std::uint32_t>(device), caps, sizeof *caps),
                u"midiOutGetDevCaps");
}

com::HRESULT CMIDIStreamPlayer::SelectDevice(int device) {
  // Widened to a signed type so that a negative device compares correctly. With two devices,
  // kNoDevice, 0 and 1 are accepted and 2 is refused.
  const auto count = static_cast<std::int64_t>(midi::midiOutGetNumDevs());
  if (device < kNoDevice || device >= count) return com::E_INVALIDARG;
  // Only stored here: a stream already open keeps its device until the next opening.
  device_ = device;
  return com::S_OK;
}

com::HRESULT CMIDIStreamPlayer::SelectDeviceByLabel(std::string_view label) {
  const std::uint32_t count = midi::midiOutGetNumDevs();
  if (count == 0) return com::E_INVALIDARG;
  for (std::uint32_t device = 0; device < count; ++device) {
    midi::MIDIOUTCAPSA caps;
    // One unreadable device ends the search, even if a later one would match; the selection stays
    // as it was.
    if (com::failed(GetDeviceCaps(static_cast<int>(device), &caps))) return com::E_FAIL;
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end. Of several devices with the same name, the first wins.
    if (label == std::string_view(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname))) {
      device_ = static_cast<int>(device);
      return com::S_OK;
    }
  }
  return com::E_INVALIDARG;
}

}  // namespace ringsmith::playback
