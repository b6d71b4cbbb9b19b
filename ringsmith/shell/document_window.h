#pragma once
// What the main frame needs of a document window (one MDI child per track and channel, with its
// grid): the frame keeps them in its DocumentWindowTable, forwards key presses and the edit
// commands to the active one, tells all of them the play position, and asks the active one for
// the polyphony of its channel. The windows themselves come with the editing part of the
// program; the frame works the same with none open.

#include <QMdiSubWindow>
#include <cstdint>

#include "ringsmith/shell/command_ids.h"

class QKeyEvent;

namespace ringsmith::shell {

class DocumentWindow : public QMdiSubWindow {
 public:
  using QMdiSubWindow::QMdiSubWindow;

  virtual std::uint32_t track_id() const = 0;
  virtual std::uint8_t channel() const = 0;
  // Muted or silenced by another window's solo: playback skips this channel's note-ons.
  virtual bool IsMuted() const = 0;
  // The number of notes the channel sounds at most at once.
  virtual int Polyphony() const = 0;

  // The play position moved (message 0x405).
  virtual void OnPosition(std::uint32_t ticks) = 0;
  // Cut, Copy and Paste of the frame go to the active window; true when it took the command.
  virtual bool OnCommand(CommandId id) = 0;
  // A key press before the frame's own accelerators; true when the window used it.
  virtual bool PreTranslateKey(QKeyEvent* event) = 0;
};

}  // namespace ringsmith::shell
