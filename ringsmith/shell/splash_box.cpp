/*
 * Shows the splash page in a text browser and handles its links itself. A click goes from
 * anchorClicked to FollowLink, which uses ParseAppLink to tell dialog commands from web addresses.
 */
#include "ringsmith/shell/splash_box.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "ringsmith/shell/app_identity.h"
#include "ringsmith/shell/resource_library.h"

namespace ringsmith::shell {

AppLink ParseAppLink(const QString& address) {
  if (!address.startsWith(QLatin1String("app:"), Qt::CaseInsensitive)) return {};
  QString rest = address.mid(4);
  while (rest.startsWith(QLatin1Char('/')))
    rest.remove(0, 1);
  const qsizetype question = rest.indexOf(QLatin1Char('?'));
  AppLink link;
  link.command = question < 0 ? rest : rest.left(question);
  link.argument = question < 0 ? QString() : rest.mid(question + 1);
  return link;
}

SplashBox::SplashBox(const ResourceLibrary& resources, QWidget* parent)
    : QDialog(parent), browser_(new QTextBrowser(this)) {
  setWindowTitle(QString::fromUtf8(kProductName.data(), kProductName.size()));
  // Keeps the browser from loading a clicked link in place of the page; the click is still
  // signalled.
  browser_->setOpenLinks(false);
  browser_->setFrameShape(QFrame::NoFrame);
  browser_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const QString page = resources.ResourcePath(QStringLiteral("splash/index.html"));
  if (!page.isEmpty()) {
    // The path begins with ":/", so the prefix makes a "qrc:/" URL, against which the page's
    // relative images and links resolve.
    browser_->setSource(QUrl(QStringLiteral("qrc") + page));
  } else {
    browser_->setHtml(QStringLiteral("<h1>%1</h1>").arg(windowTitle()));
  }
  connect(browser_, &QTextBrowser::anchorClicked, this, &SplashBox::FollowLink);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 8);
  layout->addWidget(browser_);
  auto* button_row = new QHBoxLayout;
  button_row->setContentsMargins(12, 0, 12, 0);
  button_row->addWidget(buttons);
  layout->addLayout(button_row);
  resize(520, 400);
}

void SplashBox::FollowLink(const QUrl& url) {
  const AppLink link = ParseAppLink(url.toString());
  if (!link.command.isEmpty()) {
    if (link.command.compare(QLatin1String("close"), Qt::CaseInsensitive) == 0) accept();
    return;
  }
  // Links with other schemes do nothing.
  if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
    QDesktopServices::openUrl(url);
  }
}

}  // namespace ringsmith::shell
