/*
 * Draws a button entirely from the widget palette and its own size, and notes the modifiers of
 * each press before the base class handles it. Painting settles the fill and ink colours from the
 * button's state first, then lays down the frame, the focus ring and the glyph in that order.
 * Glyph shapes are fractions of the frame height, so they scale with the font that sizeHint
 * measures.
 */
#include "components/selector/transport_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

#include "components/selector/selector_palette.h"

namespace selector {

TransportButton::TransportButton(Glyph glyph, const QString& name, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
  setAccessibleName(name);
  setToolTip(name);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TransportButton::setActive(bool active) {
  if (active_ == active) return;
  active_ = active;
  update();
}

// With a font height of 16 a button is 32 by 32, and the M/S button is 64 by 32 to make room for
// its text.
QSize TransportButton::sizeHint() const {
  const int side = fontMetrics().height() * 2;
  return {glyph_ == Glyph::mute_solo ? side * 2 : side, side};
}

// The modifiers are stored before the base class runs, so they are in place when the click signal
// follows. They describe the press: letting go of Shift before the mouse button does not change
// them.
void TransportButton::mousePressEvent(QMouseEvent* event) {
  click_modifiers_ = event->modifiers();
  QAbstractButton::mousePressEvent(event);
}

void TransportButton::keyPressEvent(QKeyEvent* event) {
  click_modifiers_ = event->modifiers();
  QAbstractButton::keyPressEvent(event);
}

void TransportButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette& pal = palette();
  const SelectorColours colours = ColoursFor(pal);
  const QRectF frame = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
  const qreal radius = frame.height() / 5;

  QColor fill = pal.color(QPalette::Button);
  QColor ink = pal.color(QPalette::ButtonText);
  // The order sets the priority: an active button keeps its accent even while pressed or hovered.
  if (active_) {
    fill = colours.active;
    ink = pal.color(QPalette::HighlightedText);
  } else if (isDown()) {
    fill = pal.color(QPalette::Mid);
  } else if (underMouse() && isEnabled()) {
    fill = fill.lightness() < 128 ? fill.lighter(130) : fill.darker(108);
  }
  // Comes after the state colours so that a disabled button is dimmed even when it is active.
  if (!isEnabled()) ink = colours.muted_text;
  painter.setPen(QPen(pal.color(QPalette::Mid), 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(frame, radius, radius);
  if (hasFocus()) {
    // On an active button the fill is already the highlight colour, so a ring of that colour would
    // not show.
    QColor ring = active_ ? pal.color(QPalette::HighlightedText) : colours.active;
    painter.setPen(QPen(ring, 1.5, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame.adjusted(2.5, 2.5, -2.5, -2.5), radius * 0.7, radius * 0.7);
  }
  drawGlyph(painter, frame, ink);
}

void TransportButton::drawGlyph(QPainter& painter, const QRectF& frame, const QColor& ink) const {
  if (glyph_ == Glyph::mute_solo) {
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(ink);
    painter.drawText(frame, Qt::AlignCenter, QStringLiteral("M/S"));
    return;
  }
  const qreal s = frame.height() * 0.42;  // glyph box side
  const QRectF box(frame.center().x() - s / 2, frame.center().y() - s / 2, s, s);
  painter.setPen(Qt::NoPen);
  painter.setBrush(ink);
  // Spans the full height of the box; left and right are the horizontal extent whichever way the
  // tip points.
  const auto triangle = [&](qreal left, qreal right, bool pointing_right) {
    QPainterPath path;
    if (pointing_right) {
      path.moveTo(left, box.top());
      path.lineTo(right, box.center().y());
      path.lineTo(left, box.bottom());
    } else {
      path.moveTo(right, box.top());
      path.lineTo(left, box.center().y());
      path.lineTo(right, box.bottom());
    }
    path.closeSubpath();
    painter.drawPath(path);
  };
  const qreal bar = s * 0.18;
  switch (glyph_) {
    case Glyph::stop:
      painter.drawRect(box.adjusted(s * 0.06, s * 0.06, -s * 0.06, -s * 0.06));
      break;
    case Glyph::play:
      // Sits a tenth of the box side right of centre, because a triangle's visual weight lies
      // towards its flat edge.
      triangle(box.left() + s * 0.12, box.right() + s * 0.08, true);
      break;
    case Glyph::pause:
      painter.drawRect(QRectF(box.left() + s * 0.12, box.top(), s * 0.26, s));
      painter.drawRect(QRectF(box.right() - s * 0.38, box.top(), s * 0.26, s));
      break;
    case Glyph::next_marker:
      // The two triangles overlap by a tenth of the box side, and the second tip touches the bar.
      // The previous-marker glyph is the exact mirror image.
      triangle(box.left() - s * 0.1, box.center().x() + s * 0.05, true);
      triangle(box.center().x() - s * 0.05, box.right() - bar, true);
      painter.drawRect(QRectF(box.right() - bar, box.top(), bar, s));
      break;
    case Glyph::previous_marker:
      painter.drawRect(QRectF(box.left(), box.top(), bar, s));
      triangle(box.left() + bar, box.center().x() + s * 0.05, false);
      triangle(box.center().x() - s * 0.05, box.right() + s * 0.1, false);
      break;
    case Glyph::mute_solo:
      break;
  }
}

}  // namespace selector
