/*
 * Hands each message to the installed presenter, or prints it to standard error when there is
 * none. The presenter sits in a function-local static that both public functions touch under one
 * mutex.
 */
#include "platform/ui/message_box.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace ui {
namespace {

std::mutex& presenter_mutex() {
  static std::mutex m;
  return m;
}

MessagePresenter& presenter() {
  static MessagePresenter p;
  return p;
}

const char* icon_name(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return "info";
    case MessageIcon::Warning:
      return "warning";
    case MessageIcon::Question:
      return "question";
    case MessageIcon::Error:
      return "error";
  }
  return "info";
}

}  // namespace

MessagePresenter SetMessagePresenter(MessagePresenter p) {
  std::lock_guard lock(presenter_mutex());
  return std::exchange(presenter(), std::move(p));
}

void ShowMessageBox(std::string_view caption, std::string_view text, MessageIcon icon) {
  MessagePresenter current;
  {
    // Only the copy is made under the lock. The call comes after it, so a presenter that blocks,
    // or that calls back into these functions, does not deadlock on this non-recursive mutex.
    std::lock_guard lock(presenter_mutex());
    current = presenter();
  }
  if (current) {
    current(caption, text, icon);
    return;
  }
  std::fprintf(stderr, "[%s] %.*s\n%.*s\n", icon_name(icon), static_cast<int>(caption.size()),
               caption.data(), static_cast<int>(text.size()), text.data());
}

}  // namespace ui
