/*
 * Decodes the start of a MIDI file byte by byte, so the result does not depend on the machine's
 * byte order. ReadMidiFileHeader leaves the stream after the header, while PeekChunkTag returns it
 * to where it was, so a caller can peek first and then read.
 */
#include "tonebase/model/midi_file_header.h"

#include "tonebase/model/stream_io.h"

namespace tonebase {

namespace {

// Each byte is widened before the shift, since a promoted int would overflow for a top byte of
// 0x80 or more.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

std::uint16_t BigEndian16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

}  // namespace

com::HRESULT ReadMidiFileHeader(com::IStream& stream, MidiFileHeader* header) {
  if (!header) return com::E_POINTER;
  std::uint8_t bytes[kFileHeaderSize];
  // Read into a local buffer first, so a failed read leaves *header unchanged.
  if (ReadBytes(stream, bytes, sizeof bytes) != ReadResult::Ok) return com::E_FAIL;
  header->tag = BigEndian32(bytes);
  header->length = BigEndian32(bytes + 4);
  header->format = BigEndian16(bytes + 8);
  header->track_count = BigEndian16(bytes + 10);
  header->division = BigEndian16(bytes + 12);
  return com::S_OK;
}

com::HRESULT PeekChunkTag(com::IStream& stream, std::uint32_t* tag, std::uint32_t* count) {
  if (!tag || !count) return com::E_POINTER;
  std::uint8_t bytes[4] = {};
  std::uint32_t read = 0;
  // A short read is no error here: a stream of fewer than 4 bytes is simply not a chunk.
  while (read < 4) {
    std::uint32_t got = 0;
    if (com::failed(stream.Read(bytes + read, 4 - read, &got))) return com::E_FAIL;
    if (got == 0) break;
    read += got;
  }
  // Moves back by what was really read, -3 after three bytes. The cast must come before the minus
  // sign, as negating the unsigned 3 would give 4294967293.
  if (read > 0 &&
      com::failed(stream.Seek(-static_cast<std::int64_t>(read), com::STREAM_SEEK_CUR, nullptr)))
    return com::E_FAIL;
  *tag = read == 4 ? BigEndian32(bytes) : 0;
  *count = read;
  return com::S_OK;
}

}  // namespace tonebase
