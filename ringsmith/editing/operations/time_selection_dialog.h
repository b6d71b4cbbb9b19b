#pragma once
// CTimeSelectionDlg: asks how many bars of time to insert. The length is a decimal number of
// bars, 1 when the dialog opens; OK takes the field's number, and an empty field keeps the
// length it had.

#include <QDialog>

namespace ringsmith::editing {

class CFloatingPointEditCtrl;

class CTimeSelectionDlg final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kLengthField = 1011;

  explicit CTimeSelectionDlg(QWidget* parent = nullptr);

  double bars() const { return bars_; }
  CFloatingPointEditCtrl& field() { return *field_; }

  void accept() override;

 private:
  double bars_ = 1.0;
  CFloatingPointEditCtrl* field_ = nullptr;
};

}  // namespace ringsmith::editing
