#pragma once
// The built-in synthesizer lives in a library of its own, libplatform_midi_synth.so: FluidSynth
// pulls in some sixty libraries and takes most of a short program's start. This layer loads it
// the first time a program opens the synthesizer or renders audio, so that programs that only
// read and write ringtones never load it. SynthBackend is what that library offers, and
// synth_backend() finds and loads it once per run; the library stays loaded until the end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/hresult.h"
#include "platform/midi/mm_result.h"
#include "platform/midi/output_device.h"
#include "platform/midi/short_message.h"

namespace midi::detail {

// A synthesizer without audio output that renders when asked: the offline renderer's. One thread
// at a time.
class SynthEngine {
 public:
  virtual ~SynthEngine() = default;
  virtual void send(const ShortMessage& message) = 0;
  // Writes frames of interleaved left/right samples to out, which holds 2 * frames.
  virtual void render(std::size_t frames, std::int16_t* out) = 0;
};

class SynthBackend {
 public:
  // Opens the synthesizer that plays through the desktop's audio output with soundfont loaded.
  // Without any audio output it still takes every message and stays silent, after saying so once.
  virtual MMRESULT open_port(const std::string& soundfont, std::unique_ptr<OutputPort>& port) = 0;
  // A synthesizer for offline rendering at sample_rate with soundfont loaded. STG_E_FILENOTFOUND
  // when the SoundFont is missing, E_FAIL when it cannot be loaded, E_OUTOFMEMORY.
  virtual com::HRESULT create_engine(const std::string& soundfont, std::uint32_t sample_rate,
                                     std::unique_ptr<SynthEngine>& engine) = 0;

 protected:
  ~SynthBackend() = default;
};

inline constexpr char kSynthBackendLibrary[] = "libplatform_midi_synth.so";
// extern "C" SynthBackend* ringsmith_midi_synth_backend(): the library's one entry point.
inline constexpr char kSynthBackendEntry[] = "ringsmith_midi_synth_backend";
using SynthBackendEntry = SynthBackend* (*)();

// The backend, loaded beside this library on the first call; null when it cannot be loaded, with
// *error (when given) saying why. Any thread.
SynthBackend* synth_backend(std::string* error = nullptr);

}  // namespace midi::detail
