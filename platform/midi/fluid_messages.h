#pragma once
// What the synthesizer library's two synthesizers share: playing one decoded message on a
// FluidSynth synthesizer, and keeping FluidSynth's own log quiet (this layer says itself what
// went wrong, once and plainly).

#include <fluidsynth.h>

#include "platform/midi/short_message.h"

namespace midi::detail {

// Channel messages and the system reset; other system messages mean nothing to a synthesizer.
void apply_to_synth(fluid_synth_t* synth, const ShortMessage& message);

// Drops FluidSynth's messages below panic level for the whole process; first call only.
void quiet_fluidsynth_log();

}  // namespace midi::detail
