/*
 * Formats a pitch for display and decides where a view has to move to follow the play position;
 * both functions work from their arguments alone.
 */
#include "ringsmith/editing/pointer_text.h"

namespace ringsmith::editing {

QString PitchText(std::int32_t pitch, std::int32_t velocity) {
  if (pitch < 0 || pitch > 127) return {};
  static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                         "F#", "G",  "G#", "A",  "A#", "B"};
  QString text = QStringLiteral("%1 : %2%3")
                     .arg(pitch)
                     .arg(QLatin1String(kNames[pitch % 12]))
                     .arg(pitch / 12 - 2);
  if (velocity != -1) text += QStringLiteral(", Vel %1").arg(velocity);
  return text;
}

std::optional<std::int64_t> AutoScrollTarget(std::int64_t position, std::int64_t first,
                                             std::int64_t last, std::int64_t selection_start) {
  const std::int64_t width = last - first;
  if (width < 1 || position < 0) return std::nullopt;
  // The view moves once the position passes nine tenths of its width. With 0..1000 visible,
  // position 950 gives 950 + 400 = 1350, and a view centred there runs from 850 to 1850, with the
  // cursor near its left edge.
  if (position > first + width * 9 / 10) {
    // A loop over a selection that starts in view keeps the view where it is.
    if (selection_start >= 0 && selection_start < last) return std::nullopt;
    return position + width * 2 / 5;
  }
  // A position left of the view, as after a jump back, becomes the centre itself.
  if (position < first) return position;
  return std::nullopt;
}

}  // namespace ringsmith::editing
