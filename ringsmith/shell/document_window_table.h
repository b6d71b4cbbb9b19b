#pragma once
// The frame's table of document windows: it owns them (through the MDI area they live in), finds
// them by track and channel, and reaches the active one or all of them. It is the one place the
// frame goes through, so that opening, closing and activating windows stays consistent with what
// the side pane and the undo history are told.

#include <QMdiArea>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <vector>

#include "ringsmith/shell/document_window.h"

namespace ringsmith::shell {

class DocumentWindowTable {
 public:
  explicit DocumentWindowTable(QMdiArea& area) : area_(area) {}

  // Takes the window into the MDI area and the table.
  void Add(DocumentWindow* window);
  DocumentWindow* Find(std::uint32_t track_id, std::uint8_t channel) const;
  // The window whose key (WindowKey) is key; null for a key of no open window. A stale key is
  // only compared, never followed.
  DocumentWindow* FindByKey(std::uintptr_t key) const;
  static std::uintptr_t WindowKey(const DocumentWindow* window) {
    return reinterpret_cast<std::uintptr_t>(window);
  }
  // The active window, or null.
  DocumentWindow* Active() const;
  // Activates window, keeping the maximised state of the window that was active.
  void Activate(DocumentWindow* window);
  // Destroys every window.
  void CloseAll();
  void ForEach(const std::function<void(DocumentWindow&)>& call) const;
  std::size_t size() const;

 private:
  void Prune() const;

  QMdiArea& area_;
  mutable std::vector<QPointer<DocumentWindow>> windows_;
};

}  // namespace ringsmith::shell
