/*
 * Takes the first source that yields a non-empty name, so an environment variable set to nothing
 * counts as unset.
 */
#include "platform/midi/soundfont_choice.h"

#include <cstdlib>

#include "platform/midi/midi_out.h"

namespace midi::detail {

std::string resolve_soundfont(const std::string& requested) {
  if (!requested.empty()) return requested;
  if (const char* named = std::getenv("RINGSMITH_SOUNDFONT"); named && *named) return named;
  return kDefaultSoundFont;
}

}  // namespace midi::detail
