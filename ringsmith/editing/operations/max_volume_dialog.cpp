/*
 * Shows two checkboxes, both ticked at first, and turns their state into the option bits that
 * Maximize Volume hands to its command. The boxes are read when asked for, not copied on OK, so
 * the dialog object must still exist when the caller wants the answer.
 */
#include "ringsmith/editing/operations/max_volume_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace ringsmith::editing {

CMaxVolumeDlg::CMaxVolumeDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle(tr("Maximize Volume"));
  reset_volume_ = new QCheckBox(tr("Set the &volume of every channel to full"), this);
  reset_volume_->setObjectName(QString::number(kResetVolumeBox));
  reset_volume_->setChecked(true);
  velocities_ = new QCheckBox(tr("Play every &note at full velocity"), this);
  velocities_->setObjectName(QString::number(kVelocityBox));
  velocities_->setChecked(true);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(reset_volume_);
  layout->addWidget(velocities_);
  layout->addWidget(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool CMaxVolumeDlg::reset_volume() const {
  return reset_volume_->isChecked();
}

bool CMaxVolumeDlg::set_velocities() const {
  return velocities_->isChecked();
}

// Each box contributes its own bit: both ticked give 3, velocities alone 2, volume alone 1 and
// neither 0.
std::uint32_t CMaxVolumeDlg::option_bits() const {
  return (set_velocities() ? 2u : 0u) + (reset_volume() ? 1u : 0u);
}

}  // namespace ringsmith::editing
