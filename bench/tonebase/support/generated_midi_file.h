#pragma once
// The Standard MIDI File the file benchmarks load and save: a conductor track and 15 tracks of
// notes, controllers and pitch bends, one channel each, as a sequencer would write it (status
// bytes always, note-offs as note-offs). The same event count always gives the same bytes, so
// figures of different runs and programs are about the same file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tonebase::bench {

inline constexpr std::size_t kGeneratedTracks = 16;

// A format 1 file of exactly `events` events (end-of-track events not counted).
std::vector<std::uint8_t> GeneratedMidiFile(std::size_t events);

// Writes the bytes to path; false when the file cannot be written.
bool WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace tonebase::bench
