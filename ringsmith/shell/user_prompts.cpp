/*
 * Shows messages and questions as Qt dialogs and turns the button pressed into an Answer. Message
 * boxes take the active window as parent and their title from Caption, while the save dialog and
 * the splash use the parent handed in. ScopedMessagePresenter feeds the platform's messages into
 * the same UserPrompts interface.
 */
#include "ringsmith/shell/user_prompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/ui/message_box.h"
#include "ringsmith/shell/app_identity.h"
#include "ringsmith/shell/splash_box.h"

namespace ringsmith::shell {

namespace {

QString Caption(const QString& caption) {
  return caption.isEmpty() ? QString::fromUtf8(kProductName.data(), kProductName.size()) : caption;
}

}  // namespace

void DialogPrompts::Warning(const QString& text, const QString& caption) {
  QMessageBox::warning(QApplication::activeWindow(), Caption(caption), text);
}

void DialogPrompts::Information(const QString& text, const QString& caption) {
  QMessageBox::information(QApplication::activeWindow(), Caption(caption), text);
}

Answer DialogPrompts::AskYesNo(const QString& text) {
  // Only the Yes button gives yes; dismissing the box any other way counts as no.
  return QMessageBox::question(QApplication::activeWindow(), Caption({}), text,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes
             ? Answer::yes
             : Answer::no;
}

QString DialogPrompts::AskSavePath(QWidget* parent, const QString& title, const QString& path,
                                   const QString& filter) {
  return QFileDialog::getSaveFileName(parent, title, path, filter);
}

Answer DialogPrompts::AskYesNoCancel(const QString& text, const QString& caption) {
  switch (QMessageBox::warning(QApplication::activeWindow(), Caption(caption), text,
                               QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes:
      return Answer::yes;
    case QMessageBox::No:
      return Answer::no;
    // Cancel and closing the box without a choice both land here.
    default:
      return Answer::cancel;
  }
}

void DialogPrompts::ShowSplash(QWidget* parent, const ResourceLibrary& resources) {
  auto* splash = new SplashBox(resources, parent);
  // show returns at once, so the dialog lives on the heap and deletes itself when closed.
  splash->setAttribute(Qt::WA_DeleteOnClose);
  splash->setWindowModality(Qt::ApplicationModal);
  splash->show();
}

ScopedMessagePresenter::ScopedMessagePresenter(UserPrompts& prompts) {
  // The callback keeps a reference, so prompts must outlive this object.
  ui::SetMessagePresenter(
      [&prompts](std::string_view caption, std::string_view text, ui::MessageIcon icon) {
        const QString caption_text = QString::fromUtf8(caption.data(), qsizetype(caption.size()));
        const QString body = QString::fromUtf8(text.data(), qsizetype(text.size()));
        // UserPrompts has no error box of its own, so errors are shown as warnings.
        if (icon == ui::MessageIcon::Warning || icon == ui::MessageIcon::Error) {
          prompts.Warning(body, caption_text);
        } else {
          prompts.Information(body, caption_text);
        }
      });
}

ScopedMessagePresenter::~ScopedMessagePresenter() {
  // Clears the presenter instead of putting an earlier one back, so the lifetimes of two such
  // objects must not overlap.
  ui::SetMessagePresenter({});
}

}  // namespace ringsmith::shell
