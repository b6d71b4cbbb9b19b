#pragma once
// CExportImportNewDlg, the phone browser: lists the connected phones, opens one and browses its
// folders, and runs one transfer with a progress bar, either importing the selected ringtone
// (the host then loads the transfer stream into the document) or uploading the bytes the
// Upload command prepared. The dialog follows the component through one event sink, connected
// to the current folder while browsing and to the file while transferring.

#include <QDialog>
#include <QString>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "handsetlink/handset_link.h"
#include "platform/com/com_ptr.h"
#include "platform/com/connection.h"
#include "platform/com/stream.h"
#include "platform/com/variant.h"
#include "ringsmith/phone/phone_services.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

namespace tonebase {
struct IMIDISequence;
}

namespace ringsmith::phone {

class CPhoneAPISink;

enum class PhoneMode { upload = 0, import = 1 };

// Kinds of browser entries.
inline constexpr int kBrowserPhone = -1;
inline constexpr int kBrowserFolder = 2;
inline constexpr int kBrowserFile = 0x40002;

class CExportImportNewDlg final : public QDialog {
 public:
  // services must outlive the dialog; sequence is held for the dialog's life.
  CExportImportNewDlg(PhoneMode mode, tonebase::IMIDISequence* sequence,
                      const PhoneServices& services, QWidget* parent);
  ~CExportImportNewDlg() override;

  // Upload mode, before the run: the bytes to send and the suggested name.
  void SetUploadSource(com::ComPtr<com::IStream> source) { upload_source_ = std::move(source); }
  void SetDefaultName(const QString& name) { default_name_ = name; }

  // Shows the dialog, lists the phones and runs it modally: 1 when a transfer completed, 2 when
  // cancelled.
  int Run();
  // Shows it without waiting (for hosts and tests that run the loop themselves); false when the
  // dialog closed at once (no phone found).
  bool Begin();
  // 1, 2, or 0 while it is open.
  int outcome() const { return outcome_; }

  // Import mode after OK: the stream the read filled (at its start) and the file's MIME type.
  com::ComPtr<com::IStream> transfer_stream() const { return transfer_stream_; }
  QString transfer_mime_type() const;

  // The controls, by their numbers, for hosts that drive the dialog.
  QListWidget* list() const { return list_; }
  QLineEdit* name_box() const { return name_box_; }
  QProgressBar* progress_bar() const { return progress_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* abort_button() const { return abort_; }
  QLabel* notes() const { return notes_; }

  // Events of the component, from the sink.
  void OnItemFound(handsetlink::IHandsetItem* item);
  void OnProgress(std::int32_t done, std::int32_t total);
  void OnListingDone(com::HRESULT status);
  void OnTransferFailed(com::HRESULT status, const QString& description);
  void OnItemRefused(const QString& name, const QString& reason);

 protected:
  void reject() override;

 private:
  struct BrowserItem {
    int kind = kBrowserFile;
    std::uint32_t device_id = 0;
    com::VARIANT item_id;
    QString name;
  };
  struct StackEntry {
    com::ComPtr<handsetlink::IHandsetItem> folder;  // null: the list of phones
    bool top_is_default_ringtones = false;
  };

  bool ListPhones();
  void UpdateTitle();
  void OpenEntry(int key);
  void OpenParent();
  void OpenFolder(const BrowserItem& item);
  void OpenPhone(const BrowserItem& item);
  bool ReadCurrentFolder();
  void AddEntry(int kind, const QString& name, BrowserItem item);
  void SortList();
  void ClearItems();
  void OnOk();
  void OnSelectionChanged();
  void Import(const BrowserItem& item);
  void Upload();
  bool DeleteItemById(const com::VARIANT& id);
  void OnAbort();
  // While a transfer runs only Abort and Cancel act.
  void BeginTransferControls();
  void EndTransferControls();
  void Finish(int outcome);
  void ConnectSink(com::IUnknown* source);
  void DisconnectSink();
  const BrowserItem* Selected() const;
  // The folder shown, as a folder; null on the list of phones.
  com::ComPtr<handsetlink::IHandsetFolder> CurrentFolder() const;
  void Warn(const QString& text);

  const PhoneMode mode_;
  com::ComPtr<tonebase::IMIDISequence> sequence_;
  const PhoneServices& services_;
  com::ComPtr<CPhoneAPISink> sink_;
  com::Connection link_events_;
  std::vector<StackEntry> folder_stack_;
  std::map<int, BrowserItem> items_;
  int next_key_ = 1;
  com::ComPtr<handsetlink::IHandsetDevice> device_;
  com::ComPtr<handsetlink::IHandsetItem> current_folder_;
  com::ComPtr<com::IStream> transfer_stream_;
  com::ComPtr<com::IStream> upload_source_;
  com::ComPtr<handsetlink::IHandsetItem> transfer_file_;
  QString default_name_;
  int outcome_ = 0;

  QListWidget* list_ = nullptr;
  QLineEdit* name_box_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* abort_ = nullptr;
  QLabel* notes_ = nullptr;
};

}  // namespace ringsmith::phone
