#pragma once
// The header of one buffer of stream events (or of a long message): where the bytes are, how many
// of them hold events, and the flags that tell whether the buffer is prepared, queued or played.
// The caller owns the header and the bytes; the MIDI output only reads the bytes and keeps the
// header's address until it gives the buffer back.

#include <cstdint>

namespace midi {

// dwFlags
inline constexpr std::uint32_t MHDR_DONE = 0x1;      // set when the output gives the buffer back
inline constexpr std::uint32_t MHDR_PREPARED = 0x2;  // set by midiOutPrepareHeader
inline constexpr std::uint32_t MHDR_INQUEUE = 0x4;   // set while the buffer is queued on a stream
inline constexpr std::uint32_t MHDR_ISSTRM = 0x8;    // set when it was queued on a stream

struct MIDIHDR {
  char* lpData = nullptr;             // the bytes: MIDIStreamEvent records back to back
  std::uint32_t dwBufferLength = 0;   // size of the bytes at lpData
  std::uint32_t dwBytesRecorded = 0;  // how many of them hold events (at most dwBufferLength)
  std::uintptr_t dwUser = 0;          // the caller's word, never touched by the output
  std::uint32_t dwFlags = 0;          // MHDR_* above
  std::uint32_t dwOffset = 0;         // byte offset of the event that raised MOM_POSITIONCB
};

}  // namespace midi
