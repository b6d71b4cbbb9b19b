#pragma once
// The 12-byte record of a MIDI stream buffer: a delta time in ticks, a stream ID and an event
// word whose high byte gives the kind of event (short message, tempo change, no-op) and its flags,
// and whose low 24 bits give its parameter. A long event is followed by its parameter bytes,
// padded to a multiple of four; the length stands in the low 24 bits of its event word.

#include <cstdint>

namespace midi {

struct MIDIStreamEvent {
  std::uint32_t delta = 0;      // ticks since the previous event of the stream
  std::uint32_t stream_id = 0;  // always 0
  std::uint32_t event = 0;      // kind and flags in bits 24-31, parameter in bits 0-23
};
static_assert(sizeof(MIDIStreamEvent) == 12, "stream records are 12 bytes back to back");

// Flags in the event word.
inline constexpr std::uint32_t MEVT_F_SHORT = 0x00000000;
inline constexpr std::uint32_t MEVT_F_LONG = 0x80000000;      // parameter bytes follow
inline constexpr std::uint32_t MEVT_F_CALLBACK = 0x40000000;  // raise MOM_POSITIONCB when played

// Kinds of event (the high byte without the callback flag).
inline constexpr std::uint8_t MEVT_SHORTMSG = 0x00;  // parameter: status, data 1, data 2
inline constexpr std::uint8_t MEVT_TEMPO = 0x01;     // parameter: microseconds per quarter note
inline constexpr std::uint8_t MEVT_NOP = 0x02;       // nothing; keeps time or carries a callback
inline constexpr std::uint8_t MEVT_LONGMSG = 0x80;   // system exclusive bytes (not played)
inline constexpr std::uint8_t MEVT_COMMENT = 0x82;
inline constexpr std::uint8_t MEVT_VERSION = 0x84;

// The kind of event an event word holds (MEVT_SHORTMSG ... MEVT_VERSION).
constexpr std::uint8_t stream_event_kind(std::uint32_t event) {
  return static_cast<std::uint8_t>((event & ~MEVT_F_CALLBACK) >> 24);
}

// The low 24 bits: the packed message, the tempo, or the length of a long event's bytes.
constexpr std::uint32_t stream_event_parameter(std::uint32_t event) {
  return event & 0x00FFFFFF;
}

// A short message event word: status (with its channel), then the data bytes.
constexpr std::uint32_t short_message_event(std::uint8_t status, std::uint8_t data1,
                                            std::uint8_t data2 = 0) {
  return static_cast<std::uint32_t>(status) | (static_cast<std::uint32_t>(data1) << 8) |
         (static_cast<std::uint32_t>(data2) << 16);
}

}  // namespace midi
