#pragma once
// The editor's whole-document operations that run as the library's asynchronous commands: Crop
// and Delete Loop on the shared time selection, Insert Time at the cursor of the current window,
// and Maximize Volume, and Merge Tracks (the side pane's message 0x474). Each is a command or
// message of the main frame; each pushes a named global step on
// the undo history first, so that every track the command reports changed is undone together,
// and runs behind the progress dialog. The parts around them (the undo history, the document
// windows' grids) are reached through OperationHooks, so that the operations work, and are
// tested, with whichever of those parts exist.

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/com/hresult.h"
#include "ringsmith/editing/operations/operation_dialog.h"
#include "tonebase/midi_sequence.h"

class QWidget;

namespace ringsmith::shell {
class CMainFrame;
class DocumentWindow;
class UserPrompts;
}  // namespace ringsmith::shell

namespace ringsmith::editing {

namespace operation_strings {
inline constexpr int kNoCommandInterface = 311;
inline constexpr int kAskCrop = 316;
inline constexpr int kAskDeleteLoop = 344;
inline constexpr int kNoCurrentWindow = 345;
inline constexpr int kAskMergeNotesOnly = 346;
inline constexpr int kMergeFailed = 356;
}  // namespace operation_strings

struct OperationHooks {
  // Starts a named step of the undo history for the whole document.
  std::function<void(const QString& name)> push_global_group;
  // The cursor time of the window the side pane has current; nullopt without one. Unset: the
  // shared position, when a document window is active.
  std::function<std::optional<std::uint32_t>()> current_cursor_time;
  // Scrolls every grid so that ticks is in view.
  std::function<void(std::uint32_t ticks)> scroll_grids_to;
  // Tells every grid the time selection (already stored in the shared view state).
  std::function<void(std::int64_t start, std::int64_t end)> select_in_grids;
  // Every grid reads its track again.
  std::function<void()> reload_grids;
  // Scrolls the grid of one document window so that ticks is in view.
  std::function<void(shell::DocumentWindow& window, std::uint32_t ticks)> scroll_window_to;
};

// The number of ticks of bars bars in numerator/denominator time at ticks_per_quarter, truncated
// toward zero; 0 for a length that is not positive, nullopt for one too long for a command.
std::optional<std::uint32_t> InsertTimeLength(double bars, int numerator, int denominator,
                                              std::uint32_t ticks_per_quarter);

// Runs one command on sequence behind the progress dialog, modal over parent. Without the
// sequence's command interface it shows warning 311 and answers E_NOINTERFACE; otherwise what
// the dialog's Run answers.
com::HRESULT RunAsyncCommand(tonebase::IMIDISequence& sequence, AsyncCommand command,
                             std::uint32_t param1, std::uint32_t param2,
                             const StringSource& strings, shell::UserPrompts& prompts,
                             const QString& title, QWidget* parent);

// Registers Crop, Delete Loop, Insert Time and Maximize Volume on the frame, with Delete Loop
// enabled only while a time selection exists and Insert Time while there is a current window,
// and the frame's Merge Tracks message (w: source window key, l: target window key). A merge
// that cannot insert the events warns with string 356 and keeps the source channel whole; the
// history keeps the step, so what the library read before it failed can be undone.
void InstallEditingOperations(shell::CMainFrame& frame, OperationHooks hooks);
// The same on the grids of the frame's document windows (DocumentGridHooks).
void InstallEditingOperations(shell::CMainFrame& frame);

}  // namespace ringsmith::editing
