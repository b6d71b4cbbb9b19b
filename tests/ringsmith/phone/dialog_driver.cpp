/*
 * Turns user gestures on the phone dialog into mouse events at the centre of an entry's visible
 * rectangle, the entry being found by its exact text. Browse chains such gestures and waits for
 * each folder to be listed before it double-clicks it. DriveModalDialog has to be called before
 * the command that opens the dialog, because its steps run from a timer inside that dialog's own
 * event loop.
 */
#include "tests/ringsmith/phone/dialog_driver.h"

#include <QApplication>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include "ringsmith/phone/export_import_dialog.h"

namespace ringsmith::phone::testing {

QStringList Entries(QListWidget* list) {
  QStringList texts;
  for (int row = 0; row < list->count(); ++row)
    texts << list->item(row)->text();
  return texts;
}

bool WaitFor(const std::function<bool()>& done) {
  return QTest::qWaitFor(done, 20000);
}

namespace {

// Two entries with the same text give null just as none does, so a click cannot land on an
// arbitrary one of them.
QListWidgetItem* Only(CExportImportNewDlg& dialog, const QString& text) {
  const QList<QListWidgetItem*> found = dialog.list()->findItems(text, Qt::MatchExactly);
  return found.size() == 1 ? found.first() : nullptr;
}

}  // namespace

bool Select(CExportImportNewDlg& dialog, const QString& text) {
  QListWidgetItem* item = Only(dialog, text);
  if (!item) return false;
  QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {},
                    dialog.list()->visualItemRect(item).center());
  return true;
}

bool DoubleClick(CExportImportNewDlg& dialog, const QString& text) {
  QListWidgetItem* item = Only(dialog, text);
  if (!item) return false;
  const QPoint where = dialog.list()->visualItemRect(item).center();
  // A double-click is a press, a release, then the second press that Qt reports as one.
  QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {}, where);
  QTest::mouseDClick(dialog.list()->viewport(), Qt::LeftButton, {}, where);
  return true;
}

bool Browse(CExportImportNewDlg& dialog, const QStringList& path) {
  if (dialog.list()->count() < 1 || !DoubleClick(dialog, dialog.list()->item(0)->text()))
    return false;
  for (const QString& folder : path) {
    if (!WaitFor([&] { return Only(dialog, folder) != nullptr; }) || !DoubleClick(dialog, folder))
      return false;
  }
  const QString last = path.isEmpty() ? QString() : path.back();
  return WaitFor([&] { return last.isEmpty() || dialog.windowTitle().endsWith(" - " + last); });
}

void DriveModalDialog(std::function<void(CExportImportNewDlg&)> steps) {
  // The lambda holds its own copy of steps, as DriveModalDialog has returned by the time the timer
  // fires.
  QTimer::singleShot(0, [steps] {
    CExportImportNewDlg* dialog = nullptr;
    if (WaitFor([&] {
          dialog = dynamic_cast<CExportImportNewDlg*>(QApplication::activeModalWidget());
          return dialog != nullptr;
        }))
      steps(*dialog);
  });
}

}  // namespace ringsmith::phone::testing
