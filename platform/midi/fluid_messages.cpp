/*
 * Turns a decoded MIDI message into the matching FluidSynth call, and silences FluidSynth's log by
 * installing an empty callback.
 */
#include "platform/midi/fluid_messages.h"

#include <mutex>

namespace midi::detail {
namespace {

void drop_log_message(int, const char*, void*) {}

}  // namespace

void apply_to_synth(fluid_synth_t* synth, const ShortMessage& message) {
  const int channel = message.channel();
  // Channel messages are chosen by command, whatever their channel, so 0x93 lands in the 0x90
  // case. From 0xF0 up the whole status byte decides: 0xFF resets, while 0xF8 falls to the default
  // and is ignored.
  switch (message.status < 0xF0 ? message.command() : message.status) {
    case 0x80:
      fluid_synth_noteoff(synth, channel, message.data1);
      break;
    case 0x90:
      // FluidSynth ends the note itself for velocity 0.
      fluid_synth_noteon(synth, channel, message.data1, message.data2);
      break;
    case 0xA0:
      fluid_synth_key_pressure(synth, channel, message.data1, message.data2);
      break;
    case 0xB0:
      fluid_synth_cc(synth, channel, message.data1, message.data2);
      break;
    case 0xC0:
      fluid_synth_program_change(synth, channel, message.data1);
      break;
    case 0xD0:
      fluid_synth_channel_pressure(synth, channel, message.data1);
      break;
    case 0xE0:
      // Two 7-bit halves, low one first, form a 14-bit bend: data1 0x00 and data2 0x40 give 8192,
      // the centre.
      fluid_synth_pitch_bend(synth, channel, message.data1 | (message.data2 << 7));
      break;
    case 0xFF:
      fluid_synth_system_reset(synth);
      break;
    default:
      break;
  }
}

void quiet_fluidsynth_log() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fluid_set_log_function(level, drop_log_message, nullptr);
    }
  });
}

}  // namespace midi::detail
