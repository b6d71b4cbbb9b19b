#pragma once
// Puts the undo history into the main frame: it listens to the document's notifications, runs
// the Undo, Redo and history commands, keeps the Undo and Redo menu items' texts and states, and
// follows the frame's active document window. The frame's owner keeps the returned object for
// as long as the frame lives (destroying it takes it out again) and hands it the named edits of
// the document windows (BeginGroup) and the clearings the frame cannot see (a window created or
// removed on request).

#include <memory>

#include "ringsmith/editing/undo/undo_history.h"

namespace ringsmith::shell {
class CMainFrame;
}

namespace ringsmith::editing {

class InstalledUndoHistory {
 public:
  virtual ~InstalledUndoHistory() = default;
  virtual CUndoHistory& history() = 0;
  // Opens the history dialog (modal) over the frame.
  virtual void ShowHistoryDialog() = 0;
  // Refreshes the texts and states of Undo and Redo (after the active window changed).
  virtual void UpdateMenu() = 0;
};

// Null when the frame has no document sequence.
std::unique_ptr<InstalledUndoHistory> InstallUndoHistory(shell::CMainFrame& frame);

}  // namespace ringsmith::editing
