#pragma once
// The musical time of the grid: bars and beats from the sequence's resolution and time
// signature, and the snap values that drawing, moving and resizing round to (whole note to
// thirty-second, straight or triplet, or off).

#include <cstdint>
#include <string_view>

namespace grid {

struct TimeSignature {
  std::uint32_t ticks_per_quarter = 480;
  std::uint32_t numerator = 4;
  std::uint32_t denominator = 4;

  std::uint32_t BeatTicks() const;
  std::uint32_t BarTicks() const;
};

// The snap choices in the order the snap key steps through them.
enum class Snap : std::uint8_t {
  Whole,
  Half,
  Quarter,
  Eighth,
  Sixteenth,
  ThirtySecond,
  QuarterTriplet,
  EighthTriplet,
  SixteenthTriplet,
  ThirtySecondTriplet,
  Off,
};
inline constexpr int kSnapCount = 11;

// "1/16", "1/8T", "Off".
std::string_view SnapName(Snap snap);
Snap NextSnap(Snap snap, int step);

// The snap unit in ticks; 1 for Off.
std::uint32_t SnapTicks(Snap snap, std::uint32_t ticks_per_quarter);
// time rounded to the nearest unit, and down to the unit at or before it.
std::uint32_t SnapNearest(std::uint32_t time, std::uint32_t unit);
std::uint32_t SnapDown(std::uint32_t time, std::uint32_t unit);

}  // namespace grid
