#pragma once
// The side pane's dock on the main window. It holds the selector control once that part is
// there (SetContent); until then it is an empty dock with its title. The frame tells it the
// transport state and asks it to show or hide; the docked width is kept for the "Last Dock
// Width" setting.

#include <QDockWidget>
#include <functional>

class QMainWindow;

namespace ringsmith::shell {

class SidePane : public QDockWidget {
 public:
  SidePane(const QString& title, QMainWindow& frame);

  // The control shown in the pane (owned by the pane from then on).
  void SetContent(QWidget* content);

  // 0 stopped, 1 playing, 2 paused: what the pane's transport display shows.
  void SetTransportState(int state);
  int transport_state() const { return transport_state_; }
  // Told every transport state as it is set (the selector control shows it); empty for none.
  void SetTransportListener(std::function<void(int)> listener) {
    transport_listener_ = std::move(listener);
  }

  // Docks the pane at the frame's side with width (when not negative) and shows it without
  // taking the focus; a negative width shows it floating.
  void ShowDocked(int width);
  // Hides it and answers the width to keep: the docked width, or -1 when it was floating.
  int Close();

 private:
  QMainWindow& frame_;
  int transport_state_ = 0;
  std::function<void(int)> transport_listener_;
};

}  // namespace ringsmith::shell
