#pragma once
// The operations' hooks on the document windows of the editor: the cursor of the active
// window's grid, scrolling one window's grid, and scrolling, selecting in and reloading
// every window's grid.

#include "ringsmith/editing/operations/editing_operations.h"

namespace ringsmith::editing {

// Hooks that reach the grids of frame's document windows; no undo step is pushed.
OperationHooks DocumentGridHooks(shell::CMainFrame& frame);

}  // namespace ringsmith::editing
