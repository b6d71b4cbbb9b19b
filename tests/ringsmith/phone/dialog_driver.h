#pragma once
// Drives the phone dialog as a user would, with QTest mouse events on its real widgets, and
// waits (running Qt's loop, which also pumps the thread's message queue) for the component's
// reports to show.

#include <QString>
#include <QStringList>
#include <functional>

class QListWidget;

namespace ringsmith::phone {

class CExportImportNewDlg;

namespace testing {

QStringList Entries(QListWidget* list);
// Runs Qt's loop until done() or 20 s; false at the time limit.
bool WaitFor(const std::function<bool()>& done);
// Double-clicks (or clicks) the one entry called text; false when there is not exactly one.
bool DoubleClick(CExportImportNewDlg& dialog, const QString& text);
bool Select(CExportImportNewDlg& dialog, const QString& text);
// Opens the first phone listed, then each folder of path in turn; true once the last one has
// been asked for and its title shows.
bool Browse(CExportImportNewDlg& dialog, const QStringList& path);
// Runs steps on the phone dialog that a command shows modally, once it is up.
void DriveModalDialog(std::function<void(CExportImportNewDlg&)> steps);

}  // namespace testing
}  // namespace ringsmith::phone
