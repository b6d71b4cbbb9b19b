/*
 * Runs the modal settings sheet for a main frame. OpenSettings() copies the frame's settings into
 * plain values, frees the MIDI output, shows the two pages and, only when the user confirms,
 * writes the values back, loads the chosen profile, selects the device and refreshes what depends
 * on them. Whether confirmed or not, the preview output is opened again and the frame's profile
 * indicators are updated. InstallSettings() leaves the hooks as a child object of the frame, where
 * a later OpenSettings() finds them by name.
 */
#include "ringsmith/settings/settings_sheet.h"

#include <QDialogButtonBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <limits>

#include "platform/midi/midi_out.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/selector_wnd.h"
#include "ringsmith/settings/phone_profile_page.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/main_frame.h"
#include "ringsmith/shell/palette_icon.h"
#include "ringsmith/shell/resource_library.h"
#include "ringsmith/shell/status_panes.h"
#include "ringsmith/shell/user_prompts.h"

namespace ringsmith::settings {

namespace {

constexpr const char* kHooksName = "ringsmith-settings-hooks";

// The hooks of one frame, kept as its child so that OpenSettings finds them.
class InstalledSettings final : public QObject {
 public:
  InstalledSettings(SettingsHooks hooks, QObject* parent)
      : QObject(parent), hooks(std::move(hooks)) {
    // The class has no Q_OBJECT macro, so findChild() tells it from other children by this name;
    // no other direct child of the frame may carry it.
    setObjectName(QString::fromLatin1(kHooksName));
  }
  SettingsHooks hooks;
};

const SettingsHooks& HooksOf(shell::CMainFrame& frame) {
  static const SettingsHooks none;
  const auto* installed = frame.findChild<InstalledSettings*>(QString::fromLatin1(kHooksName),
                                                              Qt::FindDirectChildrenOnly);
  return installed ? installed->hooks : none;
}

GeneralSettingsValues CopyOfFrame(shell::CMainFrame& frame) {
  const shell::FrameSettings& s = frame.settings();
  GeneralSettingsValues values;
  values.max_poly = s.max_poly;
  values.limit_polyphony = s.limit_polyphony;
  values.use_gm_mapping = s.use_gm_mapping;
  values.enable_profile = s.enable_profile;
  values.preview_note = s.preview_note;
  values.undo_history_size = static_cast<std::int32_t>(s.undo_history_size);
  values.device = frame.player().GetDeviceNumber();
  values.use_device = values.device != playback::CMIDIStreamPlayer::kNoDevice;
  const std::uint32_t count = midi::midiOutGetNumDevs();
  for (std::uint32_t i = 0; i < count && i <= std::numeric_limits<int>::max(); ++i) {
    midi::MIDIOUTCAPSA caps{};
    // A device whose data cannot be read still gets an entry, with an empty name, because the
    // position is the device number: if device 1 of three fails, device 2 is still entry 2.
    values.device_names.emplace_back(
        com::succeeded(frame.player().GetDeviceCaps(static_cast<int>(i), &caps)) ? caps.szPname
                                                                                 : "");
  }
  return values;
}

void WriteBack(shell::CMainFrame& frame, const GeneralSettingsValues& values,
               const SettingsHooks& hooks) {
  shell::FrameSettings& s = frame.settings();
  s.max_poly = values.max_poly;
  s.limit_polyphony = values.limit_polyphony;
  s.use_gm_mapping = values.use_gm_mapping;
  s.enable_profile = values.enable_profile;
  s.preview_note = values.preview_note;
  // The page allows a minus sign and the setting is unsigned, so -1 is stored as 4294967295; the
  // cast in CopyOfFrame() shows it as -1 again.
  s.undo_history_size = static_cast<std::uint32_t>(values.undo_history_size);
  if (hooks.undo_history_size_changed) hooks.undo_history_size_changed(s.undo_history_size);
}

void SelectDevice(shell::CMainFrame& frame, const GeneralSettingsValues& values) {
  playback::CMIDIStreamPlayer& player = frame.player();
  // A ticked use_device with device -1, which an empty device list gives, matches neither branch
  // and leaves the player's device as it was.
  if (!values.use_device) {
    player.SelectDevice(playback::CMIDIStreamPlayer::kNoDevice);
  } else if (values.device >= 0) {
    // A number the platform no longer has is refused and the previous device stays.
    player.SelectDevice(values.device);
  }
  midi::MIDIOUTCAPSA caps{};
  // The pane follows the player's own number rather than values, because the selection may just
  // have been refused.
  const int device = player.GetDeviceNumber();
  const bool named = device != playback::CMIDIStreamPlayer::kNoDevice &&
                     com::succeeded(player.GetDeviceCaps(device, &caps));
  frame.status().SetText(
      shell::StatusPanes::kDevice,
      named ? QString::fromUtf8(caps.szPname) : frame.String(kStringDeviceNotAvailable));
}

profiles::ProfileFolders FoldersOf(const SettingsHooks& hooks) {
  if (hooks.profile_folders) return hooks.profile_folders();
  profiles::ProfileFolders folders;
  profiles::LocateProfileFolders(&folders);
  return folders;
}

QIcon ListIcon(const shell::CMainFrame& frame, const char* file) {
  const QString path = frame.resources().ResourcePath(QString::fromLatin1(file));
  return path.isEmpty() ? QIcon() : shell::MakePaletteSvgIcon(path);
}

}  // namespace

CSettingsSheet::CSettingsSheet(const QString& caption, const GeneralSettingsValues& general,
                               profiles::ProfileFolder folder,
                               const std::filesystem::path& current_profile,
                               SettingsPage start_page, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  tabs_ = new QTabWidget(this);
  general_ = new CGeneralSettings(general, tabs_);
  QIcon program_icon;
  QIcon drum_icon;
  if (const auto* frame = dynamic_cast<const shell::CMainFrame*>(parent)) {
    program_icon = ListIcon(*frame, "icons/profile-instrument.svg");
    drum_icon = ListIcon(*frame, "icons/profile-drum.svg");
  }
  profile_ =
      new CPhoneProfileDlg(std::move(folder), current_profile, program_icon, drum_icon, tabs_);
  tabs_->addTab(general_, tr("General"));
  tabs_->addTab(profile_, tr("Phone Profile"));
  // The enumerator's number serves as the tab index, so the tabs must be added in the order of
  // SettingsPage, with General at 0.
  tabs_->setCurrentIndex(static_cast<int>(start_page));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
}

void InstallSettings(shell::CMainFrame& frame, SettingsHooks hooks) {
  // The frame owns the object and deletes it. Install once per frame: a second call would add
  // another child of the same name.
  new InstalledSettings(std::move(hooks), &frame);
  frame.commands().Register(shell::cmd::kSettings,
                            [&frame] { OpenSettings(frame, SettingsPage::kGeneral); });
}

bool OpenSettings(shell::CMainFrame& frame, SettingsPage page) {
  const SettingsHooks& hooks = HooksOf(frame);
  const GeneralSettingsValues values = CopyOfFrame(frame);
  // A profile that was never loaded has an empty path; the path from the settings is then used.
  const std::filesystem::path current_profile =
      frame.profile().GetPath().empty() ? frame.settings().profile_path : frame.profile().GetPath();
  // The sheet takes the device: the player and the preview let it go first.
  frame.transport().Stop();
  if (playback::CMIDIPlayerLow* preview = frame.preview()) preview->CloseOutput();

  CSettingsSheet sheet(frame.String(kStringSettingsCaption), values,
                       profiles::ProfileFolder(FoldersOf(hooks)), current_profile, page, &frame);
  sheet.profile_page().SetFailureReporter(
      [&frame](const QString& text) { frame.prompts().Warning(text); });
  if (hooks.sheet_opened) {
    // exec() does not return until the sheet closes, so the hook is queued and runs in the sheet's
    // own event loop. With &sheet as context the call is dropped if the sheet goes first.
    QTimer::singleShot(0, &sheet, [&sheet, &hooks] { hooks.sheet_opened(sheet); });
  }
  const bool confirmed = sheet.exec() == QDialog::Accepted;
  if (confirmed) {
    WriteBack(frame, sheet.general_page().Read(), hooks);
    // Loaded even when the path is unchanged, since an import may have replaced the file behind
    // it.
    frame.LoadProfile(sheet.profile_page().ChosenPath());
    SelectDevice(frame, sheet.general_page().Read());
    msgqueue::post_message(frame.queue_window(), editing::msg::kSettingsChanged);
    // Instrument names depend on the profile and on the settings written above, so the windows
    // reload them only after both steps.
    frame.windows().ForEach([](shell::DocumentWindow& window) {
      if (auto* child = dynamic_cast<editing::CChildFrame*>(&window))
        child->ReloadInstrumentNames();
    });
    frame.status().SetText(shell::StatusPanes::kInstrument, QString());
  }
  frame.UpdateProfilePane();
  frame.ui_state().SetChecked(shell::cmd::kEnableProfile, frame.settings().enable_profile);
  // Reopened after a cancel too, and after a confirmation only once the device has been selected.
  if (playback::CMIDIPlayerLow* preview = frame.preview()) preview->OpenOutput();
  return confirmed;
}

}  // namespace ringsmith::settings
