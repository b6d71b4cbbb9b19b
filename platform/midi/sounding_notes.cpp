/*
 * Keeps one counter per channel and key, which track adjusts as messages pass and release_all
 * turns into note-offs and then zeroes.
 */
#include "platform/midi/sounding_notes.h"

namespace midi::detail {

void SoundingNotes::track(const ShortMessage& message) {
  if (message.status == 0xFF) {  // system reset silences the device
    counts_ = {};
    return;
  }
  if (!message.is_channel_message()) return;
  // data1 must be below 0x80 to stay inside the row, which decode_short_message ensures.
  std::uint16_t& count = counts_[message.channel()][message.data1];
  if (message.is_note_on()) {
    if (count < UINT16_MAX) ++count;
  } else if (message.is_note_off()) {
    // An unmatched note-off is ignored, since going below 0 would wrap to 65535.
    if (count > 0) --count;
  }
}

std::vector<ShortMessage> SoundingNotes::release_all() {
  std::vector<ShortMessage> offs;
  for (std::uint8_t channel = 0; channel < 16; ++channel) {
    for (std::uint8_t key = 0; key < 128; ++key) {
      for (std::uint16_t n = 0; n < counts_[channel][key]; ++n) {
        offs.push_back(ShortMessage{static_cast<std::uint8_t>(0x80 | channel), key, 0, 3});
      }
    }
  }
  counts_ = {};
  return offs;
}

}  // namespace midi::detail
