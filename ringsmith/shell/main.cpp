// ringsmith: Ringsmith Studio, the editor for polyphonic mobile-phone ringtones.

#include "ringsmith/editing/document_windows.h"
#include "ringsmith/editing/operations/editing_operations.h"
#include "ringsmith/editing/selector_wnd.h"
#include "ringsmith/shell/program.h"

int main(int argc, char** argv) {
  ringsmith::shell::ProgramHooks hooks;
  hooks.install_parts = [](ringsmith::shell::CMainFrame& frame) {
    auto& windows = ringsmith::editing::DocumentWindows::Install(frame);
    ringsmith::editing::InstallEditingOperations(frame);
    ringsmith::editing::CSelectorWnd::Install(frame, windows);
  };
  return ringsmith::shell::RunProgram(argc, argv, hooks);
}
