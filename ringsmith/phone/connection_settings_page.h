#pragma once
// The connection-settings page of the phone component: the gammu phone (model, connection,
// device) and the folders the user lists as phones. The page reads the component's settings
// when loaded and writes them back on Apply; ConnectionSettingsDialog frames it as the
// "Mobile Phone Connection" dialog with OK and Cancel.

#include <QDialog>
#include <QWidget>

#include "handsetlink/handset_link.h"
#include "platform/com/com_ptr.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace ringsmith::phone {

class ConnectionSettingsPage final : public QWidget {
 public:
  ConnectionSettingsPage(handsetlink::IHandsetLink* link, QWidget* parent);

  // False when the component does not answer its settings.
  bool Load();
  // Writes every setting; false (with the reason shown on the page) when one is refused.
  bool Apply();

  QComboBox* model_box() const { return model_; }
  QComboBox* connection_box() const { return connection_; }
  QLineEdit* device_box() const { return device_; }
  QListWidget* folder_list() const { return folders_; }
  // Adds a folder to the list (the Add button asks for one with a folder dialog).
  void AddFolderToList(const QString& path);

 private:
  com::ComPtr<handsetlink::IHandsetLink> link_;
  QComboBox* model_ = nullptr;
  QComboBox* connection_ = nullptr;
  QLineEdit* device_ = nullptr;
  QListWidget* folders_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* remove_ = nullptr;
  QLabel* error_ = nullptr;
};

class ConnectionSettingsDialog final : public QDialog {
 public:
  ConnectionSettingsDialog(handsetlink::IHandsetLink* link, QWidget* parent);
  bool Load() { return page_->Load(); }
  ConnectionSettingsPage* page() const { return page_; }

  void accept() override;

 private:
  ConnectionSettingsPage* page_;
};

}  // namespace ringsmith::phone
