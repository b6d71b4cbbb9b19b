#include "platform/midi/short_message.h"

namespace midi::detail {
namespace {

// Bytes on the wire for a status byte; 0 for statuses that no short message carries.
std::uint8_t message_length(std::uint8_t status) {
  if (status < 0xF0) {
    const std::uint8_t command = status & 0xF0;
    return (command == 0xC0 || command == 0xD0) ? 2 : 3;
  }
  switch (status) {
    case 0xF1:  // time code quarter frame
    case 0xF3:  // song select
      return 2;
    case 0xF2:  // song position
      return 3;
    case 0xF6:  // tune request
    case 0xF8:
    case 0xFA:
    case 0xFB:
    case 0xFC:
    case 0xFE:
    case 0xFF:
      return 1;
    default:  // system exclusive (0xF0, 0xF7) and the undefined 0xF4, 0xF5, 0xF9, 0xFD
      return 0;
  }
}

}  // namespace

std::optional<ShortMessage> decode_short_message(std::uint32_t packed,
                                                 std::uint8_t& running_status) {
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(packed & 0xFF),
                                 static_cast<std::uint8_t>((packed >> 8) & 0xFF),
                                 static_cast<std::uint8_t>((packed >> 16) & 0xFF)};
  ShortMessage message;
  const std::uint8_t* data = bytes + 1;
  if (bytes[0] & 0x80) {
    message.status = bytes[0];
  } else {
    if (running_status == 0) return std::nullopt;
    message.status = running_status;
    data = bytes;
  }
  message.length = message_length(message.status);
  if (message.length == 0) return std::nullopt;
  if (message.length >= 2) {
    if (data[0] & 0x80) return std::nullopt;
    message.data1 = data[0];
  }
  if (message.length == 3) {
    if (data[1] & 0x80) return std::nullopt;
    message.data2 = data[1];
  }
  if (message.is_channel_message()) {
    running_status = message.status;
  } else if (message.status < 0xF8) {
    running_status = 0;
  }
  return message;
}

}  // namespace midi::detail
