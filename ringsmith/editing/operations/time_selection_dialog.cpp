/*
 * Asks for a length in bars and keeps the last valid number for the caller to read after OK. The
 * field limits what can be typed, and accept copies its number into bars_ before the dialog
 * closes.
 */
#include "ringsmith/editing/operations/time_selection_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ringsmith/editing/operations/floating_point_edit.h"

namespace ringsmith::editing {

CTimeSelectionDlg::CTimeSelectionDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Insert Time"));
  field_ = new CFloatingPointEditCtrl(this);
  field_->setObjectName(QString::number(kLengthField));
  // The field shows "1" and is selected whole, so the first key typed replaces it.
  field_->SetValue(bars_);
  field_->selectAll();

  auto* form = new QFormLayout;
  auto* label = new QLabel(tr("&Length in bars:"), this);
  label->setBuddy(field_);
  form->addRow(label, field_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Time is inserted at the cursor of the current window, in "
                                  "every track."),
                               this));
  layout->addLayout(form);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CTimeSelectionDlg::accept() {
  // An empty field or a lone point gives no number and leaves bars_ at its value, yet the dialog
  // still closes as accepted. A typed 0 is taken over, and InsertTime then does nothing.
  if (const auto value = field_->Value()) bars_ = *value;
  QDialog::accept();
}

}  // namespace ringsmith::editing
