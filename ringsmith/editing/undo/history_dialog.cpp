/*
 * Fills two single-column lists, side by side, from the names passed in and in their given order,
 * above a row with OK and Cancel. The names are copied at construction, so later changes to the
 * history do not show in an open dialog.
 */
#include "ringsmith/editing/undo/history_dialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace ringsmith::editing {
namespace {

QTreeWidget* MakeList(int control, const QString& header, const QStringList& names,
                      QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::number(control));
  list->setColumnCount(1);
  list->setHeaderLabels({header});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::NoSelection);
  // Each item belongs to the list it is constructed with, so no pointer to it is kept.
  for (const QString& name : names)
    new QTreeWidgetItem(list, QStringList{name});
  return list;
}

}  // namespace

CHistoryDlg::CHistoryDlg(const QString& header, const QStringList& undo_names,
                         const QStringList& redo_names, QWidget* parent)
    : QDialog(parent),
      undo_list_(MakeList(kUndoList, header, undo_names, this)),
      redo_list_(MakeList(kRedoList, header, redo_names, this)) {
  auto* lists = new QHBoxLayout;
  lists->addWidget(undo_list_);
  lists->addWidget(redo_list_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  // The row of lists has no parent until this call hands it to the outer layout.
  layout->addLayout(lists);
  layout->addWidget(buttons);
}

}  // namespace ringsmith::editing
