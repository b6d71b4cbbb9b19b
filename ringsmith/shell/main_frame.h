#pragma once
// CMainFrame: the editor's top-level window. A QMainWindow with the menu bar and main toolbar of
// the resource library, an MDI area for the document windows, a dock for the side pane and the
// six-pane status bar. It owns the application base (the document sequence, its sink and the
// stream player), the shared view state and the table of document windows; it routes every
// command by its identifier through one dispatcher, runs the private messages that other parts
// post to its queue window, applies the update-UI table on idle, reads the settings when it is
// created and writes them when it closes.
//
// Extension points for the parts built on it: commands() to register the handlers of further
// command ids, RegisterMessage() for further private messages, sink().AddListener() for the
// sequence's notifications, windows() for the document windows, side_pane() for the selector.

#include <QMainWindow>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>

#include "platform/com/com_ptr.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/phone/phone_component.h"
#include "ringsmith/phone/phone_services.h"
#include "ringsmith/playback/midi_player_low.h"
#include "ringsmith/playback/playback_transport.h"
#include "ringsmith/playback/player_owner.h"
#include "ringsmith/profiles/phone_profile.h"
#include "ringsmith/shell/app_base.h"
#include "ringsmith/shell/command_dispatcher.h"
#include "ringsmith/shell/document_window_table.h"
#include "ringsmith/shell/frame_settings.h"
#include "ringsmith/shell/help_viewer.h"
#include "ringsmith/shell/recent_document_list.h"
#include "ringsmith/shell/view_state.h"

class QAction;
class QMdiArea;
class QMenu;
class QToolBar;

namespace ringsmith::shell {

class QueueEventBridge;
class ResourceLibrary;
class SidePane;
class StatusPanes;
class UserPrompts;

struct FrameContext {
  ResourceLibrary& resources;
  UserPrompts& prompts;
  // Runs the idle handler; null in tests that call OnIdle themselves.
  QueueEventBridge* bridge = nullptr;
  // The program's folder: the help pages and the default profile's place.
  QString program_folder;
  // The document to open at start; empty for a new document.
  QString startup_path;
  HelpViewer::Opener help_opener = {};
};

class CMainFrame : public QMainWindow,
                   public playback::PlayerOwner,
                   public playback::TransportHost,
                   public CRingtoneAppBase {
 public:
  static constexpr int kMenuResource = 128;
  static constexpr int kToolbarResource = 128;

  explicit CMainFrame(const FrameContext& context);
  ~CMainFrame() override;

  // The creation sequence: reads the settings, shows the splash, builds the bars, the MDI area
  // and the side pane, and posts the layout restore (which shows the frame and opens the start-up
  // document). False when the window could not be created.
  bool Create();

  // --- For the parts built on the frame -----------------------------------------------------
  CommandDispatcher& commands() { return commands_; }
  UpdateUiTable& ui_state() { return ui_state_; }
  // Runs a command as a menu choice would.
  bool RunCommand(CommandId id) { return commands_.Dispatch(id); }
  // The handler of a private message number (replacing any); it runs on the UI thread.
  void RegisterMessage(std::uint32_t number, std::function<void(const msgqueue::Message&)> handler);
  msgqueue::WindowId queue_window() const { return queue_window_ ? queue_window_->id() : 0; }
  DocumentWindowTable& windows() { return *windows_; }
  SharedViewState& view_state() { return view_state_; }
  FrameSettings& settings() { return settings_; }
  const profiles::PhoneProfile& profile() const { return profile_; }
  // Makes the profile at path the current one; a file that cannot be read leaves the current
  // profile as it was and fails.
  com::HRESULT LoadProfile(const std::filesystem::path& path) { return profile_.Load(path); }
  SidePane& side_pane() { return *side_pane_; }
  StatusPanes& status() { return *status_; }
  RecentDocumentList& recent_documents() { return recent_; }
  playback::PlaybackTransport& transport() { return *transport_; }
  QMdiArea& mdi_area() { return *mdi_; }
  HelpViewer& help() { return help_; }
  // The menu or toolbar action of a command id; null when the resources have none.
  QAction* Action(CommandId id) const;
  QToolBar* main_toolbar() const { return toolbar_; }
  // The phone component as created and started at start; null when it is missing.
  handsetlink::IHandsetLink* phone_component() const { return phone_ ? phone_->get() : nullptr; }

  // True once the frame has closed (it then asked the loop to end with code 1).
  bool closed() const { return closing_; }

  // Applies the update-UI table to the actions (the loop calls it when idle).
  void OnIdle();
  // Recomputes the title from the document; sets it only when it differs.
  void UpdateTitle();
  // Recomputes pane 5 (phone profile) and pane 4 (polyphony of the active window).
  void UpdateProfilePane();
  void UpdatePolyphonyPane();
  void UpdateDevicePane();

  // Opens path as the document: offers to save a modified document first (false when the user
  // cancels, and nothing changes), then loads it; a failed load leaves a new, empty, unmodified
  // document. True when the file was loaded.
  bool OpenDocument(const QString& path);
  // A new document (one track, 4/4, unmodified) after offering to save the old one; false when
  // the user cancelled.
  bool NewDocument();
  // The document's file, empty when it has none; whether it has unsaved changes.
  QString DocumentPath() const;
  bool IsModified() const;

  // --- playback::PlayerOwner -------------------------------------------------------------
  playback::PlaybackSettings GetPlaybackSettings() const override { return settings_.playback(); }
  const profiles::PhoneProfile& GetPhoneProfile() const override { return profile_; }
  bool IsMuted(std::uint32_t track_id, std::uint8_t channel) const override;
  void OnPlayerPositionChanged(std::uint32_t ticks) override { OnPositionReport(ticks); }
  void OnNoChannelFits() override;

  // --- playback::TransportHost -----------------------------------------------------------
  tonebase::IMIDISequence* GetDocumentSequence() override { return sequence(); }
  std::uint32_t GetEditingCursor() override { return view_state_.position(); }
  playback::TimeSelection GetTimeSelection() override;
  void MoveEditingCursor(std::uint32_t ticks) override { OnPositionReport(ticks); }
  void SetTransportDisplay(playback::TransportState state) override;
  void ShowPlayFailure() override;
  void ShowEndOfPlayback() override;

  // --- CRingtoneAppBase --------------------------------------------------------------------
  // The document windows come with the editing part, which installs its opener here; without
  // one a load opens none.
  void OpenWindowsType1() override {
    if (window_opener_) window_opener_(1);
  }
  void OpenWindowsType0() override {
    if (window_opener_) window_opener_(0);
  }
  // Opens the document windows after a load, given the sequence's persist type.
  using WindowOpener = std::function<void(int persist_type)>;
  void SetWindowOpener(WindowOpener opener) { window_opener_ = std::move(opener); }

  // Numbered strings of the resource library, and the frame's message boxes.
  QString String(int id) const { return Str(id); }
  const ResourceLibrary& resources() const { return resources_; }
  UserPrompts& prompts() { return prompts_; }
  // The note preview of the document windows; null when it could not be made.
  playback::CMIDIPlayerLow* preview() { return preview_.get(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildMenus();
  void BuildToolbar();
  void BuildUpdateUiTable();
  void RegisterCommands();
  void RegisterMessages();
  void LoadSettings();
  void ChooseDevice();
  void RefreshRecentMenu();
  void OnRestoreLayout();
  void OnPositionReport(std::uint32_t ticks);
  void MoveToMarker(bool next);
  void ToggleToolbar();
  void ToggleStatusBar();
  void ToggleSidePane();
  void ToggleEnableProfile();
  void ShowSequenceProperties();
  void ChooseAndOpen();
  // Stops playback, closes the windows and resets the view state before the document changes.
  void StopForNewDocument();
  // New's own steps: the empty document of one track in 4/4, unmodified, and no history.
  void MakeEmptyDocument();
  bool SaveDocument(const QString& path);
  void SaveDocumentAs();
  void OpenRecent(CommandId id);
  void ForwardToActiveWindow(CommandId id);
  void SetUpPhone();
  void ImportFromPhone();
  void WriteSettingsAtExit();
  void UpdateAreaBackground();
  // Asks whether to save a modified document; false when the user cancelled (or the save failed).
  bool OfferToSave();
  QAction* MakeAction(CommandId id, const QString& text);
  QString Str(int id) const;
  // String id with its "%1" replaced by argument.
  QString Format(int id, const QString& argument) const;
  void Warn(const QString& text);

  ResourceLibrary& resources_;
  UserPrompts& prompts_;
  QueueEventBridge* bridge_;
  QString program_folder_;
  QString startup_path_;

  FrameSettings settings_;
  profiles::PhoneProfile profile_;
  SharedViewState view_state_;
  RecentDocumentList recent_;
  CommandDispatcher commands_;
  UpdateUiTable ui_state_;
  HelpViewer help_;
  std::map<std::uint32_t, std::function<void(const msgqueue::Message&)>> messages_;
  std::map<CommandId, QAction*> actions_;
  WindowOpener window_opener_;

  std::unique_ptr<msgqueue::Window> queue_window_;
  std::unique_ptr<playback::CMIDIPlayerLow> preview_;
  std::unique_ptr<playback::PlaybackTransport> transport_;
  std::unique_ptr<phone::PhonePrompts> phone_prompts_;
  phone::PhoneServices phone_services_;
  std::unique_ptr<phone::PhoneComponent> phone_;

  QMdiArea* mdi_ = nullptr;
  std::unique_ptr<DocumentWindowTable> windows_;
  SidePane* side_pane_ = nullptr;
  std::unique_ptr<StatusPanes> status_;
  QToolBar* toolbar_ = nullptr;
  QMenu* file_menu_ = nullptr;
  QAction* recent_anchor_ = nullptr;  // the recent entries go before it
  std::vector<QAction*> recent_actions_;
  QStringList deferred_warnings_;
  QString accepted_drop_;  // the file of the drag over the frame, empty when refused
  bool toolbar_visible_ = true;
  bool refresh_pending_ = false;
  bool polyphony_pending_ = false;
  bool settings_written_ = false;
  bool closing_ = false;
  bool creating_ = false;
};

}  // namespace ringsmith::shell
