// ringsmith: Ringsmith Studio, the editor for polyphonic mobile-phone ringtones.

#include <cstdint>
#include <memory>

#include "ringsmith/editing/channel/channel_commands.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/document_clipboard.h"
#include "ringsmith/editing/document_windows.h"
#include "ringsmith/editing/operations/document_grids.h"
#include "ringsmith/editing/operations/editing_operations.h"
#include "ringsmith/editing/selector_wnd.h"
#include "ringsmith/editing/undo/install_undo_history.h"
#include "ringsmith/settings/settings_sheet.h"
#include "ringsmith/shell/program.h"

namespace {

namespace editing = ringsmith::editing;

// The document windows, the editing operations, the side pane, the channel commands, the
// settings and the undo history, on the frame. The history is kept by the program until the
// frame goes (the others are the frame's children); the windows' named edits and the operations'
// steps start its groups.
std::shared_ptr<void> InstallParts(ringsmith::shell::CMainFrame& frame) {
  auto& windows = editing::DocumentWindows::Install(frame);
  editing::DocumentClipboard::Install(frame, windows);
  std::shared_ptr<editing::InstalledUndoHistory> undo = editing::InstallUndoHistory(frame);
  editing::OperationHooks hooks = editing::DocumentGridHooks(frame);
  ringsmith::settings::SettingsHooks settings_hooks;
  if (undo) {
    editing::CUndoHistory* history = &undo->history();
    windows.SetEditGroupHandler([history](editing::CChildFrame& window, const std::string& name) {
      const auto* key = static_cast<const ringsmith::shell::DocumentWindow*>(&window);
      history->BeginGroup(QString::fromStdString(name), reinterpret_cast<std::uintptr_t>(key));
    });
    hooks.push_global_group = [history](const QString& name) {
      history->BeginGroup(name, editing::kGlobalWindow);
    };
    settings_hooks.undo_history_size_changed = [history](std::uint32_t size) {
      history->set_limit(size);
    };
  }
  editing::InstallEditingOperations(frame, std::move(hooks));
  editing::CSelectorWnd& pane = editing::CSelectorWnd::Install(frame, windows);
  editing::ChannelCommands& channels = editing::ChannelCommands::Install(frame, windows, &pane);
  ringsmith::settings::InstallSettings(frame, std::move(settings_hooks));
  channels.SetProfileSettingsOpener([&frame] {
    ringsmith::settings::OpenSettings(frame, ringsmith::settings::SettingsPage::kPhoneProfile);
  });
  return undo;
}

}  // namespace

int main(int argc, char** argv) {
  ringsmith::shell::ProgramHooks hooks;
  hooks.install_parts = InstallParts;
  return ringsmith::shell::RunProgram(argc, argv, hooks);
}
