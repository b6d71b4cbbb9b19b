/*
 * Builds the main window and turns its input into work on one document, the sequence the base
 * class holds. Menu items, toolbar buttons, extra shortcuts and posted WM_COMMAND messages meet in
 * the command dispatcher, while other queue messages are looked up by number in a table of
 * handlers. The constructor makes the queue window and the players; Create then builds the widgets
 * and posts a message, so that the layout and the first document follow once the loop runs.
 * Replacing a document keeps to one order: ask about unsaved changes, stop playback and close the
 * document windows, change the sequence, open windows again, refresh the title. Closing the window
 * writes the settings, and the destructor repeats that step for a frame that was not closed.
 */
#include "ringsmith/shell/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMenuBar>
#include <QMimeData>
#include <QShortcut>
#include <QStatusBar>
#include <QToolBar>
#include <QWindow>
#include <filesystem>
#include <utility>

#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/com/task_memory.h"
#include "platform/files/save_failure_text.h"
#include "platform/midi/midi_out.h"
#include "platform/msgqueue/window.h"
#include "platform/ui/wait_cursor.h"
#include "ringsmith/phone/phone_commands.h"
#include "ringsmith/playback/startup_device.h"
#include "ringsmith/profiles/profile_folder.h"
#include "ringsmith/shell/app_identity.h"
#include "ringsmith/shell/component_factory.h"
#include "ringsmith/shell/document_drop.h"
#include "ringsmith/shell/frame_messages.h"
#include "ringsmith/shell/frame_title.h"
#include "ringsmith/shell/palette_icon.h"
#include "ringsmith/shell/queue_event_bridge.h"
#include "ringsmith/shell/resource_library.h"
#include "ringsmith/shell/sequence_property_page.h"
#include "ringsmith/shell/side_pane.h"
#include "ringsmith/shell/status_panes.h"
#include "ringsmith/shell/string_ids.h"
#include "ringsmith/shell/user_prompts.h"
#include "ringsmith/shell/window_layout.h"
#include "tonebase/identifiers.h"

namespace ringsmith::shell {

namespace {

// The phone part's message boxes through the frame's prompts. While the frame is created its
// warnings wait in the frame's list, so that they stand over the window once it is shown.
class FramePhonePrompts final : public phone::PhonePrompts {
 public:
  // The list and the flag are kept as references, so the flag is read anew at each warning: once
  // Create clears it, the same object shows warnings at once. Both must outlive this object.
  FramePhonePrompts(UserPrompts& prompts, QStringList& deferred, const bool& deferring)
      : prompts_(prompts), deferred_(deferred), deferring_(deferring) {}
  void Warning(QWidget*, const QString& text) override {
    if (deferring_) {
      deferred_.push_back(text);
    } else {
      prompts_.Warning(text);
    }
  }
  void Information(QWidget*, const QString& text) override { prompts_.Information(text); }
  phone::PhoneAnswer AskYesNo(QWidget*, const QString& text) override {
    // An answer other than yes, such as a dismissed box, counts as no.
    return prompts_.AskYesNo(text) == Answer::yes ? phone::PhoneAnswer::yes
                                                  : phone::PhoneAnswer::no;
  }
  phone::PhoneAnswer AskYesNoCancel(QWidget*, const QString& text,
                                    const QString& caption) override {
    switch (prompts_.AskYesNoCancel(text, caption)) {
      case Answer::yes:
        return phone::PhoneAnswer::yes;
      case Answer::no:
        return phone::PhoneAnswer::no;
      // Whatever is neither yes nor no becomes cancel, so a dismissed box does not pass for
      // consent.
      default:
        return phone::PhoneAnswer::cancel;
    }
  }

 private:
  UserPrompts& prompts_;
  QStringList& deferred_;
  const bool& deferring_;
};

// Counted from 0, with separators and command 219 included. An entry skipped for a negative number
// is not counted.
constexpr int kFirstMenuRecentItem = 10;  // the eleventh item of the first menu
constexpr int kReservedItemMenu = 3;      // command 219 leaves the fourth menu

QString Utf8(std::string_view text) {
  // The length is passed along because a string_view need not end in a zero byte.
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

}  // namespace

// Sets up what needs no widgets. Status panes, menus and the document area do not exist until
// Create, so the methods that can run earlier test those pointers for null.
CMainFrame::CMainFrame(const FrameContext& context)
    : CRingtoneAppBase(*this, context.resources, context.prompts),
      resources_(context.resources),
      prompts_(context.prompts),
      bridge_(context.bridge),
      program_folder_(context.program_folder),
      startup_path_(context.startup_path),
      help_(context.program_folder, context.prompts, context.help_opener) {
  setObjectName(QStringLiteral("MainFrame"));
  // The single entry for queued and sent messages: a command number travels in wparam, a close
  // request takes the same way as the window's close button, and a number without a handler is
  // dropped. The answer is 0 in each case, so a sender learns nothing from it.
  queue_window_ = msgqueue::Window::create([this](const msgqueue::Message& message) {
    if (message.number == WM_COMMAND) {
      commands_.Dispatch(static_cast<CommandId>(message.wparam));
    } else if (message.number == msgqueue::WM_CLOSE) {
      close();
    } else if (auto it = messages_.find(message.number); it != messages_.end()) {
      // A copy, because a handler may register a new one for its own number; that would replace
      // the function in the table while it is still running.
      const auto handler = it->second;
      handler(message);
    }
    return msgqueue::LResult{0};
  });
  // The base's sink and player are given the queue window here, which is why it has to be made
  // before them.
  sink().BindFrame(queue_window());
  player().SetOwnerWindow(queue_window());
  preview_ = std::make_unique<playback::CMIDIPlayerLow>(
      std::make_unique<DefaultPlayerErrorHandler>(resources_, prompts_), player());
  // The transport gets a bare pointer to the preview player, so the preview is made first.
  transport_ = std::make_unique<playback::PlaybackTransport>(player(), preview_.get(), *this);
}

CMainFrame::~CMainFrame() {
  // The docks and the MDI area outlive this part of the object: they must not call back.
  if (side_pane_) side_pane_->disconnect(this);
  if (mdi_) mdi_->disconnect(this);
  // Does nothing when closeEvent has already written the settings. It stands before the windows
  // close and the queue window goes, while the player and the document can still be asked.
  WriteSettingsAtExit();
  player().Stop();
  // Done while the queue window still exists, since closing windows may send messages to it.
  if (windows_) windows_->CloseAll();
  // Queued messages of this frame find no window from here on.
  queue_window_.reset();
}

QString CMainFrame::Str(int id) const {
  return resources_.String(id);
}

void CMainFrame::Warn(const QString& text) {
  prompts_.Warning(text);
}

QString CMainFrame::Format(int id, const QString& argument) const {
  // With the text "Cannot find %1" and the argument a.mid the result is "Cannot find a.mid"; with
  // an empty text it is " a.mid", so the user still sees which file was meant.
  const QString text = Str(id);
  // Without its place holder (or its library) the text still carries the argument.
  return text.contains(QLatin1String("%1")) ? text.arg(argument)
                                            : text + QLatin1Char(' ') + argument;
}

void CMainFrame::RegisterMessage(std::uint32_t number,
                                 std::function<void(const msgqueue::Message&)> handler) {
  // A second registration for a number replaces the first; there is one handler per message.
  messages_[number] = std::move(handler);
}

QAction* CMainFrame::Action(CommandId id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

// Returns false when the queue window could not be made, before anything is built. The order of
// the steps matters: the device choice needs the status panes and the settings, the toolbar and
// the recent list need the menus, and the update-UI table needs the settings and the actions.
bool CMainFrame::Create() {
  if (!queue_window_) return false;
  // 1. Hidden while it is built; the layout restore shows it.
  creating_ = true;
  hide();
  // WriteSettingsAtExit takes a missing status_ as the sign that Create did not get this far, so
  // this stands before the settings are loaded.
  status_ = std::make_unique<StatusPanes>(*statusBar(), Str(ids::kIdle));
  // 2. The settings and the profile they name.
  LoadSettings();
  // 3. The splash.
  prompts_.ShowSplash(this, resources_);
  // 4. Files dropped on the frame open as the document.
  setAcceptDrops(true);
  // 5. The phone component; the program runs on without it.
  SetUpPhone();
  // 6. Menus and the main toolbar.
  RegisterCommands();
  // Before the toolbar, which reuses the actions made here together with their texts and
  // shortcuts.
  BuildMenus();
  BuildToolbar();
  // 7. The output device, and pane 3.
  ChooseDevice();
  // 8. The MDI area and the update-UI table.
  mdi_ = new QMdiArea(this);
  mdi_->setObjectName(QStringLiteral("DocumentArea"));
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  UpdateAreaBackground();
  windows_ = std::make_unique<DocumentWindowTable>(*mdi_);
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { UpdatePolyphonyPane(); });
  BuildUpdateUiTable();
  // 9. Idle handling, key forwarding and the initial rectangle.
  if (bridge_) bridge_->AddIdleHandler([this] { OnIdle(); });
  // The filter sees the events of the whole application, not just this window's; eventFilter sorts
  // them out and closeEvent removes it.
  qApp->installEventFilter(this);
  setGeometry(20, 20, 780, 580);
  // 10. The side pane.
  side_pane_ = new SidePane(Str(ids::kSidePaneTitle), *this);
  // The pane can also be shown or closed without the menu command, so the tick follows the dock
  // itself. The signal's argument is ignored in favour of isVisible(), the same test
  // ToggleSidePane makes.
  connect(side_pane_, &QDockWidget::visibilityChanged, this,
          [this](bool) { ui_state_.SetChecked(cmd::kViewSidePane, side_pane_->isVisible()); });
  // 11. The recent-document list.
  recent_.Read();
  // Needs the anchor that BuildMenus leaves in the first menu; without it the call has no effect.
  RefreshRecentMenu();
  RegisterMessages();
  // From here on the phone part's warnings are shown at once. Those collected so far wait until
  // OnRestoreLayout has shown the window.
  creating_ = false;
  // 12. The layout restore and the start-up document, once the loop runs.
  msgqueue::post_message(queue_window(), msg::kRestoreLayout);
  // 13. The quick-start page on the first run.
  if (settings_.first_run) help_.Show(QStringLiteral("Quickstart\\index.html"));
  // 14. Pane 5 and the preview's timer window.
  UpdateProfilePane();
  preview_->Create();
  preview_->OpenOutput();
  UpdateTitle();
  return true;
}

// The services are filled in before the component is made, because it is constructed with them;
// the link can be added only afterwards.
void CMainFrame::SetUpPhone() {
  phone_prompts_ = std::make_unique<FramePhonePrompts>(prompts_, deferred_warnings_, creating_);
  phone_services_.prompts = phone_prompts_.get();
  phone_services_.text = [this](int id) {
    const QString text = Str(id);
    // A text absent from the resources falls back to the phone part's own, so its boxes are not
    // empty without the resource library.
    return text.isEmpty() ? phone::DefaultPhoneString(id) : text;
  };
  phone_services_.request_connection_settings = [this] {
    // Posted rather than run in place, so the connection dialog opens from the message loop after
    // the phone code that asked for it has returned.
    PostCommand(queue_window(), cmd::kPhoneConnection);
  };
  phone_services_.create_sequence = [](com::ComPtr<tonebase::IMIDISequence>* out) {
    return CreateComponent(tonebase::CLSID_MIDISequence, tonebase::IMIDISequence::iid,
                           out->put_void());
  };
  phone_ = std::make_unique<phone::PhoneComponent>(
      this, phone_services_, [](com::ComPtr<handsetlink::IHandsetLink>* out) {
        return CreateComponent(handsetlink::CLSID_HandsetLink, handsetlink::IHandsetLink::iid,
                               out->put_void());
      });
  // The component keeps ownership. closeEvent sets this pointer back to null right after it
  // destroys the component.
  phone_services_.link = phone_->get();
}

// The phone part runs the import and calls back at the points where the frame must act. The data
// lands in the existing sequence, so the windows of the old document have to be closed before and
// opened afresh.
void CMainFrame::ImportFromPhone() {
  phone::ImportHooks hooks;
  hooks.stop_playback = [this] { transport_->Stop(); };
  // False when the user cancels or a save fails, which means the document must stay.
  hooks.may_replace_document = [this] { return OfferToSave(); };
  hooks.reset_document_state = [this] { StopForNewDocument(); };
  hooks.refresh_windows = [this] {
    tonebase::MIDITYPES type{};
    // The stored file type decides how windows are laid out: mtZero uses the type 0 arrangement,
    // any other value the type 1 arrangement. When the type cannot be read, no window is opened.
    if (sequence() && com::succeeded(sequence()->get_PersistType(&type))) {
      if (type == tonebase::mtZero) {
        OpenWindowsType0();
      } else {
        OpenWindowsType1();
      }
    }
    UpdateTitle();
  };
  phone::ImportFromPhone(sequence(), this, phone_services_, hooks);
}

void CMainFrame::LoadSettings() {
  profiles::ProfileFolders folders;
  std::filesystem::path default_profile;
  // When the folders cannot be located the default path stays empty, and the settings are loaded
  // with that.
  if (com::succeeded(profiles::LocateProfileFolders(&folders))) {
    default_profile = profiles::ProfileFolder(folders).GetDefaultProfilePath();
  }
  // Without loaded settings no profile is loaded either; the frame goes on with the values
  // settings_ already has.
  if (!LoadFrameSettings(&settings_, default_profile)) return;
  if (!settings_.profile_path.empty()) profile_.Load(settings_.profile_path);
}

// Takes the stored number and label to the start-up choice, then offers the first device if the
// player still has none. The pane is refreshed last, so it shows the outcome of both steps.
void CMainFrame::ChooseDevice() {
  const playback::StartupDeviceChoice choice = playback::ChooseStartupDevice(
      player(), settings_.stored_device_number, settings_.stored_device_label);
  // Create has not shown the window yet, so the warning joins the list that OnRestoreLayout works
  // through.
  if (choice.warn_no_device) deferred_warnings_.push_back(Str(ids::kNoDevice));
  // Several devices and none stored: the settings dialog lets the user choose; it registers
  // itself for command 283, and nothing happens until it does.
  if (choice.open_settings) PostCommand(queue_window(), cmd::kSettings);
  // The question comes up only if the system has outputs but none is selected. With two outputs
  // and the answer yes, device 0 is taken; with no output there is nothing to offer and no
  // question.
  if (player().GetDeviceNumber() == playback::CMIDIStreamPlayer::kNoDevice &&
      midi::midiOutGetNumDevs() > 0 &&
      prompts_.AskYesNo(Str(ids::kAskFirstDevice)) == Answer::yes) {
    player().SelectDevice(0);
  }
  UpdateDevicePane();
}

void CMainFrame::UpdateDevicePane() {
  midi::MIDIOUTCAPSA caps{};
  const int device = player().GetDeviceNumber();
  // A selected device whose name cannot be read is shown like no device, with the unknown text.
  if (device != playback::CMIDIStreamPlayer::kNoDevice &&
      com::succeeded(player().GetDeviceCaps(device, &caps))) {
    status_->SetText(StatusPanes::kDevice, QString::fromUtf8(caps.szPname));
  } else {
    status_->SetText(StatusPanes::kDevice, Str(ids::kDeviceUnknown));
  }
}

// --- Menus, toolbar, commands --------------------------------------------------------------

QAction* CMainFrame::MakeAction(CommandId id, const QString& text) {
  // One action stands for a command wherever it appears, so enabling or ticking it changes menu
  // and toolbar together. A later text is used only when the first one was empty.
  if (QAction* existing = Action(id)) {
    if (existing->text().isEmpty()) existing->setText(text);
    return existing;
  }
  auto* action = new QAction(text, this);
  action->setData(static_cast<unsigned>(id));
  action->setIcon(MakeCommandIcon(resources_.IconThemeName(id), resources_.IconFile(id)));
  action->setIconVisibleInMenu(false);
  // The number is captured by value and looked up when the action is triggered, so a handler
  // registered long after the menus were built is still found.
  connect(action, &QAction::triggered, this, [this, id] { commands_.Dispatch(id); });
  actions_[id] = action;
  return action;
}

// Walks the menu resource in order, counting menus and items, because two entries are recognised
// by their place: the recent list in the first menu and command 219 in the fourth.
void CMainFrame::BuildMenus() {
  const QJsonArray menus = resources_.Menu(kMenuResource);
  int index = 0;
  for (const QJsonValue& value : menus) {
    const QJsonObject top = value.toObject();
    QMenu* menu = menuBar()->addMenu(top.value("title").toString());
    menu->setObjectName(QStringLiteral("menu%1").arg(index));
    int item_index = 0;
    for (const QJsonValue& item_value : top.value("items").toArray()) {
      const QJsonObject item = item_value.toObject();
      if (item.value("separator").toBool()) {
        menu->addSeparator();
      } else if (item.value("recent").toBool()) {
        // A recent entry in another place is counted but leaves no anchor, and then
        // RefreshRecentMenu has nowhere to put its items.
        if (index == 0 && item_index == kFirstMenuRecentItem) {
          recent_anchor_ = menu->addSeparator();
          // The invisible separator is a fixed mark: recent items are inserted before it and can
          // be replaced without counting positions.
          recent_anchor_->setVisible(false);
        }
      } else {
        const long long id = ParseResourceNumber(item.value("id").toString());
        // Not counted, so the places after such an entry move up by one.
        if (id < 0) continue;
        // Command 219 has no action and leaves the fourth menu at start.
        if (id == cmd::kReserved219 && index == kReservedItemMenu) {
          // Counted although it is left out, so the items after it keep their places.
          ++item_index;
          continue;
        }
        QAction* action = MakeAction(CommandId(id), item.value("text").toString());
        const QString shortcut = item.value("shortcut").toString();
        if (!shortcut.isEmpty()) action->setShortcut(QKeySequence(shortcut));
        if (item.value("check").toBool()) action->setCheckable(true);
        menu->addAction(action);
      }
      ++item_index;
    }
    if (index == 0) file_menu_ = menu;
    ++index;
  }
  // Accelerators without a menu item (a second key for a command).
  for (const QJsonValue& value : resources_.Accelerators(kMenuResource)) {
    const QJsonObject entry = value.toObject();
    const long long id = ParseResourceNumber(entry.value("id").toString());
    if (id < 0) continue;
    // Separate from the command's action and dispatched by number, so the key also works for a
    // command that has no menu item.
    auto* shortcut = new QShortcut(QKeySequence(entry.value("key").toString()), this);
    connect(shortcut, &QShortcut::activated, this,
            [this, id] { commands_.Dispatch(CommandId(id)); });
  }
}

void CMainFrame::BuildToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("MainToolbar"));
  toolbar_->setWindowTitle(tr("Toolbar"));
  toolbar_->setMovable(false);
  toolbar_->setIconSize(QSize(20, 20));
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  for (const QJsonValue& value : resources_.Toolbar(kToolbarResource)) {
    const long long id = ParseResourceNumber(value.toString());
    // In the toolbar list 0 stands for a separator, and a negative number is skipped.
    if (id == 0) {
      toolbar_->addSeparator();
    } else if (id > 0) {
      QAction* action = Action(CommandId(id));
      // A command missing from the menus gets an action of its own without a text.
      if (!action) action = MakeAction(CommandId(id), {});
      toolbar_->addAction(action);
    }
  }
  addToolBar(Qt::TopToolBarArea, toolbar_);
}

// Fills the table that OnIdle compares with the actions. Commands change this table and not the
// actions themselves, so menu and toolbar catch up at the next idle pass.
void CMainFrame::BuildUpdateUiTable() {
  using T = UpdateUiTable;
  for (CommandId id :
       {cmd::kReserved268, cmd::kViewToolbar, cmd::kViewSidePane, cmd::kReserved219,
        cmd::kViewStatusBar, cmd::kInsertTime, cmd::kDeleteLoop, cmd::kEnableProfile}) {
    ui_state_.Add(id, T::kMenu);
  }
  // Relies on the transport commands having consecutive numbers from kPlay to kTransportLast, both
  // included.
  for (CommandId id = cmd::kPlay; id <= cmd::kTransportLast; ++id)
    ui_state_.Add(id, T::kMenu);
  for (CommandId id :
       {cmd::kEditUndo, cmd::kEditRedo, cmd::kEditCopy, cmd::kEditPaste, cmd::kEditCut}) {
    ui_state_.Add(id, T::kMenu | T::kToolbar);
  }
  ui_state_.SetChecked(cmd::kViewToolbar, true);
  ui_state_.SetChecked(cmd::kViewStatusBar, true);
  ui_state_.SetChecked(cmd::kEnableProfile, settings_.enable_profile);
  for (CommandId id : {cmd::kEditUndo, cmd::kEditRedo, cmd::kEditCopy, cmd::kEditCut,
                       cmd::kEditPaste, cmd::kInsertTime, cmd::kDeleteLoop}) {
    // Nothing can be undone, copied or deleted yet. These stay off until the table is told
    // otherwise, even though cut, copy and paste already have handlers.
    ui_state_.SetEnabled(id, false);
  }
  for (CommandId id :
       {cmd::kViewToolbar, cmd::kViewStatusBar, cmd::kViewSidePane, cmd::kEnableProfile}) {
    // OnIdle passes ticks on to checkable actions only, so these are made checkable even when the
    // menu resource does not mark them.
    if (QAction* action = Action(id)) action->setCheckable(true);
  }
}

void CMainFrame::OnIdle() {
  for (const auto& [id, action] : actions_) {
    // A command needs both a handler and the table's consent. The settings command, for example,
    // stays grey until a part of the program registers a handler for it, then becomes available
    // without further calls.
    const bool has_handler = commands_.HasHandler(id);
    const bool enabled = has_handler && ui_state_.IsEnabled(id);
    // This runs again and again while the program is idle, so an action is touched only when its
    // state differs.
    if (action->isEnabled() != enabled) action->setEnabled(enabled);
    if (ui_state_.Contains(id) && action->isCheckable() &&
        action->isChecked() != ui_state_.IsChecked(id)) {
      // setChecked emits toggled but not triggered, so bringing the tick up to date does not run
      // the command again.
      action->setChecked(ui_state_.IsChecked(id));
    }
  }
}

// Called before the toolbar, the document area and the side pane exist. The handlers capture the
// frame and read those members when they run, not now.
void CMainFrame::RegisterCommands() {
  CommandDispatcher& c = commands_;
  c.Register(cmd::kFileNew, [this] { NewDocument(); });
  c.Register(cmd::kFileOpen, [this] { ChooseAndOpen(); });
  c.Register(cmd::kFileSave, [this] {
    const QString path = DocumentPath();
    // A document without a file has no path to save to, so Save turns into Save As.
    if (path.isEmpty()) {
      SaveDocumentAs();
    } else {
      SaveDocument(path);
    }
  });
  c.Register(cmd::kFileSaveAs, [this] { SaveDocumentAs(); });
  // The handler gets the number as well, since the distance from the first one tells which entry
  // was chosen.
  c.RegisterRange(cmd::kFileRecentFirst, cmd::kFileRecentLast,
                  [this](CommandId id) { OpenRecent(id); });
  // Posted, so the window closes from the message loop and not inside the menu action that asked
  // for it.
  c.Register(cmd::kAppExit, [this] { msgqueue::post_message(queue_window(), msgqueue::WM_CLOSE); });
  c.Register(cmd::kFileProperties, [this] { ShowSequenceProperties(); });
  for (CommandId id : {cmd::kEditCut, cmd::kEditCopy, cmd::kEditPaste}) {
    // The frame has no selection of its own to cut or copy; the active document window does the
    // work.
    c.Register(id, [this, id] { ForwardToActiveWindow(id); });
  }
  c.Register(cmd::kPlay, [this] { transport_->Play(); });
  c.Register(cmd::kPause, [this] { transport_->Pause(); });
  c.Register(cmd::kPauseKey, [this] { transport_->Pause(); });
  c.Register(cmd::kStop, [this] { transport_->Stop(); });
  c.Register(cmd::kPreviousMarker, [this] { MoveToMarker(false); });
  c.Register(cmd::kNextMarker, [this] { MoveToMarker(true); });
  c.Register(cmd::kEnableProfile, [this] { ToggleEnableProfile(); });
  c.Register(cmd::kViewToolbar, [this] { ToggleToolbar(); });
  c.Register(cmd::kViewStatusBar, [this] { ToggleStatusBar(); });
  c.Register(cmd::kViewSidePane, [this] { ToggleSidePane(); });
  c.Register(cmd::kWindowCascade, [this] { mdi_->cascadeSubWindows(); });
  c.Register(cmd::kWindowTile, [this] { mdi_->tileSubWindows(); });
  c.Register(cmd::kHelp, [this] { help_.Show(); });
  c.Register(cmd::kPhoneUpload,
             [this] { phone::UploadToPhone(sequence(), DocumentPath(), this, phone_services_); });
  c.Register(cmd::kPhoneImport, [this] { ImportFromPhone(); });
  c.Register(cmd::kPhoneConnection,
             [this] { phone::ShowPhoneConnectionSettings(this, phone_services_); });
  c.Register(cmd::kAbout, [this] { prompts_.ShowSplash(this, resources_); });
}

void CMainFrame::RegisterMessages() {
  RegisterMessage(msg::kRestoreLayout, [this](const msgqueue::Message&) { OnRestoreLayout(); });
  RegisterMessage(msg::kRefreshRequest, [this](const msgqueue::Message&) {
    refresh_pending_ = false;
    UpdateTitle();
    // The flag lets one polyphony message wait at a time: ten refresh requests in a row update the
    // title ten times but count the voices once, after them.
    if (!polyphony_pending_) {
      polyphony_pending_ = true;
      msgqueue::post_message(queue_window(), msg::kRefreshPolyphony);
    }
  });
  RegisterMessage(msg::kRefreshPolyphony, [this](const msgqueue::Message&) {
    // Cleared before the count, so a request arriving while it runs can queue a new one.
    polyphony_pending_ = false;
    UpdatePolyphonyPane();
  });
  for (std::uint32_t number :
       {msg::kPlayerPosition, msg::kPlayerBufferDone, msg::kPlaybackChanged}) {
    RegisterMessage(number, [this](const msgqueue::Message& m) { transport_->HandleMessage(m); });
  }
  auto refresh_title = [this](const msgqueue::Message&) { UpdateTitle(); };
  RegisterMessage(msg::kLoaded, refresh_title);
  RegisterMessage(msg::kSequencePropertyChanged, refresh_title);
  RegisterMessage(msg::kOpenPath, [this](const msgqueue::Message& m) {
    // The sender gave up a string of its own: the frame frees it.
    std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(m.wparam));
    // A null pointer opens nothing, but the window is still brought forward.
    if (path) OpenDocument(QString::fromStdString(*path));
    activateWindow();
  });
  RegisterMessage(msg::kSetPriority, [this](const msgqueue::Message& m) {
    // wparam carries the window's key and lparam the new priority. The window may have closed
    // since the message was sent, so the key is looked up and not used as a pointer.
    DocumentWindow* window = windows_->FindByKey(m.wparam);
    if (!window) {
      Warn(Format(ids::kUnknownWindow, QString::number(m.wparam)));
      return;
    }
    if (sequence()) sequence()->PutSPPriority(window->channel(), std::int32_t(m.lparam));
  });
  RegisterMessage(msg::kChannelRemoved, [this](const msgqueue::Message& m) {
    // Sent, not posted: the history is cleared before the window is deleted, so no step that could
    // refer to it is left behind.
    msgqueue::send_message(queue_window(), msg::kClearHistory);
    DocumentWindow* window =
        windows_->Find(static_cast<std::uint32_t>(m.wparam), static_cast<std::uint8_t>(m.lparam));
    if (!window) return;
    // The active window hands over to the next one before it is deleted, so activation does not
    // rest on a window that is going away.
    if (windows_->Active() == window) mdi_->activateNextSubWindow();
    delete window;
  });
  RegisterMessage(msg::kDropFile, [this](const msgqueue::Message& m) {
    // Owned from here, so the string is freed also when the user cancels or the file cannot be
    // opened.
    std::unique_ptr<std::string> path(reinterpret_cast<std::string*>(m.wparam));
    if (path) OpenDocument(QString::fromStdString(*path));
  });
}

void CMainFrame::OnRestoreLayout() {
  // Without a stored layout the window appears in the rectangle set by Create.
  if (!RestoreWindowLayout(*this)) show();
  UpdateTitle();
  if (!startup_path_.isEmpty()) {
    OpenDocument(startup_path_);
  } else {
    NewDocument();
  }
  // A restored layout may be a minimized one; the program should still start with a visible
  // window.
  if (isMinimized()) showNormal();
  side_pane_->ShowDocked(settings_.last_dock_width);
  ui_state_.SetChecked(cmd::kViewSidePane, side_pane_->isVisible());
  // The warnings of the creation wait for the window, so that they stand over it.
  const QStringList warnings = std::exchange(deferred_warnings_, {});
  for (const QString& warning : warnings)
    Warn(warning);
}

// --- Documents -------------------------------------------------------------------------------

QString CMainFrame::DocumentPath() const {
  if (!sequence()) return {};
  auto file = com::ComPtr<tonebase::IMIDISequence>::share(sequence()).query<com::IPersistFile>();
  com::OLECHAR* name = nullptr;
  // GetCurFile answers with another success code and a suggested name when the document has no
  // file, so only S_OK counts. The string belongs to the caller in that case too and has to be
  // freed.
  if (!file || file->GetCurFile(&name) != com::S_OK || !name) {
    if (name) com::CoTaskMemFree(name);
    return {};
  }
  // fromUtf16 copies the characters, so the COM string can be freed right after.
  const QString path = QString::fromUtf16(name);
  com::CoTaskMemFree(name);
  return path;
}

bool CMainFrame::IsModified() const {
  if (!sequence()) return false;
  auto file = com::ComPtr<tonebase::IMIDISequence>::share(sequence()).query<com::IPersistFile>();
  // IsDirty says S_OK for changed and S_FALSE for unchanged. Both are success codes, so the exact
  // value must be compared; testing for mere success would report each document as changed.
  return file && file->IsDirty() == com::S_OK;
}

void CMainFrame::UpdateTitle() {
  const QString title =
      MakeFrameTitle(DocumentPath(), IsModified(), Str(ids::kUntitled), Str(ids::kAppTitle));
  // The title is refreshed after many small events, and an equal one is not set again.
  if (windowTitle() != title) setWindowTitle(title);
}

// Clears away what belongs to the old document and must run before the sequence is reset or
// loaded, so that no window is left showing tracks that are gone. It does not touch the sequence
// and does not ask about changes; callers do that first.
void CMainFrame::StopForNewDocument() {
  // A paused player is not playing but stands at a position other than 0, so it is stopped as
  // well.
  if (player().IsPlaying() || player().GetPosition() != 0) transport_->Stop();
  if (windows_) windows_->CloseAll();
  view_state_.ResetForNewDocument();
  if (status_) status_->SetText(StatusPanes::kMessage, Str(ids::kIdle));
}

bool CMainFrame::NewDocument() {
  // False also when the save the user asked for failed. Nothing has been touched at this point.
  if (!OfferToSave()) return false;
  StopForNewDocument();
  MakeEmptyDocument();
  UpdateTitle();
  return true;
}

// Leaves the sequence with one track in 4/4, marked unmodified. Without a sequence only the
// history is cleared.
void CMainFrame::MakeEmptyDocument() {
  if (sequence()) {
    sequence()->Reset();
    com::ComPtr<tonebase::IMIDITrack> track;
    sequence()->AddTrack(track.put());
    sequence()->SetTimeSignature(4, 4);
    // Saved once into a stream that is thrown away, only to mark the new document unmodified.
    auto persist =
        com::ComPtr<tonebase::IMIDISequence>::share(sequence()).query<com::IPersistStream>();
    if (const com::ComPtr<com::MemoryStream> scratch = com::CreateMemoryStream();
        persist && scratch) {
      // The second argument clears the changed mark. Without it the reset and the new track would
      // count as edits, and closing an untouched document would bring up the save question.
      persist->Save(scratch.get(), true);
    }
  }
  // Sent so that the history is already empty on return; the setup steps above must not be offered
  // for undo.
  msgqueue::send_message(queue_window(), msg::kClearHistory);
}

// A failed load ends with an empty document and its windows, not with the old one, because the
// sequence is loaded in place. The result tells whether the file was loaded.
bool CMainFrame::OpenDocument(const QString& path) {
  if (!OfferToSave()) return false;
  // Set after the save question, so the user does not answer it under a wait cursor.
  const ui::WaitCursor wait;
  StopForNewDocument();
  auto file =
      sequence()
          ? com::ComPtr<tonebase::IMIDISequence>::share(sequence()).query<com::IPersistFile>()
          : com::ComPtr<com::IPersistFile>();
  const std::u16string wide = path.toStdU16String();
  // A missing sequence or interface becomes an error code, so it takes the same path as a file
  // that cannot be read.
  const com::HRESULT hr = file ? file->Load(wide.c_str(), 0) : com::E_NOINTERFACE;
  if (com::failed(hr)) {
    if (hr == com::STG_E_FILENOTFOUND) {
      Warn(Format(ids::kFileNotFound, path));
    } else {
      Warn(Str(ids::kOpenFailed));
    }
    // A path that would not open leaves the recent list, whatever the cause of the failure.
    recent_.Remove(path.toStdString());
    RefreshRecentMenu();
    // Whatever the failed load left goes with the windows it may have opened.
    StopForNewDocument();
    MakeEmptyDocument();
  } else {
    recent_.Add(path.toStdString());
    RefreshRecentMenu();
    // Posted here, so the history is cleared when the loop next handles messages, after the
    // windows below have been opened.
    msgqueue::post_message(queue_window(), msg::kClearHistory);
  }
  tonebase::MIDITYPES type{};
  // Runs after success and failure alike: a failed load has just been replaced by an empty
  // document, which needs its windows too.
  if (sequence() && com::succeeded(sequence()->get_PersistType(&type))) {
    if (type == tonebase::mtZero)
      OpenWindowsType0();
    else
      OpenWindowsType1();
  }
  UpdateTitle();
  return com::succeeded(hr);
}

void CMainFrame::ChooseAndOpen() {
  const QString path = QFileDialog::getOpenFileName(
      this, tr("Open Ringtone"), QFileInfo(DocumentPath()).absolutePath(),
      tr("All Compatible Files (*.mid *.ota *.ott);;MIDI Files (*.mid)"));
  // A cancelled dialog gives an empty path, and the current document stays.
  if (!path.isEmpty()) OpenDocument(path);
}

bool CMainFrame::SaveDocument(const QString& path) {
  auto file =
      sequence()
          ? com::ComPtr<tonebase::IMIDISequence>::share(sequence()).query<com::IPersistFile>()
          : com::ComPtr<com::IPersistFile>();
  const std::u16string wide = path.toStdU16String();
  const ui::WaitCursor wait;
  // The second argument makes this path the document's current file, so later saves go there
  // without asking. A missing interface is treated as a failed save.
  const com::HRESULT hr = file ? file->Save(wide.c_str(), true) : com::E_FAIL;
  if (com::failed(hr)) {
    // The file system is asked which part refused, so that the user knows what to change.
    const QString why = QString::fromStdString(
        files::describe_save_failure(std::filesystem::path(path.toStdString()), hr));
    const QString text = Str(ids::kSaveFailed);
    // A text with both place holders gets path and reason in one pass, so a "%2" inside the path
    // is left alone. A text without "%2" becomes, for example, "Cannot save a.mid: disk full."
    Warn(text.contains(QLatin1String("%2")) ? text.arg(path, why)
                                            : Format(ids::kSaveFailed, path) + ": " + why + '.');
    return false;
  }
  // The document is asked for the path it now holds, so the recent list names the file as the
  // document knows it; the given path serves only if it reports none.
  const QString saved = DocumentPath();
  recent_.Add((saved.isEmpty() ? path : saved).toStdString());
  RefreshRecentMenu();
  msgqueue::post_message(queue_window(), msg::kClearHistory);
  UpdateTitle();
  return true;
}

void CMainFrame::SaveDocumentAs() {
  QString path =
      prompts_.AskSavePath(this, tr("Save Ringtone As"), DocumentPath(), tr("MIDI Files (*.mid)"));
  // The user cancelled. No result is returned, so OfferToSave finds out by asking whether the
  // document is still modified.
  if (path.isEmpty()) return;
  // "tune" becomes "tune.mid", while a name that already has a suffix is kept as typed.
  if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".mid");
  SaveDocument(path);
}

void CMainFrame::OpenRecent(CommandId id) {
  const std::size_t index = id - cmd::kFileRecentFirst;
  // The command range may be longer than the list. With three entries, the first number plus 2
  // opens the third entry and the first number plus 3 does nothing.
  if (index >= recent_.entries().size()) return;
  // The entry is copied into a string of its own before the call, because opening a document
  // changes the list it comes from.
  OpenDocument(QString::fromStdString(recent_.entries()[index]));
}

// Rebuilds the recent items from the list. They are kept in recent_actions_ and not in actions_,
// so OnIdle does not touch their state, and the greyed "(empty)" item stays grey.
void CMainFrame::RefreshRecentMenu() {
  if (!file_menu_ || !recent_anchor_) return;
  for (QAction* action : recent_actions_) {
    file_menu_->removeAction(action);
    delete action;
  }
  recent_actions_.clear();
  const auto& entries = recent_.entries();
  if (entries.empty()) {
    auto* empty = new QAction(tr("(empty)"), this);
    empty->setEnabled(false);
    file_menu_->insertAction(recent_anchor_, empty);
    recent_actions_.push_back(empty);
    return;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const CommandId id = cmd::kFileRecentFirst + CommandId(i);
    // Entry 0 with a.mid reads "&1 a.mid", so the key 1 chooses it in the open menu. The path is
    // filled in last, so a percent sign in it is not taken for a place holder.
    auto* action = new QAction(
        QStringLiteral("&%1 %2").arg(i + 1).arg(QString::fromStdString(entries[i])), this);
    action->setData(static_cast<unsigned>(id));
    connect(action, &QAction::triggered, this, [this, id] { commands_.Dispatch(id); });
    file_menu_->insertAction(recent_anchor_, action);
    recent_actions_.push_back(action);
  }
}

void CMainFrame::ShowSequenceProperties() {
  if (!sequence()) {
    Warn(Str(ids::kPropertiesFailed));
    return;
  }
  SequencePropertyPage page(*sequence(), this);
  // A page that could not be set up is not shown; the user gets the same warning as for a missing
  // sequence.
  if (page.failed()) {
    Warn(Str(ids::kPropertiesFailed));
    return;
  }
  // Changes reach the sequence through Apply, so a dismissed dialog leaves it as it was.
  if (page.exec() != QDialog::Accepted) return;
  if (com::failed(page.Apply())) Warn(Str(ids::kPropertiesFailed));
  UpdateTitle();
}

void CMainFrame::ForwardToActiveWindow(CommandId id) {
  // Without an active document window the command is dropped silently.
  if (DocumentWindow* window = windows_->Active()) window->OnCommand(id);
}

// --- Transport and position ------------------------------------------------------------------

bool CMainFrame::IsMuted(std::uint32_t track_id, std::uint8_t channel) const {
  // A channel without a window counts as audible, and so does each channel before the window table
  // exists.
  const DocumentWindow* window = windows_ ? windows_->Find(track_id, channel) : nullptr;
  return window && window->IsMuted();
}

void CMainFrame::OnNoChannelFits() {
  // The three texts are joined without anything between them, so spaces or line breaks must be
  // part of the texts.
  prompts_.Information(Str(ids::kNoChannelFits1) + Str(ids::kNoChannelFits2) +
                       Str(ids::kNoChannelFits3));
}

playback::TimeSelection CMainFrame::GetTimeSelection() {
  return {view_state_.selection_start(), view_state_.selection_end()};
}

void CMainFrame::SetTransportDisplay(playback::TransportState state) {
  // The pane takes the state as a plain number; OnPositionReport sets the same numbers directly.
  // Before the pane exists the call has no effect.
  if (side_pane_) side_pane_->SetTransportState(static_cast<int>(state));
}

void CMainFrame::ShowPlayFailure() {
  Warn(Str(ids::kPlayFailed));
}

void CMainFrame::ShowEndOfPlayback() {
  status_->SetText(StatusPanes::kMessage, Str(ids::kEndOfPlayback));
}

// Brings the display in line with a new position. The view state comes first, so a window that
// reads it while handling OnPosition finds the new value.
void CMainFrame::OnPositionReport(std::uint32_t ticks) {
  view_state_.SetPosition(ticks);
  if (windows_) windows_->ForEach([ticks](DocumentWindow& w) { w.OnPosition(ticks); });
  std::uint32_t quarter = 0;
  // A resolution of 0 would divide by zero below, so the message pane then keeps its text.
  if (sequence() && com::succeeded(sequence()->get_TicksPerQuarterNote(&quarter)) && quarter > 0) {
    // Ticks are shown as quarter notes: at 480 ticks per quarter, 720 gives 1.5 and 960 gives 2,
    // since %g drops trailing zeros.
    status_->SetText(StatusPanes::kMessage, QString::asprintf("%g", double(ticks) / quarter) +
                                                QLatin1Char(' ') + Str(ids::kBeats));
  }
  if (!player().IsPlaying() && side_pane_) {
    // While the player is not playing, the position decides the display: 0 gives state 0, another
    // position state 2. So moving the position of a resting player also updates the pane.
    const int state = player().GetPosition() != 0 ? 2 : 0;
    if (side_pane_->transport_state() != state) side_pane_->SetTransportState(state);
  }
}

// The two directions differ at the ends. With a single marker at 960 and the position at 480, next
// goes to 960 and previous to 0; at 1000, next does nothing because no marker follows.
void CMainFrame::MoveToMarker(bool next) {
  const std::uint32_t position = view_state_.position();
  if (next) {
    if (const auto time = view_state_.MarkerAfter(position)) transport_->MoveTo(*time);
    return;
  }
  transport_->MoveTo(view_state_.MarkerBefore(position).value_or(0));
}

// --- Bars and panes -----------------------------------------------------------------------------

void CMainFrame::ToggleToolbar() {
  // The toolbar's own flag is used because isVisible() is also false while the frame itself is
  // hidden.
  toolbar_visible_ = !toolbar_visible_;
  toolbar_->setVisible(toolbar_visible_);
  ui_state_.SetChecked(cmd::kViewToolbar, toolbar_visible_);
}

void CMainFrame::ToggleStatusBar() {
  const bool visible = !statusBar()->isVisible();
  statusBar()->setVisible(visible);
  ui_state_.SetChecked(cmd::kViewStatusBar, visible);
}

void CMainFrame::ToggleSidePane() {
  if (side_pane_->isVisible()) {
    // Close returns the pane's width, kept for the next opening and written with the settings.
    settings_.last_dock_width = side_pane_->Close();
  } else {
    // A negative width means that none is known, and 200 is used instead.
    side_pane_->ShowDocked(settings_.last_dock_width < 0 ? 200 : settings_.last_dock_width);
  }
  ui_state_.SetChecked(cmd::kViewSidePane, side_pane_->isVisible());
}

void CMainFrame::ToggleEnableProfile() {
  // Only the switch changes; the profile stays loaded, and its name remains in the pane with the
  // off text behind it.
  settings_.enable_profile = !settings_.enable_profile;
  ui_state_.SetChecked(cmd::kEnableProfile, settings_.enable_profile);
  UpdateProfilePane();
}

void CMainFrame::UpdateProfilePane() {
  // The stem is the file name without folder and extension: phones/basic.xml shows as basic.
  // Without a profile the name is empty.
  const QString name = QString::fromStdString(profile_.GetPath().stem().string());
  QString text = Str(ids::kProfile) + QStringLiteral(": ") + name;
  if (!settings_.enable_profile)
    text += QStringLiteral(" (") + Str(ids::kProfileOff) + QLatin1Char(')');
  status_->SetText(StatusPanes::kProfile, text);
}

void CMainFrame::UpdatePolyphonyPane() {
  const DocumentWindow* window = windows_ ? windows_->Active() : nullptr;
  status_->SetText(StatusPanes::kPolyphony, window ? Str(ids::kPolyphony) + QStringLiteral(": ") +
                                                         QString::number(window->Polyphony())
                                                   : QString());
}

// --- Events
// ---------------------------------------------------------------------------------------

void CMainFrame::UpdateAreaBackground() {
  // A palette change can arrive before Create has made the area.
  if (!mdi_) return;
  // A quiet shade between the window and its text, so that document windows stand out in a
  // light and in a dark palette alike.
  const QColor window = palette().color(QPalette::Window);
  const QColor text = palette().color(QPalette::WindowText);
  // Takes 88 parts of the window colour and 12 of the text colour per channel: 240 with text 0
  // gives 211, slightly darker, and 30 with text 255 gives 57, slightly lighter.
  const auto mix = [](int a, int b) { return (a * 88 + b * 12) / 100; };
  mdi_->setBackground(QColor(mix(window.red(), text.red()), mix(window.green(), text.green()),
                             mix(window.blue(), text.blue())));
}

void CMainFrame::changeEvent(QEvent* event) {
  // Switching between a light and a dark theme changes the palette, and the mixed colour has to be
  // worked out again.
  if (event->type() == QEvent::PaletteChange) UpdateAreaBackground();
  QMainWindow::changeEvent(event);
}

// Limited to widgets of this window, so keys typed in dialogs keep their usual meaning there.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  // Key presses go to the active document window first, so that it and its grid take their
  // shortcuts before the frame's accelerators.
  if (event->type() == QEvent::ShortcutOverride && windows_ && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == this) {
    if (DocumentWindow* window = windows_->Active();
        window && window->PreTranslateKey(static_cast<QKeyEvent*>(event))) {
      // An accepted ShortcutOverride tells Qt not to fire a shortcut for this key, and returning
      // true stops the event here.
      event->accept();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  // Forgets the path of an earlier drag, so a refused one cannot be dropped on the strength of the
  // last.
  accepted_drop_.clear();
  const QString path = FirstDroppedFile(*event->mimeData());
  if (path.isEmpty()) return;  // no files: no effect
  if (!IsDocumentFileName(path)) {
    event->ignore();
    return;
  }
  // The accepted path is the state shared by the drag events: moves test only this, leaving clears
  // it, and the drop compares against it.
  accepted_drop_ = path;
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* event) {
  if (accepted_drop_.isEmpty()) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

void CMainFrame::dragLeaveEvent(QDragLeaveEvent*) {
  accepted_drop_.clear();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  // Taken and cleared in one step, then compared with the data actually dropped, so a drop whose
  // first file is not the accepted one is refused.
  const QString path = std::exchange(accepted_drop_, {});
  if (path.isEmpty() || !IsDocumentFileName(path) || FirstDroppedFile(*event->mimeData()) != path) {
    event->ignore();
    return;
  }
  // The path goes through the queue, so the drag has ended before the save question or a long load
  // holds up the program it came from. If posting fails, the string is still owned here and is
  // freed.
  auto text = std::make_unique<std::string>(path.toStdString());
  if (msgqueue::post_message(queue_window(), msg::kDropFile,
                             reinterpret_cast<msgqueue::WParam>(text.get()))) {
    text.release();  // the frame frees it when it takes the message
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
}

// True means the caller may throw the current document away: it was unchanged, was saved, or the
// user chose to lose the changes. Callers must stop on false and leave everything as it is.
bool CMainFrame::OfferToSave() {
  if (!IsModified()) return true;
  const QString path = DocumentPath();
  const QString name = path.isEmpty() ? Str(ids::kUntitledSave) : QFileInfo(path).fileName();
  switch (prompts_.AskYesNoCancel(
      Str(ids::kSaveChanges) + QLatin1Char(' ') + name + QLatin1Char('?'), Str(ids::kAppTitle))) {
    case Answer::yes:
      if (path.isEmpty()) {
        SaveDocumentAs();
        // Save As gives no result, so the changed mark tells: still set means that the dialog was
        // cancelled or the save failed.
        return !IsModified();
      }
      // A failed save returns false, so the document is not discarded after the warning.
      return SaveDocument(path);
    case Answer::no:
      return true;
    default:
      return false;
  }
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  StoreWindowLayout(*this);
  // Cancel keeps the program running with the document as it is.
  if (!OfferToSave()) {
    event->ignore();
    return;
  }
  closing_ = true;
  // Playback stops before the windows close. The sequence itself stays, so the settings written
  // next can still record the document's path.
  player().Stop();
  if (windows_) windows_->CloseAll();
  WriteSettingsAtExit();
  phone_.reset();
  phone_services_.link = nullptr;
  qApp->removeEventFilter(this);
  event->accept();
  // The top-level window ends the loop with exit code 1.
  QCoreApplication::exit(1);
}

void CMainFrame::WriteSettingsAtExit() {
  // Both closeEvent and the destructor come here, and the first call does the work. Without status
  // panes the settings were not loaded, and writing them would replace the stored ones with
  // defaults.
  if (settings_written_ || !status_) return;
  // Set before saving, so a failed save is reported once and not tried again by the destructor.
  settings_written_ = true;
  SettingsAtExit at_exit;
  at_exit.device_number = player().GetDeviceNumber();
  midi::MIDIOUTCAPSA caps{};
  // A negative number means no device. It is stored with the label left empty, as is a device
  // whose name cannot be read.
  if (at_exit.device_number >= 0 &&
      com::succeeded(player().GetDeviceCaps(at_exit.device_number, &caps))) {
    at_exit.device_label = caps.szPname;
  }
  at_exit.document_path = DocumentPath().toStdString();
  // With no profile loaded the path from the settings is kept, so a profile that could not be read
  // this time is tried again at the next start.
  settings_.profile_path = profile_.GetPath().empty() ? settings_.profile_path : profile_.GetPath();
  if (!SaveFrameSettings(settings_, at_exit)) {
    prompts_.Warning(Str(ids::kSettingsNotSaved), Utf8(kProductName));
  }
}

}  // namespace ringsmith::shell
