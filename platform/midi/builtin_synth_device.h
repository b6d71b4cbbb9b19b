#pragma once
// The built-in synthesizer, device 0: FluidSynth with a General MIDI SoundFont, heard through the
// desktop's sound server (PulseAudio, which PipeWire desktops also serve), else straight through
// ALSA. Without any audio output it still takes every message and stays silent, after saying so
// once on standard error. Listing it costs nothing: the synthesizer's library is loaded when the
// device is first opened (synth_backend.h).

#include <memory>
#include <string>

#include "platform/midi/output_device.h"

namespace midi::detail {

std::shared_ptr<Device> make_builtin_synth_device();

}  // namespace midi::detail
