#pragma once
// The settings command of the main frame: a modal sheet with the general page and the
// phone-profile page. It edits copies of the frame's settings and writes them back only when
// the user confirms with OK; then the chosen profile becomes current, the chosen output device
// is selected (the program remembers it by name at exit), and the side pane and the document
// windows read the profile's names again. Playback stops and the note preview closes while the
// sheet is open. The program installs the command once; OpenSettings opens the sheet at a page
// (the instrument dialog opens it at the profile page).

#include <QDialog>
#include <QIcon>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "ringsmith/profiles/profile_folder.h"
#include "ringsmith/settings/general_settings_page.h"

class QTabWidget;

namespace ringsmith::shell {
class CMainFrame;
}

namespace ringsmith::settings {

class CPhoneProfileDlg;

inline constexpr int kStringSettingsCaption = 379;
inline constexpr int kStringDeviceNotAvailable = 394;

enum class SettingsPage { kGeneral = 0, kPhoneProfile = 1 };

class CSettingsSheet final : public QDialog {
  Q_OBJECT

 public:
  CSettingsSheet(const QString& caption, const GeneralSettingsValues& general,
                 profiles::ProfileFolder folder, const std::filesystem::path& current_profile,
                 SettingsPage start_page, QWidget* parent);

  CGeneralSettings& general_page() const { return *general_; }
  CPhoneProfileDlg& profile_page() const { return *profile_; }
  QTabWidget& tabs() const { return *tabs_; }

 private:
  QTabWidget* tabs_ = nullptr;
  CGeneralSettings* general_ = nullptr;
  CPhoneProfileDlg* profile_ = nullptr;
};

struct SettingsHooks {
  // The folders the profile page lists and imports into; unset: the program's.
  std::function<profiles::ProfileFolders()> profile_folders;
  // Told the confirmed undo history size.
  std::function<void(std::uint32_t size)> undo_history_size_changed;
  // Runs on the sheet once it is open (tests act on it here); the sheet's own loop runs it.
  std::function<void(CSettingsSheet& sheet)> sheet_opened;
};

// Registers the settings command (283, the general page) on frame.
void InstallSettings(shell::CMainFrame& frame, SettingsHooks hooks = {});
// Opens the sheet at page over frame and applies it when confirmed; true on OK. Uses the hooks
// InstallSettings was given (none when it was not called).
bool OpenSettings(shell::CMainFrame& frame, SettingsPage page);

}  // namespace ringsmith::settings
