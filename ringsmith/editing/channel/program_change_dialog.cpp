/*
 * Offers the instrument names of a phone profile in one combo and turns the chosen name back into
 * a program number. The stored program changes only when accept() finds a valid one; otherwise the
 * refused callback runs and the dialog stays open.
 */
#include "ringsmith/editing/channel/program_change_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace ringsmith::editing {

CProgramChangeDlg::CProgramChangeDlg(const profiles::PhoneProfile& profile,
                                     profiles::NameSettings names, int program,
                                     std::function<void()> refused, QWidget* parent)
    : QDialog(parent),
      profile_(profile),
      names_(names),
      refused_(std::move(refused)),
      program_(program) {
  setWindowTitle(tr("Program Change"));
  combo_ = new QComboBox(this);
  combo_->setObjectName(QString::number(kProgramCombo));
  // Long lists open as a scrolling list rather than over the whole screen.
  combo_->setMaxVisibleItems(16);
  const profiles::ProgramChoices choices = profiles::GetProgramChoices(profile, names, program);
  for (const std::string& name : choices.names)
    combo_->addItem(QString::fromStdString(name));
  combo_->setCurrentIndex(choices.selected);

  auto* form = new QFormLayout;
  auto* label = new QLabel(tr("&Instrument:"), this);
  label->setBuddy(combo_);
  form->addRow(label, combo_);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // Ties the dialog to its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  combo_->setFocus();
}

void CProgramChangeDlg::accept() {
  const int index = combo_->currentIndex();
  // The name is looked up instead of the index, as a position in the list need not be the program
  // number. Without a selection the result is -1 and is refused below.
  const int program =
      index < 0 ? -1
                : profiles::ProgramForChoice(profile_, names_, combo_->currentText().toStdString());
  if (program < 0 || program > 127) {
    if (refused_) refused_();
    // Returning before QDialog::accept keeps the dialog open for another choice, with or without a
    // callback.
    return;
  }
  program_ = program;
  QDialog::accept();
}

}  // namespace ringsmith::editing
