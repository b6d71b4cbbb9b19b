#pragma once
// Conversions between ticks and clock time at a tempo (microseconds per quarter note) and a time
// division (ticks per quarter note). Exact to the nanosecond, rounded down, without overflow over
// the whole range of both.

#include <cstdint>
#include <limits>

#include "platform/midi/clock.h"

namespace midi::detail {

// How long ticks last; division must not be 0.
inline ClockTime ticks_to_time(std::uint64_t ticks, std::uint32_t tempo, std::uint32_t division) {
  __extension__ using Wide = unsigned __int128;
  const Wide nanoseconds = static_cast<Wide>(ticks) * tempo * 1000u / division;
  constexpr auto limit = static_cast<Wide>(std::numeric_limits<ClockTime::rep>::max() / 2);
  return ClockTime(static_cast<ClockTime::rep>(nanoseconds < limit ? nanoseconds : limit));
}

// How many whole ticks pass in time (not negative); at tempo 0 no time passes between ticks, so
// every tick has passed.
inline std::uint64_t time_to_ticks(ClockTime time, std::uint32_t tempo, std::uint32_t division) {
  if (tempo == 0) return std::numeric_limits<std::uint64_t>::max();
  if (time.count() <= 0) return 0;
  __extension__ using Wide = unsigned __int128;
  const Wide ticks =
      static_cast<Wide>(time.count()) * division / (static_cast<Wide>(tempo) * 1000u);
  constexpr auto limit = static_cast<Wide>(std::numeric_limits<std::uint64_t>::max());
  return static_cast<std::uint64_t>(ticks < limit ? ticks : limit);
}

}  // namespace midi::detail
