/*
 * Fills a dialog with the sequence's current properties and writes the edits back on request. The
 * constructor keeps what it read in the old_ fields, and Apply compares the widgets with them to
 * decide which setters to call. OK just closes the dialog as accepted, so nothing is written until
 * Apply is called. The sequence is held by reference and must outlive the dialog.
 */
#include "ringsmith/shell/sequence_property_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpinBox>

#include "platform/com/bstr.h"

namespace ringsmith::shell {

namespace {

// Takes ownership of text: copies it up to its terminating zero, then frees it, so the caller must
// not use the pointer again. Null gives an empty string.
QString TakeText(com::BSTR text) {
  QString result = text ? QString::fromUtf16(text) : QString();
  com::SysFreeString(text);
  return result;
}

}  // namespace

SequencePropertyPage::SequencePropertyPage(tonebase::IMIDISequence& sequence, QWidget* parent)
    : QDialog(parent),
      sequence_(sequence),
      name_(new QLineEdit(this)),
      copyright_(new QLineEdit(this)),
      format_(new QComboBox(this)),
      ticks_(new QSpinBox(this)),
      numerator_(new QSpinBox(this)),
      denominator_(new QComboBox(this)),
      optimised_(new QCheckBox(tr("Smallest file (running status)"), this)) {
  setWindowTitle(tr("MIDI File"));
  com::BSTR text = nullptr;
  // Keeps the first failure: once read_result_ holds one, later results do not replace it.
  auto read = [this](com::HRESULT hr) {
    if (com::failed(hr) && com::succeeded(read_result_)) read_result_ = hr;
  };
  read(sequence_.get_SequenceName(&text));
  old_name_ = TakeText(text);
  // TakeText has freed the name. Without this reset, a getter that failed without setting text
  // would leave the old pointer to be freed twice.
  text = nullptr;
  read(sequence_.get_CopyrightNotice(&text));
  old_copyright_ = TakeText(text);
  tonebase::MIDITYPES type{};
  read(sequence_.get_PersistType(&type));
  old_format_ = static_cast<int>(type);
  std::uint32_t ticks = 0;
  read(sequence_.get_TicksPerQuarterNote(&ticks));
  old_ticks_ = static_cast<int>(ticks);
  // These three reads bypass read(), so their failure does not show in failed(); the defaults of
  // 4/4 and not optimised stand instead.
  std::int32_t value = 0;
  if (com::succeeded(sequence_.get_TimeSigNumerator(&value))) old_numerator_ = value;
  if (com::succeeded(sequence_.get_TimeSigDenominator(&value))) old_denominator_ = value;
  if (com::succeeded(sequence_.get_OptimisedSaveMode(&value))) old_optimised_ = value;

  name_->setText(old_name_);
  copyright_->setText(old_copyright_);
  format_->addItem(tr("Format 0: one track"), 0);
  format_->addItem(tr("Format 1: several tracks"), 1);
  format_->setCurrentIndex(format_->findData(old_format_) < 0 ? 1 : format_->findData(old_format_));
  // The range must come before the value: a QSpinBox starts with 0 to 99 and clamps, so 480 would
  // become 99.
  ticks_->setRange(1, 0x7FFF);
  ticks_->setValue(old_ticks_);
  ticks_->setSuffix(tr(" ticks"));
  numerator_->setRange(1, 32);
  numerator_->setValue(old_numerator_);
  for (int d : {1, 2, 4, 8, 16, 32})
    denominator_->addItem(QString::number(d), d);
  // Index and denominator differ, so the item data links them: 8 is found at index 3. A value not
  // in the list selects index 2, which is 4.
  const int d = denominator_->findData(old_denominator_);
  denominator_->setCurrentIndex(d < 0 ? 2 : d);
  optimised_->setChecked(old_optimised_ != 0);

  auto* signature = new QHBoxLayout;
  signature->addWidget(numerator_);
  signature->addWidget(denominator_);
  signature->addStretch();
  auto* form = new QFormLayout;
  form->addRow(tr("&Name:"), name_);
  form->addRow(tr("&Copyright:"), copyright_);
  form->addRow(tr("File &format:"), format_);
  form->addRow(tr("&Resolution:"), ticks_);
  form->addRow(tr("&Time signature:"), signature);
  form->addRow(QString(), optimised_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(420);
}

// Properties written before a failure stay written. The old_ fields are not refreshed, so a second
// call compares with the values first read and writes the same changes again.
com::HRESULT SequencePropertyPage::Apply() {
  if (name_->text() != old_name_) {
    const std::u16string text = name_->text().toStdU16String();
    com::BSTR value = com::SysAllocString(text.c_str());
    const com::HRESULT hr = sequence_.put_SequenceName(value);
    // Freed before the result is tested, so the early return does not leak the string.
    com::SysFreeString(value);
    if (com::failed(hr)) return hr;
  }
  if (copyright_->text() != old_copyright_) {
    const std::u16string text = copyright_->text().toStdU16String();
    com::BSTR value = com::SysAllocString(text.c_str());
    const com::HRESULT hr = sequence_.put_CopyrightNotice(value);
    com::SysFreeString(value);
    if (com::failed(hr)) return hr;
  }
  if (const int format = format_->currentData().toInt(); format != old_format_) {
    if (const com::HRESULT hr = sequence_.put_PersistType(static_cast<tonebase::MIDITYPES>(format));
        com::failed(hr))
      return hr;
  }
  if (ticks_->value() != old_ticks_) {
    if (const com::HRESULT hr = sequence_.put_TicksPerQuarterNote(std::uint32_t(ticks_->value()));
        com::failed(hr))
      return hr;
  }
  const int denominator = denominator_->currentData().toInt();
  // Both parts go in one call even when one changed: 4/4 edited to 3/4 calls SetTimeSignature(3,
  // 4).
  if (numerator_->value() != old_numerator_ || denominator != old_denominator_) {
    if (const com::HRESULT hr = sequence_.SetTimeSignature(numerator_->value(), denominator);
        com::failed(hr))
      return hr;
  }
  // Both sides are reduced to 0 or 1, so a stored -1 with the box still ticked counts as
  // unchanged.
  if (const int optimised = optimised_->isChecked() ? 1 : 0; optimised != (old_optimised_ != 0)) {
    if (const com::HRESULT hr = sequence_.put_OptimisedSaveMode(optimised); com::failed(hr))
      return hr;
  }
  return com::S_OK;
}

}  // namespace ringsmith::shell
