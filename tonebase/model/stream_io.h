#pragma once
// Reading and writing the pieces of the Standard MIDI File encoding on a stream: single bytes,
// variable-length quantities (delta times, data lengths) and big-endian 32-bit integers. Every
// read is checked: a stream that ends early or fails gives a status, never a partial value.

#include <cstddef>
#include <cstdint>

#include "platform/com/hresult.h"
#include "platform/com/stream.h"

namespace tonebase {

// The largest value a variable-length quantity holds: 28 bits.
inline constexpr std::uint32_t kMaxVariableLength = 0x0FFFFFFF;

// Writes exactly length bytes; E_FAIL when the stream fails or takes fewer.
com::HRESULT WriteBytes(com::IStream& stream, const void* data, std::size_t length);
com::HRESULT WriteByte(com::IStream& stream, std::uint8_t byte);

// Writes the low 28 bits of value in 1 to 4 bytes, most significant group first.
com::HRESULT WriteVariableLength(com::IStream& stream, std::uint32_t value);
// The bytes WriteVariableLength writes for value, into out (4 bytes at least); answers the count.
std::size_t EncodeVariableLength(std::uint32_t value, std::uint8_t* out);

com::HRESULT WriteBigEndian32(com::IStream& stream, std::uint32_t value);

// Outcome of reading one piece.
enum class ReadResult {
  Ok,
  End,     // the stream ended before the first byte of the piece
  Broken,  // the stream failed, or ended inside the piece, or the piece is malformed
};

ReadResult ReadByte(com::IStream& stream, std::uint8_t* byte);
// Reads 1 to 4 bytes; a fourth byte with bit 7 set is Broken.
ReadResult ReadVariableLength(com::IStream& stream, std::uint32_t* value);
ReadResult ReadBigEndian32(com::IStream& stream, std::uint32_t* value);
// Reads exactly length bytes; fewer is Broken (End only when length > 0 and none could be read).
ReadResult ReadBytes(com::IStream& stream, void* data, std::size_t length);

}  // namespace tonebase
