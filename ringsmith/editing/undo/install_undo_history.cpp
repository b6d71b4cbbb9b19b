/*
 * Ties one undo history to the main frame: commands and a clear message lead into it, and it calls
 * back through UndoHost for texts, warnings, menu updates and refreshes. The constructor makes
 * these connections; the destructor removes them or leaves empty handlers in their place. Document
 * changes reach the frame as queued messages, so a burst costs one pair.
 */
#include "ringsmith/editing/undo/install_undo_history.h"

#include <QAction>
#include <QMdiArea>
#include <QMetaObject>
#include <QPointer>

#include "ringsmith/editing/undo/history_dialog.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/frame_messages.h"
#include "ringsmith/shell/main_frame.h"
#include "ringsmith/shell/resource_library.h"
#include "ringsmith/shell/side_pane.h"
#include "ringsmith/shell/user_prompts.h"

namespace ringsmith::editing {
namespace {

namespace cmd = shell::cmd;

// The handlers capture this and the destructor calls into the frame, so the object must be
// destroyed while the frame still exists.
class FrameUndoHistory final : public InstalledUndoHistory, public UndoHost {
 public:
  explicit FrameUndoHistory(shell::CMainFrame& frame)
      : frame_(frame), history_(*frame.sequence(), *this, frame.settings().undo_history_size) {
    frame_.sink().AddListener(&history_);
    auto& c = frame_.commands();
    c.Register(cmd::kEditUndo, [this] { history_.Undo(); });
    c.Register(cmd::kEditRedo, [this] { history_.Redo(); });
    c.Register(cmd::kUndoHistory, [this] { ShowHistoryDialog(); });
    frame_.RegisterMessage(shell::msg::kClearHistory,
                           [this](const msgqueue::Message&) { history_.Clear(); });
    // This class is not a QObject, so Qt cannot drop the connection with it; the handle is kept
    // for the destructor.
    activation_ = QObject::connect(&frame_.mdi_area(), &QMdiArea::subWindowActivated,
                                   [this] { UpdateMenu(); });
    UpdateMenu();
  }

  ~FrameUndoHistory() override {
    QObject::disconnect(activation_);
    frame_.sink().RemoveListener(&history_);
    auto& c = frame_.commands();
    // The dispatcher keeps an id once registered: it is left doing nothing, and disabled.
    for (shell::CommandId id : {cmd::kEditUndo, cmd::kEditRedo, cmd::kUndoHistory}) {
      c.Register(id, [] {});
      frame_.ui_state().SetEnabled(id, false);
    }
    // The earlier handler captured this; replacing it keeps a clear message that arrives later
    // from reaching a destroyed object.
    frame_.RegisterMessage(shell::msg::kClearHistory, [](const msgqueue::Message&) {});
    *alive_ = false;
  }

  CUndoHistory& history() override { return history_; }

  void ShowHistoryDialog() override {
    CHistoryDlg dialog(Text(undo_strings::kHistoryHeader), history_.UndoGroupNames(),
                       history_.RedoGroupNames(), &frame_);
    dialog.exec();
  }

  void UpdateMenu() override {
    SetItem(cmd::kEditUndo, history_.UndoMenuText(), history_.CanUndo());
    SetItem(cmd::kEditRedo, history_.RedoMenuText(), history_.CanRedo());
  }

  // --- UndoHost ------------------------------------------------------------------------------
  WindowKey ActiveWindow() const override {
    const shell::DocumentWindow* window = frame_.windows().Active();
    return window ? reinterpret_cast<WindowKey>(window) : kNoActiveWindow;
  }
  QString Text(int string_id) const override { return frame_.resources().String(string_id); }
  void ShowFailure(const QString& text) override { frame_.prompts().Warning(text); }
  void HistoryChanged() override { UpdateMenu(); }
  void SequenceChanged() override {
    // One playback restart and one refresh for a burst of notifications (a paste of many events
    // reports each of them).
    if (change_pending_) return;
    change_pending_ = true;
    // The call is queued on the frame, so it is dropped if the frame goes first. Its own copy of
    // alive_ lets it see that this object is gone before it touches a member. Of 200 changes in
    // one burst, the first queues the call and 199 return above.
    QMetaObject::invokeMethod(
        &frame_,
        [this, alive = alive_] {
          if (!*alive) return;
          // Cleared before posting, so that a change arriving from here on queues a new round.
          change_pending_ = false;
          msgqueue::post_message(frame_.queue_window(), shell::msg::kPlaybackChanged);
          msgqueue::post_message(frame_.queue_window(), shell::msg::kRefreshRequest);
        },
        Qt::QueuedConnection);
  }
  void RefreshSidePane() override { frame_.side_pane().update(); }

 private:
  void SetItem(shell::CommandId id, const QString& text, bool enabled) {
    frame_.ui_state().SetEnabled(id, enabled);
    if (QAction* action = frame_.Action(id)) {
      action->setText(text);
      action->setEnabled(enabled);
    }
  }

  shell::CMainFrame& frame_;
  CUndoHistory history_;
  QMetaObject::Connection activation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool change_pending_ = false;
};

}  // namespace

std::unique_ptr<InstalledUndoHistory> InstallUndoHistory(shell::CMainFrame& frame) {
  // The constructor dereferences the sequence, so a frame without one gets null instead.
  if (!frame.sequence()) return nullptr;
  return std::make_unique<FrameUndoHistory>(frame);
}

}  // namespace ringsmith::editing
