/*
 * Walks the recorded bytes once, turning each 12-byte record into a StreamRecord and stepping over
 * long data. A length that does not fit empties the result and fails the whole buffer, so the
 * caller never gets part of one.
 */
#include "platform/midi/stream_buffer.h"

#include <cstddef>

#include "platform/midi/stream_event.h"

namespace midi::detail {
namespace {

std::uint32_t read_le32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) |
         (static_cast<std::uint32_t>(bytes[3]) << 24);
}

}  // namespace

MMRESULT decode_stream_buffer(const MIDIHDR& header, std::vector<StreamRecord>& records) {
  records.clear();
  const std::size_t end = header.dwBytesRecorded;
  if (end > header.dwBufferLength || (end > 0 && !header.lpData)) return MMSYSERR_INVALPARAM;
  const auto* bytes = reinterpret_cast<const unsigned char*>(header.lpData);
  records.reserve(end / sizeof(MIDIStreamEvent));
  std::size_t offset = 0;
  while (offset < end) {
    if (end - offset < sizeof(MIDIStreamEvent)) {
      records.clear();
      return MMSYSERR_INVALPARAM;
    }
    const StreamRecord record{read_le32(bytes + offset), read_le32(bytes + offset + 8),
                              static_cast<std::uint32_t>(offset)};
    offset += sizeof(MIDIStreamEvent);
    if (record.event & MEVT_F_LONG) {
      // Rounds up to a multiple of four: 5 parameter bytes take 8, so the next record starts 12 +
      // 8 = 20 bytes after this one.
      const std::size_t length = (stream_event_parameter(record.event) + 3u) & ~std::size_t{3};
      // offset is at most end here, so the subtraction cannot wrap.
      if (length > end - offset) {
        records.clear();
        return MMSYSERR_INVALPARAM;
      }
      offset += length;
    }
    records.push_back(record);
  }
  return MMSYSERR_NOERROR;
}

}  // namespace midi::detail
