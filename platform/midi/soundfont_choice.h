#pragma once
// Which SoundFont the synthesizer loads: the one asked for, else the one the environment names
// (RINGSMITH_SOUNDFONT), else the default General MIDI SoundFont.

#include <string>

namespace midi::detail {

std::string resolve_soundfont(const std::string& requested);

}  // namespace midi::detail
