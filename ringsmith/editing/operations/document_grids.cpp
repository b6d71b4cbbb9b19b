/*
 * Builds a set of callbacks through which editing operations reach the grids without knowing the
 * window classes. Each callback looks up its windows when it is called, so windows opened or
 * closed later are taken into account. Windows of another type, or without a grid, are skipped.
 */
#include "ringsmith/editing/operations/document_grids.h"

#include "grid/grid_ctrl.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/shell/main_frame.h"

namespace ringsmith::editing {

namespace {

template <class Call>
void ForEachGrid(shell::CMainFrame& frame, Call call) {
  frame.windows().ForEach([&](shell::DocumentWindow& window) {
    if (auto* child = dynamic_cast<CChildFrame*>(&window); child && child->grid())
      call(*child->grid());
  });
}

}  // namespace

// The hooks that capture frame hold a reference to it, so they must not be called after the frame
// is gone.
OperationHooks DocumentGridHooks(shell::CMainFrame& frame) {
  OperationHooks hooks;
  hooks.current_cursor_time = [&frame]() -> std::optional<std::uint32_t> {
    auto* child = dynamic_cast<CChildFrame*>(frame.windows().Active());
    // Starts at -1 so that a grid that leaves it unset, or reports a negative time, counts as
    // having no cursor.
    std::int32_t time = -1;
    if (!child || !child->grid() || com::failed(child->grid()->GetCursorTime(&time)) || time < 0)
      return std::nullopt;
    return static_cast<std::uint32_t>(time);
  };
  hooks.scroll_grids_to = [&frame](std::uint32_t ticks) {
    ForEachGrid(
        frame, [&](grid::IGridCtrl& grid) { grid.ScrollTo(static_cast<std::int32_t>(ticks), -1); });
  };
  hooks.select_in_grids = [&frame](std::int64_t start, std::int64_t end) {
    ForEachGrid(frame, [&](grid::IGridCtrl& grid) {
      grid.SetSelection(static_cast<std::int32_t>(start), static_cast<std::int32_t>(end));
    });
  };
  hooks.scroll_window_to = [](shell::DocumentWindow& window, std::uint32_t ticks) {
    if (auto* child = dynamic_cast<CChildFrame*>(&window); child && child->grid())
      child->grid()->ScrollTo(static_cast<std::int32_t>(ticks), -1);
  };
  hooks.reload_grids = [&frame] {
    ForEachGrid(frame, [](grid::IGridCtrl& grid) { grid.Reload(); });
  };
  return hooks;
}

}  // namespace ringsmith::editing
