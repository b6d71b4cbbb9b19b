#pragma once
// A short MIDI message taken apart: the status byte, the data bytes it takes and its length.
// Decoding checks what arrives from callers and stream buffers, resolves running status and
// refuses what is not a short message.

#include <cstdint>
#include <optional>

namespace midi::detail {

struct ShortMessage {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  std::uint8_t length = 1;  // bytes on the wire: 1, 2 or 3

  std::uint8_t channel() const { return status & 0x0F; }
  std::uint8_t command() const { return status & 0xF0; }
  bool is_channel_message() const { return status < 0xF0; }
  // A note-on with velocity 0 is a note-off.
  bool is_note_on() const { return command() == 0x90 && data2 != 0; }
  bool is_note_off() const { return command() == 0x80 || (command() == 0x90 && data2 == 0); }

  // Status, data 1, data 2 in the low three bytes; unused data bytes are 0.
  std::uint32_t packed() const {
    return status | (static_cast<std::uint32_t>(data1) << 8) |
           (static_cast<std::uint32_t>(data2) << 16);
  }
};

// Decodes a packed message. A first byte below 0x80 is the first data byte after the last channel
// status (running_status, 0 when none). Updates running_status: a channel status sets it, a
// system common message clears it, real-time messages leave it alone. Nothing for system
// exclusive and undefined statuses, data bytes above 0x7F, or no status to repeat.
std::optional<ShortMessage> decode_short_message(std::uint32_t packed,
                                                 std::uint8_t& running_status);

}  // namespace midi::detail
