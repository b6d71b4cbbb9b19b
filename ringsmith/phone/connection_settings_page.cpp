/*
 * Lets the user edit how the phone component reaches phones: the gammu model, connection and
 * device, and a list of folders. Values cross to the component as BSTR texts; Load fills the
 * widgets and Apply sends them back, so nothing reaches the component while the user is still
 * editing. The folders cross as one text with a line per folder, and Apply sends just the
 * differences. OK closes the dialog when Apply succeeds and otherwise leaves it open with the
 * component's error on the page. Neither constructor calls Load, so the fields hold no stored
 * settings until the owner does.
 */
#include "ringsmith/phone/connection_settings_page.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ringsmith/phone/bstr_text.h"

namespace ringsmith::phone {

namespace {}  // namespace

ConnectionSettingsPage::ConnectionSettingsPage(handsetlink::IHandsetLink* link, QWidget* parent)
    : QWidget(parent), link_(com::ComPtr<handsetlink::IHandsetLink>::share(link)) {
  model_ = new QComboBox(this);
  model_->setEditable(true);
  // The empty first entry stands for having no gammu phone. As the box is editable, Load can also
  // show a stored model that is not in this list.
  model_->addItems({QString(), QStringLiteral("at"), QStringLiteral("auto"),
                    QStringLiteral("dummy"), QStringLiteral("obex")});
  model_->setToolTip(
      tr("The phone model as gammu names it; empty for no cable or Bluetooth phone."));
  connection_ = new QComboBox(this);
  connection_->setEditable(true);
  connection_->addItems({QStringLiteral("at115200"), QStringLiteral("at19200"),
                         QStringLiteral("bluetooth"), QStringLiteral("blueobex"),
                         QStringLiteral("dku2"), QStringLiteral("fbus"), QStringLiteral("none")});
  device_ = new QLineEdit(this);
  device_->setPlaceholderText(QStringLiteral("/dev/ttyACM0"));
  folders_ = new QListWidget(this);
  add_ = new QPushButton(tr("Add Folder..."), this);
  remove_ = new QPushButton(tr("Remove"), this);
  error_ = new QLabel(this);
  error_->setWordWrap(true);
  error_->hide();

  auto* gammu = new QGroupBox(tr("Cable or Bluetooth phone (gammu)"), this);
  auto* form = new QFormLayout(gammu);
  form->addRow(tr("&Model:"), model_);
  form->addRow(tr("&Connection:"), connection_);
  form->addRow(tr("&Device:"), device_);

  auto* mounted = new QGroupBox(tr("Folders shown as phones"), this);
  auto* folder_buttons = new QVBoxLayout;
  folder_buttons->addWidget(add_);
  folder_buttons->addWidget(remove_);
  folder_buttons->addStretch();
  auto* folder_row = new QHBoxLayout(mounted);
  folder_row->addWidget(folders_, 1);
  folder_row->addLayout(folder_buttons);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(gammu);
  layout->addWidget(mounted, 1);
  layout->addWidget(new QLabel(tr("Phones that the desktop mounts (MTP, OBEX) are found by "
                                  "themselves."),
                               this));
  layout->addWidget(error_);

  connect(add_, &QPushButton::clicked, this, [this] {
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Folder of a Phone"));
    // A cancelled folder dialog returns an empty string, which must not become an entry.
    if (!folder.isEmpty()) AddFolderToList(folder);
  });
  // Deleting a QListWidgetItem also takes it out of its list; without a current item the pointer
  // is null and delete does nothing.
  connect(remove_, &QPushButton::clicked, this, [this] { delete folders_->currentItem(); });
}

void ConnectionSettingsPage::AddFolderToList(const QString& path) {
  if (folders_->findItems(path, Qt::MatchExactly).isEmpty()) folders_->addItem(path);
}

// Stops at the first setting that cannot be read: fields before it then show the new values, later
// ones keep the old. The folder list is cleared only after GetFolders has succeeded.
bool ConnectionSettingsPage::Load() {
  if (!link_) return false;
  com::Bstr value;
  if (com::failed(
          link_->GetConnectionSetting(com::Bstr(handsetlink::kSettingModel).get(), value.put())))
    return false;
  model_->setCurrentText(ToQString(value));
  if (com::failed(link_->GetConnectionSetting(com::Bstr(handsetlink::kSettingConnection).get(),
                                              value.put())))
    return false;
  connection_->setCurrentText(ToQString(value));
  if (com::failed(
          link_->GetConnectionSetting(com::Bstr(handsetlink::kSettingDevice).get(), value.put())))
    return false;
  device_->setText(ToQString(value));
  if (com::failed(link_->GetFolders(value.put()))) return false;
  folders_->clear();
  // Empty lines are dropped, so "/a\n\n/b\n" gives the two entries /a and /b.
  for (const QString& line : ToQString(value).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    folders_->addItem(line);
  return true;
}

bool ConnectionSettingsPage::Apply() {
  const auto put = [this](const char16_t* name, const QString& value) {
    return com::succeeded(link_->PutConnectionSetting(com::Bstr(name).get(), ToBstr(value).get()));
  };
  // The chain stops at the first refusal: when the connection is refused, the model is already
  // written and the device is not sent. The folder changes below run in either case.
  bool ok = put(handsetlink::kSettingModel, model_->currentText().trimmed()) &&
            put(handsetlink::kSettingConnection, connection_->currentText().trimmed()) &&
            put(handsetlink::kSettingDevice, device_->text().trimmed());
  com::Bstr stored;
  link_->GetFolders(stored.put());
  const QStringList before = ToQString(stored).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  QStringList after;
  for (int row = 0; row < folders_->count(); ++row)
    after << folders_->item(row)->text();
  // With /a and /b stored and /b and /c in the list, /a is removed here, /c is added by the next
  // loop and /b is left alone.
  for (const QString& folder : before) {
    if (!after.contains(folder)) link_->RemoveFolder(ToBstr(folder).get());
  }
  for (const QString& folder : after) {
    if (!before.contains(folder) && com::failed(link_->AddFolder(ToBstr(folder).get()))) ok = false;
  }
  if (!ok) {
    com::Bstr why;
    link_->GetLastError(why.put());
    error_->setText(ToQString(why));
    error_->show();
  }
  return ok;
}

ConnectionSettingsDialog::ConnectionSettingsDialog(handsetlink::IHandsetLink* link, QWidget* parent)
    : QDialog(parent), page_(new ConnectionSettingsPage(link, this)) {
  setWindowTitle(QStringLiteral("Mobile Phone Connection"));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(page_);
  layout->addWidget(buttons);
  // accept is virtual, so this connection reaches the override below although it names
  // QDialog::accept.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void ConnectionSettingsDialog::accept() {
  if (page_->Apply()) QDialog::accept();
}

}  // namespace ringsmith::phone
