#pragma once
// A short MIDI message with the time at which it was sent or is to be sounded: what the capture
// device records and what the offline renderer plays.

#include <cstdint>

#include "platform/midi/clock.h"

namespace midi {

struct TimedMessage {
  ClockTime time{0};
  // Packed as for midiOutShortMsg: status in bits 0-7, data 1 in bits 8-15, data 2 in bits
  // 16-23. Always with its status byte (running status resolved).
  std::uint32_t message = 0;

  friend bool operator==(const TimedMessage&, const TimedMessage&) = default;
};

}  // namespace midi
