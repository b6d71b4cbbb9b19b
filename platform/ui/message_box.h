#pragma once
// The modal message box of the platform, as a service that libraries call and the program
// presents. The editor installs a presenter that shows a real dialog owned by its active window;
// without one, the text goes to standard error, so a command-line tool or a test still sees it.
// Tests install a presenter of their own to capture what would have been shown.

#include <functional>
#include <string>
#include <string_view>

namespace ui {

enum class MessageIcon { Information, Warning, Question, Error };

// The presenter receives the caption, the text and the icon; it runs on the calling thread and
// returns when the user has closed the box.
using MessagePresenter =
    std::function<void(std::string_view caption, std::string_view text, MessageIcon icon)>;

// Installs presenter (an empty function restores the standard-error fallback) and answers the
// one it replaces. Called on the user-interface thread, before any box is shown.
MessagePresenter SetMessagePresenter(MessagePresenter presenter);

// Shows a box and returns when it is closed. Texts are UTF-8.
void ShowMessageBox(std::string_view caption, std::string_view text, MessageIcon icon);

}  // namespace ui
