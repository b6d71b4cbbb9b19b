/*
 * Carries out edits that span the whole document and ties them to the main frame's commands and
 * messages. The time and volume commands check their preconditions, get the user's consent or
 * choices, push a named undo step and go through Run to RunAsyncCommand, which blocks behind the
 * progress dialog; only then are the cursor, selection or grids brought up to date. Merging takes
 * another path: it calls MergeChannel directly and then sends the frame a message. One shared
 * operations object serves all the handlers, and it also keeps two commands' enabled state in step
 * with the selection and cursor.
 */
#include "ringsmith/editing/operations/editing_operations.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <cmath>
#include <limits>

#include "platform/ui/wait_cursor.h"
#include "ringsmith/editing/operations/document_grids.h"
#include "ringsmith/editing/operations/max_volume_dialog.h"
#include "ringsmith/editing/operations/merge_tracks.h"
#include "ringsmith/editing/operations/time_selection_dialog.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/document_window.h"
#include "ringsmith/shell/frame_messages.h"
#include "ringsmith/shell/main_frame.h"
#include "ringsmith/shell/user_prompts.h"

namespace ringsmith::editing {

namespace {

namespace cmd = shell::cmd;
namespace str = operation_strings;

// The operations of one frame, with what they need of the parts around them.
class EditingOperations {
 public:
  EditingOperations(shell::CMainFrame& frame, OperationHooks hooks)
      : frame_(frame), hooks_(std::move(hooks)) {}

  void Crop();
  void DeleteLoop();
  void InsertTime();
  void MaximizeVolume();
  void MergeTracks(std::uintptr_t source_key, std::uintptr_t target_key);
  void UpdateUi();

 private:
  // A negative bound means no selection, so both must be zero or more; a selection that starts at
  // tick 0 counts.
  bool HasSelection() const {
    return frame_.view_state().selection_start() >= 0 && frame_.view_state().selection_end() >= 0;
  }
  // A hook may be left unset, and calling an empty std::function throws, hence the test here and
  // before every other hook call.
  void PushGroup(const QString& name) {
    if (hooks_.push_global_group) hooks_.push_global_group(name);
  }
  void ScrollGrids(std::uint32_t ticks) {
    if (hooks_.scroll_grids_to) hooks_.scroll_grids_to(ticks);
  }
  std::optional<std::uint32_t> CursorTime() const;
  com::HRESULT Run(AsyncCommand command, std::uint32_t param1, std::uint32_t param2,
                   const QString& title);

  shell::CMainFrame& frame_;
  OperationHooks hooks_;
};

// A hook that is set has the last word: when it answers nullopt, the shared position is not tried
// instead.
std::optional<std::uint32_t> EditingOperations::CursorTime() const {
  if (hooks_.current_cursor_time) return hooks_.current_cursor_time();
  if (!frame_.windows().Active()) return std::nullopt;
  return frame_.view_state().position();
}

// Blocks until the command has ended or failed to start. That is why the string lookup may hold
// the frame by reference, and why callers can adjust the cursor and grids straight afterwards.
com::HRESULT EditingOperations::Run(AsyncCommand command, std::uint32_t param1,
                                    std::uint32_t param2, const QString& title) {
  tonebase::IMIDISequence* sequence = frame_.sequence();
  if (!sequence) return com::E_POINTER;
  shell::CMainFrame& frame = frame_;
  return RunAsyncCommand(
      *sequence, command, param1, param2, [&frame](int id) { return frame.String(id); },
      frame.prompts(), title, &frame);
}

void EditingOperations::Crop() {
  // Without a selection there is no stretch to keep: cropping would empty the document.
  if (!HasSelection() || !frame_.sequence()) return;
  // Both bounds are copied before the question and the command, and every later step works from
  // these copies.
  const std::int64_t start = frame_.view_state().selection_start();
  const std::int64_t end = frame_.view_state().selection_end();
  if (frame_.prompts().AskYesNo(frame_.String(str::kAskCrop)) != shell::Answer::yes) return;
  const QString name = QStringLiteral("Crop");
  PushGroup(name);
  const ui::WaitCursor wait;
  std::uint32_t duration = 0;
  if (com::failed(frame_.sequence()->get_Duration(&duration))) return;
  // The command takes a start and a length, not two bounds: a selection from 480 to 1920 is passed
  // as 480 and 1440.
  Run(AsyncCommand::kCrop, static_cast<std::uint32_t>(start),
      static_cast<std::uint32_t>(end - start), name);
  // The kept stretch now begins at tick 0, so cursor, view and selection are rebased: 480 to 1920
  // becomes 0 to 1440. The shared selection is stored before the grids are told, as the hook
  // expects.
  frame_.MoveEditingCursor(0);
  ScrollGrids(0);
  frame_.view_state().SetSelection(0, end - start);
  if (hooks_.select_in_grids) hooks_.select_in_grids(0, end - start);
}

// Takes the selected stretch out of the document. What followed it now begins at the old start, so
// the cursor and the grids go there.
void EditingOperations::DeleteLoop() {
  if (!HasSelection() || !frame_.sequence()) return;
  const std::int64_t start = frame_.view_state().selection_start();
  const std::int64_t end = frame_.view_state().selection_end();
  if (frame_.prompts().AskYesNo(frame_.String(str::kAskDeleteLoop)) != shell::Answer::yes) return;
  const QString name = QStringLiteral("Delete Loop");
  PushGroup(name);
  const ui::WaitCursor wait;
  Run(AsyncCommand::kDeleteTime, static_cast<std::uint32_t>(start),
      static_cast<std::uint32_t>(end - start), name);
  frame_.MoveEditingCursor(static_cast<std::uint32_t>(start));
  ScrollGrids(static_cast<std::uint32_t>(start));
}

// Everything that can stop the insertion, from a cancelled dialog to a missing cursor, is settled
// before the undo step is pushed, so giving up leaves no empty step in the history.
void EditingOperations::InsertTime() {
  tonebase::IMIDISequence* sequence = frame_.sequence();
  if (!sequence) return;
  CTimeSelectionDlg dialog(&frame_);
  if (dialog.exec() != QDialog::Accepted || dialog.bars() == 0) return;

  std::uint32_t ticks_per_quarter = 0;
  if (com::failed(sequence->get_TicksPerQuarterNote(&ticks_per_quarter))) return;
  std::int32_t numerator = 4;
  std::int32_t denominator = 4;
  // The default is set again on failure, so that nothing a failed call may have written to the
  // variable is used.
  if (com::failed(sequence->get_TimeSigNumerator(&numerator))) numerator = 4;
  if (com::failed(sequence->get_TimeSigDenominator(&denominator))) denominator = 4;
  const std::optional<std::uint32_t> length =
      InsertTimeLength(dialog.bars(), numerator, denominator, ticks_per_quarter);
  // Too long and shorter than one tick both end here without a message.
  if (!length || *length == 0) return;

  const std::optional<std::uint32_t> cursor = CursorTime();
  if (!cursor) {
    frame_.prompts().Information(frame_.String(str::kNoCurrentWindow));
    return;
  }
  const QString name = QStringLiteral("Insert Time");
  PushGroup(name);
  const ui::WaitCursor wait;
  Run(AsyncCommand::kInsertTime, *cursor, *length, name);
  // The cursor stays at the insertion point, in front of the new empty time.
  frame_.MoveEditingCursor(*cursor);
}

// Needs neither a selection nor a cursor. With both boxes ticked the first parameter is 1 + 2 = 3;
// the second is passed as 0. No times are moved, so the grids are reloaded but not scrolled.
void EditingOperations::MaximizeVolume() {
  if (!frame_.sequence()) return;
  CMaxVolumeDlg dialog(&frame_);
  if (dialog.exec() != QDialog::Accepted) return;
  const QString name = QStringLiteral("Maximize Volume");
  PushGroup(name);
  const ui::WaitCursor wait;
  Run(AsyncCommand::kMaximizeVolume, dialog.option_bits(), 0, name);
  if (hooks_.reload_grids) hooks_.reload_grids();
}

// Finds both windows by key and gives up quietly if either is gone. Two windows on different
// channels of one track are a valid pair.
void EditingOperations::MergeTracks(std::uintptr_t source_key, std::uintptr_t target_key) {
  tonebase::IMIDISequence* sequence = frame_.sequence();
  shell::DocumentWindow* source = frame_.windows().FindByKey(source_key);
  shell::DocumentWindow* target = frame_.windows().FindByKey(target_key);
  // A row dropped on itself has nothing to merge.
  if (!sequence || !source || !target || source == target) return;
  MergeContent content = MergeContent::kAllEvents;
  // Yes merges the notes alone, No merges every event, and any other answer leaves before anything
  // has been scrolled or changed.
  switch (frame_.prompts().AskYesNoCancel(frame_.String(str::kAskMergeNotesOnly), {})) {
    case shell::Answer::yes:
      content = MergeContent::kNotes;
      break;
    case shell::Answer::no:
      break;
    default:
      return;
  }
  if (hooks_.scroll_window_to) hooks_.scroll_window_to(*target, 0);
  // Copied before the merge, so that the message sent after it needs nothing more from the source
  // window.
  const std::uint32_t source_track_id = source->track_id();
  const std::uint8_t source_channel = source->channel();
  com::ComPtr<tonebase::IMIDITrack> from;
  com::ComPtr<tonebase::IMIDITrack> into;
  if (com::failed(sequence->GetTrack(source_track_id, from.put())) || !from ||
      com::failed(sequence->GetTrack(target->track_id(), into.put())) || !into) {
    frame_.prompts().Warning(frame_.String(str::kMergeFailed));
    return;
  }
  // Pushed once both tracks are in hand, so a failed lookup leaves no step behind.
  PushGroup(QStringLiteral("Merge Tracks"));
  const ui::WaitCursor wait;
  const com::HRESULT hr = MergeChannel(*from, source_channel, *into, target->channel(), content);
  if (com::failed(hr)) {
    frame_.prompts().Warning(frame_.String(str::kMergeFailed));
    return;
  }
  // The events are in both channels when the source could not be removed: the step stays
  // undoable.
  if (hr != com::S_OK) return;
  // The removal's message also clears the history, as the end of a merge does.
  msgqueue::send_message(frame_.queue_window(), shell::msg::kChannelRemoved, source_track_id,
                         source_channel);
}

// Runs each time the event loop is about to wait, so it must stay cheap: a command's state is
// written only when it differs from the current one.
void EditingOperations::UpdateUi() {
  shell::UpdateUiTable& ui = frame_.ui_state();
  if (const bool enabled = HasSelection(); ui.IsEnabled(cmd::kDeleteLoop) != enabled)
    ui.SetEnabled(cmd::kDeleteLoop, enabled);
  if (const bool enabled = CursorTime().has_value(); ui.IsEnabled(cmd::kInsertTime) != enabled)
    ui.SetEnabled(cmd::kInsertTime, enabled);
}

}  // namespace

// Quarter notes per bar are numerator * 4 / denominator. Two bars of 6/8 at 480 ticks per quarter
// give 6 * 4 * 2 / 8 = 6 quarters, or 2880 ticks.
std::optional<std::uint32_t> InsertTimeLength(double bars, int numerator, int denominator,
                                              std::uint32_t ticks_per_quarter) {
  // A zero or negative part of the time signature counts as 4, which also keeps the division away
  // from zero.
  if (numerator <= 0) numerator = 4;
  if (denominator <= 0) denominator = 4;
  const double ticks = static_cast<double>(numerator) * 4.0 * bars /
                       static_cast<double>(denominator) * static_cast<double>(ticks_per_quarter);
  // This must come before the range tests: NaN makes both comparisons false and would reach the
  // integer cast.
  if (!std::isfinite(ticks)) return std::nullopt;
  if (ticks < 1.0) return 0u;
  // Commands compare times as signed values: a length past that range cannot be inserted.
  if (ticks > static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  return static_cast<std::uint32_t>(std::trunc(ticks));
}

// Asks the sequence for its command interface and runs the dialog on it. An empty strings function
// is allowed; the warning then has no text.
com::HRESULT RunAsyncCommand(tonebase::IMIDISequence& sequence, AsyncCommand command,
                             std::uint32_t param1, std::uint32_t param2,
                             const StringSource& strings, shell::UserPrompts& prompts,
                             const QString& title, QWidget* parent) {
  const auto async =
      com::ComPtr<tonebase::IMIDISequence>::share(&sequence).query<tonebase::IMIDIAsyncCommand>();
  if (!async) {
    prompts.Warning(strings ? strings(str::kNoCommandInterface) : QString());
    return com::E_NOINTERFACE;
  }
  // The dialog can live on the stack because Run does not return while the command is still
  // working.
  COperationDlg dialog(*async, command, param1, param2, strings, title, parent);
  return dialog.Run();
}

// Each handler holds a shared pointer to the same object, so it lasts until the last handler is
// dropped.
void InstallEditingOperations(shell::CMainFrame& frame, OperationHooks hooks) {
  // Owned by the frame: it lives as long as the commands that call it.
  auto operations = std::make_shared<EditingOperations>(frame, std::move(hooks));
  shell::CommandDispatcher& commands = frame.commands();
  commands.Register(cmd::kCrop, [operations] { operations->Crop(); });
  commands.Register(cmd::kDeleteLoop, [operations] { operations->DeleteLoop(); });
  commands.Register(cmd::kInsertTime, [operations] { operations->InsertTime(); });
  commands.Register(cmd::kMaximizeVolume, [operations] { operations->MaximizeVolume(); });
  frame.RegisterMessage(shell::msg::kMergeTracks, [operations](const msgqueue::Message& m) {
    operations->MergeTracks(m.wparam, static_cast<std::uintptr_t>(m.lparam));
  });
  // The thread may have no event dispatcher yet; the states are then set just once, by the call at
  // the end. Naming the frame as context ends the connection when the frame is destroyed.
  if (auto* dispatcher = QAbstractEventDispatcher::instance(frame.thread())) {
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &frame,
                     [operations] { operations->UpdateUi(); });
  }
  // Sets the first states now, without waiting for the event loop to go idle.
  operations->UpdateUi();
}

// The hooks are built from the same frame that the operations are installed on.
void InstallEditingOperations(shell::CMainFrame& frame) {
  InstallEditingOperations(frame, DocumentGridHooks(frame));
}

}  // namespace ringsmith::editing
