/*
 * Plays a sequence against a clock that the code itself pushes forward, then feeds the messages
 * caught on the way to a synthesizer and passes the samples on in blocks. The capture call builds
 * queue, clock, host, player, transport and window in that order, starts the transport, and
 * alternates clock steps with message pumping until the host is told that playback has ended. The
 * rendering call creates its renderer first, runs the capture, and turns the message times into
 * frame counts to render between one message and the next. The capture log lives outside these
 * objects, so it is emptied before the start and again once the messages are taken.
 */
#include "ringsmith/playback/offline_playback.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include "platform/com/utf16.h"
#include "platform/midi/capture_log.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/offline_renderer.h"
#include "platform/midi/soundfont_choice.h"
#include "platform/midi/virtual_clock.h"
#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/playback/midi_stream_player.h"
#include "ringsmith/playback/playback_status.h"
#include "ringsmith/playback/playback_transport.h"
#include "ringsmith/playback/player_messages.h"

namespace ringsmith::playback {
namespace {

using namespace std::chrono_literals;

// The clock moves in steps this long; between two steps the UI side refills and reacts to
// position reports, as a UI thread that is never late would. Each message still sounds at its
// exact time: the clock stops at every one on its way.
constexpr midi::ClockTime kStep = 5ms;
// Longer than a slice lasts at the slowest tempo a stream can hold.
constexpr midi::ClockTime kStallLimit = 60s;
// How often the caller hears how far playback or rendering has come.
constexpr midi::ClockTime kProgressEvery = 250ms;
// Rendered audio goes to the sink in blocks of this many frames (128 KiB of stereo samples).
constexpr std::size_t kBlockFrames = std::size_t{1} << 15;

// Stands in for the editor on both interfaces: it answers questions with fixed values and ignores
// display requests. What the capture learns from it are two flags, one that ends its loop and one
// that is copied into the result.
class OfflineHost final : public PlayerOwner, public TransportHost {
 public:
  OfflineHost(const PlaybackSettings& settings, const profiles::PhoneProfile& profile,
              tonebase::IMIDISequence& sequence)
      : settings_(settings), profile_(profile), sequence_(sequence) {}

  PlaybackSettings GetPlaybackSettings() const override { return settings_; }
  const profiles::PhoneProfile& GetPhoneProfile() const override { return profile_; }
  bool IsMuted(std::uint32_t, std::uint8_t) const override { return false; }
  void OnPlayerPositionChanged(std::uint32_t) override {}
  void OnNoChannelFits() override { no_channel_fits = true; }

  tonebase::IMIDISequence* GetDocumentSequence() override { return &sequence_; }
  // With the cursor fixed at 0, an empty selection and cursor moves ignored, nothing from an
  // editing session can shift where playback starts.
  std::uint32_t GetEditingCursor() override { return 0; }
  TimeSelection GetTimeSelection() override { return {}; }
  void MoveEditingCursor(std::uint32_t) override {}
  void SetTransportDisplay(TransportState) override {}
  void ShowPlayFailure() override {}
  void ShowEndOfPlayback() override { ended = true; }

  bool no_channel_fits = false;
  bool ended = false;

 private:
  // The settings are copied, but the profile and the sequence are held by reference and must
  // outlive the host.
  PlaybackSettings settings_;
  const profiles::PhoneProfile& profile_;
  tonebase::IMIDISequence& sequence_;
};

// Keeps the first error the player reports, for the caller's message.
class FirstError final : public MIDIErrorCallback {
 public:
  explicit FirstError(std::string* text) : text_(text) {}
  void OnMIDIError(std::string_view text, std::u16string_view call_name) override {
    // An empty text means that no error has been kept yet, so the string must start empty. Later
    // errors are dropped because they may merely follow from the first.
    if (text_->empty()) *text_ = com::to_utf8(call_name) + ": " + std::string(text);
  }

 private:
  std::string* text_;
};

// Answers the device number in an optional because 0 is a valid device. A device that fails the
// query is passed over, so one broken device does not hide the capture device behind it.
std::optional<std::uint32_t> FindCaptureDevice() {
  const std::uint32_t count = midi::midiOutGetNumDevs();
  for (std::uint32_t id = 0; id < count; ++id) {
    midi::MIDIOUTCAPSA caps;
    if (midi::midiOutGetDevCapsA(id, &caps, sizeof caps) == midi::MMSYSERR_NOERROR &&
        std::string_view(caps.szPname) == midi::kCaptureDeviceName) {
      return id;
    }
  }
  return std::nullopt;
}

bool Cancelled(const OfflineLimits& limits) {
  // Relaxed order is enough: the flag carries no other data between the threads, and seeing it one
  // check later merely delays the stop.
  return limits.cancel && limits.cancel->load(std::memory_order_relaxed);
}

// Renders through the offline renderer into blocks and hands each full block to the sink, so that
// only one block of audio is ever held.
class BlockRenderer {
 public:
  BlockRenderer(midi::OfflineRenderer& renderer, AudioSink& sink, const OfflineLimits& limits)
      : renderer_(renderer), sink_(sink), limits_(limits) {
    block_.reserve(2 * kBlockFrames);
  }

  // Adds frames to the current block and flushes it whenever it fills; a partly filled block stays
  // for the next call. With 30000 frames held and 5000 asked for, room is 2768: those complete the
  // block of 32768, it is flushed, and the second round renders the other 2232.
  com::HRESULT Render(std::uint64_t frames) {
    while (frames > 0) {
      if (Cancelled(limits_)) return com::E_ABORT;
      // Two samples make one frame, hence the division. Room is at least 1 here, because a full
      // block is flushed before the loop comes round; otherwise the loop would make no progress.
      const std::size_t room = kBlockFrames - block_.size() / 2;
      const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(frames, room));
      if (const com::HRESULT hr = renderer_.render(now, block_); com::failed(hr)) return hr;
      frames -= now;
      if (block_.size() / 2 == kBlockFrames) {
        if (const com::HRESULT hr = Flush(); com::failed(hr)) return hr;
      }
    }
    return com::S_OK;
  }

  // Hands over what the block holds, full or not, so it must also be called once after the last
  // Render or the end of the audio would be lost. The block is emptied even when the sink fails,
  // and the sink's status is returned after the progress report.
  com::HRESULT Flush() {
    if (block_.empty()) return com::S_OK;
    const com::HRESULT hr = sink_.Write(block_);
    block_.clear();
    if (limits_.progress) {
      const std::uint64_t frames = renderer_.frames_rendered();
      const std::uint32_t rate = renderer_.sample_rate();
      // The division is done in floating point to keep fractions of a second: 32768 frames at
      // 44100 Hz are reported as about 743 ms, where whole numbers would give 0.
      limits_.progress(OfflineStage::rendering,
                       std::chrono::duration_cast<midi::ClockTime>(
                           std::chrono::duration<double>(static_cast<double>(frames) / rate)));
    }
    return hr;
  }

 private:
  midi::OfflineRenderer& renderer_;
  AudioSink& sink_;
  const OfflineLimits& limits_;
  // Interleaved samples not yet handed over; between calls it holds less than a full block.
  std::vector<std::int16_t> block_;
};

// Keeps everything in memory, for callers that want the samples themselves.
class VectorSink final : public AudioSink {
 public:
  explicit VectorSink(std::vector<std::int16_t>* pcm) : pcm_(pcm) {}
  // Reserving the whole length up front spares Write repeated reallocation. Allocation failures,
  // and lengths beyond what a vector can hold, become a status here so that no exception crosses
  // the sink interface.
  com::HRESULT Begin(std::uint64_t frames, std::uint32_t) override {
    pcm_->clear();
    try {
      pcm_->reserve(static_cast<std::size_t>(2 * frames));
    } catch (const std::exception&) {
      return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
  }
  com::HRESULT Write(std::span<const std::int16_t> samples) override {
    try {
      pcm_->insert(pcm_->end(), samples.begin(), samples.end());
    } catch (const std::exception&) {
      return com::E_OUTOFMEMORY;
    }
    return com::S_OK;
  }

 private:
  std::vector<std::int16_t>* pcm_;
};

}  // namespace

com::HRESULT CaptureOfflinePlayback(tonebase::IMIDISequence& sequence,
                                    const PlaybackSettings& settings,
                                    const profiles::PhoneProfile& profile, OfflinePlayback* result,
                                    std::string* detail, const OfflineLimits& limits) {
  if (!result || !detail) return com::E_POINTER;
  const auto capture = FindCaptureDevice();
  if (!capture) {
    *detail = "the MIDI capture device is not on offer (RINGSMITH_MIDI_CAPTURE=1)";
    return com::E_FAIL;
  }
  auto queue = msgqueue::MessageQueue::create();
  if (!queue) {
    *detail = "the calling thread already has a message queue";
    return com::E_FAIL;
  }
  // The order of these locals matters, since they are destroyed in reverse. The window goes before
  // the transport and clock its handler refers to, and the player stops its stream while the
  // virtual clock is still installed and the error text it may write to still exists.
  const auto clock = std::make_shared<midi::VirtualClock>();
  const midi::ScopedClock installed(clock);

  OfflineHost host(settings, profile, sequence);
  std::string error;
  CMIDIStreamPlayer player(std::make_unique<FirstError>(&error), host);
  PlaybackTransport transport(player, nullptr, host);
  midi::ClockTime last_report{0};
  auto window = msgqueue::Window::create([&](const msgqueue::Message& message) {
    // The time of the latest position report is noted before the transport handles the message;
    // the stall check in the loop measures from it.
    if (message.number == WM_PLAYER_POSITION) last_report = clock->now();
    transport.HandleMessage(message);
    return msgqueue::LResult{0};
  });
  if (!window) return com::E_OUTOFMEMORY;
  // Must precede Play: without an owner window the player posts nothing, so the returned start
  // buffer would not lead to Prime and playback would stall.
  player.SetOwnerWindow(window->id());
  if (com::failed(player.SelectDevice(static_cast<int>(*capture)))) return com::E_FAIL;

  midi::clear_captured_messages();
  transport.Play();
  // The transport's Play is not asked for a result here, so success is read from the player's
  // state. A zero time division is singled out first because it has its own status for the caller.
  if (!player.IsPlaying()) {
    if (player.GetLastPlayResult() == PLAYBACK_E_NOTIMEDIVISION) {
      *detail = "time division 0 cannot be played";
      return PLAYBACK_E_NOTIMEDIVISION;
    }
    *detail = error.empty() ? "playback could not start" : error;
    return com::E_FAIL;
  }
  // Lets everything due at the present instant finish without moving time. Handling a message can
  // make the player queue another buffer, which may have work due at once, so clock and queue take
  // turns until a pump finds nothing.
  const auto settle = [&] {
    clock->advance(0ms);
    while (queue->pump_pending() > 0)
      clock->advance(0ms);
  };
  // Whatever ends the playback early leaves nothing behind in the capture log.
  const auto give_up = [&](com::HRESULT hr, const std::string& why) {
    // Stopping comes before clearing because the stop itself sends messages, which would otherwise
    // remain in the log.
    player.Stop();
    midi::clear_captured_messages();
    *detail = why;
    return hr;
  };
  settle();
  midi::ClockTime next_progress = kProgressEvery;
  while (!host.ended) {
    if (Cancelled(limits)) return give_up(com::E_ABORT, "stopped");
    // Checked before each step, so playback can run past the limit by up to one step of 5 ms
    // before it is noticed. With the default limit, the largest clock time, this cannot be true.
    if (clock->now() > limits.max_length) {
      return give_up(PLAYBACK_E_TOOLONG, "playback lasts longer than allowed");
    }
    if (clock->now() - last_report > kStallLimit) {
      return give_up(com::E_FAIL, error.empty() ? "playback stalled" : error);
    }
    clock->advance(kStep);
    settle();
    if (limits.progress && clock->now() >= next_progress) {
      limits.progress(OfflineStage::playing, clock->now());
      next_progress = clock->now() + kProgressEvery;
    }
  }
  // The result is filled only here, after the end was reached; an early exit leaves it as the
  // caller passed it. The messages are taken before the log is cleared.
  result->end = clock->now();
  result->messages = midi::captured_messages();
  result->no_channel_fits = host.no_channel_fits;
  midi::clear_captured_messages();
  return com::S_OK;
}

com::HRESULT RenderPlaybackAudio(tonebase::IMIDISequence& sequence,
                                 const PlaybackSettings& settings,
                                 const profiles::PhoneProfile& profile,
                                 const AudioRenderOptions& options, AudioSink& sink,
                                 OfflinePlayback* playback, std::string* detail,
                                 const OfflineLimits& limits) {
  if (!playback || !detail) return com::E_POINTER;
  std::unique_ptr<midi::OfflineRenderer> renderer;
  // The synthesizer is set up before the sequence is played, so a bad SoundFont or sample rate is
  // answered without first going through the whole playback.
  if (const com::HRESULT hr =
          midi::OfflineRenderer::create({options.soundfont, options.sample_rate}, renderer);
      com::failed(hr)) {
    const std::string soundfont = midi::detail::resolve_soundfont(options.soundfont);
    playback->synthesizer_refused = true;
    if (hr == com::E_INVALIDARG) {
      *detail = "the sample rate " + std::to_string(options.sample_rate) + " is out of range";
    } else if (hr == com::STG_E_FILENOTFOUND) {
      *detail = "the SoundFont '" + soundfont + "' does not exist";
    } else if (hr == com::CO_E_DLLNOTFOUND) {
      *detail = "the synthesizer library could not be loaded";
    } else {
      *detail = "the SoundFont '" + soundfont + "' could not be loaded";
    }
    return hr;
  }
  if (const com::HRESULT hr =
          CaptureOfflinePlayback(sequence, settings, profile, playback, detail, limits);
      com::failed(hr)) {
    return hr;
  }
  // Rendering runs to each message's frame, then past the last message to the end of playback
  // and a tail for the last sounds to die away.
  const auto& messages = playback->messages;
  // Checks that times do not go backwards, since rendered audio cannot be taken back to place an
  // earlier message. Afterwards previous is the time of the last message, or 0 if there was none.
  midi::ClockTime previous{0};
  for (const midi::TimedMessage& message : messages) {
    if (message.time < previous) {
      *detail = "the captured messages are out of order";
      return com::E_UNEXPECTED;
    }
    previous = message.time;
  }
  const std::uint32_t rate = options.sample_rate;
  // The stretch after the last message covers the rest of playback plus the requested tail. With
  // the last message at 9.5 s, the end at 10 s and a tail of 1 s, it is 1.5 s; at 44100 Hz the
  // total is 418950 + 66150 = 485100 frames.
  const midi::ClockTime tail = options.tail + (playback->end - previous);
  // The two parts are converted separately because they are rendered separately. Converting their
  // sum could round to a different count, and the length announced to the sink would then not
  // match what it receives.
  const std::uint64_t frames = midi::frame_at(previous, rate) + midi::frame_at(tail, rate);
  if (const com::HRESULT hr = sink.Begin(frames, rate); com::failed(hr)) {
    *detail = "the audio cannot be written";
    return hr;
  }
  BlockRenderer blocks(*renderer, sink, limits);
  // Due frames are counted from where the renderer stands now, so frames it may already have
  // rendered do not shift the messages.
  const std::uint64_t origin = renderer->frames_rendered();
  for (const midi::TimedMessage& message : messages) {
    const std::uint64_t due = origin + midi::frame_at(message.time, rate);
    // Messages that fall on the same frame are sent one after another with no audio between them.
    // The test also keeps the unsigned subtraction from wrapping.
    if (due > renderer->frames_rendered()) {
      if (const com::HRESULT hr = blocks.Render(due - renderer->frames_rendered());
          com::failed(hr)) {
        *detail = hr == com::E_ABORT ? "stopped" : "the audio cannot be written";
        return hr;
      }
    }
    renderer->send(message.message);  // what is not a short message is skipped
  }
  com::HRESULT hr = blocks.Render(midi::frame_at(tail, rate));
  // Sends the last, partly filled block; if the audio ended exactly on a block boundary, the block
  // is empty and nothing more is written.
  if (com::succeeded(hr)) hr = blocks.Flush();
  if (com::failed(hr)) *detail = hr == com::E_ABORT ? "stopped" : "the audio cannot be written";
  return hr;
}

// Wraps the vector in a sink and runs with default limits, so it cannot be cancelled and reports
// no progress. If it fails before the sink's Begin, *pcm keeps its old contents; after that it may
// hold the part rendered so far.
com::HRESULT RenderPlaybackAudio(tonebase::IMIDISequence& sequence,
                                 const PlaybackSettings& settings,
                                 const profiles::PhoneProfile& profile,
                                 const AudioRenderOptions& options, std::vector<std::int16_t>* pcm,
                                 OfflinePlayback* playback, std::string* detail) {
  if (!pcm) return com::E_POINTER;
  VectorSink sink(pcm);
  return RenderPlaybackAudio(sequence, settings, profile, options, sink, playback, detail);
}

}  // namespace ringsmith::playback
