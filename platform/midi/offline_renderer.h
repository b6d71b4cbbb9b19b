#pragma once
// Turns timed short messages into 16-bit stereo PCM through a FluidSynth synthesizer of its own,
// with no audio driver and no clock: the time is the number of frames rendered so far. The
// ringtone renderer feeds it what the player would send and writes the result as a WAV file.
// One renderer belongs to one thread at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/com/hresult.h"
#include "platform/midi/timed_message.h"

namespace midi {

// The frame at which time falls at sample_rate, rounded down; exact for hours of audio.
std::uint64_t frame_at(ClockTime time, std::uint32_t sample_rate);

class OfflineRenderer {
 public:
  struct Options {
    std::string soundfont;              // empty: RINGSMITH_SOUNDFONT, else kDefaultSoundFont
    std::uint32_t sample_rate = 44100;  // 8,000 to 96,000 frames per second
  };

  // A renderer with the SoundFont loaded. E_INVALIDARG for a sample rate out of range,
  // STG_E_FILENOTFOUND when the SoundFont is missing, E_FAIL when FluidSynth refuses it,
  // CO_E_DLLNOTFOUND when the synthesizer library cannot be loaded.
  static com::HRESULT create(const Options& options, std::unique_ptr<OfflineRenderer>& renderer);

  ~OfflineRenderer();
  OfflineRenderer(const OfflineRenderer&) = delete;
  OfflineRenderer& operator=(const OfflineRenderer&) = delete;

  std::uint32_t sample_rate() const;

  // Frames rendered so far: the renderer's present time.
  std::uint64_t frames_rendered() const;

  // Applies one message (packed as for midiOutShortMsg, with its status byte) at the present
  // time. E_INVALIDARG for what is not a short message.
  com::HRESULT send(std::uint32_t message);

  // Appends frames of interleaved left/right samples to pcm. E_OUTOFMEMORY when pcm cannot grow
  // (what was rendered before stays).
  com::HRESULT render(std::size_t frames, std::vector<std::int16_t>& pcm);

  // Plays messages, whose times count from the present, in order: renders up to each message's
  // time (its frame, rounded down), applies it, and after the last renders tail more. Messages
  // that are not short messages are skipped. E_INVALIDARG, rendering nothing, when a time is
  // negative or earlier than the one before it; E_OUTOFMEMORY when pcm cannot grow.
  com::HRESULT render_messages(std::span<const TimedMessage> messages, ClockTime tail,
                               std::vector<std::int16_t>& pcm);

 private:
  struct Engine;
  explicit OfflineRenderer(std::unique_ptr<Engine> engine);

  std::unique_ptr<Engine> engine_;
};

}  // namespace midi
