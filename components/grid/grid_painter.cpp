/*
 * Draws the whole grid widget from one PaintInput, which holds the state, channel index, layout,
 * colours and drag overlay. PaintGrid derives a time axis and a pitch axis once and hands them to
 * the pane painters, so notes, ruler, keyboard and lane line up. The painters run from back to
 * front, and several rely on a later one to cover or cross what they drew. Index queries are
 * limited to the ticks in view, which keeps the work tied to the visible part. The coordinate
 * functions at the end are open to other code, so that pointer handling can use the same mapping
 * as the picture.
 */
#include "components/grid/grid_painter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFont>
#include <QFontMetrics>
#include <QPainterPath>
#include <QPolygon>

namespace grid {

namespace {

// Indexed by pitch modulo 12, starting at C. Black keys are spelled as sharps only.
constexpr std::array<const char*, 12> kNoteNames{"C",  "C#", "D",  "D#", "E",  "F",
                                                 "F#", "G",  "G#", "A",  "A#", "B"};

// The double modulo brings negative pitches into 0..11 as well: -1 becomes 11, a B. The cases are
// C#, D#, F#, G# and A#.
bool IsBlackKey(int pitch) {
  switch (((pitch % 12) + 12) % 12) {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10:
      return true;
    default:
      return false;
  }
}

// The bottom is exclusive, while QRect::bottom() is the last row inside the rectangle; that is why
// callers pass area.bottom() + 1. Filling a rectangle gives exactly one pixel of width and leaves
// the painter's pen alone.
void VLine(QPainter& p, int x, int top, int bottom, const QColor& colour) {
  p.fillRect(QRect(x, top, 1, bottom - top), colour);
}

// The right end is exclusive, as the bottom is in VLine.
void HLine(QPainter& p, int left, int right, int y, const QColor& colour) {
  p.fillRect(QRect(left, y, right - left, 1), colour);
}

// First and last tick the note area shows.
std::pair<std::uint32_t, std::uint32_t> VisibleTicks(const TimeAxis& axis, const QRect& area) {
  // Limited before the casts, since converting a double outside the target's range is undefined in
  // C++. The extra tick at the end covers a last tick that is only partly in view: with first 960,
  // scale 0.1 and 800 pixels, the result is 960 to 8961.
  const double from = std::max(0.0, axis.Tick(area.left()));
  const double to = std::max(from, axis.Tick(area.right() + 1));
  return {static_cast<std::uint32_t>(from),
          static_cast<std::uint32_t>(std::min(to + 1, 4294967295.0))};
}

// Bar and beat lines, and the snap subdivision when there is room for it.
void PaintTimeLines(QPainter& p, const PaintInput& in, const TimeAxis& axis, const QRect& area,
                    bool subdivisions) {
  const GridState& s = in.state;
  const GridColours& c = in.colours;
  const auto [from, to] = VisibleTicks(axis, area);
  // Beat and bar must not be 0: they are divisors here, and the doubling loop below would never
  // end. They are 64 bits wide so that a line counter can step past the largest 32-bit tick and
  // end its loop instead of wrapping.
  const std::uint64_t beat = s.signature.BeatTicks();
  const std::uint64_t bar = s.signature.BarTicks();
  const double beat_px = beat * axis.scale;
  const double bar_px = bar * axis.scale;
  std::uint64_t step = beat;
  if (beat_px < 5) {
    // Only every n-th bar, so that lines stay at least 5 pixels apart.
    std::uint64_t bars = 1;
    // With beats of 480 ticks, bars of 1920 and a scale of 0.001, a bar is 1.92 pixels wide.
    // Doubling goes 1, 2, 4 and stops at 7.68 pixels, so a line is drawn every 7680 ticks. If a
    // single bar already has 5 pixels, only the beat lines disappear.
    while (bar_px * bars < 5)
      bars *= 2;
    step = bar * bars;
  }
  const std::uint64_t unit = s.SnapUnit();
  // Snap lines need at least 6 pixels between them and a unit finer than a beat; otherwise they
  // would crowd or repeat the beat lines.
  if (subdivisions && s.snap != Snap::Off && unit * axis.scale >= 6 && unit < beat) {
    // Starts at the multiple of unit at or before the left edge: from 1000 with unit 120 gives
    // 960. Positions on a beat are left to the loop below, which draws them in their own colour.
    for (std::uint64_t t = from / unit * unit; t <= to; t += unit) {
      if (t % beat)
        VLine(p, axis.Xi(static_cast<double>(t)), area.top(), area.bottom() + 1, c.sub_line);
    }
  }
  for (std::uint64_t t = from / step * step; t <= to; t += step) {
    const int x = axis.Xi(static_cast<double>(t));
    // Rounding down may put the first line left of the area, and no clip is set when the note area
    // is painted.
    if (x < area.left() || x > area.right()) continue;
    VLine(p, x, area.top(), area.bottom() + 1, t % bar == 0 ? c.bar_line : c.beat_line);
  }
}

// Paints the note area's backdrop. White-key rows are simply the background showing through; only
// black-key rows are filled.
void PaintRows(QPainter& p, const PaintInput& in, const PitchAxis& pitches) {
  const QRect& area = in.layout.notes;
  const GridColours& c = in.colours;
  p.fillRect(area, c.background);
  const int top = pitches.PitchAt(area.top());
  const int bottom = pitches.PitchAt(area.bottom());
  for (int pitch = std::min(top, 127); pitch >= std::max(bottom, 0); --pitch) {
    const int y = pitches.Y(pitch);
    if (IsBlackKey(pitch)) {
      // Cut to the area by hand, since this function sets no clip and the top or bottom row may be
      // partly outside.
      p.fillRect(QRect(area.left(), y, area.width(), pitches.row).intersected(area), c.black_row);
    }
    // The line lies on the last pixel row of each C, the boundary to the B below it.
    if (pitch % 12 == 0 && y + pitches.row - 1 <= area.bottom()) {
      HLine(p, area.left(), area.right() + 1, y + pitches.row - 1, c.octave_line);
    }
  }
  // Rows beyond the keyboard's ends.
  const int above = pitches.Y(127);
  if (above > area.top())
    p.fillRect(QRect(area.left(), area.top(), area.width(), above - area.top()), c.lane_background);
  // Pitch -1 would be the row under the lowest key, so its top edge is where the keyboard ends.
  // With top_pitch 10, rows of 12 and the area at y 34, that is 34 + 11 * 12 = 166.
  const int below = pitches.Y(-1);
  if (below <= area.bottom())
    p.fillRect(QRect(area.left(), below, area.width(), area.bottom() + 1 - below),
               c.lane_background);
}

// The two ends of the selection may come in either order. The band is cut to the area, and a
// selection wholly out of view leaves x1 <= x0 and draws nothing.
void PaintSelectionBand(QPainter& p, const PaintInput& in, const TimeAxis& axis,
                        const QRect& area) {
  const GridState& s = in.state;
  if (!s.HasTimeSelection()) return;
  const int x0 = std::max(area.left(), axis.Xi(std::min(s.selection_start, s.selection_end)));
  const int x1 = std::min(area.right() + 1, axis.Xi(std::max(s.selection_start, s.selection_end)));
  if (x1 > x0) p.fillRect(QRect(x0, area.top(), x1 - x0, area.height()), in.colours.selection_band);
}

// Gives the rectangle for real notes and drag ghosts alike, so they coincide. A note is at least 3
// pixels wide: with left 60 and scale 0.1, a note from 960 to 970 would span 156 to 157 and is
// widened to 159.
QRect NoteRect(const NoteItem& n, const TimeAxis& axis, const PitchAxis& pitches) {
  const int x0 = axis.Xi(n.on);
  const int x1 = std::max(x0 + 3, axis.Xi(n.off));
  return QRect(x0, pitches.Y(n.pitch), x1 - x0, pitches.row);
}

void PaintNote(QPainter& p, const QRect& r, const QColor& fill, const QColor& edge) {
  // A note a few pixels wide shows no inside: one rectangle, so a zoomed-out screen of thousands
  // of notes stays cheap.
  if (r.width() <= 4) {
    // Leaves the last pixel row free, which keeps notes on neighbouring rows apart even without an
    // edge.
    p.fillRect(r.adjusted(0, 0, 0, -1), fill);
    return;
  }
  // The edge lies inside the rectangle as four one-pixel strips, so notes that touch still show
  // their own borders.
  p.fillRect(r.adjusted(1, 1, -1, -1), fill);
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), edge);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), edge);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height()), edge);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), edge);
}

// Draws the notes in view, then the ghosts of a running drag, then the rubber band, so the overlay
// stays on top. The clip matters because notes may begin or end outside the area.
void PaintNotes(QPainter& p, const PaintInput& in, const TimeAxis& axis, const PitchAxis& pitches) {
  const QRect& area = in.layout.notes;
  const GridState& s = in.state;
  const GridColours& c = in.colours;
  const auto [from, to] = VisibleTicks(axis, area);
  const int top_pitch = pitches.PitchAt(area.top());
  const int bottom_pitch = pitches.PitchAt(area.bottom());
  p.save();
  p.setClipRect(area);
  QFont small = p.font();
  // Keeps the size positive, as QFont requires: rows of 3 pixels would otherwise give 0.
  small.setPixelSize(std::max(7, pitches.row - 3));
  p.setFont(small);
  for (const NoteItem& n : in.index.NotesIn(from, to)) {
    // The index query narrows by time only, so rows out of view are dropped here.
    if (n.pitch > top_pitch || n.pitch < bottom_pitch) continue;
    const bool selected = s.selected.count(n.id) != 0;
    const QRect r = NoteRect(n, axis, pitches);
    PaintNote(p, r, c.NoteFill(n.velocity, selected, s.mute),
              c.NoteEdge(n.velocity, selected, s.mute));
    // Labels appear only where the note is wide enough and the row tall enough to read them. On a
    // percussion channel the velocity is shown instead of the note name.
    if (r.width() > 34 && pitches.row >= 10) {
      p.setPen(c.dark ? QColor(20, 20, 20) : QColor(30, 30, 30));
      const QString label = s.Percussion() ? QString::number(n.velocity) : NoteName(n.pitch);
      p.drawText(r.adjusted(4, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
    }
  }
  QPen ghost(c.text);
  ghost.setStyle(Qt::DashLine);
  ghost.setCosmetic(true);
  p.setPen(ghost);
  p.setBrush(Qt::NoBrush);
  for (const NoteItem& n : in.overlay.ghosts) {
    const QRect r = NoteRect(n, axis, pitches);
    // Ghosts take the selected, unmuted colours whatever the state is, and are translucent so the
    // notes under them remain visible.
    QColor fill = c.NoteFill(n.velocity, true, false);
    fill.setAlpha(110);
    p.fillRect(r, fill);
    // QPainter::drawRect with a one-pixel pen reaches one pixel beyond the rectangle's width and
    // height, hence the smaller rectangle.
    p.drawRect(r.adjusted(0, 0, -1, -1));
  }
  if (!in.overlay.rubber_band.isNull()) {
    QColor band = c.highlight;
    band.setAlpha(40);
    p.fillRect(in.overlay.rubber_band, band);
    QPen edge(c.highlight);
    edge.setCosmetic(true);
    p.setPen(edge);
    p.drawRect(in.overlay.rubber_band.adjusted(0, 0, -1, -1));
  }
  p.restore();
}

void PaintKeyboard(QPainter& p, const PaintInput& in, const PitchAxis& pitches) {
  const QRect& area = in.layout.keyboard;
  const GridState& s = in.state;
  const GridColours& c = in.colours;
  p.save();
  p.setClipRect(area);
  p.fillRect(area, c.lane_background);
  const int top = pitches.PitchAt(area.top());
  const int bottom = pitches.PitchAt(area.bottom());
  QFont font = p.font();
  font.setPixelSize(std::clamp(pitches.row - 2, 7, 11));
  p.setFont(font);
  // The list of percussion names replaces the piano keys only if at least one name exists; a
  // percussion channel without names still gets keys.
  const bool names = s.Percussion() && !s.percussion_names.empty();
  // Black keys cover three fifths of the width: 36 of 60 pixels.
  const int black_width = names ? 0 : area.width() * 3 / 5;
  for (int pitch = std::min(top, 127); pitch >= std::max(bottom, 0); --pitch) {
    const int y = pitches.Y(pitch);
    const QRect row(area.left(), y, area.width(), pitches.row);
    const bool black = IsBlackKey(pitch);
    if (names) {
      p.fillRect(row, black ? Mix(c.white_key, c.black_key, 0.18) : c.white_key);
      HLine(p, row.left(), row.right() + 1, row.bottom(), c.key_line);
      const auto name = s.percussion_names.find(pitch);
      p.setPen(c.key_text);
      QString label = QString::number(pitch);
      // The number is always shown, so a row without a name can still be identified.
      if (name != s.percussion_names.end()) label += QStringLiteral(" ") + name->second;
      p.drawText(row.adjusted(4, 0, -3, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
      continue;
    }
    p.fillRect(row, c.white_key);
    if (black) {
      p.fillRect(QRect(row.left(), row.top(), black_width, row.height()), c.black_key);
      // Beside the black key its two white neighbours meet, and the boundary is drawn halfway down
      // the row.
      HLine(p, row.left() + black_width, row.right() + 1, row.top() + row.height() / 2, c.key_line);
    } else if (pitch % 12 == 0 || pitch % 12 == 5) {
      // The boundary between two white keys with no black key between them.
      HLine(p, row.left(), row.right() + 1, row.bottom(), c.key_line);
    }
    if (pitch % 12 == 0) {
      p.setPen(c.key_text);
      p.drawText(row.adjusted(0, 0, -4, 0), Qt::AlignVCenter | Qt::AlignRight, NoteName(pitch));
    }
  }
  VLine(p, area.right(), area.top(), area.bottom() + 1, c.key_line);
  if (s.mute || s.solo) {
    // Solo wins when both flags are set, since there is room for one badge. It is painted after
    // the keys so that they don't cover it.
    const QString badge = s.solo ? QStringLiteral("SOLO") : QStringLiteral("MUTE");
    QFont bold = p.font();
    bold.setBold(true);
    bold.setPixelSize(10);
    p.setFont(bold);
    const QRect b(area.left() + 3, area.top() + 3, 36, 15);
    p.fillRect(b, s.solo ? QColor(230, 180, 30) : QColor(200, 60, 50));
    p.setPen(Qt::white);
    p.drawText(b, Qt::AlignCenter, badge);
  }
  p.restore();
}

void PaintRuler(QPainter& p, const PaintInput& in, const TimeAxis& axis) {
  const QRect& area = in.layout.ruler;
  const GridState& s = in.state;
  const GridColours& c = in.colours;
  p.save();
  p.setClipRect(area);
  p.fillRect(area, c.ruler);
  // The upper half holds the time selection, bar numbers and play head, the lower half the program
  // changes and markers.
  const int mid = area.top() + area.height() / 2;
  // Time selection band in the ruler.
  if (s.HasTimeSelection()) {
    const int x0 = axis.Xi(std::min(s.selection_start, s.selection_end));
    const int x1 = axis.Xi(std::max(s.selection_start, s.selection_end));
    QColor band = c.highlight;
    band.setAlpha(c.dark ? 140 : 110);
    // At least one pixel wide, so a short selection doesn't vanish when zoomed out.
    p.fillRect(QRect(x0, area.top(), std::max(1, x1 - x0), mid - area.top()), band);
  }
  const auto [from, to] = VisibleTicks(axis, area);
  const std::uint64_t bar = s.signature.BarTicks();
  const std::uint64_t beat = s.signature.BeatTicks();
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  const QFontMetrics metrics(font);
  std::uint64_t label_every = 1;
  // Doubles the distance between labels until a four-digit number and 8 pixels fit. If bars are
  // 19.2 pixels apart and the text is 24 wide, 32 are needed, so every second bar is labelled: 1,
  // 3, 5.
  while (bar * label_every * axis.scale < metrics.horizontalAdvance(QStringLiteral("0000")) + 8)
    label_every *= 2;
  p.setPen(c.ruler_text);
  for (std::uint64_t t = from / bar * bar; t <= to; t += bar) {
    const int x = axis.Xi(static_cast<double>(t));
    // Counted from 0 for the modulo test and shown from 1, so the first bar always has a label.
    const std::uint64_t number = t / bar;
    const bool labelled = number % label_every == 0;
    VLine(p, x, labelled ? area.top() + 2 : mid - 5, mid, c.ruler_line);
    if (labelled) p.drawText(QPoint(x + 3, area.top() + 12), QString::number(number + 1));
  }
  // Beat ticks are dropped below 6 pixels. Bar positions are skipped because the loop above has
  // drawn them taller.
  if (beat * axis.scale >= 6) {
    for (std::uint64_t t = from / beat * beat; t <= to; t += beat) {
      if (t % bar) VLine(p, axis.Xi(static_cast<double>(t)), mid - 3, mid, c.ruler_line);
    }
  }
  HLine(p, area.left(), area.right() + 1, mid, c.ruler_line);
  HLine(p, area.left(), area.right() + 1, area.bottom(), c.ruler_line);
  // Program changes as flags in the lower half.
  for (const ValueItem& pc : ChannelIndex::Window(in.index.ProgramChanges(), from, to)) {
    const int x = axis.Xi(pc.time);
    // A flag extends to the right of its tick, so one that starts slightly left of the edge may
    // still be partly visible.
    if (x < area.left() - 40) continue;
    // Program numbers are stored from 0 and shown from 1.
    const QString text = QString::number(pc.value + 1);
    const QRect flag(x, mid + 2, metrics.horizontalAdvance(text) + 8, area.bottom() - mid - 3);
    p.fillRect(flag, c.program_flag);
    VLine(p, x, mid + 1, area.bottom(), c.program_flag.darker(150));
    p.setPen(c.program_text);
    p.drawText(flag, Qt::AlignCenter, text);
  }
  // Markers as numbered pennants on top.
  for (const auto& [id, time] : s.markers) {
    // A negative time means the marker is not shown; PaintCursors applies the same rule to its
    // line.
    if (time < 0) continue;
    const int x = axis.Xi(time);
    // The margin on the left keeps a pennant whose tick has just scrolled out but whose body still
    // reaches into view.
    if (x < area.left() - 20 || x > area.right() + 20) continue;
    const QString text = QString::number(id);
    const int w = metrics.horizontalAdvance(text) + 8;
    QPolygon pennant;
    // The tip at the lower left stands on the marker's tick, while the body grows to the right
    // with the width of its number.
    pennant << QPoint(x, mid + 1) << QPoint(x + w, mid + 1) << QPoint(x + w, area.bottom() - 4)
            << QPoint(x + 4, area.bottom() - 4) << QPoint(x, area.bottom());
    p.setPen(Qt::NoPen);
    p.setBrush(c.marker);
    p.drawPolygon(pennant);
    p.setPen(c.dark ? QColor(10, 10, 10) : QColor(Qt::white));
    p.drawText(QRect(x, mid + 1, w, area.bottom() - mid - 5), Qt::AlignCenter, text);
  }
  if (s.play_position >= 0) {
    const int x = axis.Xi(s.play_position);
    QPolygon head;
    // A small triangle whose lower point marks the play position; PaintCursors draws the line
    // below it.
    head << QPoint(x - 5, area.top()) << QPoint(x + 6, area.top()) << QPoint(x, area.top() + 7);
    p.setPen(Qt::NoPen);
    p.setBrush(c.play_cursor);
    p.drawPolygon(head);
  }
  p.restore();
}

void PaintLaneNames(QPainter& p, const PaintInput& in) {
  const QRect& area = in.layout.lane_names;
  // A lower pane of depth 0 has no names to draw.
  if (area.height() <= 0) return;
  const GridColours& c = in.colours;
  p.save();
  p.setClipRect(area);
  p.fillRect(area, c.ruler);
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  const std::array<std::pair<Lane, const char*>, 3> lanes{
      {{Lane::Velocity, "Velocity"}, {Lane::Volume, "Volume"}, {Lane::PitchBend, "Pitch Bend"}}};
  // Each name gets a third of the height, but at least 12 and at most 18 pixels: a pane of 45
  // gives 15, one of 90 gives 18.
  const int h = std::max(12, std::min(18, area.height() / 3));
  for (std::size_t i = 0; i < lanes.size(); ++i) {
    const QRect r(area.left() + 2, area.top() + 3 + static_cast<int>(i) * h, area.width() - 5,
                  h - 2);
    // Names that don't fit whole are left out. In a pane 30 pixels high, rows of 12 leave space
    // for two names, and Pitch Bend is dropped.
    if (r.bottom() > area.bottom()) break;
    const bool current = in.state.lane == lanes[i].first;
    if (current) p.fillRect(r, c.highlight);
    p.setPen(current ? c.highlight_text : c.ruler_text);
    p.drawText(r.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromLatin1(lanes[i].second));
  }
  VLine(p, area.right(), area.top(), area.bottom() + 1, c.key_line);
  p.restore();
}

// Draws the lower pane for the current lane: a bar for each note's velocity, or a stepped curve
// for volume and pitch bend. Drag overlays come last.
void PaintLane(QPainter& p, const PaintInput& in, const TimeAxis& axis) {
  const QRect& area = in.layout.lane;
  if (area.height() <= 4) return;
  const GridState& s = in.state;
  const GridColours& c = in.colours;
  p.save();
  p.setClipRect(area);
  p.fillRect(area, c.lane_background);
  PaintTimeLines(p, in, axis, area, false);
  PaintSelectionBand(p, in, axis, area);
  // For pitch bend the line marks 8192, the position without bend; the other lanes get it at 64.
  const int middle = LaneY(area, s.lane, s.lane == Lane::PitchBend ? 8192 : 64);
  HLine(p, area.left(), area.right() + 1, middle, c.lane_line);
  const auto [from, to] = VisibleTicks(axis, area);
  if (s.lane == Lane::Velocity) {
    for (const NoteItem& n : in.index.NotesIn(from, to)) {
      // The velocity bar stands at the note's start, so a note that began before the view and is
      // still sounding gets none.
      if (n.on < from) continue;
      const int x = axis.Xi(n.on);
      const int y = LaneY(area, Lane::Velocity, n.velocity);
      const bool selected = s.selected.count(n.id) != 0;
      const QColor fill = c.NoteFill(n.velocity, selected, s.mute);
      p.fillRect(QRect(x, y, 3, area.bottom() + 1 - y), fill);
      p.fillRect(QRect(x - 1, y, 5, 2),
                 selected ? c.NoteEdge(n.velocity, true, false) : fill.darker(140));
    }
  } else {
    const std::span<const ValueItem> items =
        s.lane == Lane::Volume ? in.index.Volume() : in.index.PitchBend();
    const std::span<const ValueItem> shown = ChannelIndex::Window(items, from, to);
    const QColor line = c.dark ? c.highlight.lighter(150) : c.highlight;
    QColor fill = line;
    fill.setAlpha(50);
    for (std::size_t i = 0; i < shown.size(); ++i) {
      // An item from before the view is drawn from the left edge, so the value in effect there can
      // be seen.
      const int x0 = std::max(area.left(), axis.Xi(shown[i].time));
      // A value holds until the next event, and the last one shown runs to the right edge.
      const int x1 = i + 1 < shown.size() ? axis.Xi(shown[i + 1].time) : area.right() + 1;
      const int y = LaneY(area, s.lane, shown[i].value);
      if (x1 > x0) {
        // Pitch bend is filled from its centre line, up or down, and volume from the bottom. The
        // minimum and the absolute value below serve both directions.
        const int base = s.lane == Lane::PitchBend ? middle : area.bottom() + 1;
        p.fillRect(QRect(x0, std::min(y, base), x1 - x0, std::abs(base - y)), fill);
        HLine(p, x0, x1, y, line);
      }
      if (i + 1 < shown.size()) {
        const int y1 = LaneY(area, s.lane, shown[i + 1].value);
        // Joins the two levels at the moment of change. The extra pixel is there because the end
        // of VLine is exclusive.
        VLine(p, x1, std::min(y, y1), std::max(y, y1) + 1, line);
      }
      // Only events within the view get a handle, not one whose value merely carries over from the
      // left.
      if (shown[i].time >= from) p.fillRect(QRect(axis.Xi(shown[i].time) - 2, y - 2, 5, 5), line);
    }
  }
  QColor ghost = c.text;
  ghost.setAlpha(160);
  for (const auto& [time, value] : in.overlay.lane_ghosts) {
    const int x = axis.Xi(time);
    const int y = LaneY(area, s.lane, value);
    p.fillRect(QRect(x - 1, y - 1, 5, 3), ghost);
  }
  if (in.overlay.ramp) {
    QPen pen(c.text);
    pen.setStyle(Qt::DashLine);
    pen.setCosmetic(true);
    p.setPen(pen);
    p.drawLine(in.overlay.ramp_line);
  }
  p.restore();
}

void PaintCursors(QPainter& p, const PaintInput& in, const TimeAxis& axis) {
  const GridState& s = in.state;
  const GridColours& c = in.colours;
  const QRect& notes = in.layout.notes;
  // The cursor lines run through the note area, the splitter and the lane, or end with the note
  // area when the lane is closed.
  const int bottom = in.layout.lane.height() > 0 ? in.layout.lane.bottom() + 1 : notes.bottom() + 1;
  p.save();
  p.setClipRect(QRect(notes.left(), notes.top(), notes.width(), bottom - notes.top()));
  for (const auto& [id, time] : s.markers) {
    if (time < 0) continue;
    const int x = axis.Xi(time);
    // The patterns tell the lines apart: markers have 3 pixels on and 3 off, the edit cursor 2 on
    // and 2 off, and the play cursor is solid. The play cursor comes last and covers the others at
    // the same tick.
    for (int y = notes.top(); y < bottom; y += 6)
      p.fillRect(QRect(x, y, 1, 3), c.marker);
  }
  if (s.cursor >= 0) {
    const int x = axis.Xi(s.cursor);
    for (int y = notes.top(); y < bottom; y += 4)
      p.fillRect(QRect(x, y, 1, 2), c.edit_cursor);
  }
  if (s.play_position >= 0) {
    const int x = axis.Xi(s.play_position);
    p.fillRect(QRect(x, notes.top(), 1, bottom - notes.top()), c.play_cursor);
  }
  p.restore();
}

void PaintCorner(QPainter& p, const PaintInput& in) {
  const QRect& area = in.layout.corner;
  const GridColours& c = in.colours;
  p.fillRect(area, c.ruler);
  QFont font = p.font();
  font.setPixelSize(10);
  p.setFont(font);
  p.setPen(c.ruler_text);
  // Any mode other than 0 is shown as Select.
  const QString mode = in.state.edit_mode == 0 ? QStringLiteral("Draw") : QStringLiteral("Select");
  const int mid = area.top() + area.height() / 2;
  p.drawText(QRect(area.left() + 4, area.top(), area.width() - 6, mid - area.top()),
             Qt::AlignVCenter | Qt::AlignLeft, mode);
  // The length is passed with the characters, so the snap name needs no terminating zero.
  p.drawText(QRect(area.left() + 4, mid, area.width() - 6, area.bottom() - mid),
             Qt::AlignVCenter | Qt::AlignLeft,
             QStringLiteral("Snap ") +
                 QString::fromLatin1(SnapName(in.state.snap).data(),
                                     static_cast<int>(SnapName(in.state.snap).size())));
  HLine(p, area.left(), area.right() + 1, area.bottom(), c.ruler_line);
  VLine(p, area.right(), area.top(), area.bottom() + 1, c.key_line);
  // The small square appears only while follow is on.
  if (in.state.follow) {
    p.fillRect(QRect(area.right() - 8, area.top() + 4, 5, 5), c.play_cursor);
  }
}

void PaintSplitter(QPainter& p, const PaintInput& in) {
  const QRect& area = in.layout.splitter;
  const GridColours& c = in.colours;
  p.fillRect(area, c.ruler);
  HLine(p, area.left(), area.right() + 1, area.top(), c.ruler_line);
  HLine(p, area.left(), area.right() + 1, area.bottom(), c.ruler_line);
  const int cx = in.layout.notes.center().x();
  // Five short dashes, from 10 pixels left to 10 right of the note area's middle, mark the strip
  // as a handle.
  for (int i = -2; i <= 2; ++i)
    p.fillRect(QRect(cx + i * 5, area.center().y(), 2, 1), c.ruler_line);
}

}  // namespace

// Octaves are numbered so that pitch 60 is C3: 60 / 12 - 2 = 3. Pitch 0 is C-2 and 127 is G8.
QString NoteName(int pitch) {
  return QString::fromLatin1(kNoteNames[static_cast<std::size_t>(((pitch % 12) + 12) % 12)]) +
         QString::number(pitch / 12 - 2);
}

// Maps a value to a y with 3 pixels of margin above and below. In a lane with top 500 and height
// 106 the inner height is 100: 127 lies at 503, 0 at 603 and 64 at 553.
int LaneY(const QRect& lane, Lane kind, std::int32_t value) {
  const double top_value = kind == Lane::PitchBend ? 16383 : 127;
  const int inner = std::max(1, lane.height() - 6);
  return lane.top() + 3 + static_cast<int>(std::lround((1 - value / top_value) * inner));
}

// The inverse of LaneY, and both must keep the same margins and top value. In the lane of that
// example, y 553 gives 63.5, rounded to 64. Where values outnumber pixels, several share one y and
// the way back is approximate. A y outside the lane gives the nearest limit.
std::int32_t LaneValueAt(const QRect& lane, Lane kind, int y) {
  const double top_value = kind == Lane::PitchBend ? 16383 : 127;
  // At least 1, because it is a divisor below.
  const int inner = std::max(1, lane.height() - 6);
  const double v = (1 - static_cast<double>(y - lane.top() - 3) / inner) * top_value;
  return static_cast<std::int32_t>(std::clamp(std::lround(v), 0l, static_cast<long>(top_value)));
}

// The left edge of the note area is the origin for ruler and lane too, which is what keeps a tick
// at the same x in all three.
TimeAxis MakeTimeAxis(const GridState& state, const GridLayout& layout) {
  TimeAxis axis;
  axis.first = state.first_tick;
  axis.scale = state.Scale();
  axis.left = layout.notes.left();
  return axis;
}

PitchAxis MakePitchAxis(const GridState& state, const GridLayout& layout) {
  PitchAxis axis;
  axis.top_pitch = state.top_pitch;
  axis.row = state.row_height;
  axis.top = layout.notes.top();
  return axis;
}

// The order matters. The selection band lies under the grid lines and the notes so it hides
// neither. The cursors come after the lane because they cross both panes. The focus strip is last,
// two pixels high along the top of the note area, so nothing covers it.
void PaintGrid(QPainter& p, const PaintInput& in) {
  const TimeAxis axis = MakeTimeAxis(in.state, in.layout);
  const PitchAxis pitches = MakePitchAxis(in.state, in.layout);
  PaintRows(p, in, pitches);
  PaintSelectionBand(p, in, axis, in.layout.notes);
  PaintTimeLines(p, in, axis, in.layout.notes, true);
  PaintNotes(p, in, axis, pitches);
  PaintKeyboard(p, in, pitches);
  PaintSplitter(p, in);
  PaintLaneNames(p, in);
  PaintLane(p, in, axis);
  PaintRuler(p, in, axis);
  PaintCursors(p, in, axis);
  PaintCorner(p, in);
  if (in.focused) {
    QColor focus = in.colours.highlight;
    p.fillRect(QRect(in.layout.notes.left(), in.layout.notes.top(), in.layout.notes.width(), 2),
               focus);
  }
}

}  // namespace grid
