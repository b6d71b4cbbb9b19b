// ringtone devices: the MIDI output devices that play and render can use, by number and name.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/midi/midi_out.h"
#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/report.h"

namespace ringtone {

namespace {

const char* Kind(std::uint16_t technology) {
  switch (technology) {
    case midi::MOD_MIDIPORT:
      return "port";
    case midi::MOD_SYNTH:
    case midi::MOD_SWSYNTH:
      return "synthesizer";
    default:
      return "device";
  }
}

}  // namespace

int RunDevices(const std::vector<std::string>& args) {
  std::string error;
  const auto line = CommandLine::Parse(args, {}, &error);
  if (!line || !line->operands().empty()) {
    return UsageError("devices", line ? "no operands expected" : error);
  }
  const std::uint32_t count = midi::midiOutGetNumDevs();
  for (std::uint32_t id = 0; id < count; ++id) {
    midi::MIDIOUTCAPSA caps;
    if (const midi::MMRESULT result = midi::midiOutGetDevCapsA(id, &caps, sizeof caps);
        result != midi::MMSYSERR_NOERROR) {
      char text[midi::MAXERRORLENGTH];
      midi::midiOutGetErrorTextA(result, text, sizeof text);
      std::fprintf(stderr, "ringtone: device %u: %s\n", id, text);
      return kExitFailure;
    }
    std::printf("%u  %s (%s)%s\n", id, caps.szPname, Kind(caps.wTechnology),
                id == 0 ? ", the default" : "");
  }
  return kExitSuccess;
}

}  // namespace ringtone
