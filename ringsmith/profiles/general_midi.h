#pragma once
// The built-in General MIDI Level 1 names: the 128 sounds of the sound set and the 47 drum
// sounds of the percussion key map (notes 35 to 81 on channel 10), in the MMA's spelling. The
// editor shows them instead of a phone profile's names when the profile is off and General
// MIDI mapping is on.

#include <array>
#include <string_view>

namespace ringsmith::profiles::general_midi {

inline constexpr int kProgramCount = 128;
inline constexpr int kPercussionCount = 47;
inline constexpr int kFirstPercussionNote = 35;
inline constexpr int kLastPercussionNote = kFirstPercussionNote + kPercussionCount - 1;

// Index = program number 0 to 127.
const std::array<std::string_view, kProgramCount>& ProgramNames();

// Index 0 = note 35, index 46 = note 81.
const std::array<std::string_view, kPercussionCount>& PercussionNames();

// The name of a program 0 to 127; empty for any other number.
std::string_view ProgramName(int program);

// The drum name of a percussion note 35 to 81; empty for any other note.
std::string_view PercussionName(int note);

}  // namespace ringsmith::profiles::general_midi
