/*
 * Puts an editing grid, a component made at run time, into an MDI window with a toolbar, and keeps
 * grid, buttons and title in step. Zoom and follow act on this window's grid alone; solo, mute and
 * pointer mode go up to the window set, which settles them for all windows and comes back through
 * SetPlayState and RefreshModeButtons. Create has to succeed before the window is of use, and
 * Release cuts the grid off again. Outside that span the grid pointers are null, which is why the
 * other methods test them first.
 */
#include "ringsmith/editing/child_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QJsonArray>
#include <QKeyEvent>
#include <QMdiArea>
#include <QToolBar>
#include <QVBoxLayout>

#include "grid/identifiers.h"
#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "ringsmith/editing/document_windows.h"
#include "ringsmith/editing/grid_ctrl_sink.h"
#include "ringsmith/editing/pointer_text.h"
#include "ringsmith/editing/window_title.h"
#include "ringsmith/profiles/instrument_names.h"
#include "ringsmith/shell/component_factory.h"
#include "ringsmith/shell/main_frame.h"
#include "ringsmith/shell/palette_icon.h"
#include "ringsmith/shell/resource_library.h"

namespace ringsmith::editing {
namespace {

constexpr int kToolbarResource = 129;
constexpr int kStringGridNotDetached = 298;
constexpr int kStringGridNotDisconnected = 299;
constexpr int kStringGridNotCreated = 300;
constexpr int kStringGridNotConnected = 301;
constexpr int kStringGridNotAttached = 302;
constexpr int kStringChannel = 361;

// Built from the live settings at each use, so a changed setting takes effect the next time
// ReloadInstrumentNames runs.
profiles::NameSettings NamesOf(const shell::FrameSettings& settings) {
  return {settings.enable_profile, settings.use_gm_mapping};
}

QString ToolTip(int id) {
  switch (id) {
    case CChildFrame::kZoomIn:
      return QObject::tr("Zoom in");
    case CChildFrame::kZoomOut:
      return QObject::tr("Zoom out");
    case CChildFrame::kToggleSolo:
      return QObject::tr("Solo: hear only this channel");
    case CChildFrame::kToggleMute:
      return QObject::tr("Mute this channel");
    case CChildFrame::kFollowPlayCursor:
      return QObject::tr("Follow the play cursor");
    case CChildFrame::kDrawMode:
      return QObject::tr("Draw notes (D)");
    case CChildFrame::kSelectMode:
      return QObject::tr("Select notes (S)");
    default:
      return {};
  }
}

// Qt flips a checkable action before its command runs. Clicking Draw while drawing would thus
// leave it unchecked, until RefreshModeButtons sets it again from the grid's mode.
bool IsCheckable(int id) {
  return id == CChildFrame::kToggleSolo || id == CChildFrame::kToggleMute ||
         id == CChildFrame::kFollowPlayCursor || id == CChildFrame::kDrawMode ||
         id == CChildFrame::kSelectMode;
}

}  // namespace

CChildFrame::CChildFrame(tonebase::IMIDISequence& sequence, std::uint32_t track_id,
                         DocumentWindows& owner)
    : sequence_(com::ComPtr<tonebase::IMIDISequence>::share(&sequence)),
      track_id_(track_id),
      owner_(owner) {
  // A failure cannot be returned from here: track_ then stays null, and
  // DocumentWindows::CreateWindow tests track() before it goes on.
  sequence.GetTrack(track_id, track_.put());
  setAttribute(Qt::WA_DeleteOnClose, false);
}

CChildFrame::~CChildFrame() {
  // The window set may be gone already when the frame tears down: nothing is reported here.
  Release(false);
}

// Null before Create has made the host and again after Release, so callers test the result.
QWidget* CChildFrame::grid_widget() const {
  QWidget* widget = nullptr;
  if (host_) host_->GetWidget(&widget);
  return widget;
}

// Only a missing grid or grid widget ends in false. A failed event connection or track attachment
// shows its warning, and the window stays open.
bool CChildFrame::Create(std::uint8_t channel, int splitter_depth) {
  auto* content = new QWidget(this);  // owned by the window from setWidget on
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildToolbar();
  toolbar_->setParent(content);
  layout->addWidget(toolbar_);
  view_ = new QWidget(content);
  auto* view_layout = new QVBoxLayout(view_);
  view_layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_, 1);
  setWidget(content);

  const com::HRESULT created =
      shell::CreateComponent(grid::CLSID_GridCtrl, grid::IGridCtrl::iid, grid_.put_void());
  if (com::failed(created) || !grid_) {
    owner_.Warn(kStringGridNotCreated);
    return false;
  }
  host_ = grid_.query<grid::IGridHost>();
  QWidget* widget = nullptr;
  if (!host_ || com::failed(host_->CreateWidget(view_, &widget)) || !widget) {
    owner_.Warn(kStringGridNotCreated);
    // Cleared so that the destructor's Release does not try to detach a grid that was never
    // connected or attached.
    grid_ = nullptr;
    host_ = nullptr;
    return false;
  }
  view_layout->addWidget(widget);
  // Focus given to the window lands in the grid, which is what lets DocumentWindows::OnGridClicked
  // simply call setFocus on the window.
  setFocusProxy(widget);

  grid_->SetSplitterDepth(splitter_depth);
  // Connected before the track is attached, so that events raised from the attachment on can reach
  // the window set. The cast picks the interface that matches the identifier passed along with it.
  sink_ = com::make<CGridCtrlSink>(*this, owner_);
  if (com::failed(grid_events_.connect(grid_.get(), grid::IGridCtrlEvents::iid,
                                       static_cast<grid::IGridCtrlEvents*>(sink_.get())))) {
    owner_.Warn(kStringGridNotConnected);
  }
  if (!track_ || com::failed(grid_->AttachTrack(track_.get(), channel))) {
    owner_.Warn(kStringGridNotAttached);
  }
  // The top row: the highest drum name on the percussion channel, else the E above middle C.
  grid_->ScrollTo(0, channel == kPercussionChannel ? 81 : 80);

  std::int32_t option = -1;
  if (com::succeeded(grid_->GetOption(&option)) && option != -1) {
    actions_[kFollowPlayCursor]->setChecked(true);
  }

  // A new window catches up with the document here: drum names, time selection, markers and play
  // position. Later changes reach it through the window set, which passes them to all open
  // windows.
  SendDrumNames();
  shell::CMainFrame& frame = owner_.frame();
  const shell::SharedViewState& view = frame.view_state();
  grid_->SetSelection(static_cast<std::int32_t>(view.selection_start()),
                      static_cast<std::int32_t>(view.selection_end()));
  for (const auto& [number, time] : view.markers()) {
    grid_->SetMarker(number, static_cast<std::int32_t>(time));
  }
  grid_->SetPlayPosition(static_cast<std::int32_t>(frame.player().GetPosition()));
  RefreshModeButtons();
  UpdateTitle();
  return true;
}

void CChildFrame::BuildToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setObjectName(QStringLiteral("toolbar129"));
  toolbar_->setIconSize(QSize(16, 16));
  const shell::ResourceLibrary& resources = owner_.frame().resources();
  QJsonArray buttons = resources.Toolbar(kToolbarResource);
  if (buttons.isEmpty()) {
    // Without the resource library the window still offers its commands.
    for (int id : {0, kDrawMode, kSelectMode, 0, kZoomIn, kZoomOut, kFollowPlayCursor, 0,
                   kToggleSolo, kToggleMute}) {
      buttons.append(QString::number(id));
    }
  }
  for (const QJsonValue& entry : buttons) {
    // Base 0 accepts decimal and prefixed hexadecimal text: "32804" and "0x8024" both give
    // kDrawMode. Text that is no number gives 0 and so becomes a separator.
    const int id = entry.toString().toInt(nullptr, 0);
    if (id == 0) {
      toolbar_->addSeparator();
      continue;
    }
    QAction* action = toolbar_->addAction(
        shell::MakeCommandIcon(resources.IconThemeName(id), resources.IconFile(id)), ToolTip(id));
    action->setObjectName(QStringLiteral("command%1").arg(id));
    action->setToolTip(ToolTip(id));
    action->setCheckable(IsCheckable(id));
    // triggered comes from the user's click and not from setChecked, so the code that sets the
    // buttons from the grid's state does not start the commands again.
    connect(action, &QAction::triggered, this, [this, id] { RunWindowCommand(id); });
    actions_[id] = action;
  }
}

void CChildFrame::RunWindowCommand(int id) {
  if (!grid_) return;
  double zoom = 0;
  switch (id) {
    case kZoomIn:
      if (com::succeeded(grid_->GetZoom(&zoom))) grid_->Zoom(2);
      break;
    case kZoomOut:
      if (com::succeeded(grid_->GetZoom(&zoom))) grid_->Zoom(0.5);
      break;
    case kToggleSolo:
      // Solo and mute depend on the other windows too, so nothing is changed here; the new state
      // arrives through SetPlayState.
      owner_.ToggleSolo(*this);
      break;
    case kToggleMute:
      owner_.ToggleMute(*this);
      break;
    case kFollowPlayCursor:
      grid_->ToggleOption(-1);
      break;
    case kDrawMode:
      owner_.SetEditMode(grid::kEditModeDraw);
      break;
    case kSelectMode:
      owner_.SetEditMode(grid::kEditModeSelect);
      break;
    default:
      break;
  }
}

// Each mode other than select shows as draw, so just one of the two pointer buttons is checked;
// without a grid that is Draw. Actions are looked up with find because the toolbar resource
// decides which buttons exist.
void CChildFrame::RefreshModeButtons() {
  std::int32_t mode = grid::kEditModeDraw;
  if (grid_) grid_->GetEditMode(&mode);
  if (auto it = actions_.find(kSelectMode); it != actions_.end())
    it->second->setChecked(mode == grid::kEditModeSelect);
  if (auto it = actions_.find(kDrawMode); it != actions_.end())
    it->second->setChecked(mode != grid::kEditModeSelect);
  std::int32_t option = -1;
  if (grid_ && com::succeeded(grid_->GetOption(&option))) {
    if (auto it = actions_.find(kFollowPlayCursor); it != actions_.end())
      it->second->setChecked(option != -1);
  }
}

// Takes a state the window set has already worked out and does not judge it. The mute button has
// its own checked and enabled values, so it can show something other than whether the channel is
// silent. The state is kept even without a grid, since IsMuted answers from it.
void CChildFrame::SetPlayState(const ChannelPlayState& state) {
  play_state_ = state;
  if (grid_) {
    grid_->SetMute(state.mute ? 1 : 0);
    grid_->SetSolo(state.solo ? 1 : 0);
  }
  if (auto it = actions_.find(kToggleSolo); it != actions_.end())
    it->second->setChecked(state.solo);
  if (auto it = actions_.find(kToggleMute); it != actions_.end()) {
    it->second->setChecked(state.mute_button_checked);
    it->second->setEnabled(state.mute_button_enabled);
  }
}

void CChildFrame::SendDrumNames() {
  if (!grid_) return;
  shell::CMainFrame& frame = owner_.frame();
  const profiles::NameSettings names = NamesOf(frame.settings());
  const std::vector<std::string> drums = profiles::GetGridDrumNames(frame.profile(), names);
  for (std::size_t i = 0; i < drums.size(); ++i) {
    com::Bstr name(QString::fromStdString(drums[i]).toStdU16String());
    // The list starts at pitch 35, the lowest General MIDI drum: entry 0 names pitch 35 and entry
    // 46 names pitch 81, the row Create scrolls to on the percussion channel.
    grid_->SetPercussionName(static_cast<std::int32_t>(35 + i), name.get());
  }
}

void CChildFrame::ReloadInstrumentNames() {
  SendDrumNames();
  UpdateTitle();
  if (QWidget* widget = grid_widget()) widget->update();
}

void CChildFrame::UpdateTitle() {
  if (!track_) return;
  shell::CMainFrame& frame = owner_.frame();
  const std::uint8_t ch = channel();
  const QString title = MakeWindowTitle(
      ChannelInstrumentText(*track_, ch, frame.profile(), NamesOf(frame.settings())),
      frame.String(kStringChannel), ch, TrackIsModified(*track_));
  // Refreshes call this for every window after each burst of changes; stopping here spares the
  // side pane a rename when nothing changed. The title is set before the owner is told, so whoever
  // reads it then gets the new one.
  if (windowTitle() == title) return;
  setWindowTitle(title);
  owner_.OnWindowRenamed(*this);
}

// Answers 0 when there is no grid, the call fails or the number is outside 0 to 15. As 0 is also a
// real channel, the result alone does not tell these cases apart.
std::uint8_t CChildFrame::channel() const {
  std::int32_t ch = 0;
  if (grid_ && com::succeeded(grid_->GetChannel(&ch)) && ch >= 0 && ch <= 15)
    return static_cast<std::uint8_t>(ch);
  return 0;
}

int CChildFrame::Polyphony() const {
  std::int32_t polyphony = 0;
  if (track_) track_->GetPolyphony(channel(), &polyphony);
  return polyphony;
}

void CChildFrame::OnPosition(std::uint32_t ticks) {
  if (!grid_) return;
  grid_->SetPlayPosition(static_cast<std::int32_t>(ticks));
  // The play position is set in every case, but the view scrolls only while playing and only in a
  // visible window. AutoScrollTarget decides from the visible time range whether to move at all;
  // the -1 below stands in place of a row.
  if (!owner_.frame().player().IsPlaying() || !isVisible()) return;
  std::int32_t first = 0, top = 0, last = 0, bottom = 0;
  if (com::failed(grid_->GetVisibleRange(&first, &top, &last, &bottom))) return;
  if (const auto target =
          AutoScrollTarget(ticks, first, last, owner_.frame().view_state().selection_start())) {
    grid_->ScrollTo(static_cast<std::int32_t>(*target), -1);
  }
}

// True means the command was one of the three the grid handles, not that it succeeded: the result
// of Exec is not looked at.
bool CChildFrame::OnCommand(shell::CommandId id) {
  if (!host_) return false;
  std::int32_t command = 0;
  if (id == shell::cmd::kEditCut) command = grid::kCommandCut;
  if (id == shell::cmd::kEditCopy) command = grid::kCommandCopy;
  if (id == shell::cmd::kEditPaste) command = grid::kCommandPaste;
  if (command == 0) return false;
  host_->Exec(command);
  return true;
}

bool CChildFrame::PreTranslateKey(QKeyEvent* event) {
  if (!host_ || !event) return false;
  // Stays 0 when the grid does not answer, so the key then goes on to its normal handling.
  std::int32_t used = 0;
  host_->KeyDown(event->key(), static_cast<std::int32_t>(event->modifiers()), &used);
  return used != 0;
}

void CChildFrame::closeEvent(QCloseEvent* event) {
  // The document is saved as a whole: closing a window only hides it, and the next one comes up.
  event->ignore();
  hide();
  if (QMdiArea* area = mdiArea()) area->activateNextSubWindow();
}

void CChildFrame::focusInEvent(QFocusEvent* event) {
  shell::DocumentWindow::focusInEvent(event);
  if (QWidget* widget = grid_widget()) widget->setFocus();
}

// Needs the window set alive, as failures are reported to it. The destructor's Release afterwards
// finds no grid and has nothing left to detach.
void CChildFrame::Destroy() {
  Release(true);
}

void CChildFrame::Release(bool report) {
  // Comes first, so the sink is already unbound when the grid detaches. In the two tests below the
  // call stands left of &&, so it runs even when report is false.
  if (sink_) sink_->Unbind();
  if (grid_) {
    if (com::failed(grid_->Detach()) && report) owner_.Warn(kStringGridNotDetached);
    if (com::failed(grid_events_.disconnect()) && report) owner_.Warn(kStringGridNotDisconnected);
  }
  grid_ = nullptr;
  host_ = nullptr;
}

}  // namespace ringsmith::editing
