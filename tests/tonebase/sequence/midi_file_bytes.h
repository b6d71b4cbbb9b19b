#pragma once
// Standard MIDI Files built byte by byte for the tests of the file reader and writer, the fuzz
// target's seeds and the benchmarks: headers, track chunks, whole files, a generator of random
// valid files, and the events of a loaded sequence as short texts that mirror their bytes.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase::file_testing {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

// Delta 0, meta type 0x2F, no data.
inline const Bytes kEndOfTrack = {0x00, 0xFF, 0x2F, 0x00};

Bytes operator+(Bytes a, const Bytes& b);

// The variable-length quantity of a delta time or a length (at most four bytes).
void PutVariableLength(Bytes& out, std::uint32_t value);
// A meta event after its delta time: FF, the type, the length and the data.
void PutMetaEvent(Bytes& out, std::uint8_t type, const Bytes& data);
// A system exclusive message after its delta time: F0, the length, the data and F7.
void PutSysExEvent(Bytes& out, const Bytes& data);

// "MThd", the header length, format, track count and division, big-endian.
Bytes FileHeader(std::uint16_t format, std::uint16_t tracks, std::uint16_t division,
                 std::uint32_t length = 6);
// "MTrk", the length, the body and an end-of-track event.
Bytes TrackChunk(const Bytes& body);
// A header announcing one chunk per body, then the chunks.
Bytes MidiFile(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& bodies);

// A valid file of 1 to 4 tracks with events of every kind (channel events with and without
// running status, meta events, system exclusive and the fixed-length system messages), the same
// for the same seed.
Bytes RandomMidiFile(std::uint32_t seed);

// A stream holding a copy of the bytes, positioned at 0.
com::ComPtr<com::MemoryStream> StreamOf(const Bytes& bytes);
// All bytes of a memory stream, wherever its position.
Bytes BytesOf(const com::MemoryStream& stream);

// Each event of the track in list order as its time stamp and its bytes in hex: "96 92 3C 64"
// (status with channel), "0 FF 51 07 A1 20" (meta type and data), "0 F0 7E 7F F7".
Texts TrackText(const CLocalMIDITrack& track);
// The texts of every track, in track order.
std::vector<Texts> SequenceText(const CMIDISequence& sequence);

}  // namespace tonebase::file_testing
