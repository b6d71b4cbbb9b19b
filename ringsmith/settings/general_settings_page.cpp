/*
 * Turns a GeneralSettingsValues copy into controls and, through Read(), the controls back into
 * such a copy. The constructor fills the controls first, connects their signals afterwards and
 * then applies the enabling rules once, so building the page emits no changed(). Later, a toggle
 * that other controls depend on runs ApplyEnablingRules() before changed() goes out. Two
 * conversions have to stay paired between the constructor and Read(): the device list's index is
 * the device number, and the "Phone profile off" box is the opposite of enable_profile.
 */
#include "ringsmith/settings/general_settings_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "ringsmith/settings/numbered_control.h"

namespace ringsmith::settings {

namespace {

// A signed number edit: digits with an optional minus sign, like the number edits of the
// templates; what it holds is taken as it is.
QLineEdit* NumberEdit(int number, std::int32_t value, QWidget* parent) {
  auto* edit = Numbered(new QLineEdit(QString::number(value), parent), number);
  // Nine digits at most keep a typed number inside std::int32_t: the lowest, -999999999, is still
  // above -2147483648. An empty text and a lone minus sign match as well, which is why NumberOf()
  // needs a fallback.
  edit->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,9}")), edit));
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-000000000")) + 16);
  return edit;
}

// The fallback 0 serves the empty text and the lone "-" that the validator accepts; "-12" gives
// -12.
std::int32_t NumberOf(const QLineEdit* edit) {
  bool ok = false;
  const int value = edit->text().toInt(&ok);
  return ok ? value : 0;
}

}  // namespace

CGeneralSettings::CGeneralSettings(const GeneralSettingsValues& values, QWidget* parent)
    : QWidget(parent), device_names_(values.device_names) {
  auto* output = new QGroupBox(tr("Output"), this);
  use_device_ = Numbered(new QCheckBox(tr("&Play on a MIDI output device"), output), kUseDevice);
  use_device_->setChecked(values.use_device);
  device_ = Numbered(new QComboBox(output), kDevice);
  // Entries go in by device number with none left out, so the list index can be read back as the
  // device number.
  for (const std::string& name : values.device_names)
    device_->addItem(QString::fromStdString(name));
  // A number that fits no entry falls back to the first: with three devices, 5 or -1 selects entry
  // 0. With no devices the index stays -1. Whether the selection counts at all is up to
  // use_device_.
  const int count = static_cast<int>(values.device_names.size());
  device_->setCurrentIndex(values.device >= 0 && values.device < count ? values.device
                                                                       : (count > 0 ? 0 : -1));
  device_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  device_label_ = Numbered(new QLabel(tr("&Device:"), output), kDeviceLabel);
  device_label_->setBuddy(device_);
  device_note_ =
      Numbered(new QLabel(tr("Playback and the note preview both sound on this device."), output),
               kDeviceNote);
  device_note_->setWordWrap(true);
  preview_note_ = Numbered(new QCheckBox(tr("P&review notes while editing"), output), kPreviewNote);
  preview_note_->setChecked(values.preview_note);
  auto* output_layout = new QFormLayout(output);
  output_layout->addRow(use_device_);
  output_layout->addRow(device_label_, device_);
  output_layout->addRow(device_note_);
  output_layout->addRow(preview_note_);

  auto* without_profile = new QGroupBox(tr("Playback without the phone profile"), this);
  profile_off_ = Numbered(new QCheckBox(tr("Phone profile &off"), without_profile), kProfileOff);
  profile_off_->setChecked(!values.enable_profile);
  gm_mapping_ =
      Numbered(new QCheckBox(tr("Use &General MIDI instruments"), without_profile), kUseGmMapping);
  gm_mapping_->setChecked(values.use_gm_mapping);
  limit_polyphony_ =
      Numbered(new QCheckBox(tr("&Limit the polyphony"), without_profile), kLimitPolyphony);
  limit_polyphony_->setChecked(values.limit_polyphony);
  max_poly_ = NumberEdit(kMaxPoly, values.max_poly, without_profile);
  max_poly_label_ =
      Numbered(new QLabel(tr("&Maximum notes at once:"), without_profile), kMaxPolyLabel);
  max_poly_label_->setBuddy(max_poly_);
  auto* profile_layout = new QFormLayout(without_profile);
  profile_layout->addRow(profile_off_);
  profile_layout->addRow(gm_mapping_);
  profile_layout->addRow(limit_polyphony_);
  profile_layout->addRow(max_poly_label_, max_poly_);

  auto* editing = new QGroupBox(tr("Editing"), this);
  undo_size_ = NumberEdit(kUndoHistorySize, values.undo_history_size, editing);
  auto* undo_label = new QLabel(tr("&Undo steps kept:"), editing);
  undo_label->setBuddy(undo_size_);
  auto* editing_layout = new QFormLayout(editing);
  editing_layout->addRow(undo_label, undo_size_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(output);
  layout->addWidget(without_profile);
  layout->addWidget(editing);
  layout->addStretch(1);

  // These boxes decide which other controls are enabled, so the rules run first and a receiver of
  // changed() finds the enabled states up to date.
  for (QCheckBox* box : {use_device_, profile_off_, limit_polyphony_}) {
    connect(box, &QCheckBox::toggled, this, [this] {
      ApplyEnablingRules();
      emit changed();
    });
  }
  connect(max_poly_, &QLineEdit::textEdited, this, [this] {
    ApplyEnablingRules();
    emit changed();
  });
  for (QCheckBox* box : {gm_mapping_, preview_note_})
    connect(box, &QCheckBox::toggled, this, &CGeneralSettings::changed);
  connect(undo_size_, &QLineEdit::textEdited, this, &CGeneralSettings::changed);
  connect(device_, &QComboBox::currentIndexChanged, this, &CGeneralSettings::changed);
  ApplyEnablingRules();
}

void CGeneralSettings::ApplyEnablingRules() {
  const bool profile_off = profile_off_->isChecked();
  gm_mapping_->setEnabled(profile_off);
  limit_polyphony_->setEnabled(profile_off);
  // Both conditions are needed: with the profile on, a ticked limit box is itself disabled and
  // must not leave the number editable.
  const bool limited = profile_off && limit_polyphony_->isChecked();
  max_poly_->setEnabled(limited);
  max_poly_label_->setEnabled(limited);
  const bool use_device = use_device_->isChecked();
  for (QWidget* widget : {static_cast<QWidget*>(device_), static_cast<QWidget*>(device_label_),
                          static_cast<QWidget*>(device_note_)})
    widget->setEnabled(use_device);
}

// Disabled controls are read like the others, so a choice that does not apply at the moment is
// kept: with the profile on and the limit box ticked, limit_polyphony still comes back true.
GeneralSettingsValues CGeneralSettings::Read() const {
  GeneralSettingsValues values;
  values.device_names = device_names_;
  values.device = device_->currentIndex();
  values.use_device = use_device_->isChecked();
  values.preview_note = preview_note_->isChecked();
  values.max_poly = NumberOf(max_poly_);
  values.enable_profile = !profile_off_->isChecked();
  values.limit_polyphony = limit_polyphony_->isChecked();
  values.use_gm_mapping = gm_mapping_->isChecked();
  values.undo_history_size = NumberOf(undo_size_);
  return values;
}

}  // namespace ringsmith::settings
