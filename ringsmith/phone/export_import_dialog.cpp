/*
 * Runs the phone browser as a small state machine over a folder stack, a list widget and a map of
 * entries joined to the list by integer keys. Opening an entry pushes or pops the stack, moves the
 * single event connection to the new folder and asks that folder to read itself; its items then
 * come back as events, each adding one sorted row. A transfer moves the connection to the file,
 * and progress events end the dialog once everything has been moved. Every connection change goes
 * disconnect first, then connect, then the call that may cause events. Failures while browsing or
 * uploading leave the dialog open, while an import that cannot start closes it.
 */
#include "ringsmith/phone/export_import_dialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "handsetlink/file_name_check.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_sink.h"
#include "platform/ui/wait_cursor.h"
#include "ringsmith/phone/bstr_text.h"
#include "tonebase/midi_sequence.h"

namespace ringsmith::phone {

using handsetlink::IHandsetDevice;
using handsetlink::IHandsetDeviceInfo;
using handsetlink::IHandsetFolder;
using handsetlink::IHandsetItem;
using handsetlink::IHandsetLinkEvents;

namespace {

// The list row carries only this key; kind, ID and name of the entry are looked up in items_ with
// it.
constexpr int kKeyRole = Qt::UserRole + 1;
// Tried in this order when a phone is opened, and the first one the phone has becomes the top
// folder. DefaultRingtones: therefore counts only when both others are absent.
constexpr const char16_t* kTopFolders[] = {u"FS_Folder_Default:", u"Gallery:",
                                           u"DefaultRingtones:"};

// A handset drawn as the phones' icon, sharp at every device pixel ratio.
QIcon PhoneIcon() {
  QIcon icon;
  for (const int size : {32, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The drawing is laid out on a 32 by 32 grid, so unit is 1 for the small pixmap and 2 for the
    // large one; the body, 14 units wide, becomes 14 or 28 pixels.
    const qreal unit = size / 32.0;
    painter.setPen(QPen(QColor(40, 44, 52), unit));
    painter.setBrush(QColor(70, 76, 88));
    painter.drawRoundedRect(QRectF(9 * unit, 2 * unit, 14 * unit, 28 * unit), 3 * unit, 3 * unit);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(120, 190, 240));
    painter.drawRect(QRectF(11 * unit, 5 * unit, 10 * unit, 14 * unit));
    painter.setBrush(QColor(200, 204, 212));
    painter.drawEllipse(QPointF(16 * unit, 24.5 * unit), 2 * unit, 2 * unit);
    // Painting has to end before the pixmap is handed to the icon, since a pixmap must not be
    // copied while a painter is active on it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

// Hands the component's events to the dialog while it lives.
class CPhoneAPISink final : public com::DispatchSink<IHandsetLinkEvents> {
 public:
  // The pointer back to the dialog is plain and owns nothing, as the dialog itself holds the sink;
  // a counted pointer here would keep both alive.
  explicit CPhoneAPISink(CExportImportNewDlg* dialog) : dialog_(dialog) {}
  // The sink is reference counted and can outlive the dialog while someone else still holds it.
  // After this call its events do nothing and still answer S_OK.
  void Detach() { dialog_ = nullptr; }

  com::HRESULT ItemFound(IHandsetItem* item) override {
    // OnItemFound uses the item without a check of its own, so a null item has to be stopped here.
    if (dialog_ && item) dialog_->OnItemFound(item);
    return com::S_OK;
  }
  com::HRESULT Progress(std::int32_t done, std::int32_t total) override {
    if (dialog_) dialog_->OnProgress(done, total);
    return com::S_OK;
  }
  com::HRESULT ListingDone(std::int32_t status) override {
    if (dialog_) dialog_->OnListingDone(status);
    return com::S_OK;
  }
  com::HRESULT TransferFailed(std::int32_t status, com::BSTR description) override {
    if (dialog_)
      dialog_->OnTransferFailed(status, ToQString(com::Bstr(com::bstr_view(description))));
    return com::S_OK;
  }
  com::HRESULT ItemRefused(com::BSTR name, com::BSTR reason) override {
    if (dialog_)
      dialog_->OnItemRefused(ToQString(com::Bstr(com::bstr_view(name))),
                             ToQString(com::Bstr(com::bstr_view(reason))));
    return com::S_OK;
  }

 private:
  CExportImportNewDlg* dialog_;
};

// Builds the controls and wires them, but shows nothing and asks the component nothing; that
// begins with Begin. The numbers in the object names let hosts find the controls.
CExportImportNewDlg::CExportImportNewDlg(PhoneMode mode, tonebase::IMIDISequence* sequence,
                                         const PhoneServices& services, QWidget* parent)
    : QDialog(parent),
      mode_(mode),
      sequence_(com::ComPtr<tonebase::IMIDISequence>::share(sequence)),
      services_(services),
      sink_(com::make<CPhoneAPISink>(this)) {
  folder_stack_.reserve(10);
  // The bottom entry, with a null folder, stands for the list of phones. It is never popped, so
  // folder_stack_.back() is valid throughout the dialog's life.
  folder_stack_.push_back({});

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("list1009"));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setMinimumSize(360, 220);
  name_box_ = new QLineEdit(this);
  name_box_->setObjectName(QStringLiteral("name1011"));
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("progress1007"));
  notes_ = new QLabel(this);
  notes_->setWordWrap(true);
  // Names and reasons reported by the component appear here, and plain text keeps Qt from reading
  // markup in them.
  notes_->setTextFormat(Qt::PlainText);
  notes_->hide();
  ok_ = new QPushButton(tr("OK"), this);
  cancel_ = new QPushButton(tr("Cancel"), this);
  abort_ = new QPushButton(tr("Abort"), this);
  ok_->setDefault(true);

  auto* name_row = new QHBoxLayout;
  name_row->addWidget(new QLabel(tr("File name:"), this));
  name_row->addWidget(name_box_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(progress_, 1);
  buttons->addWidget(abort_);
  buttons->addWidget(ok_);
  buttons->addWidget(cancel_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addWidget(notes_);
  layout->addLayout(name_row);
  layout->addLayout(buttons);

  connect(ok_, &QPushButton::clicked, this, [this] { OnOk(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
  connect(abort_, &QPushButton::clicked, this, [this] { OnAbort(); });
  connect(list_, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { OpenEntry(item->data(kKeyRole).toInt()); });
  connect(list_, &QListWidget::itemSelectionChanged, this, [this] { OnSelectionChanged(); });
}

// Disconnecting stops the events, and detaching covers a sink that somebody still holds after its
// dialog is gone.
CExportImportNewDlg::~CExportImportNewDlg() {
  DisconnectSink();
  sink_->Detach();
}

bool CExportImportNewDlg::Begin() {
  // A. Opening the dialog.
  progress_->setRange(0, 100);
  progress_->setValue(0);
  abort_->setEnabled(false);
  // This title shows only until ListPhones succeeds, which puts the browsing title in its place.
  setWindowTitle(services_.String(mode_ == PhoneMode::import ? 397 : 398));
  // A name suggested by the host wins; the library's text 399 fills the box only for an upload
  // without one.
  if (!default_name_.isEmpty()) {
    name_box_->setText(default_name_);
  } else if (mode_ == PhoneMode::upload) {
    name_box_->setText(services_.String(399));
  }
  name_box_->setVisible(true);
  if (parentWidget()) {
    move(parentWidget()->geometry().center() - rect().center());
  }
  show();
  // Only a listing that worked and found nothing leads to the question. When there is no link or
  // the enumeration fails, ListPhones returns false and the dialog stays open with an empty list.
  if (ListPhones() && items_.empty()) {
    const bool settings =
        services_.prompts->AskYesNo(this, services_.String(297)) == PhoneAnswer::yes;
    if (settings && services_.request_connection_settings) services_.request_connection_settings();
    Finish(2);
    return false;
  }
  return true;
}

int CExportImportNewDlg::Run() {
  // Modal before it is first shown: a visible widget does not become modal by exec().
  setWindowModality(Qt::ApplicationModal);
  if (!Begin()) return outcome_;
  exec();
  // An outcome still 0 means the loop ended without passing through Finish, which counts as
  // cancelled.
  return outcome_ == 0 ? 2 : outcome_;
}

// The one way out of the dialog. The outcome is stored before done() ends the loop, because Run
// reads it right afterwards, and the sink is disconnected so that no late event reaches a closed
// dialog.
void CExportImportNewDlg::Finish(int outcome) {
  outcome_ = outcome;
  DisconnectSink();
  done(outcome == 1 ? QDialog::Accepted : QDialog::Rejected);
}

void CExportImportNewDlg::Warn(const QString& text) {
  services_.prompts->Warning(this, text);
}

// Returns true when the phones could be enumerated, even if there were none; callers tell the two
// apart by items_. A device that lacks the information interface, an ID or a name is left out and
// the rest are still listed.
bool CExportImportNewDlg::ListPhones() {
  // B. Listing phones.
  if (mode_ == PhoneMode::upload) ok_->setEnabled(false);
  ClearItems();
  if (!services_.link) return false;
  com::ComPtr<com::IEnumUnknown> devices;
  if (services_.link->EnumDevices(0, devices.put()) != com::S_OK || !devices) return false;
  for (;;) {
    com::ComPtr<com::IUnknown> next;
    if (devices->Next(1, next.put(), nullptr) != com::S_OK || !next) break;
    com::ComPtr<IHandsetDeviceInfo> info;
    if (com::failed(next->QueryInterface(IHandsetDeviceInfo::iid, info.put_void()))) continue;
    BrowserItem item;
    item.kind = kBrowserPhone;
    com::Bstr name;
    if (com::failed(info->GetID(&item.device_id)) || com::failed(info->GetName(name.put())))
      continue;
    AddEntry(kBrowserPhone, ToQString(name), std::move(item));
  }
  // The phones are shown as large icons in a grid; ReadCurrentFolder switches the same list to
  // small rows.
  list_->setViewMode(QListView::IconMode);
  list_->setIconSize(QSize(32, 32));
  list_->setGridSize(QSize(150, 76));
  list_->setWordWrap(true);
  list_->setMovement(QListView::Static);
  list_->setResizeMode(QListView::Adjust);
  UpdateTitle();
  return true;
}

void CExportImportNewDlg::UpdateTitle() {
  // C. Title during browsing.
  QString where = QStringLiteral("Connected Devices");
  if (folder_stack_.back().folder) {
    com::Bstr name;
    folder_stack_.back().folder->GetName(name.put());
    where = ToQString(name);
  }
  setWindowTitle(
      (mode_ == PhoneMode::import ? QStringLiteral("Import") : QStringLiteral("Upload")) +
      QStringLiteral(" - ") + where);
}

// List and map are emptied together, since SortList needs a map entry for every row. The notes go
// too, as they speak of the folder being left.
void CExportImportNewDlg::ClearItems() {
  list_->clear();
  items_.clear();
  notes_->clear();
  notes_->hide();
}

void CExportImportNewDlg::AddEntry(int kind, const QString& name, BrowserItem item) {
  // Keys count up and are not reused after a clearing, so a key from an earlier list finds nothing
  // instead of a wrong entry.
  const int key = next_key_++;
  item.kind = kind;
  item.name = name;
  const QIcon icon = kind == kBrowserPhone    ? PhoneIcon()
                     : kind == kBrowserFolder ? style()->standardIcon(QStyle::SP_DirIcon)
                                              : style()->standardIcon(QStyle::SP_FileIcon);
  auto* entry = new QListWidgetItem(icon, name);
  entry->setData(kKeyRole, key);
  list_->addItem(entry);
  items_.emplace(key, std::move(item));
}

void CExportImportNewDlg::SortList() {
  // Folders before everything else, otherwise by name compared in lower case.
  std::vector<QListWidgetItem*> entries;
  // takeItem passes ownership to the caller, so each row must be added again below or it would
  // leak.
  while (list_->count() > 0)
    entries.push_back(list_->takeItem(0));
  // at() throws on an unknown key, so every row in the list must already have its entry in items_
  // when sorting starts.
  const auto kind_of = [this](QListWidgetItem* e) {
    return items_.at(e->data(kKeyRole).toInt()).kind;
  };
  // Folder b, file A and folder C come out as b, C, A. Names that differ only in case compare
  // equal and keep the order in which they were listed.
  std::stable_sort(entries.begin(), entries.end(), [&](QListWidgetItem* a, QListWidgetItem* b) {
    const bool fa = kind_of(a) == kBrowserFolder;
    const bool fb = kind_of(b) == kBrowserFolder;
    if (fa != fb) return fa;
    return a->text().toLower() < b->text().toLower();
  });
  for (QListWidgetItem* e : entries)
    list_->addItem(e);
}

com::ComPtr<IHandsetFolder> CExportImportNewDlg::CurrentFolder() const {
  com::ComPtr<IHandsetFolder> folder;
  if (current_folder_) current_folder_->QueryInterface(IHandsetFolder::iid, folder.put_void());
  return folder;
}

// The pointer leads into items_ and holds only until that entry is erased or the list is cleared;
// null when nothing is selected.
const CExportImportNewDlg::BrowserItem* CExportImportNewDlg::Selected() const {
  const QList<QListWidgetItem*> selected = list_->selectedItems();
  if (selected.isEmpty()) return nullptr;
  const auto it = items_.find(selected.first()->data(kKeyRole).toInt());
  return it == items_.end() ? nullptr : &it->second;
}

// A selected folder is opened in both modes. In import mode a selected phone does nothing here and
// needs a double click; in upload mode the target is the folder shown, whatever file is selected.
void CExportImportNewDlg::OnOk() {
  // D. OK opens a selected folder, imports a selected file, or uploads.
  const BrowserItem* item = Selected();
  if (item && item->kind == kBrowserFolder) {
    OpenEntry(list_->selectedItems().first()->data(kKeyRole).toInt());
    return;
  }
  if (mode_ == PhoneMode::import) {
    if (item && item->kind == kBrowserFile) Import(*item);
    return;
  }
  if (current_folder_) Upload();
}

void CExportImportNewDlg::OpenEntry(int key) {
  const auto it = items_.find(key);
  if (it == items_.end()) return;
  // A copy, not a reference: opening a folder or phone clears items_ while the entry is still in
  // use.
  const BrowserItem item = it->second;
  // The row leading upwards is the one made with an empty ID. A folder on the phone that happens
  // to be named ".." has its own ID and is opened like any other.
  if (item.kind == kBrowserFolder && item.name == QStringLiteral("..") &&
      item.item_id.vt() == com::VT_EMPTY) {
    OpenParent();
  } else if (item.kind == kBrowserFolder) {
    OpenFolder(item);
  } else if (item.kind == kBrowserPhone) {
    OpenPhone(item);
  } else if (mode_ == PhoneMode::import) {
    Import(item);
  } else {
    // Double-clicking a file in upload mode sends to the name in the box, which selecting that
    // file has just set, so Upload will ask about replacing it.
    Upload();
  }
}

void CExportImportNewDlg::OpenParent() {
  // D1.
  ClearItems();
  DisconnectSink();
  // With phones, top and one subfolder the size is 3 and one level is popped. With phones and top
  // it is 2, so the way up leads to the list of phones and the device is released.
  if (folder_stack_.size() > 2) {
    folder_stack_.pop_back();
    current_folder_ = folder_stack_.back().folder;
    ConnectSink(current_folder_.get());
    ReadCurrentFolder();
  } else {
    folder_stack_.resize(1);
    current_folder_ = nullptr;
    device_ = nullptr;
    ListPhones();
  }
  SortList();
}

void CExportImportNewDlg::OpenFolder(const BrowserItem& item) {
  // D2.
  const com::ComPtr<IHandsetFolder> current = CurrentFolder();
  com::ComPtr<IHandsetItem> opened;
  com::ComPtr<IHandsetFolder> as_folder;
  // Everything that can fail is tried before the stack, the folder or the connection changes, so
  // after a warning the user is still in the old folder.
  if (!current || com::failed(current->GetItem(item.item_id, opened.put())) || !opened ||
      com::failed(opened->QueryInterface(IHandsetFolder::iid, as_folder.put_void()))) {
    Warn(QStringLiteral("Unable to open folder."));
    return;
  }
  DisconnectSink();
  folder_stack_.push_back({opened, false});
  current_folder_ = opened;
  // The sink is connected before the read starts, since the folder's contents arrive only as its
  // events.
  ConnectSink(opened.get());
  ReadCurrentFolder();
  if (mode_ == PhoneMode::upload) ok_->setEnabled(true);
}

void CExportImportNewDlg::OpenPhone(const BrowserItem& item) {
  // D3.
  com::ComPtr<IHandsetDevice> device;
  if (!services_.link || com::failed(services_.link->OpenDevice(item.device_id, device.put())) ||
      !device) {
    Warn(QStringLiteral("Unable to open device.\r\n"));
    return;
  }
  com::ComPtr<IHandsetItem> top;
  bool default_ringtones = false;
  for (const char16_t* name : kTopFolders) {
    if (com::succeeded(device->GetFolder(com::Bstr(name).get(), top.put())) && top) {
      // Remembers which candidate answered, as it decides below whether the top folder itself
      // takes uploads.
      default_ringtones = std::u16string_view(name) == u"DefaultRingtones:";
      break;
    }
  }
  if (!top) {
    Warn(QStringLiteral("Unable to open device.\r\n"));
    return;
  }
  device_ = device;
  DisconnectSink();
  folder_stack_.push_back({top, default_ringtones});
  current_folder_ = top;
  ConnectSink(top.get());
  ReadCurrentFolder();
  // In any other top folder OK stays off until a subfolder is opened or an entry is selected.
  if (mode_ == PhoneMode::upload) ok_->setEnabled(default_ringtones);
}

// Starts reading the current folder and prepares an empty list with just the row leading upwards;
// the contents follow through OnItemFound and the end through OnListingDone.
bool CExportImportNewDlg::ReadCurrentFolder() {
  const com::ComPtr<IHandsetFolder> folder = CurrentFolder();
  const com::HRESULT hr = folder ? folder->ReadFolder() : com::E_NOINTERFACE;
  // E_PENDING is the normal answer of a read that goes on in the background. Without a folder the
  // code is E_NOINTERFACE, which ends in the same warning.
  if (hr != com::S_OK && hr != com::E_PENDING) {
    Warn(QStringLiteral("Unable to read folder."));
    return false;
  }
  // Clearing comes after ReadFolder, so only items reported once that call has returned stay in
  // the list.
  ClearItems();
  list_->setViewMode(QListView::ListMode);
  list_->setIconSize(QSize(16, 16));
  // An empty size switches off the grid set for the phones.
  list_->setGridSize(QSize());
  AddEntry(kBrowserFolder, QStringLiteral(".."), BrowserItem{});
  UpdateTitle();
  return true;
}

void CExportImportNewDlg::OnItemFound(IHandsetItem* item) {
  // E. Add item.
  com::Bstr mime;
  item->GetMimeType(mime.put());
  com::ComPtr<IHandsetFolder> as_folder;
  // What makes an item a folder is its interface, not its MIME type.
  const bool folder =
      com::succeeded(item->QueryInterface(IHandsetFolder::iid, as_folder.put_void()));
  const std::u16string_view type = mime.view();
  // Files other than MIDI and OTA ringtones are dropped without a note.
  if (!folder && type != handsetlink::kMimeMidi && type != handsetlink::kMimeOtaRingtone) return;
  BrowserItem entry;
  com::Bstr name;
  if (com::failed(item->GetName(name.put())) || com::failed(item->GetID(&entry.item_id))) return;
  AddEntry(folder ? kBrowserFolder : kBrowserFile, ToQString(name), std::move(entry));
  // Sorted after each item because the items come one at a time, so the list is in order even
  // while the reading goes on.
  SortList();
}

void CExportImportNewDlg::OnItemRefused(const QString& name, const QString& reason) {
  // The name is shown, never used: control characters become visible marks.
  QString shown = name;
  for (QChar& c : shown) {
    // A line break in a name, for instance, becomes U+FFFD and cannot make one note look like two.
    if (c.category() == QChar::Other_Control) c = QChar(0xFFFD);
  }
  // Both texts go into one arg() call, which fills the places in a single pass; with two calls a
  // "%2" inside the name would be replaced by the reason.
  notes_->setText(notes_->text() + (notes_->text().isEmpty() ? QString() : QStringLiteral("\n")) +
                  tr("Not shown: \u201C%1\u201D. %2").arg(shown, reason));
  notes_->show();
}

void CExportImportNewDlg::OnListingDone(com::HRESULT status) {
  // On success nothing is left to do, as the items have been added one by one.
  if (com::succeeded(status)) return;
  com::Bstr why;
  if (services_.link) services_.link->GetLastError(why.put());
  Warn(QStringLiteral("Unable to read folder.") +
       (why.empty() ? QString() : QStringLiteral("\r\n") + ToQString(why)));
}

void CExportImportNewDlg::OnSelectionChanged() {
  // F.
  if (mode_ != PhoneMode::upload) return;
  const BrowserItem* item = Selected();
  // Losing the selection changes neither OK nor the name, so a typed name survives.
  if (!item) return;
  ok_->setEnabled(true);
  // Folder and phone names are no file names, so only a file's name is offered for the upload.
  if (item->kind != kBrowserFolder && item->kind != kBrowserPhone) name_box_->setText(item->name);
}

void CExportImportNewDlg::Import(const BrowserItem& item) {
  // G.
  const com::ComPtr<IHandsetFolder> folder = CurrentFolder();
  com::ComPtr<IHandsetItem> file;
  if (!folder || com::failed(folder->GetItem(item.item_id, file.put())) || !file) {
    Warn(QStringLiteral("Read failed."));
    Finish(2);
    return;
  }
  // Kept beyond the end of the dialog, because transfer_mime_type asks this file for its type;
  // Abort and Cancel need it as well.
  transfer_file_ = file;
  DisconnectSink();
  ConnectSink(file.get());
  com::ComPtr<com::IStream> stream;
  com::HRESULT hr;
  {
    const ui::WaitCursor wait;
    hr = file->Read(stream.put());
  }
  // Only a pending read counts as started; even S_OK is treated as a failure here, unlike in
  // Upload.
  if (hr != com::E_PENDING) {
    Warn(QStringLiteral("Read failed."));
    Finish(2);
    return;
  }
  BeginTransferControls();
  // OnProgress closes the dialog only when this stream is set, so progress reported during the
  // Read call itself cannot end the import.
  transfer_stream_ = stream;
}

void CExportImportNewDlg::Upload() {
  // H.
  const QString name = name_box_->text();
  // CheckFileName answers with the reason for a refusal, or with an empty text when the name will
  // do.
  if (const std::u16string why = handsetlink::CheckFileName(ToBstr(name).view()); !why.empty()) {
    Warn(QString::fromStdU16String(why));
    return;
  }
  // Looks for a file of exactly this name, case included. No returns to the dialog with nothing
  // changed, Cancel closes it, and Yes deletes the old file before the new one is created.
  for (const auto& [key, item] : items_) {
    if (item.kind != kBrowserFile || item.name != name) continue;
    switch (services_.prompts->AskYesNoCancel(this, services_.String(325),
                                              QStringLiteral("Ringsmith Studio Uploaded"))) {
      case PhoneAnswer::no:
        return;
      case PhoneAnswer::cancel:
        reject();
        return;
      case PhoneAnswer::yes: {
        // DeleteItemById erases the entry that item refers to and uses the ID after that, so it
        // must be given a copy.
        const com::VARIANT id = item.item_id;
        const ui::WaitCursor wait;
        if (!DeleteItemById(id)) return;
        break;
      }
    }
    // Leaves the loop after the first match. This is required after a deletion, since the loop's
    // iterator points to the erased entry and must not be advanced.
    break;
  }
  const com::ComPtr<IHandsetFolder> folder = CurrentFolder();
  com::ComPtr<IHandsetItem> file;
  if (!folder || com::failed(folder->CreateFile(ToBstr(name).get(), file.put())) || !file) {
    Warn(QStringLiteral("Unable to create file."));
    return;
  }
  transfer_file_ = file;
  DisconnectSink();
  ConnectSink(file.get());
  // Set before Write, so that a completion reported while Write is still running also finishes the
  // dialog.
  transfer_stream_ = upload_source_;
  // Stays in place when no source was set, and so leads to the failure branch below.
  com::HRESULT hr = com::E_POINTER;
  if (upload_source_) {
    const ui::WaitCursor wait;
    hr = file->Write(upload_source_.get());
  }
  if (hr != com::S_OK && hr != com::E_PENDING) {
    // Back to browsing: the transfer is forgotten and the events of the folder are heard again
    // before the warning appears, so the user can retry.
    transfer_file_ = nullptr;
    transfer_stream_ = nullptr;
    DisconnectSink();
    ConnectSink(current_folder_.get());
    Warn(QStringLiteral("Unable to write file."));
    return;
  }
  BeginTransferControls();
}

void CExportImportNewDlg::OnProgress(std::int32_t done, std::int32_t total) {
  // I.
  const std::int64_t position =
      total > 0 ? static_cast<std::int64_t>(done) * 100 / total : std::int64_t{0};
  // The product is formed in 64 bits, as done times 100 leaves the 32-bit range above 21,474,836.
  // 30,000,000 of 40,000,000 gives 75; a total of zero or less gives 0.
  progress_->setValue(static_cast<int>(std::clamp<std::int64_t>(position, 0, 100)));
  if (done == total) {
    progress_->setValue(0);
    // The stream is null unless a transfer is under way, so progress of a folder listing only
    // resets the bar.
    if (transfer_stream_) Finish(1);
  }
}

void CExportImportNewDlg::OnTransferFailed(com::HRESULT, const QString& description) {
  // The transfer is over; the dialog stays for another try.
  transfer_file_ = nullptr;
  transfer_stream_ = nullptr;
  // The same return to browsing as after an abort; the warning comes last, when controls and
  // events are already back in order.
  DisconnectSink();
  if (current_folder_) ConnectSink(current_folder_.get());
  EndTransferControls();
  Warn((mode_ == PhoneMode::import ? QStringLiteral("Read failed.")
                                   : QStringLiteral("Unable to write file.")) +
       QStringLiteral("\r\n") + description);
}

// Removes the item from the list and the map by its name, then from the phone by its ID. The
// result tells about the phone alone: a name that is not listed is no failure. id must not refer
// into items_, because it is used after the erase.
bool CExportImportNewDlg::DeleteItemById(const com::VARIANT& id) {
  // J.
  const com::ComPtr<IHandsetFolder> folder = CurrentFolder();
  if (!folder) return false;
  com::ComPtr<IHandsetItem> item;
  com::Bstr name;
  if (com::failed(folder->GetItem(id, item.put())) || !item ||
      com::failed(item->GetName(name.put())))
    return false;
  const QString text = ToQString(name);
  for (auto it = items_.begin(); it != items_.end(); ++it) {
    if (it->second.name != text) continue;
    for (int row = 0; row < list_->count(); ++row) {
      // takeItem gives up ownership, hence the delete. Keys are unique, so it does no harm that
      // the loop steps over the row that moves up.
      if (list_->item(row)->data(kKeyRole).toInt() == it->first) delete list_->takeItem(row);
    }
    items_.erase(it);
    // The iterator is invalid after the erase, so the search has to stop here.
    break;
  }
  return com::succeeded(folder->DeleteItem(id));
}

void CExportImportNewDlg::OnAbort() {
  // K.
  if (transfer_file_) {
    const ui::WaitCursor wait;
    transfer_file_->Abort();
    if (mode_ == PhoneMode::upload) {
      // The component removes what an aborted upload wrote; an entry the phone already listed
      // under that name is deleted as well.
      com::VARIANT id;
      // Deletes only when the file has an ID that is a non-empty string; without one there is
      // nothing to look up in the folder.
      if (com::succeeded(transfer_file_->GetID(&id)) && id.get_if<com::Bstr>() &&
          !id.get_if<com::Bstr>()->empty())
        DeleteItemById(id);
    }
    transfer_file_ = nullptr;
  }
  transfer_stream_ = nullptr;
  // The folder is connected again but not read again, so the list stays as it was before the
  // transfer.
  DisconnectSink();
  if (current_folder_) ConnectSink(current_folder_.get());
  EndTransferControls();
}

void CExportImportNewDlg::BeginTransferControls() {
  ok_->setEnabled(false);
  name_box_->setEnabled(false);
  list_->setEnabled(false);
  abort_->setEnabled(true);
  progress_->setValue(0);
}

void CExportImportNewDlg::EndTransferControls() {
  progress_->setValue(0);
  ok_->setEnabled(true);
  name_box_->setEnabled(true);
  list_->setEnabled(true);
  abort_->setEnabled(false);
}

// Reached from the Cancel button, from Cancel in the replace question, and through Qt from Escape
// and from closing the window. A running transfer is aborted first, so it does not go on without
// the dialog.
void CExportImportNewDlg::reject() {
  // L.
  if (transfer_file_) transfer_file_->Abort();
  Finish(2);
}

QString CExportImportNewDlg::transfer_mime_type() const {
  if (!transfer_file_) return {};
  com::Bstr mime;
  transfer_file_->GetMimeType(mime.put());
  return ToQString(mime);
}

// link_events_ holds one connection, and each caller disconnects before it connects, so the sink
// hears one source at a time.
void CExportImportNewDlg::ConnectSink(com::IUnknown* source) {
  link_events_.connect(source, IHandsetLinkEvents::iid,
                       static_cast<IHandsetLinkEvents*>(sink_.get()));
}

// Also called when nothing is connected, for example on opening the first phone, or by the
// destructor after Finish.
void CExportImportNewDlg::DisconnectSink() {
  link_events_.disconnect();
}

}  // namespace ringsmith::phone
