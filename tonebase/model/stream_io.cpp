/*
 * Turns integers and byte runs into their stream form and back. The writers all end in WriteBytes,
 * which alone calls the stream's Write; the free readers take from the stream exactly what they
 * decode. BufferedReader decodes from a window between at_ and end_ instead, which refill()
 * replaces once it is used up. Its owner calls finish() last, since until then the stream may
 * stand beyond the bytes consumed.
 */
#include "tonebase/model/stream_io.h"

#include <algorithm>
#include <limits>

namespace tonebase {

com::HRESULT WriteBytes(com::IStream& stream, const void* data, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  // Streams take 32-bit counts; larger pieces go in several writes.
  while (length > 0) {
    const std::uint32_t chunk = length > std::numeric_limits<std::uint32_t>::max()
                                    ? std::numeric_limits<std::uint32_t>::max()
                                    : static_cast<std::uint32_t>(length);
    // Starts at 0 so that a stream that leaves the count unset is taken to have written nothing. A
    // short count is a failure even when Write succeeds, and bytes already written stay in the
    // stream.
    std::uint32_t written = 0;
    if (com::failed(stream.Write(bytes, chunk, &written)) || written != chunk) return com::E_FAIL;
    bytes += chunk;
    length -= chunk;
  }
  return com::S_OK;
}

com::HRESULT WriteByte(com::IStream& stream, std::uint8_t byte) {
  return WriteBytes(stream, &byte, 1);
}

// Groups come out lowest first and are then copied in reverse, with bit 7 set on all but the last:
// 200 splits into 0x48 and 1 and goes out as 0x81 0x48. The mask keeps the count within the four
// slots.
std::size_t EncodeVariableLength(std::uint32_t value, std::uint8_t* out) {
  value &= kMaxVariableLength;
  std::uint8_t groups[4];
  std::size_t count = 0;
  // Tested at the end so that 0 still gives one byte.
  do {
    groups[count++] = static_cast<std::uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t group = groups[count - 1 - i];
    out[i] = i + 1 < count ? static_cast<std::uint8_t>(group | 0x80) : group;
  }
  return count;
}

com::HRESULT WriteVariableLength(com::IStream& stream, std::uint32_t value) {
  std::uint8_t bytes[4];
  return WriteBytes(stream, bytes, EncodeVariableLength(value, bytes));
}

com::HRESULT WriteBigEndian32(com::IStream& stream, std::uint32_t value) {
  const std::uint8_t bytes[4] = {
      static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
      static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
  return WriteBytes(stream, bytes, 4);
}

ReadResult ReadByte(com::IStream& stream, std::uint8_t* byte) {
  std::uint32_t read = 0;
  if (com::failed(stream.Read(byte, 1, &read))) return ReadResult::Broken;
  return read == 1 ? ReadResult::Ok : ReadResult::End;
}

ReadResult ReadVariableLength(com::IStream& stream, std::uint32_t* value) {
  std::uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t byte = 0;
    const ReadResult r = ReadByte(stream, &byte);
    // Only an end before the first byte is a clean one; *value is set on Ok alone.
    if (r != ReadResult::Ok) return i == 0 ? r : ReadResult::Broken;
    result = (result << 7) | (byte & 0x7Fu);
    if (!(byte & 0x80)) {
      *value = result;
      return ReadResult::Ok;
    }
  }
  return ReadResult::Broken;
}

ReadResult ReadBigEndian32(com::IStream& stream, std::uint32_t* value) {
  std::uint8_t bytes[4];
  const ReadResult r = ReadBytes(stream, bytes, 4);
  if (r != ReadResult::Ok) return r;
  *value = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
  return ReadResult::Ok;
}

ReadResult ReadBytes(com::IStream& stream, void* data, std::size_t length) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  std::size_t done = 0;
  // A stream may give fewer bytes than asked without being at its end, so only a count of 0 stops
  // the loop.
  while (done < length) {
    const std::size_t want = length - done;
    const std::uint32_t chunk = want > std::numeric_limits<std::uint32_t>::max()
                                    ? std::numeric_limits<std::uint32_t>::max()
                                    : static_cast<std::uint32_t>(want);
    std::uint32_t read = 0;
    if (com::failed(stream.Read(bytes + done, chunk, &read))) return ReadResult::Broken;
    if (read == 0) return done == 0 ? ReadResult::End : ReadResult::Broken;
    done += read;
  }
  return ReadResult::Ok;
}

// The buffer has at least one byte: a limit of 10 gives 10 bytes, a limit of 0 gives 1, though
// refill() then asks for nothing.
BufferedReader::BufferedReader(com::IStream& stream, std::size_t piece, std::uint64_t limit)
    : stream_(&stream),
      capacity_(static_cast<std::size_t>(
          std::max<std::uint64_t>(std::min<std::uint64_t>(piece, limit), 1))),
      buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(capacity_)),
      base_(buffer_.get()),
      limit_(limit) {
  origin_known_ = com::succeeded(stream_->Seek(0, com::STREAM_SEEK_CUR, &origin_));
}

BufferedReader::BufferedReader(std::span<const std::uint8_t> bytes)
    : stream_(nullptr), base_(bytes.data()), end_(bytes.size()), limit_(bytes.size()) {}

// Called only when at_ equals end_, so the whole old window counts as consumed. The old bytes are
// overwritten, so unread() can step back only within the current window.
bool BufferedReader::refill() {
  if (failed_ || !stream_) return false;
  consumed_before_ += end_;
  at_ = end_ = 0;
  std::uint32_t read = 0;
  // Cannot wrap below 0, as no window is larger than what was left before it.
  const std::uint64_t left = limit_ - consumed_before_;
  const auto piece = static_cast<std::uint32_t>(
      std::min<std::uint64_t>({capacity_, std::numeric_limits<std::uint32_t>::max(), left}));
  if (piece == 0) return false;
  if (com::failed(stream_->Read(buffer_.get(), piece, &read))) {
    // Stays set, so later reads are Broken without asking the stream again, while reaching the
    // limit or the stream's end leaves it false and reads as End.
    failed_ = true;
    return false;
  }
  end_ = std::min<std::size_t>(read, piece);
  return end_ > 0;
}

ReadResult BufferedReader::variable_length(std::uint32_t* value) {
  std::uint32_t result = 0;
  for (int i = 0; i < 4; ++i) {
    std::uint8_t b = 0;
    const ReadResult r = byte(&b);
    if (r != ReadResult::Ok) return i == 0 ? r : ReadResult::Broken;
    result = (result << 7) | (b & 0x7Fu);
    if (!(b & 0x80)) {
      *value = result;
      return ReadResult::Ok;
    }
  }
  return ReadResult::Broken;
}

// Unlike ReadBytes, this is Broken even when no byte at all could be had; a length of 0 is Ok at
// once.
ReadResult BufferedReader::data(std::size_t length, std::vector<std::uint8_t>& data) {
  data.clear();
  while (data.size() < length) {
    if (at_ == end_ && !refill()) return ReadResult::Broken;
    const std::size_t piece = std::min(length - data.size(), end_ - at_);
    data.insert(data.end(), base_ + at_, base_ + at_ + piece);
    at_ += piece;
  }
  return ReadResult::Ok;
}

// With origin_ 100, 65536 bytes consumed before the window and at_ 10, the stream goes to 65646.
// Without a known origin it steps back by the unread count instead.
com::HRESULT BufferedReader::finish() {
  if (!stream_) return com::S_OK;
  const std::uint64_t unread = end_ - at_;
  // Back to an absolute place where the stream could tell its start: a listener called during
  // the read may have moved the stream meanwhile.
  const com::HRESULT hr =
      origin_known_
          ? stream_->Seek(static_cast<std::int64_t>(origin_ + consumed_before_ + at_),
                          com::STREAM_SEEK_SET, nullptr)
          : stream_->Seek(-static_cast<std::int64_t>(unread), com::STREAM_SEEK_CUR, nullptr);
  // Emptying the window keeps consumed() unchanged and makes a later read start from the stream
  // again.
  consumed_before_ += at_;
  at_ = end_ = 0;
  return com::failed(hr) ? com::E_FAIL : com::S_OK;
}

}  // namespace tonebase
