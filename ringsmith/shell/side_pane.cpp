/*
 * Wraps a QDockWidget whose width makes a round trip: Close answers a number that ShowDocked
 * accepts later, with -1 standing for floating.
 */
#include "ringsmith/shell/side_pane.h"

#include <QMainWindow>

namespace ringsmith::shell {

SidePane::SidePane(const QString& title, QMainWindow& frame)
    : QDockWidget(title, &frame), frame_(frame) {
  setObjectName(QStringLiteral("SidePane"));
  setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
              QDockWidget::DockWidgetFloatable);
  // A placeholder, so the dock has a widget before SetContent replaces it.
  auto* empty = new QWidget(this);
  empty->setObjectName(QStringLiteral("SidePaneContent"));
  setWidget(empty);
  setGeometry(100, 100, 250, 400);
  frame_.addDockWidget(Qt::LeftDockWidgetArea, this);
}

void SidePane::SetContent(QWidget* content) {
  if (content) setWidget(content);
}

void SidePane::SetTransportState(int state) {
  // Stored before the call, so a listener that asks transport_state() gets the new state.
  transport_state_ = state;
  if (transport_listener_) transport_listener_(state);
}

void SidePane::ShowDocked(int width) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  if (width < 0) {
    setFloating(true);
    show();
    return;
  }
  if (isFloating()) setFloating(false);
  show();
  // Resized after docking and showing, since resizeDocks works on docks laid out in the frame.
  frame_.resizeDocks({this}, {width}, Qt::Horizontal);
}

int SidePane::Close() {
  const int width = isFloating() ? -1 : this->width();
  hide();
  return width;
}

}  // namespace ringsmith::shell
