#pragma once
// CPhoneProfileDlg: the phone-profile page of the settings sheet. It lists the profiles of the
// profile folders by display name, shows the chosen one (polyphony, path, description, vibra,
// its distinct instrument and drum names) from a temporary profile, imports profile files into
// the user's folder, and gives the chosen profile's path when the user confirms.

#include <QIcon>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <vector>

#include "ringsmith/profiles/profile_folder.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace ringsmith::settings {

class CPhoneProfileDlg final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kProfileList = 1018;
  static constexpr int kImport = 1014;
  static constexpr int kPolyphony = 1017;
  static constexpr int kPath = 1011;
  static constexpr int kDescription = 1015;
  static constexpr int kVibra = 1030;
  static constexpr int kProgramNames = 1009;
  static constexpr int kDrumNames = 1010;

  // Asks for the file to import; an empty path when the user cancelled.
  using FileChooser = std::function<std::filesystem::path(QWidget* parent)>;
  // Shows why an import was refused.
  using FailureReporter = std::function<void(const QString& text)>;

  // Lists the profiles of folder and shows the one at current (the current profile's file).
  // The icons mark the entries of the instrument and the drum list.
  CPhoneProfileDlg(profiles::ProfileFolder folder, std::filesystem::path current,
                   QIcon program_icon, QIcon drum_icon, QWidget* parent = nullptr);

  // The import button asks chooser (by default an open-file dialog for "*.ini" files) and
  // reports a refused import through report.
  void SetFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  void SetFailureReporter(FailureReporter report) { report_ = std::move(report); }

  // Copies the chosen file into the user's profile folder, lists it, selects and shows it.
  void Import();

  // The full path of the selected entry; the current profile's path when none is selected.
  std::filesystem::path ChosenPath() const;
  const std::vector<std::filesystem::path>& profile_paths() const { return paths_; }

 signals:
  void changed();

 private:
  void FillList();
  void Show(const std::filesystem::path& path);

  profiles::ProfileFolder folder_;
  std::filesystem::path current_;
  std::vector<std::filesystem::path> paths_;
  QIcon program_icon_;
  QIcon drum_icon_;
  FileChooser chooser_;
  FailureReporter report_;
  QComboBox* list_ = nullptr;
  QPushButton* import_ = nullptr;
  QLabel* polyphony_ = nullptr;
  QLabel* path_ = nullptr;
  QLabel* description_ = nullptr;
  QCheckBox* vibra_ = nullptr;
  QListWidget* program_names_ = nullptr;
  QListWidget* drum_names_ = nullptr;
};

}  // namespace ringsmith::settings
