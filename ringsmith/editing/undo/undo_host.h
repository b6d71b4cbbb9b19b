#pragma once
// What the undo history needs of the program around it: the active document window, the texts of
// the resource library, a place to show a failure, and the follow-ups of a change (duration
// check, playback restart, frame refresh) and of a changed history (menu, side pane). The main
// frame provides one (InstallUndoHistory); tests provide their own.

#include <QString>

#include "ringsmith/editing/undo/undo_record.h"

namespace ringsmith::editing {

class UndoHost {
 public:
  virtual ~UndoHost() = default;

  // The active document window, kNoActiveWindow when none is.
  virtual WindowKey ActiveWindow() const = 0;
  // The numbered string of the resource library.
  virtual QString Text(int string_id) const = 0;
  // A failure message in the frame's warning box.
  virtual void ShowFailure(const QString& text) = 0;
  // After every notification the history heard, recorded or not.
  virtual void SequenceChanged() {}
  // After every group record, undo, redo and clearing: the menu texts and states are stale.
  virtual void HistoryChanged() {}
  // After an undo or redo run.
  virtual void RefreshSidePane() {}
};

}  // namespace ringsmith::editing
