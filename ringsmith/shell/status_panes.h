#pragma once
// The six panes of the main window's status bar. Pane 0 is the message area on the left: the
// idle text, the play position and the end-of-playback note; panes 1 to 5 follow at fixed widths
// on the right: the value under the grid pointer, the instrument at the cursor, the output
// device, the active channel's polyphony and the phone profile.

#include <QString>
#include <array>

class QLabel;
class QStatusBar;

namespace ringsmith::shell {

class StatusPanes {
 public:
  static constexpr int kCount = 6;
  enum Pane {
    kMessage = 0,
    kPointer = 1,
    kInstrument = 2,
    kDevice = 3,
    kPolyphony = 4,
    kProfile = 5
  };

  // Builds the panes in bar; idle_text is shown in pane 0 until something else is.
  StatusPanes(QStatusBar& bar, const QString& idle_text);

  void SetText(int pane, const QString& text);
  QString Text(int pane) const;

 private:
  std::array<QLabel*, kCount> panes_{};
};

}  // namespace ringsmith::shell
