#include "ringsmith/editing/document_clipboard.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QTimer>

#include "ringsmith/editing/document_windows.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/main_frame.h"

namespace ringsmith::editing {

DocumentClipboard* DocumentClipboard::Install(shell::CMainFrame& frame, DocumentWindows& windows) {
  if (!frame.sequence()) return nullptr;
  return new DocumentClipboard(frame, windows);  // the frame's Qt child
}

DocumentClipboard::DocumentClipboard(shell::CMainFrame& frame, DocumentWindows& windows)
    : QObject(&frame), frame_(frame), clipboard_(com::make<EventListClipboard>(*frame.sequence())) {
  windows.SetGridClipboard(clipboard_.get());
  windows.SetClipboardChangedHandler([self = QPointer<DocumentClipboard>(this)] {
    if (self) self->UpdatePasteAvailability();
  });
  connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
          [this] { UpdatePasteAvailability(); });
  frame_.installEventFilter(this);
}

DocumentClipboard::~DocumentClipboard() {
  // The grids keep their reference on the clipboard object; the frame's other parts may be gone
  // already (the frame deletes its children last), so they are not touched here.
  // Event lists copied during the run do not outlive it on the clipboard.
  if (clipboard_->HoldsOwnEvents()) QGuiApplication::clipboard()->clear();
}

void DocumentClipboard::UpdatePasteAvailability() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (!data) return;
  const bool can_paste = EventListClipboard::CanPaste(data);
  if (frame_.ui_state().IsEnabled(shell::cmd::kEditPaste) == can_paste) return;
  frame_.ui_state().SetEnabled(shell::cmd::kEditPaste, can_paste);
  frame_.OnIdle();
}

bool DocumentClipboard::eventFilter(QObject* watched, QEvent* event) {
  // Looked at once the event is done: the frame is also deactivated while it is destroyed,
  // and this object goes with it before the timer runs.
  if (watched == &frame_ && event->type() == QEvent::ActivationChange)
    QTimer::singleShot(0, this, [this] { UpdatePasteAvailability(); });
  return QObject::eventFilter(watched, event);
}

}  // namespace ringsmith::editing
