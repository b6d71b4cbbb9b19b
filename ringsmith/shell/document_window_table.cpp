/*
 * Tracks the document windows through guarded pointers, which Qt sets to null when a window is
 * destroyed. No removal call is needed: the lookups, the count and the loops first prune the null
 * entries, which is why the list is mutable. CloseAll and ForEach walk a copy, since destroying or
 * calling a window may change the list.
 */
#include "ringsmith/shell/document_window_table.h"

#include <algorithm>

namespace ringsmith::shell {

void DocumentWindowTable::Prune() const {
  windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                [](const QPointer<DocumentWindow>& w) { return w.isNull(); }),
                 windows_.end());
}

void DocumentWindowTable::Add(DocumentWindow* window) {
  if (!window) return;
  // Closing then destroys the window instead of hiding it, and that is what empties its entry
  // here.
  window->setAttribute(Qt::WA_DeleteOnClose);
  area_.addSubWindow(window);
  windows_.emplace_back(window);
}

DocumentWindow* DocumentWindowTable::Find(std::uint32_t track_id, std::uint8_t channel) const {
  Prune();
  for (const auto& window : windows_) {
    if (window->track_id() == track_id && window->channel() == channel) return window.data();
  }
  return nullptr;
}

DocumentWindow* DocumentWindowTable::FindByKey(std::uintptr_t key) const {
  Prune();
  for (const auto& window : windows_) {
    if (WindowKey(window.data()) == key) return window.data();
  }
  return nullptr;
}

DocumentWindow* DocumentWindowTable::Active() const {
  // Also null when the active subwindow is not a DocumentWindow.
  return dynamic_cast<DocumentWindow*>(area_.activeSubWindow());
}

void DocumentWindowTable::Activate(DocumentWindow* window) {
  if (!window) return;
  // Read before the switch, as afterwards the area reports the new window as active.
  const QMdiSubWindow* previous = area_.activeSubWindow();
  const bool maximised = previous && previous->isMaximized();
  area_.setActiveSubWindow(window);
  if (maximised) {
    window->showMaximized();
  } else {
    window->showNormal();
  }
  window->setFocus();
}

void DocumentWindowTable::CloseAll() {
  Prune();
  const auto windows = windows_;
  // Emptied before the deletes, so a lookup made while a window is being destroyed finds nothing.
  windows_.clear();
  for (const auto& window : windows)
    delete window.data();
}

void DocumentWindowTable::ForEach(const std::function<void(DocumentWindow&)>& call) const {
  Prune();
  const auto windows = windows_;
  for (const auto& window : windows) {
    // An earlier call in this loop may have destroyed this window.
    if (window) call(*window);
  }
}

std::size_t DocumentWindowTable::size() const {
  Prune();
  return windows_.size();
}

}  // namespace ringsmith::shell
