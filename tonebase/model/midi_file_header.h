#pragma once
// The opening of a Standard MIDI File: the 14-byte "MThd" header and the tags that name its
// chunks. The file reader of a sequence and the event-stream reader (which accepts a whole file
// handed to it as a stream) both start here; each applies its own checks to the fields read.

#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/com/stream.h"

namespace tonebase {

inline constexpr std::uint32_t kFileHeaderTag = 0x4D546864;  // "MThd"
inline constexpr std::uint32_t kTrackChunkTag = 0x4D54726B;  // "MTrk"
inline constexpr std::uint32_t kFileHeaderSize = 14;

// The header fields as they stand in the file, big-endian numbers decoded.
struct MidiFileHeader {
  std::uint32_t tag = 0;
  std::uint32_t length = 0;  // 6 in a well-formed file
  std::uint16_t format = 0;
  std::uint16_t track_count = 0;
  std::uint16_t division = 0;

  // Bit 15 of the division selects SMPTE time code; otherwise the low 15 bits are ticks per
  // quarter note.
  bool smpte_division() const { return (division & 0x8000) != 0; }
  std::uint32_t ticks_per_quarter_note() const { return division & 0x7FFFu; }
};

// Reads the 14 header bytes at the stream's position. E_FAIL when the stream fails or holds fewer;
// the fields are not checked.
com::HRESULT ReadMidiFileHeader(com::IStream& stream, MidiFileHeader* header);

// Reads up to 4 bytes at the stream's position and moves back over them, so that the caller can
// choose a reader by what starts there. *tag receives the bytes read as a big-endian number (when
// 4 were read), *count how many there were. E_FAIL when the stream fails or cannot move back.
com::HRESULT PeekChunkTag(com::IStream& stream, std::uint32_t* tag, std::uint32_t* count);

}  // namespace tonebase
