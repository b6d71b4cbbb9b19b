#pragma once
// DocumentClipboard: the editor's share of cut, copy and paste. The grids do the editing; this
// gives every grid the desktop's clipboard (EventListClipboard) and keeps the frame's Paste
// command enabled exactly while the clipboard holds events: it looks again when a grid reports
// that the clipboard may have changed, when the frame is activated or deactivated, and when the
// clipboard itself says it changed. At exit it empties the clipboard of the events it put there.
// The frame owns it as a Qt child; install it once, after the document windows.

#include <QObject>

#include "platform/com/com_ptr.h"
#include "ringsmith/editing/event_list_clipboard.h"

namespace ringsmith::shell {
class CMainFrame;
}

namespace ringsmith::editing {

class DocumentWindows;

class DocumentClipboard final : public QObject {
 public:
  // Null when the frame has no document sequence.
  static DocumentClipboard* Install(shell::CMainFrame& frame, DocumentWindows& windows);
  ~DocumentClipboard() override;

  // Enables Paste when the clipboard holds events; leaves it as it is when the clipboard
  // cannot be read.
  void UpdatePasteAvailability();
  grid::IGridClipboard* clipboard() const { return clipboard_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  DocumentClipboard(shell::CMainFrame& frame, DocumentWindows& windows);

  shell::CMainFrame& frame_;
  com::ComPtr<EventListClipboard> clipboard_;
};

}  // namespace ringsmith::editing
