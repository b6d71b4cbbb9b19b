#pragma once
// The document windows of a frame, in the frame's table order, as the editing tests look at them.

#include <vector>

#include "ringsmith/editing/child_frame.h"
#include "ringsmith/shell/document_window.h"
#include "ringsmith/shell/main_frame.h"

namespace ringsmith::editing {

inline std::vector<CChildFrame*> ChildFrames(shell::CMainFrame& frame) {
  std::vector<CChildFrame*> list;
  frame.windows().ForEach(
      [&](shell::DocumentWindow& w) { list.push_back(dynamic_cast<CChildFrame*>(&w)); });
  return list;
}

}  // namespace ringsmith::editing
