/*
 * Converts note lengths to ticks and rounds times to them, all in whole numbers. SnapTicks gives
 * the unit that SnapNearest and SnapDown take; a unit of 0 or 1 leaves the time unchanged.
 */
#include "components/grid/time_grid.h"

#include <algorithm>
#include <array>

namespace grid {

std::uint32_t TimeSignature::BeatTicks() const {
  // A zero denominator is read as 4. In 6/8 at 480 ticks per quarter a beat is 480 * 4 / 8 = 240
  // ticks and a bar 1440.
  const std::uint32_t d = denominator == 0 ? 4 : denominator;
  return std::max<std::uint32_t>(1, ticks_per_quarter * 4 / d);
}

std::uint32_t TimeSignature::BarTicks() const {
  return BeatTicks() * std::max<std::uint32_t>(1, numerator);
}

namespace {

struct SnapRow {
  std::string_view name;
  std::uint32_t per_whole;  // units in a whole note
  bool triplet;
};

// Indexed by the value of Snap, so the rows must keep the enum's order.
constexpr std::array<SnapRow, kSnapCount> kSnaps{{
    {"1/1", 1, false},
    {"1/2", 2, false},
    {"1/4", 4, false},
    {"1/8", 8, false},
    {"1/16", 16, false},
    {"1/32", 32, false},
    {"1/4T", 4, true},
    {"1/8T", 8, true},
    {"1/16T", 16, true},
    {"1/32T", 32, true},
    {"Off", 0, false},
}};

}  // namespace

std::string_view SnapName(Snap snap) {
  return kSnaps[static_cast<std::size_t>(snap)].name;
}

Snap NextSnap(Snap snap, int step) {
  // The remainder of a negative number is negative in C++, hence the second wrap: Whole (0)
  // stepped by -1 gives -1, then 10, which is Off.
  const int next = ((static_cast<int>(snap) + step) % kSnapCount + kSnapCount) % kSnapCount;
  return static_cast<Snap>(next);
}

std::uint32_t SnapTicks(Snap snap, std::uint32_t ticks_per_quarter) {
  const SnapRow& row = kSnaps[static_cast<std::size_t>(snap)];
  if (row.per_whole == 0) return 1;
  std::uint32_t unit = ticks_per_quarter * 4 / row.per_whole;
  // Three triplet units fill two straight ones: 1/8T at 480 is 240 * 2 / 3 = 160.
  if (row.triplet) unit = unit * 2 / 3;
  return std::max<std::uint32_t>(1, unit);
}

std::uint32_t SnapNearest(std::uint32_t time, std::uint32_t unit) {
  if (unit <= 1) return time;
  const std::uint64_t rounded = (std::uint64_t{time} + unit / 2) / unit * unit;
  // The sum is 64-bit so it cannot wrap near the top of the range, and the result is capped at the
  // largest multiple of unit that fits 32 bits. Halves round up: 360 with unit 240 gives 480.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(rounded, 0xFFFFFFFFu / unit * unit));
}

std::uint32_t SnapDown(std::uint32_t time, std::uint32_t unit) {
  if (unit <= 1) return time;
  return time / unit * unit;
}

}  // namespace grid
