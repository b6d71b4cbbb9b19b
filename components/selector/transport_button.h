#pragma once
// A transport button of the control: a vector glyph drawn at the widget's own resolution, so it
// stays sharp at every device pixel ratio, with an accent when it stands for the transport's
// current state. It remembers the keyboard modifiers of the gesture that clicked it, so that a
// shifted click can mean a larger step.

#include <QAbstractButton>

namespace selector {

class TransportButton : public QAbstractButton {
 public:
  enum class Glyph { previous_marker, stop, play, pause, next_marker, mute_solo };

  TransportButton(Glyph glyph, const QString& name, QWidget* parent = nullptr);

  // Drawn with the accent: the transport is in this button's state, or the indicator is lit.
  void setActive(bool active);
  bool isActive() const { return active_; }

  // The modifiers held when the last click began.
  Qt::KeyboardModifiers clickModifiers() const { return click_modifiers_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void drawGlyph(QPainter& painter, const QRectF& box, const QColor& colour) const;

  Glyph glyph_;
  bool active_ = false;
  Qt::KeyboardModifiers click_modifiers_;
};

}  // namespace selector
