#include "ringsmith/playback/offline_playback.h"

#include <memory>
#include <optional>

#include "platform/com/utf16.h"
#include "platform/midi/capture_log.h"
#include "platform/midi/midi_out.h"
#include "platform/midi/offline_renderer.h"
#include "platform/midi/virtual_clock.h"
#include "platform/msgqueue/message_queue.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/playback/midi_stream_player.h"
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
  std::uint32_t GetEditingCursor() override { return 0; }
  TimeSelection GetTimeSelection() override { return {}; }
  void MoveEditingCursor(std::uint32_t) override {}
  void SetTransportDisplay(TransportState) override {}
  void ShowPlayFailure() override {}
  void ShowEndOfPlayback() override { ended = true; }

  bool no_channel_fits = false;
  bool ended = false;

 private:
  PlaybackSettings settings_;
  const profiles::PhoneProfile& profile_;
  tonebase::IMIDISequence& sequence_;
};

// Keeps the first error the player reports, for the caller's message.
class FirstError final : public MIDIErrorCallback {
 public:
  explicit FirstError(std::string* text) : text_(text) {}
  void OnMIDIError(std::string_view text, std::u16string_view call_name) override {
    if (text_->empty()) *text_ = com::to_utf8(call_name) + ": " + std::string(text);
  }

 private:
  std::string* text_;
};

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

}  // namespace

com::HRESULT CaptureOfflinePlayback(tonebase::IMIDISequence& sequence,
                                    const PlaybackSettings& settings,
                                    const profiles::PhoneProfile& profile, OfflinePlayback* result,
                                    std::string* detail) {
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
  const auto clock = std::make_shared<midi::VirtualClock>();
  const midi::ScopedClock installed(clock);

  OfflineHost host(settings, profile, sequence);
  std::string error;
  CMIDIStreamPlayer player(std::make_unique<FirstError>(&error), host);
  PlaybackTransport transport(player, nullptr, host);
  midi::ClockTime last_report{0};
  auto window = msgqueue::Window::create([&](const msgqueue::Message& message) {
    if (message.number == WM_PLAYER_POSITION) last_report = clock->now();
    transport.HandleMessage(message);
    return msgqueue::LResult{0};
  });
  if (!window) return com::E_OUTOFMEMORY;
  player.SetOwnerWindow(window->id());
  if (com::failed(player.SelectDevice(static_cast<int>(*capture)))) return com::E_FAIL;

  midi::clear_captured_messages();
  transport.Play();
  if (!player.IsPlaying()) {
    *detail = error.empty() ? "playback could not start" : error;
    return com::E_FAIL;
  }
  const auto settle = [&] {
    clock->advance(0ms);
    while (queue->pump_pending() > 0)
      clock->advance(0ms);
  };
  settle();
  while (!host.ended) {
    if (clock->now() - last_report > kStallLimit) {
      player.Stop();
      *detail = error.empty() ? "playback stalled" : error;
      return com::E_FAIL;
    }
    clock->advance(kStep);
    settle();
  }
  result->end = clock->now();
  result->messages = midi::captured_messages();
  result->no_channel_fits = host.no_channel_fits;
  midi::clear_captured_messages();
  return com::S_OK;
}

com::HRESULT RenderPlaybackAudio(tonebase::IMIDISequence& sequence,
                                 const PlaybackSettings& settings,
                                 const profiles::PhoneProfile& profile,
                                 const AudioRenderOptions& options, std::vector<std::int16_t>* pcm,
                                 OfflinePlayback* playback, std::string* detail) {
  if (!pcm || !playback || !detail) return com::E_POINTER;
  std::unique_ptr<midi::OfflineRenderer> renderer;
  if (const com::HRESULT hr =
          midi::OfflineRenderer::create({options.soundfont, options.sample_rate}, renderer);
      com::failed(hr)) {
    *detail = "the synthesizer cannot start with this SoundFont or sample rate";
    return hr;
  }
  if (const com::HRESULT hr = CaptureOfflinePlayback(sequence, settings, profile, playback, detail);
      com::failed(hr)) {
    return hr;
  }
  pcm->clear();
  // The silencing at the end is the last message, so the audio lasts end + tail.
  const midi::ClockTime tail =
      options.tail +
      (playback->end -
       (playback->messages.empty() ? midi::ClockTime(0) : playback->messages.back().time));
  if (const com::HRESULT hr = renderer->render_messages(playback->messages, tail, *pcm);
      com::failed(hr)) {
    *detail = "the messages could not be rendered";
    return hr;
  }
  return com::S_OK;
}

}  // namespace ringsmith::playback
