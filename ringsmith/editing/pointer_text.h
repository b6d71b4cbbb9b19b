#pragma once
// What the status bar shows of the pitch under the pointer, and where a window scrolls to so
// that the play cursor stays in sight while the ringtone plays.

#include <QString>
#include <cstdint>
#include <optional>

namespace ringsmith::editing {

// "60 : C3, Vel 100"; without a velocity (-1) "60 : C3"; empty above pitch 127. The octave of
// middle C (60) is 3.
QString PitchText(std::int32_t pitch, std::int32_t velocity);

// The time to centre the view on for a play position, given the visible range first..last and
// the time selection's start (-1 when there is none); nullopt when the view stays.
std::optional<std::int64_t> AutoScrollTarget(std::int64_t position, std::int64_t first,
                                             std::int64_t last, std::int64_t selection_start);

}  // namespace ringsmith::editing
