#pragma once
// The help of the editor, "Tunebook": local HTML pages in the Tunebook folder beside the program
// (a quick-start page and one page per menu), opened in the user's browser or help viewer. When
// the pages are missing or nothing can open them, the user is asked whether to read the online
// version instead.

#include <QString>
#include <QUrl>
#include <functional>

namespace ringsmith::shell {

class UserPrompts;

class HelpViewer {
 public:
  // Opens an address in the desktop's viewer; true when it could. Tests give their own.
  using Opener = std::function<bool(const QUrl&)>;

  // folder: the program's folder; opener empty: QDesktopServices::openUrl.
  HelpViewer(QString folder, UserPrompts& prompts, Opener opener = {});

  // topic: a page below the help folder ("Quickstart\\index.html", either slash), or empty for
  // the start page. False when neither the page nor the online help was opened.
  bool Show(const QString& topic = {});

  // The local page of a topic; the file need not exist.
  QString PagePath(const QString& topic) const;

 private:
  QString folder_;
  UserPrompts& prompts_;
  Opener opener_;
};

}  // namespace ringsmith::shell
