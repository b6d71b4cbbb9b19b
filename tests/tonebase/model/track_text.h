#pragma once
// Test helpers for the tests of notes, track chunks and event streams: a track's events as short
// texts that mirror their bytes ("480 92 3C 64 ->#1": time, status with channel, data, and for a
// paired note-on the list index of its note-off; "0 FF 51 07 A1 20" for a meta event), and byte
// vectors in and out of memory streams.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tonebase/model/local_track.h"

namespace tonebase::testing {

using Bytes = std::vector<std::uint8_t>;
using Texts = std::vector<std::string>;

// Every event of the track in list order.
Texts TrackText(const CLocalMIDITrack& track);

// A stream holding the bytes, positioned at 0.
com::ComPtr<com::MemoryStream> StreamOf(const Bytes& bytes);
// All bytes of a memory stream, wherever its position.
Bytes BytesOf(const com::MemoryStream& stream);

// "MTrk", the body's length, the body.
Bytes TrackChunk(const Bytes& body);
// A file header ("MThd", length 6, format, track count, division) followed by the chunks.
Bytes MidiFile(std::uint16_t format, std::uint16_t division, const std::vector<Bytes>& chunks);

}  // namespace tonebase::testing
