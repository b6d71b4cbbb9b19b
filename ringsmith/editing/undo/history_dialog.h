#pragma once
// CHistoryDlg: shows the steps of the undo history by name, the undo list beside the redo list,
// newest first. It only shows; OK or Cancel close it and change nothing.

#include <QDialog>
#include <QStringList>

class QTreeWidget;

namespace ringsmith::editing {

class CHistoryDlg final : public QDialog {
 public:
  // Control numbers of the two lists; their object names are these numbers.
  static constexpr int kUndoList = 1013;
  static constexpr int kRedoList = 1012;

  CHistoryDlg(const QString& header, const QStringList& undo_names, const QStringList& redo_names,
              QWidget* parent = nullptr);

  QTreeWidget* undo_list() const { return undo_list_; }
  QTreeWidget* redo_list() const { return redo_list_; }

 private:
  QTreeWidget* undo_list_;
  QTreeWidget* redo_list_;
};

}  // namespace ringsmith::editing
