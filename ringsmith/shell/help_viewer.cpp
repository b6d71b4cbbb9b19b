/*
 * Finds the page for a topic and hands its address to the opener, either as a local file or, if
 * that file is missing and the user agrees, as an online address. Both routes clean the topic with
 * the same helper, so they name the same relative page.
 */
#include "ringsmith/shell/help_viewer.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "ringsmith/shell/app_identity.h"
#include "ringsmith/shell/user_prompts.h"

namespace ringsmith::shell {

namespace {

const char* const kQuestion =
    "Ringsmith Studio was unable to access the help file.\r\n\r\n"
    "Would you like to connect to the online version of the help?";

// "\\Quickstart\\index.html" becomes "Quickstart/index.html". An empty topic gives the start page,
// so an empty result can only mean a topic refused for a ".." part.
QString Normalised(QString topic) {
  topic.replace(QLatin1Char('\\'), QLatin1Char('/'));
  while (topic.startsWith(QLatin1Char('/')))
    topic.remove(0, 1);
  // A topic never leaves the help folder.
  if (topic.split(QLatin1Char('/')).contains(QStringLiteral(".."))) return {};
  return topic.isEmpty() ? QStringLiteral("index.html") : topic;
}

}  // namespace

HelpViewer::HelpViewer(QString folder, UserPrompts& prompts, Opener opener)
    : folder_(std::move(folder)), prompts_(prompts), opener_(std::move(opener)) {
  // Calling an empty std::function throws, so Show relies on an opener being set here.
  if (!opener_) opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString HelpViewer::PagePath(const QString& topic) const {
  const QString page = Normalised(topic);
  if (page.isEmpty()) return {};
  return QDir(folder_).filePath(QString::fromUtf8(kHelpFolderName.data(), kHelpFolderName.size()) +
                                QLatin1Char('/') + page);
}

bool HelpViewer::Show(const QString& topic) {
  const QString page = PagePath(topic);
  if (!page.isEmpty() && QFileInfo(page).isFile()) {
    // The page is there; a desktop without a browser for it is no reason to go online.
    return opener_(QUrl::fromLocalFile(page));
  }
  // Reached for a missing page and for a refused topic alike; only a yes goes on.
  if (prompts_.AskYesNo(QString::fromLatin1(kQuestion)) != Answer::yes) return false;
  const QString online = QString::fromUtf8(kOnlineHelpAddress.data(), kOnlineHelpAddress.size());
  const QString relative = Normalised(topic);
  // A refused topic adds nothing, so the bare online address is opened.
  return opener_(QUrl(online + (relative.isEmpty() ? QString() : relative)));
}

}  // namespace ringsmith::shell
