/*
 * Keeps a combo box, the path vector paths_ and the details shown below them in step. An index in
 * list_ is also the index in paths_, and a rebuild fills both in the same order, which
 * ChosenPath() and the selection handler rest on. Selecting an entry or importing a file leads to
 * Show(), which loads that file into a temporary profile, and then to changed(). Rebuilding is
 * done with the list's signals blocked, so a half-filled list reaches no handler.
 */
#include "ringsmith/settings/phone_profile_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

#include "ringsmith/profiles/phone_profile.h"
#include "ringsmith/settings/numbered_control.h"

namespace ringsmith::settings {

namespace {

QString DisplayName(const std::filesystem::path& path) {
  return QString::fromStdString(profiles::GetDisplayName(path));
}

QString PathText(const std::filesystem::path& path) {
  return QString::fromStdString(path.string());
}

std::filesystem::path ChooseProfileFile(QWidget* parent) {
  const QString file =
      QFileDialog::getOpenFileName(parent, CPhoneProfileDlg::tr("Import Phone Profile"),
                                   QDir::homePath(), CPhoneProfileDlg::tr("Profiles (*.ini)"));
  return file.isEmpty() ? std::filesystem::path() : std::filesystem::path(file.toStdString());
}

QListWidget* NameList(int number, QWidget* parent) {
  auto* list = Numbered(new QListWidget(parent), number);
  list->setIconSize(QSize(16, 16));
  list->setUniformItemSizes(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  return list;
}

// clear() deletes the old items; each new one appends itself to the list, which owns it from then
// on.
void FillNames(QListWidget* list, const std::vector<std::string>& names, const QIcon& icon) {
  list->clear();
  for (const std::string& name : names)
    new QListWidgetItem(icon, QString::fromStdString(name), list);
}

}  // namespace

CPhoneProfileDlg::CPhoneProfileDlg(profiles::ProfileFolder folder, std::filesystem::path current,
                                   QIcon program_icon, QIcon drum_icon, QWidget* parent)
    : QWidget(parent),
      folder_(std::move(folder)),
      current_(std::move(current)),
      program_icon_(std::move(program_icon)),
      drum_icon_(std::move(drum_icon)),
      chooser_(ChooseProfileFile) {
  list_ = Numbered(new QComboBox(this), kProfileList);
  list_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* list_label = new QLabel(tr("&Phone:"), this);
  list_label->setBuddy(list_);
  import_ = Numbered(new QPushButton(tr("&Import..."), this), kImport);
  polyphony_ = Numbered(new QLabel(this), kPolyphony);
  path_ = Numbered(new QLabel(this), kPath);
  path_->setWordWrap(true);
  path_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  description_ = Numbered(new QLabel(this), kDescription);
  description_->setWordWrap(true);
  vibra_ = Numbered(new QCheckBox(tr("Vibra alert"), this), kVibra);
  // It shows what the profile says; the user does not change it here.
  vibra_->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Ignoring the mouse alone would leave the box reachable with Tab and switchable with the space
  // bar.
  vibra_->setFocusPolicy(Qt::NoFocus);
  program_names_ = NameList(kProgramNames, this);
  drum_names_ = NameList(kDrumNames, this);
  auto* program_label = new QLabel(tr("I&nstruments:"), this);
  program_label->setBuddy(program_names_);
  auto* drum_label = new QLabel(tr("&Drums:"), this);
  drum_label->setBuddy(drum_names_);

  auto* top = new QHBoxLayout;
  top->addWidget(list_label);
  top->addWidget(list_, 1);
  top->addWidget(import_);
  auto* facts = new QFormLayout;
  facts->addRow(tr("Polyphony:"), polyphony_);
  facts->addRow(tr("File:"), path_);
  facts->addRow(tr("Description:"), description_);
  facts->addRow(QString(), vibra_);
  auto* names = new QGridLayout;
  names->addWidget(program_label, 0, 0);
  names->addWidget(drum_label, 0, 1);
  names->addWidget(program_names_, 1, 0);
  names->addWidget(drum_names_, 1, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(facts);
  layout->addLayout(names, 1);

  FillList();
  // The entry of the current file itself when it is listed; else, as a prefix search would,
  // the first whose name begins with the current one's.
  const QString current_name = DisplayName(current_);
  // The exact pass comes first, so a similar name earlier in the list cannot win over the file
  // itself. Only if it fails are names compared: a current "General.ini" that is not listed can
  // select "General MIDI".
  int selected = -1;
  for (std::size_t i = 0; i < paths_.size() && selected < 0; ++i)
    if (paths_[i] == current_) selected = static_cast<int>(i);
  // Any text starts with an empty one, so without the isEmpty() test an empty current path would
  // select the first profile.
  for (std::size_t i = 0; i < paths_.size() && selected < 0 && !current_name.isEmpty(); ++i)
    if (DisplayName(paths_[i]).startsWith(current_name, Qt::CaseInsensitive))
      selected = static_cast<int>(i);
  {
    const QSignalBlocker quiet(list_);
    // A combo box makes its first entry current when items are added to it while empty, so -1 has
    // to be set too; otherwise ChosenPath() would return the first profile instead of current_.
    list_->setCurrentIndex(selected);
  }
  Show(current_);

  connect(list_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // The index is -1 when nothing is selected, and paths_ must not be read with it.
    if (index < 0 || index >= static_cast<int>(paths_.size())) return;
    Show(paths_[static_cast<std::size_t>(index)]);
    emit changed();
  });
  connect(import_, &QPushButton::clicked, this, &CPhoneProfileDlg::Import);
}

void CPhoneProfileDlg::FillList() {
  folder_.ListProfiles(&paths_);
  const QSignalBlocker quiet(list_);
  list_->clear();
  for (const std::filesystem::path& path : paths_)
    list_->addItem(DisplayName(path));
}

void CPhoneProfileDlg::Show(const std::filesystem::path& path) {
  // A file that went away leaves the fresh profile as it is: an empty one.
  profiles::PhoneProfile profile;
  // The status is not looked at: a failed Load() changes nothing, so the page then shows polyphony
  // -1 and, as the default vibra is 1, a ticked box.
  profile.Load(path);
  polyphony_->setText(QString::number(profile.GetPolyphony()));
  path_->setText(PathText(path));
  description_->setText(QString::fromStdString(profile.GetDescription()));
  vibra_->setChecked(profile.GetVibra() != 0);
  FillNames(program_names_, profile.GetDistinctProgramNames(), program_icon_);
  FillNames(drum_names_, profile.GetDistinctDrumNames(), drum_icon_);
}

void CPhoneProfileDlg::Import() {
  const std::filesystem::path source = chooser_ ? chooser_(this) : std::filesystem::path();
  if (source.empty()) return;
  // The import works on a copy and paths_ is replaced only on success, so after a refusal it still
  // matches the entries of list_.
  std::vector<std::filesystem::path> list = paths_;
  // The file is copied at once, not when the sheet is confirmed; cancelling the sheet leaves it in
  // the user folder.
  const profiles::ImportResult result = folder_.ImportProfile(source, &list);
  if (com::failed(result.status)) {
    if (report_) report_(QString::fromStdString(result.message));
    return;
  }
  paths_ = std::move(list);
  {
    // Clearing, refilling and selecting can each move the current index and run the handler; with
    // signals blocked, one Show() and one changed() below take their place.
    const QSignalBlocker quiet(list_);
    list_->clear();
    for (const std::filesystem::path& path : paths_)
      list_->addItem(DisplayName(path));
    list_->setCurrentIndex(result.index);
  }
  Show(result.destination);
  emit changed();
}

std::filesystem::path CPhoneProfileDlg::ChosenPath() const {
  const int index = list_->currentIndex();
  if (index < 0 || index >= static_cast<int>(paths_.size())) return current_;
  return paths_[static_cast<std::size_t>(index)];
}

}  // namespace ringsmith::settings
