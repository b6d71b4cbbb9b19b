/*
 * Builds the form for one channel's settings from a copy of the given InstrumentProperties and
 * writes the choices back to that copy only in accept(). The constructor makes the widgets first,
 * then fills the list and combos, then calls UpdateEnabling, which touches widgets of all three
 * boxes. The list and the program combo follow each other: a program picked in the combo refills
 * the list, and a row picked in the list moves the combo. The syncing_ flag, and signals that only
 * a user's action sends, keep the two from answering each other.
 */
#include "ringsmith/editing/channel/instrument_properties_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ringsmith/profiles/general_midi.h"

namespace ringsmith::editing {
namespace {

QString Id(int id) {
  return QString::number(id);
}

// The buddy needs its object name before this call: the label's own name is built from it, such as
// label218 for the channel combo, and UpdateEnabling finds some labels by that name.
QLabel* LabelFor(QWidget* buddy, const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setBuddy(buddy);
  label->setObjectName(QStringLiteral("label") + buddy->objectName());
  return label;
}

}  // namespace

CInstrumentPropertiesDlg::CInstrumentPropertiesDlg(const InstrumentProperties& properties,
                                                   InstrumentNameSource names, QWidget* parent)
    : QDialog(parent), properties_(properties), names_(std::move(names)) {
  setWindowTitle(tr("Instrument Properties"));
  auto* layout = new QVBoxLayout(this);
  // Made in reading order, which is the order Tab follows.
  layout->addWidget(BuildKindBox());
  layout->addWidget(BuildInstrumentBox(), 1);
  layout->addWidget(BuildChannelBox());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  FillList(properties_.program);
  FillChannels();
  FillPriorities();
  UpdateEnabling();
  // The list is disabled for percussion and vibra alert, and a disabled widget cannot take the
  // keyboard focus, so OK gets it then.
  if (list_->isEnabled()) {
    list_->setFocus();
  } else {
    buttons->button(QDialogButtonBox::Ok)->setFocus();
  }
}

QWidget* CInstrumentPropertiesDlg::BuildKindBox() {
  auto* box = new QGroupBox(tr("Kind"), this);
  melodic_ = new QRadioButton(tr("&Melodic instrument"), box);
  melodic_->setObjectName(Id(kMelodicButton));
  percussion_ = new QRadioButton(tr("&Percussion"), box);
  percussion_->setObjectName(Id(kPercussionButton));
  vibra_ = new QRadioButton(tr("&Vibra alert"), box);
  vibra_->setObjectName(Id(kVibraButton));
  auto* row = new QHBoxLayout(box);
  for (QRadioButton* button : {melodic_, percussion_, vibra_}) {
    row->addWidget(button);
    // clicked comes only from a user's action, so the setChecked below does not run UpdateEnabling
    // while the list and the channel box are still null.
    connect(button, &QAbstractButton::clicked, this, [this] { UpdateEnabling(); });
  }
  row->addStretch(1);

  // Vibra alert wins over the channel number. Percussion is also the start when channel 9 is the
  // only one that could be left, since the other two kinds need a melodic channel.
  QRadioButton* kind = melodic_;
  if (properties_.vibra) {
    kind = vibra_;
  } else if (properties_.channel == kPercussionChannel || properties_.percussion ||
             !properties_.HasFreeMelodicChannel()) {
    kind = percussion_;
  }
  kind->setChecked(true);
  return box;
}

QWidget* CInstrumentPropertiesDlg::BuildInstrumentBox() {
  auto* box = new QGroupBox(tr("Instrument"), this);
  list_ = new QTreeWidget(box);
  list_->setObjectName(Id(kInstrumentList));
  list_->setColumnCount(1);
  list_->setHeaderLabels({names_.list_header});
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setIconSize(QSize(16, 16));
  list_->header()->setStretchLastSection(true);
  // Room for a dozen names at the font in use, whatever its size.
  const QFontMetrics metrics(list_->font());
  list_->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 22, metrics.height() * 12);
  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { OnRowChosen(); });

  program_ = new QComboBox(box);
  program_->setObjectName(Id(kProgramCombo));
  program_->setMaxVisibleItems(16);
  for (std::string_view name : profiles::general_midi::ProgramNames())
    program_->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())));
  // A program outside 0 to 127 leaves the combo without a selection, and accept() then keeps the
  // program as it came.
  program_->setCurrentIndex(
      properties_.program >= 0 && properties_.program < 128 ? properties_.program : -1);
  // activated is not sent by setCurrentIndex, so when OnRowChosen moves the combo the list is not
  // refilled under the user's selection.
  connect(program_, &QComboBox::activated, this, [this](int index) { OnProgramChosen(index); });

  profile_button_ = new QPushButton(tr("Phone Pro&file..."), box);
  profile_button_->setObjectName(Id(kProfileButton));
  profile_button_->setEnabled(static_cast<bool>(names_.open_profile_settings));
  // Keeps Enter for OK; an auto-default button would take the key while it has the focus.
  profile_button_->setAutoDefault(false);
  connect(profile_button_, &QPushButton::clicked, this, [this] { OpenProfileSettings(); });

  list_label_ = LabelFor(list_, tr("&Instrument:"), box);
  program_label_ = LabelFor(program_, tr("&General MIDI program:"), box);
  auto* grid = new QGridLayout(box);
  grid->addWidget(list_label_, 0, 0, Qt::AlignLeft | Qt::AlignTop);
  grid->addWidget(list_, 0, 1);
  grid->addWidget(program_label_, 1, 0);
  grid->addWidget(program_, 1, 1);
  grid->addWidget(profile_button_, 2, 1, Qt::AlignRight);
  grid->setRowStretch(0, 1);
  grid->setColumnStretch(1, 1);
  return box;
}

QWidget* CInstrumentPropertiesDlg::BuildChannelBox() {
  auto* box = new QGroupBox(tr("Channel"), this);
  channel_ = new QComboBox(box);
  channel_->setObjectName(Id(kChannelCombo));
  sp_midi_ = new QCheckBox(tr("&SP-MIDI: the phone plays channels by priority"), box);
  sp_midi_->setObjectName(Id(kSpMidiCheck));
  sp_midi_->setChecked(properties_.sp_midi);
  connect(sp_midi_, &QAbstractButton::clicked, this, [this] { UpdateEnabling(); });
  priority_ = new QComboBox(box);
  priority_->setObjectName(Id(kPriorityCombo));
  // activated is sent even when the user picks the entry already shown, so confirming that entry
  // counts as a choice. The setCurrentIndex in FillPriorities does not set the flag.
  connect(priority_, &QComboBox::activated, this, [this] { priority_chosen_ = true; });
  mip_ = new QLineEdit(box);
  mip_->setObjectName(Id(kMipField));
  mip_->setReadOnly(true);
  if (properties_.mip != -1) mip_->setText(QString::number(properties_.mip));

  auto* form = new QFormLayout(box);
  form->addRow(LabelFor(channel_, tr("&Channel:"), box), channel_);
  form->addRow(sp_midi_);
  form->addRow(LabelFor(priority_, tr("P&riority (1 is the highest):"), box), priority_);
  form->addRow(LabelFor(mip_, tr("Maximum polyphony (MIP):"), box), mip_);
  return box;
}

// Asks the source at each call, so a change made in the profile settings is seen at the next fill
// or row choice. Default settings stand in when no source is set.
profiles::NameSettings CInstrumentPropertiesDlg::NameSettings() const {
  return names_.settings ? names_.settings() : profiles::NameSettings{};
}

const profiles::PhoneProfile& CInstrumentPropertiesDlg::Profile() const {
  static const profiles::PhoneProfile kNoProfile;
  return names_.profile ? *names_.profile : kNoProfile;
}

// Rebuilds the rows for the current profile and name settings and selects the one for program.
// Clearing and selecting both send currentItemChanged; without syncing_, OnRowChosen would map a
// row's name back to a program and could move the combo off the one just chosen.
void CInstrumentPropertiesDlg::FillList(int program) {
  const profiles::ProgramChoices choices =
      profiles::GetProgramChoices(Profile(), NameSettings(), program);
  syncing_ = true;
  list_->clear();
  for (const std::string& name : choices.names) {
    auto* item = new QTreeWidgetItem(list_, {QString::fromStdString(name)});
    item->setIcon(0, names_.row_icon);
  }
  // No row is selected when the choices give no valid index for the program.
  if (choices.selected >= 0 && choices.selected < list_->topLevelItemCount()) {
    QTreeWidgetItem* item = list_->topLevelItem(choices.selected);
    list_->setCurrentItem(item);
    list_->scrollToItem(item, QAbstractItemView::PositionAtCenter);
  }
  syncing_ = false;
}

// Entries are numbered from 1 and skip taken channels and channel 9, so an entry's position is not
// its channel. With channels 0 and 1 taken the first entry reads 3 and means channel 2, which is
// why accept() reads the text instead of the index.
void CInstrumentPropertiesDlg::FillChannels() {
  for (int c = 0; c < 16; ++c) {
    if (c == kPercussionChannel || !properties_.free_channels[c]) continue;
    channel_->addItem(QString::number(c + 1));
    if (c == properties_.channel) channel_->setCurrentIndex(channel_->count() - 1);
  }
  if (channel_->currentIndex() < 0 && channel_->count() > 0) channel_->setCurrentIndex(0);
}

// The edited channel counts as free, so the extra entry is its own place among the others. With
// three other channels in use the entries are 1 to 4: priority 1 selects the entry 2, while -1 or
// anything from 4 up shows the last entry.
void CInstrumentPropertiesDlg::FillPriorities() {
  const int count = properties_.UsedChannelCount() + 1;
  for (int p = 1; p <= count; ++p)
    priority_->addItem(QString::number(p));
  const bool known = properties_.priority >= 0 && properties_.priority < count;
  priority_->setCurrentIndex(known ? properties_.priority : count - 1);
}

void CInstrumentPropertiesDlg::UpdateEnabling() {
  const bool melodic_free = properties_.HasFreeMelodicChannel();
  // One vibra-alert channel at most, and only where the phone has a vibra.
  const bool vibra_possible = properties_.vibra_allowed || properties_.vibra;
  // A vibra-alert channel takes its number from the channel combo, which never offers 9, so it
  // needs a free melodic channel too. A channel that is already vibra alert keeps the choice even
  // when no new one is allowed.
  vibra_->setEnabled(vibra_possible && melodic_free);
  melodic_->setEnabled(melodic_free);
  percussion_->setEnabled(properties_.free_channels[kPercussionChannel]);

  // Vibra alert forces SP-MIDI on and locks the box. Going back to another kind unlocks it but
  // leaves it checked. setChecked does not send clicked, so this does not call the method again.
  if (vibra_->isChecked()) {
    sp_midi_->setChecked(true);
    sp_midi_->setEnabled(false);
  } else {
    sp_midi_->setEnabled(true);
  }
  const bool melodic = melodic_->isChecked();
  for (QWidget* widget : {static_cast<QWidget*>(list_), static_cast<QWidget*>(list_label_),
                          static_cast<QWidget*>(program_), static_cast<QWidget*>(program_label_)})
    widget->setEnabled(melodic);
  channel_->setEnabled(!percussion_->isChecked());
  priority_->setEnabled(sp_midi_->isChecked());
  mip_->setEnabled(sp_midi_->isChecked() && properties_.mip != -1);
  for (QWidget* field : {static_cast<QWidget*>(channel_), static_cast<QWidget*>(priority_),
                         static_cast<QWidget*>(mip_)}) {
    if (auto* label = findChild<QLabel*>(QStringLiteral("label") + field->objectName()))
      label->setEnabled(field->isEnabled());
  }
}

void CInstrumentPropertiesDlg::OnProgramChosen(int program) {
  FillList(program);
}

// Moves the program combo to the program behind the chosen name; the combo stays where it is when
// the name maps to no program in its range.
void CInstrumentPropertiesDlg::OnRowChosen() {
  if (syncing_ || !list_->currentItem()) return;
  const int program = profiles::ProgramForChoice(Profile(), NameSettings(),
                                                 list_->currentItem()->text(0).toStdString());
  if (program >= 0 && program < program_->count()) program_->setCurrentIndex(program);
}

void CInstrumentPropertiesDlg::OpenProfileSettings() {
  if (!names_.open_profile_settings) return;
  names_.open_profile_settings();
  // The settings may have changed the profile or the way names are shown, so the rows are rebuilt
  // around the program still held by the combo.
  FillList(program_->currentIndex());
}

// Fields without a usable selection keep their old value. For percussion the disabled channel
// combo is still read, so the percussion flag, not channel, tells the kind. A priority of -1
// becomes the last entry even if the user never touched the combo.
void CInstrumentPropertiesDlg::accept() {
  if (program_->currentIndex() >= 0) properties_.program = program_->currentIndex();
  bool number = false;
  const int channel = channel_->currentText().toInt(&number);
  if (number) properties_.channel = channel - 1;
  properties_.vibra = vibra_->isChecked();
  properties_.percussion = percussion_->isChecked();
  // A priority beyond the entries (the sequence lists more channels than have windows) stays
  // as it was unless the user chose another.
  const bool beyond = properties_.priority >= priority_->count();
  if (!beyond || priority_chosen_) properties_.priority = priority_->currentIndex();
  properties_.sp_midi = sp_midi_->isChecked();
  QDialog::accept();
}

}  // namespace ringsmith::editing
