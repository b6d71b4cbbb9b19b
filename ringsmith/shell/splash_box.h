#pragma once
// The splash page (also the About box): an HTML page of the resource library shown in a small
// frameless-looking dialog. Links whose address begins with "app:" are commands to the dialog,
// not pages: "app:close" (slashes after the colon allowed, an argument after "?") closes it as
// OK; other commands are ignored. Any other link opens in the user's browser.

#include <QDialog>
#include <QString>
#include <QUrl>

class QTextBrowser;

namespace ringsmith::shell {

class ResourceLibrary;

// The command and argument of an "app:" address; command empty for any other address.
struct AppLink {
  QString command;
  QString argument;
};
AppLink ParseAppLink(const QString& address);

class SplashBox : public QDialog {
 public:
  // The page is "splash/index.html" of resources; without it the dialog shows the product name.
  explicit SplashBox(const ResourceLibrary& resources, QWidget* parent = nullptr);

  // Follows or runs a link as a click on it would.
  void FollowLink(const QUrl& url);
  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_;
};

}  // namespace ringsmith::shell
