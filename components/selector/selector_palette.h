#pragma once
// The few colours of the control that the widget palette does not name: the warning colour of a
// masked channel and the accents of the transport, chosen for a light or a dark palette so that
// they keep their contrast on either.

#include <QColor>
#include <QPalette>

namespace selector {

struct SelectorColours {
  QColor warning;      // masked channel: stripe, meter and text
  QColor meter;        // meter of a channel that fits the limit
  QColor meter_track;  // the empty part of a meter
  QColor active;       // the transport button of the current state
  QColor muted_text;   // secondary text
  QColor mute_badge;   // a muted row's M
  QColor solo_badge;   // a soloed row's S
  QColor badge_text;   // the letters on the badges
};

inline bool IsDarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < 128;
}

inline SelectorColours ColoursFor(const QPalette& palette) {
  const bool dark = IsDarkPalette(palette);
  SelectorColours c;
  c.warning = dark ? QColor(255, 110, 96) : QColor(190, 38, 24);
  c.meter = dark ? QColor(94, 186, 125) : QColor(46, 139, 87);
  c.meter_track = palette.color(QPalette::Text);
  c.meter_track.setAlphaF(dark ? 0.18f : 0.12f);
  c.active = palette.color(QPalette::Highlight);
  c.muted_text = palette.color(QPalette::Text);
  c.muted_text.setAlphaF(0.62f);
  c.mute_badge = dark ? QColor(240, 170, 60) : QColor(200, 120, 0);
  c.solo_badge = dark ? QColor(110, 170, 255) : QColor(30, 100, 210);
  c.badge_text = dark ? QColor(24, 24, 26) : QColor(255, 255, 255);
  return c;
}

}  // namespace selector
