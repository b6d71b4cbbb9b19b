// ringtone devices [--json]: the MIDI output devices that play can use, by number and name.

#include <cstdio>
#include <string>
#include <vector>

#include "platform/midi/midi_out.h"
#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/json_text.h"
#include "tools/ringtone/playback_commands.h"
#include "tools/ringtone/report.h"

namespace ringtone {

namespace {

// The words hold no quotes or backslashes, so the JSON listing can insert them without JsonString;
// a new one must keep to that. A technology not named here still gets a word.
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

// Builds the whole listing before printing any of it, so a device that fails part way leaves
// standard output empty instead of holding half a JSON array.
int DevicesCommand(const std::vector<std::string>& args) {
  std::string error;
  const auto line = CommandLine::Parse(args, {{"--json"}, {}}, &error);
  if (!line || !line->operands().empty()) {
    return UsageError("devices", line ? "no operands expected" : error);
  }
  const bool json = line->has("--json");
  const std::uint32_t count = midi::midiOutGetNumDevs();
  std::string listing = json ? "[" : "";
  for (std::uint32_t id = 0; id < count; ++id) {
    midi::MIDIOUTCAPSA caps;
    if (const midi::MMRESULT result = midi::midiOutGetDevCapsA(id, &caps, sizeof caps);
        result != midi::MMSYSERR_NOERROR) {
      char text[midi::MAXERRORLENGTH];
      midi::midiOutGetErrorTextA(result, text, sizeof text);
      return Fail("device " + std::to_string(id) + " cannot be asked for its name: " + text,
                  com::E_FAIL);
    }
    if (json) {
      // The comma goes before every entry except number 0, so none trails after the last one.
      listing += std::string(id ? "," : "") + "\n  {\"number\": " + std::to_string(id) +
                 ", \"name\": " + JsonString(caps.szPname) + ", \"kind\": \"" +
                 Kind(caps.wTechnology) + "\", \"default\": " + (id == 0 ? "true" : "false") + "}";
    } else {
      listing += std::to_string(id) + "  " + caps.szPname + " (" + Kind(caps.wTechnology) + ")" +
                 (id == 0 ? ", the default" : "") + "\n";
    }
  }
  // With devices the closing bracket gets a line of its own; with none the text is "[]", still a
  // valid array. The plain listing is then empty.
  if (json) listing += std::string(count ? "\n" : "") + "]\n";
  std::fputs(listing.c_str(), stdout);
  return kExitSuccess;
}

}  // namespace ringtone
