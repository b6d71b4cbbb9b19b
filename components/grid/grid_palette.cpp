/*
 * Blends a few roles of the widget's palette into the colours the grid is drawn with. From decides
 * once whether the theme is dark and keeps the answer in the set; NoteFill and NoteEdge read that
 * flag and the stored highlight, background and text later, so they need a set that From has
 * filled.
 */
#include "components/grid/grid_palette.h"

#include <algorithm>

namespace grid {

QColor Mix(const QColor& a, const QColor& b, double t) {
  // Adding 0.5 before the cast rounds to the nearest step: 0 to 255 at 0.55 gives 140.75, cut to
  // 140. t is not clamped, so keep it within 0..1.
  const auto channel = [t](int x, int y) { return static_cast<int>(x + (y - x) * t + 0.5); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()),
                channel(a.blue(), b.blue()), channel(a.alpha(), b.alpha()));
}

GridColours GridColours::From(const QPalette& p) {
  GridColours c;
  const QColor base = p.color(QPalette::Base);
  const QColor text = p.color(QPalette::Text);
  c.dark = base.lightness() < 128;
  c.background = base;
  c.text = text;
  c.dim_text = Mix(base, text, 0.55);
  c.black_row = Mix(base, text, c.dark ? 0.05 : 0.045);
  c.sub_line = Mix(base, text, c.dark ? 0.07 : 0.06);
  c.octave_line = Mix(base, text, c.dark ? 0.16 : 0.14);
  c.beat_line = Mix(base, text, c.dark ? 0.14 : 0.12);
  c.bar_line = Mix(base, text, c.dark ? 0.34 : 0.32);
  c.ruler = p.color(QPalette::Button);
  c.ruler_text = p.color(QPalette::ButtonText);
  c.ruler_line = Mix(c.ruler, c.ruler_text, 0.4);
  c.white_key = c.dark ? Mix(p.color(QPalette::Button), QColor(Qt::white), 0.55)
                       : Mix(base, QColor(Qt::white), 0.7);
  c.black_key = c.dark ? Mix(p.color(QPalette::Window), QColor(Qt::black), 0.5)
                       : Mix(text, QColor(Qt::black), 0.3);
  c.key_line = Mix(c.white_key, c.black_key, 0.45);
  c.key_text = Mix(c.white_key, QColor(Qt::black), 0.65);
  c.black_key_text = Mix(c.black_key, QColor(Qt::white), 0.7);
  c.highlight = p.color(QPalette::Highlight);
  c.highlight_text = p.color(QPalette::HighlightedText);
  c.selection_band = c.highlight;
  c.selection_band.setAlpha(c.dark ? 60 : 45);
  c.play_cursor = c.dark ? QColor(255, 110, 90) : QColor(215, 40, 30);
  c.edit_cursor = Mix(base, text, 0.6);
  c.marker = p.color(QPalette::Link);
  if (c.dark) c.marker = c.marker.lighter(140);
  c.program_flag = Mix(c.highlight, c.ruler, 0.15);
  c.program_text = c.highlight_text;
  c.lane_background = Mix(base, p.color(QPalette::Window), 0.5);
  c.lane_line = Mix(base, text, 0.1);
  return c;
}

QColor GridColours::NoteFill(std::uint8_t velocity, bool selected, bool muted) const {
  // The clamp holds bytes above 127 at full strength, since they would make the hue negative.
  // Velocity 64 gives v = 0.504 and hue 106, a green.
  const double v = std::clamp(velocity / 127.0, 0.0, 1.0);
  // Blue (soft) through green and amber to red (loud).
  const int hue = static_cast<int>(215 - 215 * v);
  QColor fill = QColor::fromHsv(hue, dark ? 150 : 165, dark ? 225 : 235);
  // A selected note takes the theme's selection colour, keeping a trace of its velocity.
  if (selected) fill = Mix(highlight, fill, 0.25).lighter(dark ? 115 : 125);
  // Muting comes after the selection tint, so a selected muted note fades as well.
  if (muted) fill = Mix(fill, Mix(background, text, 0.3), 0.75);
  return fill;
}

QColor GridColours::NoteEdge(std::uint8_t velocity, bool selected, bool muted) const {
  // The edge of a selected note ignores velocity and mute, so the selection stands out equally on
  // each.
  if (selected) return dark ? QColor(Qt::white) : highlight.darker(170);
  const QColor fill = NoteFill(velocity, false, muted);
  return dark ? fill.darker(190) : fill.darker(165);
}

}  // namespace grid
