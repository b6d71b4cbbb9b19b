/*
 * Turns the playback options into settings and an optional profile, and prints the MIDI output
 * failures reported through a callback. Defaults are written first and each option then overrides
 * its own part, so the caller gets complete flags whichever options are given. A bad option or an
 * unloadable profile ends the reading with an exit status, and the caller must then not use the
 * choices.
 */
#include "tools/ringtone/playback_tool.h"

#include <cstdio>

#include "platform/com/utf16.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/profile_choice.h"
#include "tools/ringtone/report.h"

namespace ringtone {

int ReadPlaybackChoices(const std::string& command, const CommandLine& line,
                        PlaybackChoices* choices) {
  choices->settings.enable_profile = false;
  choices->settings.use_gm_mapping = true;
  choices->settings.limit_polyphony = false;
  // Tested before the profile is loaded, so giving both options is a usage error and no profile
  // file is opened.
  if (const auto limit = line.value("--limit-polyphony")) {
    if (line.has("--profile")) {
      return UsageError(command, "--limit-polyphony applies without --profile only");
    }
    // The upper bound is the largest 32-bit signed value, so the cast below cannot overflow; 0 is
    // refused.
    const auto notes = ParseInteger(*limit, 1, 0x7FFFFFFF);
    if (!notes) return UsageError(command, "--limit-polyphony needs a number of notes, 1 or more");
    choices->settings.limit_polyphony = true;
    choices->settings.max_poly = static_cast<std::int32_t>(*notes);
  }
  if (const auto profile = line.value("--profile")) {
    std::string message;
    if (const com::HRESULT hr = LoadNamedProfile(*profile, &choices->profile, &message);
        com::failed(hr)) {
      return Fail(message, hr);
    }
    choices->settings.enable_profile = true;
  }
  return kExitSuccess;
}

void ErrorLine::OnMIDIError(std::string_view text, std::u16string_view call_name) {
  // The text view need not end in a null, so its length is passed as the precision.
  std::fprintf(stderr, "ringtone: the MIDI output failed in %s: %.*s\n",
               com::to_utf8(call_name).c_str(), static_cast<int>(text.size()), text.data());
}

}  // namespace ringtone
