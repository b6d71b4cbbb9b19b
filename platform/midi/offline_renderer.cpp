/*
 * Drives a synthesizer engine by alternating rendering and message sending, with the count of
 * rendered frames serving as the clock. create checks the options and builds the engine; render
 * appends samples and advances the count; render_messages turns times into frame numbers and calls
 * render and send in turn. Sound has to be produced through render, or the count and the audio
 * drift apart.
 */
#include "platform/midi/offline_renderer.h"

#include <algorithm>
#include <filesystem>
#include <new>

#include "platform/midi/soundfont_choice.h"
#include "platform/midi/synth_backend.h"

namespace midi {

struct OfflineRenderer::Engine {
  std::unique_ptr<detail::SynthEngine> synth;
  std::uint32_t sample_rate = 0;
  // 64 bits wide: at 44,100 frames per second a 32-bit count would wrap after about 27 hours.
  std::uint64_t frames = 0;
};

// Split so that hours of audio do not overflow.
std::uint64_t frame_at(ClockTime time, std::uint32_t sample_rate) {
  // time must not be negative; the cast would make it a huge number.
  const auto nanoseconds = static_cast<std::uint64_t>(time.count());
  // Whole seconds convert exactly, so only the remainder is rounded down. For 1.5 s at 44,100:
  // 44,100 + 22,050 = 66,150.
  return nanoseconds / 1'000'000'000 * sample_rate +
         nanoseconds % 1'000'000'000 * sample_rate / 1'000'000'000;
}

OfflineRenderer::OfflineRenderer(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

// Defined here, where Engine is complete, because unique_ptr needs the full type to delete it.
OfflineRenderer::~OfflineRenderer() = default;

com::HRESULT OfflineRenderer::create(const Options& options,
                                     std::unique_ptr<OfflineRenderer>& renderer) {
  if (options.sample_rate < 8000 || options.sample_rate > 96000) return com::E_INVALIDARG;
  const std::string soundfont = detail::resolve_soundfont(options.soundfont);
  std::error_code error;
  // With an error_code the test does not throw; a path that cannot be examined counts as missing.
  if (!std::filesystem::is_regular_file(soundfont, error)) return com::STG_E_FILENOTFOUND;

  detail::SynthBackend* backend = detail::synth_backend();
  if (!backend) return com::CO_E_DLLNOTFOUND;
  auto engine = std::make_unique<Engine>();
  engine->sample_rate = options.sample_rate;
  if (const com::HRESULT hr = backend->create_engine(soundfont, options.sample_rate, engine->synth);
      com::failed(hr)) {
    return hr;
  }
  renderer.reset(new OfflineRenderer(std::move(engine)));
  return com::S_OK;
}

std::uint32_t OfflineRenderer::sample_rate() const {
  return engine_->sample_rate;
}

std::uint64_t OfflineRenderer::frames_rendered() const {
  return engine_->frames;
}

com::HRESULT OfflineRenderer::send(std::uint32_t message) {
  // Starts at 0 on each call, so no status carries over between messages.
  std::uint8_t running_status = 0;
  const auto decoded = detail::decode_short_message(message, running_status);
  if (!decoded) return com::E_INVALIDARG;
  engine_->synth->send(*decoded);
  return com::S_OK;
}

com::HRESULT OfflineRenderer::render(std::size_t frames, std::vector<std::int16_t>& pcm) {
  // FluidSynth takes an int count; long renders go in blocks.
  constexpr std::size_t kBlock = 1 << 16;
  try {
    while (frames > 0) {
      const std::size_t block = std::min(frames, kBlock);
      const std::size_t start = pcm.size();
      // Two samples per frame. If growing fails, pcm keeps its earlier content and frames counts
      // only finished blocks.
      pcm.resize(start + 2 * block);
      engine_->synth->render(block, pcm.data() + start);
      engine_->frames += block;
      frames -= block;
    }
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  return com::S_OK;
}

com::HRESULT OfflineRenderer::render_messages(std::span<const TimedMessage> messages,
                                              ClockTime tail, std::vector<std::int16_t>& pcm) {
  ClockTime previous{0};
  for (const TimedMessage& message : messages) {
    // The whole list is checked before anything is rendered. Equal times are allowed, as in a
    // chord.
    if (message.time < previous) return com::E_INVALIDARG;
    previous = message.time;
  }
  if (tail < ClockTime(0)) return com::E_INVALIDARG;

  const std::uint64_t origin = engine_->frames;
  for (const TimedMessage& message : messages) {
    // Measured from origin rather than from the previous message, so rounding does not add up: at
    // 44,100, 10 ms is frame 441, while ten rounded 1 ms steps would give 440.
    const std::uint64_t due = origin + frame_at(message.time, engine_->sample_rate);
    if (due > engine_->frames) {
      const com::HRESULT rendered = render(static_cast<std::size_t>(due - engine_->frames), pcm);
      if (com::failed(rendered)) return rendered;
    }
    send(message.message);  // what is not a short message is skipped
  }
  return render(static_cast<std::size_t>(frame_at(tail, engine_->sample_rate)), pcm);
}

}  // namespace midi
