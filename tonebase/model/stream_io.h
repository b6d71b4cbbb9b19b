#pragma once
// Reading and writing the pieces of the Standard MIDI File encoding on a stream: single bytes,
// variable-length quantities (delta times, data lengths) and big-endian 32-bit integers. Every
// read is checked: a stream that ends early or fails gives a status, never a partial value.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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

// Reads the pieces of the encoding from a stream that it takes in large pieces, so that a reader
// of many small pieces pays one stream call per piece taken rather than one per byte. finish()
// gives back what was taken beyond the bytes consumed, leaving the stream just after them, where
// reading byte by byte would have left it. The reader works on its own copy of the bytes:
// nothing the stream's owner does to the stream during a read can change them under it.
class BufferedReader {
 public:
  static constexpr std::size_t kDefaultPiece = 64 * 1024;

  static constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

  // piece is the most bytes taken from the stream at once; limit the most bytes read at all (the
  // stream ends there for the reader, as for a chunk that ends before the stream does). The
  // buffer holds no more than the limit: a small chunk is not read through room for a large one.
  explicit BufferedReader(com::IStream& stream, std::size_t piece = kDefaultPiece,
                          std::uint64_t limit = kNoLimit);
  // Reads bytes that stay where they are for the reader's whole life (the caller sees to that),
  // without taking a copy; they end where the span does. finish() moves nothing.
  explicit BufferedReader(std::span<const std::uint8_t> bytes);
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  ReadResult byte(std::uint8_t* value) {
    if (at_ == end_ && !refill()) return failed_ ? ReadResult::Broken : ReadResult::End;
    *value = base_[at_++];
    return ReadResult::Ok;
  }
  // As ReadVariableLength.
  ReadResult variable_length(std::uint32_t* value);
  // Exactly length bytes into data, which grows only as bytes arrive (a length that the stream
  // does not back fails at the stream's end, not at the allocation); fewer is Broken.
  ReadResult data(std::size_t length, std::vector<std::uint8_t>& data);
  // Steps back over the byte that byte() has just read.
  void unread() { --at_; }
  // The bytes taken from the stream and not consumed yet, for a decoder that checks once that a
  // whole piece fits in them; consume(n) then takes n of them.
  const std::uint8_t* pending(std::size_t* count) const {
    *count = end_ - at_;
    return base_ + at_;
  }
  void consume(std::size_t count) { at_ += count; }
  // The bytes consumed so far.
  std::uint64_t consumed() const { return consumed_before_ + at_; }

  // Moves the stream to just after the last byte consumed. E_FAIL when it cannot move.
  com::HRESULT finish();

 private:
  bool refill();

  // Null when the reader reads borrowed bytes.
  com::IStream* stream_;
  std::size_t capacity_ = 0;
  // Not cleared in advance: only bytes the stream gave are ever read from it.
  std::unique_ptr<std::uint8_t[]> buffer_;
  // The bytes read from: buffer_'s, or the borrowed ones.
  const std::uint8_t* base_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  // Where the stream stood at the start (when it could tell) and how much was consumed before
  // the bytes of the buffer.
  std::uint64_t origin_ = 0;
  bool origin_known_ = false;
  std::uint64_t consumed_before_ = 0;
  std::uint64_t limit_;
  bool failed_ = false;
};

}  // namespace tonebase
