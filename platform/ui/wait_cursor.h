#pragma once
// The wait cursor over the whole program for as long as the object lives: work that holds the
// UI thread for a moment shows it, and every way out of that work restores the cursor.

#include <QGuiApplication>

namespace ui {

class WaitCursor {
 public:
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace ui
