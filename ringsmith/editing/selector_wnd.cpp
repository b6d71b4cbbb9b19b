/*
 * Hosts the selector control in the frame's side dock and carries traffic both ways. Install
 * builds the pane, loads the control and connects a sink for its events. Document windows are
 * registered under keys kept in keys_; the control names a window by that key, and the handlers
 * look it up and turn the request into a frame command, a queue message or a direct call. Opening,
 * merging and removing are posted to the frame's queue, so that they run after the control's event
 * has returned. When the control cannot be loaded, ctrl_ stays null and the methods that use it
 * return early.
 */
#include "ringsmith/editing/selector_wnd.h"

#include <QEvent>
#include <QMdiArea>
#include <memory>
#include <string>

#include "platform/com/bstr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_sink.h"
#include "platform/msgqueue/window.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/document_windows.h"
#include "ringsmith/profiles/instrument_names.h"
#include "ringsmith/shell/command_ids.h"
#include "ringsmith/shell/component_factory.h"
#include "ringsmith/shell/frame_messages.h"
#include "ringsmith/shell/main_frame.h"
#include "ringsmith/shell/side_pane.h"
#include "ringsmith/shell/status_panes.h"
#include "ringsmith/shell/user_prompts.h"
#include "selector/selector_ctrl_events.h"
#include "selector/selector_identifiers.h"
#include "selector/selector_transport.h"
#include "selector/selector_view.h"
#include "tonebase/midi_event.h"

namespace ringsmith::editing {
namespace {

// Numbers for the frame's String(). The first three are looked up when a warning is shown; the
// last is looked up in the constructor and its text kept, because the destructor needs it when the
// frame may be half gone.
constexpr int kStringEventsNotConnected = 308;
constexpr int kStringControlMissing = 309;
constexpr int kStringUnknownWindow = 385;
constexpr int kStringCloseFailed = 390;

// Both bounds are inclusive: KeepDockedWidth stores 25 and 999 and ignores 24 and 1000.
constexpr int kNarrowestDockedWidth = 25;
constexpr int kWidestDockedWidth = 999;

// The size is passed along, so fromUtf16 does not search for a terminating zero. The result is a
// copy and stays valid after the caller has freed its BSTR.
QString Text(com::BSTR text) {
  const std::u16string_view view = com::bstr_view(text);
  return QString::fromUtf16(view.data(), static_cast<qsizetype>(view.size()));
}

// What the control reads of a document window by name: the grid gives only its channel, the
// window also knows its track, mute and solo.
struct ISelectorWindow : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{99AEA5EF-0211-4AF8-A42F-165EBC1B75E4}");
  static const com::DispatchTable& dispatch_table();
  virtual com::HRESULT GetChannel(std::int32_t* channel) = 0;
  virtual com::HRESULT GetTrackID(std::uint32_t* track_id) = 0;
  virtual com::HRESULT GetMute(std::int32_t* mute) = 0;
  virtual com::HRESULT GetSolo(std::int32_t* solo) = 0;
};

// The table is a local static, built on the first call and shared by the adaptors. Since the
// control reads by name, the strings are the contract with it: changing one breaks the lookup,
// while the C++ method behind it may be renamed freely.
const com::DispatchTable& ISelectorWindow::dispatch_table() {
  using W = ISelectorWindow;
  static const com::DispatchTable table(iid, "ISelectorWindow",
                                        {
                                            com::dispatch_method<&W::GetChannel>(1, "GetChannel"),
                                            com::dispatch_method<&W::GetTrackID>(2, "GetTrackID"),
                                            com::dispatch_method<&W::GetMute>(3, "GetMute"),
                                            com::dispatch_method<&W::GetSolo>(4, "GetSolo"),
                                        });
  return table;
}

// The adaptor answers for as long as the window lives; afterwards it gives no channel, which the
// control takes as a window it cannot show.
class WindowAdaptor final : public com::DispatchSink<ISelectorWindow> {
 public:
  explicit WindowAdaptor(CChildFrame& window) : window_(&window) {}

  com::HRESULT GetChannel(std::int32_t* channel) override {
    // The output pointer is tested before the window, here and in the getters below, and the
    // output stays untouched on either error.
    if (!channel) return com::E_POINTER;
    if (!window_) return com::E_UNEXPECTED;
    *channel = window_->channel();
    return com::S_OK;
  }
  com::HRESULT GetTrackID(std::uint32_t* track_id) override {
    if (!track_id) return com::E_POINTER;
    if (!window_) return com::E_UNEXPECTED;
    *track_id = window_->track_id();
    return com::S_OK;
  }
  com::HRESULT GetMute(std::int32_t* mute) override {
    if (!mute) return com::E_POINTER;
    if (!window_) return com::E_UNEXPECTED;
    *mute = window_->play_state().mute ? 1 : 0;
    return com::S_OK;
  }
  com::HRESULT GetSolo(std::int32_t* solo) override {
    if (!solo) return com::E_POINTER;
    if (!window_) return com::E_UNEXPECTED;
    *solo = window_->play_state().solo ? 1 : 0;
    return com::S_OK;
  }

 private:
  // Turns null when the window is destroyed, so an adaptor that is still referenced answers
  // E_UNEXPECTED instead of reading a dead window.
  QPointer<CChildFrame> window_;
};

}  // namespace

// The control's events, handed to the pane; Unbind() before the pane goes makes them no-ops.
class CSelectorCtrlSink final : public com::DispatchSink<selector::ISelectorCtrlEvents> {
 public:
  explicit CSelectorCtrlSink(CSelectorWnd& pane) : pane_(&pane) {}
  void Unbind() { pane_ = nullptr; }

  // Once unbound, the events without a result still answer S_OK: the event is dropped and the
  // control sees no error.
  com::HRESULT GoToTrackEvent(std::uint32_t track_id, std::int32_t channel,
                              std::int32_t event_id) override {
    if (pane_) pane_->GoToTrackEvent(track_id, channel, event_id);
    return com::S_OK;
  }
  com::HRESULT GoToWindowEvent(std::int32_t key, std::int32_t event_id) override {
    if (pane_) pane_->GoToWindowEvent(key, event_id);
    return com::S_OK;
  }
  com::HRESULT ShowStatusText(com::BSTR text) override {
    if (pane_) pane_->ShowStatusText(Text(text));
    return com::S_OK;
  }
  com::HRESULT ReturnFocus() override {
    if (pane_) pane_->ReturnFocus();
    return com::S_OK;
  }
  com::HRESULT OpenFile(com::BSTR path) override {
    if (pane_) pane_->OpenFile(Text(path));
    return com::S_OK;
  }
  com::HRESULT HidePane() override {
    if (pane_) pane_->HidePane();
    return com::S_OK;
  }
  com::HRESULT Transport(std::int32_t action) override {
    if (pane_) pane_->Transport(action);
    return com::S_OK;
  }
  com::HRESULT OpenChannel(std::uint32_t track_id, std::uint8_t channel) override {
    if (pane_) pane_->OpenChannel(track_id, channel);
    return com::S_OK;
  }
  com::HRESULT InstrumentProperties(std::int32_t key, std::int32_t program_change_id) override {
    if (pane_) pane_->InstrumentProperties(key, program_change_id);
    return com::S_OK;
  }
  com::HRESULT InstrumentName(std::int32_t program, com::BSTR* name) override {
    if (!name) return com::E_POINTER;
    // This event has a result, so an unbound sink has to answer an error; S_OK would promise a
    // name that was not written.
    if (!pane_) return com::E_UNEXPECTED;
    return com::Bstr(pane_->InstrumentName(program).toStdU16String()).copy_to(name);
  }
  com::HRESULT ClearMuteSolo() override {
    if (pane_) pane_->ClearMuteSolo();
    return com::S_OK;
  }
  com::HRESULT SkipMarkers(std::int32_t direction) override {
    if (pane_) pane_->SkipMarkers(direction);
    return com::S_OK;
  }
  com::HRESULT MergeTracks(std::uint32_t source, std::uint32_t target) override {
    // Both numbers are window keys, not track IDs: the pane looks them up in keys_.
    if (pane_)
      pane_->MergeTracks(static_cast<selector::WindowKey>(source),
                         static_cast<selector::WindowKey>(target));
    return com::S_OK;
  }
  com::HRESULT RemoveChannel(std::int32_t key, std::int32_t program_change_id) override {
    if (pane_) pane_->RemoveChannel(key, program_change_id);
    return com::S_OK;
  }
  com::HRESULT SetPriority(std::int32_t key, std::int32_t priority) override {
    if (pane_) pane_->SetPriority(key, priority);
    return com::S_OK;
  }

 private:
  // Not owned. The pane resets it through Unbind() when it disconnects.
  CSelectorWnd* pane_;
};

// The control is created and connected before the pane listens to the document and is handed to
// windows, so notifications meet a finished pane. The pane is returned even when the control
// failed to load.
CSelectorWnd& CSelectorWnd::Install(shell::CMainFrame& frame, DocumentWindows& windows) {
  // The frame owns the pane as its Qt child.
  auto* pane = new CSelectorWnd(frame, windows);
  pane->Create();
  frame.sink().AddListener(pane);
  windows.SetSidePane(pane);
  return *pane;
}

// dock_guard_ is initialised from dock_, which works because dock_ is declared before it; keep
// that order in the class.
CSelectorWnd::CSelectorWnd(shell::CMainFrame& frame, DocumentWindows& windows)
    : QObject(&frame),
      frame_(frame),
      windows_(windows),
      prompts_(frame.prompts()),
      dock_(&frame.side_pane()),
      dock_guard_(dock_),
      close_failed_text_(frame.String(kStringCloseFailed)) {}

// Takes back what Create set up. Events are cut before the control is closed, so whatever it
// raises while closing does not reach a half-destroyed pane. A failed Close gives a warning, and
// the reference is released all the same.
CSelectorWnd::~CSelectorWnd() {
  // The frame's docks may be gone already while the frame is destroyed.
  if (shell::SidePane* dock = Dock()) {
    dock->removeEventFilter(this);
    dock->SetTransportListener({});
  }
  Disconnect();
  if (ctrl_ && com::failed(ctrl_->Close())) prompts_.Warning(close_failed_text_);
  ctrl_.reset();
}

// A default argument is a null QString and leaves the text as it is. Otherwise each %1 is
// replaced, so key 7 puts "7" in its place, and a text without the marker is shown unchanged.
void CSelectorWnd::Warn(int string_id, const QString& argument) {
  QString text = frame_.String(string_id);
  if (!argument.isNull()) text.replace(QStringLiteral("%1"), argument);
  prompts_.Warning(text);
}

// The filter, listener and message handlers are installed first and stay even when the control
// fails to load; those that talk to the control test ctrl_ themselves.
void CSelectorWnd::Create() {
  dock_->installEventFilter(this);
  dock_->SetTransportListener([this](int state) {
    if (ctrl_) ctrl_->SetTransportState(state);
  });
  RegisterMessages();
  // Qt also emits this signal with a null pointer when no window is active. The cast then gives
  // null, the key is kNoWindow, and the control keeps its selection.
  connect(&frame_.mdi_area(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* active) {
    auto* window = dynamic_cast<CChildFrame*>(active);
    const selector::WindowKey key = window ? KeyOf(*window) : selector::kNoWindow;
    if (ctrl_ && key != selector::kNoWindow) ctrl_->SelectWindow(key);
  });

  sequence_ = com::ComPtr<tonebase::IMIDISequence>::share(frame_.sequence());
  // A control that refuses the sequence is dropped like one that could not be created, so a null
  // ctrl_ is the single sign that there is none to talk to.
  if (com::failed(shell::CreateComponent(selector::CLSID_SelectorCtrl, selector::ISelectorCtrl::iid,
                                         ctrl_.put_void())) ||
      !ctrl_ || com::failed(ctrl_->SetSequence(sequence_.get()))) {
    ctrl_.reset();
    Warn(kStringControlMissing);
    return;
  }
  QWidget* widget = nullptr;
  if (auto view = ctrl_.query<selector::ISelectorView>();
      view && com::succeeded(view->GetWidget(&widget)) && widget) {
    dock_->SetContent(widget);
  }
  // The listener set above passes on later states; the current one has to be given here.
  ctrl_->SetTransportState(static_cast<std::int32_t>(frame_.transport().state()));
  UpdatePolyphonyLimit();
  Connect();
}

void CSelectorWnd::Connect() {
  // Kept in sink_ so that Disconnect can unbind it. When connecting fails, the control stays in
  // the dock but its requests do not arrive.
  sink_ = com::make<CSelectorCtrlSink>(*this);
  if (com::failed(ctrl_events_.connect(ctrl_.get(), selector::ISelectorCtrlEvents::iid,
                                       static_cast<selector::ISelectorCtrlEvents*>(sink_.get()))))
    Warn(kStringEventsNotConnected);
}

void CSelectorWnd::Disconnect() {
  // sink_ is null when the control never loaded. Unbinding before disconnecting covers events
  // raised during the disconnect and a sink the control still holds.
  if (sink_) sink_->Unbind();
  ctrl_events_.disconnect();
}

void CSelectorWnd::RegisterMessages() {
  frame_.RegisterMessage(msg::kRefreshSidePane, [this](const msgqueue::Message&) {
    // Cleared before the refresh, so that a change arriving while the control refreshes posts a
    // new message instead of being swallowed.
    refresh_pending_ = false;
    Refresh();
  });
  frame_.RegisterMessage(msg::kSettingsChanged, [this](const msgqueue::Message&) {
    UpdatePolyphonyLimit();
    if (!ctrl_) return;
    for (const auto& [key, window] : keys_)
      if (window) ctrl_->UpdateWindow(key);
  });
  frame_.RegisterMessage(shell::msg::kShowChannel, [this](const msgqueue::Message& m) {
    // The layout matches what OpenChannel posts: the track ID in wparam, the channel in the low
    // byte of lparam, so 0x0109 means channel 9.
    const auto track_id = static_cast<std::uint32_t>(m.wparam);
    const auto channel = static_cast<std::uint8_t>(m.lparam & 0xFF);
    // The channel's window comes with a history of its own: what was kept before is dropped.
    msgqueue::send_message(frame_.queue_window(), shell::msg::kClearHistory);
    CChildFrame* window = windows_.FindWindow(track_id, channel);
    if (!window) window = windows_.CreateWindow(track_id, channel);
    if (!window) return;
    // Creating the window may have registered it already; a window that has a key is not added a
    // second time.
    if (KeyOf(*window) == selector::kNoWindow) AddWindow(*window);
    frame_.windows().Activate(window);
  });
}

void CSelectorWnd::RequestRefresh() {
  if (refresh_pending_) return;
  // The flag takes the result of the post. Ten changes in a row give one message, and when posting
  // fails the flag stays false, so the next change tries again.
  refresh_pending_ = msgqueue::post_message(frame_.queue_window(), msg::kRefreshSidePane);
}

void CSelectorWnd::Refresh() {
  // A request that comes while the pane is suspended is dropped, not kept: SetSuspended(false)
  // does not repeat it.
  if (!suspended_ && ctrl_) ctrl_->Refresh();
}

// --- Windows -----------------------------------------------------------------------------------

selector::WindowKey CSelectorWnd::KeyOf(const CChildFrame& window) const {
  // Searches by address. The pointer of a destroyed window has become null and cannot match a
  // living one.
  for (const auto& [key, known] : keys_)
    if (known == &window) return key;
  return selector::kNoWindow;
}

CChildFrame* CSelectorWnd::WindowOf(selector::WindowKey key) const {
  const auto it = keys_.find(key);
  // Null for an unknown key and also for a window that is gone while its entry is still in the
  // map, so callers need one test.
  return it == keys_.end() ? nullptr : it->second.data();
}

CChildFrame* CSelectorWnd::CurrentWindow() const {
  selector::WindowKey key = selector::kNoWindow;
  if (!ctrl_ || com::failed(ctrl_->GetCurrentWindow(&key))) return nullptr;
  return WindowOf(key);
}

// A window that is known already keeps its key and hands the control a fresh adaptor. A new one
// takes the next number, which is used up even when the control refuses it: after key 1, a refused
// 2 is skipped and the next window gets 3. A refused new window leaves no entry in keys_.
selector::WindowKey CSelectorWnd::AddWindow(CChildFrame& window) {
  if (!ctrl_) return selector::kNoWindow;
  selector::WindowKey key = KeyOf(window);
  const bool known = key != selector::kNoWindow;
  if (!known) key = next_key_++;
  auto adaptor = com::make<WindowAdaptor>(window);
  if (com::failed(ctrl_->AddWindow(key, static_cast<ISelectorWindow*>(adaptor.get())))) {
    return selector::kNoWindow;
  }
  if (known) return key;
  keys_[key] = &window;
  // The signal comes from the QObject destructor, when the CChildFrame part is already gone, so
  // the handler works with the captured key alone. Known windows return above and so are not
  // connected twice.
  connect(&window, &QObject::destroyed, this, [this, key] {
    keys_.erase(key);
    if (ctrl_) ctrl_->RemoveWindow(key);
  });
  return key;
}

int CSelectorWnd::QueryWindow(CChildFrame& window) {
  const selector::WindowKey key = KeyOf(window);
  std::int32_t answer = -1;
  // Compared with S_OK instead of tested with failed(), so that a success code such as S_FALSE
  // also counts as "not held".
  if (!ctrl_ || key == selector::kNoWindow || ctrl_->QueryWindow(key, &answer) != com::S_OK)
    return -1;
  return answer;
}

void CSelectorWnd::UpdateWindow(CChildFrame& window) {
  const selector::WindowKey key = KeyOf(window);
  if (ctrl_ && key != selector::kNoWindow) ctrl_->UpdateWindow(key);
}

void CSelectorWnd::OnPlayStatesChanged() {
  if (!ctrl_) return;
  bool any = false;
  // The loop does not stop at the first muted or soloed window, because each row has to be read
  // again. One muted window out of three sets the indicator to 1; with no windows it is 0.
  for (const auto& [key, window] : keys_) {
    if (!window) continue;
    ctrl_->UpdateWindow(key);
    any = any || window->play_state().mute || window->play_state().solo;
  }
  ctrl_->SetMuteIndicator(any ? 1 : 0);
}

void CSelectorWnd::OnWindowRenamed(const CChildFrame& window) {
  const selector::WindowKey key = KeyOf(window);
  if (ctrl_ && key != selector::kNoWindow) ctrl_->UpdateWindow(key);
}

void CSelectorWnd::UpdatePolyphonyLimit() {
  if (!ctrl_) return;
  const shell::FrameSettings& settings = frame_.settings();
  // The profile comes before the frame's own limit: with both switched on and max_poly at 40, the
  // profile's number is used. The second argument tells whether there is a limit.
  if (settings.enable_profile) {
    ctrl_->SetPolyphonyLimit(frame_.profile().GetPolyphony(), 1);
  } else if (settings.limit_polyphony) {
    ctrl_->SetPolyphonyLimit(settings.max_poly, 1);
  } else {
    ctrl_->SetPolyphonyLimit(0, 0);
  }
}

// --- The control's events ----------------------------------------------------------------------

void CSelectorWnd::GoTo(CChildFrame* window, std::int32_t event_id) {
  // An unknown window is ignored without a warning. A negative event_id, or an event the track
  // cannot give, leaves time at 0, so the window is still activated and scrolls to its beginning.
  if (!window) return;
  frame_.windows().Activate(window);
  std::uint32_t time = 0;
  com::ComPtr<tonebase::IMIDIEvent> event;
  if (event_id >= 0 && window->track() &&
      com::succeeded(window->track()->GetEvent(static_cast<std::uint32_t>(event_id), event.put())))
    event->get_TimeStamp(&time);
  if (window->grid()) window->grid()->ScrollTo(static_cast<std::int32_t>(time), -1);
}

void CSelectorWnd::GoToTrackEvent(std::uint32_t track_id, std::int32_t channel,
                                  std::int32_t event_id) {
  // Tested before the cast to eight bits, which would turn 256 into channel 0 and find the wrong
  // window.
  if (channel < 0 || channel > 15) return;
  GoTo(windows_.FindWindow(track_id, static_cast<std::uint8_t>(channel)), event_id);
}

void CSelectorWnd::GoToWindowEvent(selector::WindowKey key, std::int32_t event_id) {
  GoTo(WindowOf(key), event_id);
}

void CSelectorWnd::ShowStatusText(const QString& text) {
  frame_.status().SetText(shell::StatusPanes::kPolyphony, text);
}

void CSelectorWnd::ReturnFocus() {
  if (shell::DocumentWindow* active = frame_.windows().Active()) active->setFocus();
}

void CSelectorWnd::OpenFile(const QString& path) {
  // The control's widget goes with the old document's windows: open once the event returned.
  auto text = std::make_unique<std::string>(path.toStdString());
  msgqueue::post_message(frame_.queue_window(), shell::msg::kDropFile,
                         reinterpret_cast<msgqueue::WParam>(text.release()));
}

void CSelectorWnd::HidePane() {
  // The command runs while the dock is visible and not otherwise, so a repeated request does not
  // run it again on a hidden dock.
  if (Dock() && Dock()->isVisible()) frame_.RunCommand(shell::cmd::kViewSidePane);
}

void CSelectorWnd::Transport(std::int32_t action) {
  // Stop, play and pause go straight to the transport, the marker steps go through frame commands,
  // and an unlisted action is ignored.
  switch (action) {
    case selector::kTransportActionStop:
      frame_.transport().Stop();
      break;
    case selector::kTransportActionPlay:
      frame_.transport().Play();
      break;
    case selector::kTransportActionPause:
      frame_.transport().Pause();
      break;
    case selector::kTransportActionNextMarker:
      frame_.RunCommand(shell::cmd::kNextMarker);
      break;
    case selector::kTransportActionPreviousMarker:
      frame_.RunCommand(shell::cmd::kPreviousMarker);
      break;
    default:
      break;
  }
}

void CSelectorWnd::OpenChannel(std::uint32_t track_id, std::uint8_t channel) {
  // Answered by the kShowChannel handler of RegisterMessages, which finds or creates the window
  // once this event has returned.
  msgqueue::post_message(frame_.queue_window(), shell::msg::kShowChannel, track_id, channel);
}

void CSelectorWnd::InstrumentProperties(selector::WindowKey key, std::int32_t program_change_id) {
  CChildFrame* window = WindowOf(key);
  if (!window) {
    Warn(kStringUnknownWindow, QString::number(key));
    return;
  }
  // Without a handler the request is dropped silently; an unknown key has already been reported
  // above.
  if (instrument_properties_handler_) instrument_properties_handler_(*window, program_change_id);
}

QString CSelectorWnd::InstrumentName(std::int32_t program) const {
  // Outside 0 to 127, or when the lookup fails, the answer is an empty name, not an error.
  if (program < 0 || program > 127) return {};
  const shell::FrameSettings& settings = frame_.settings();
  std::string name;
  if (com::failed(profiles::GetInstrumentName(
          frame_.profile(), {settings.enable_profile, settings.use_gm_mapping}, program, &name)))
    return {};
  return QString::fromStdString(name);
}

void CSelectorWnd::ClearMuteSolo() {
  windows_.ClearPlayStates();
}

void CSelectorWnd::SkipMarkers(std::int32_t direction) {
  // Exactly two steps are accepted, and the command is run twice: 2 gives next, next and -2 gives
  // previous, previous. Values such as 1, -1 and 0 do nothing.
  if (direction != 2 && direction != -2) return;
  const shell::CommandId command =
      direction > 0 ? shell::cmd::kNextMarker : shell::cmd::kPreviousMarker;
  frame_.RunCommand(command);
  frame_.RunCommand(command);
}

void CSelectorWnd::MergeTracks(selector::WindowKey source, selector::WindowKey target) {
  CChildFrame* from = WindowOf(source);
  CChildFrame* into = WindowOf(target);
  if (!from || !into) {
    // Names the source when that one is unknown, otherwise the target. When both are unknown, the
    // source alone is reported.
    Warn(kStringUnknownWindow, QString::number(from ? target : source));
    return;
  }
  // The message carries the keys of DocumentWindowTable, not the pane's own keys, so both windows
  // are translated before posting.
  msgqueue::post_message(
      frame_.queue_window(), shell::msg::kMergeTracks, shell::DocumentWindowTable::WindowKey(from),
      static_cast<msgqueue::LParam>(shell::DocumentWindowTable::WindowKey(into)));
}

void CSelectorWnd::RemoveChannel(selector::WindowKey key, std::int32_t program_change_id) {
  CChildFrame* window = WindowOf(key);
  if (!window) {
    Warn(kStringUnknownWindow, QString::number(key));
    return;
  }
  msgqueue::post_message(frame_.queue_window(), shell::msg::kRemoveChannel,
                         shell::DocumentWindowTable::WindowKey(window), program_change_id);
}

void CSelectorWnd::SetPriority(selector::WindowKey key, std::int32_t priority) {
  CChildFrame* window = WindowOf(key);
  if (!window) {
    Warn(kStringUnknownWindow, QString::number(key));
    return;
  }
  // The priority is stored per channel, not per window or track. The refresh is called directly
  // instead of requested, so the rows follow at once unless the pane is suspended.
  if (sequence_) sequence_->PutSPPriority(window->channel(), priority);
  Refresh();
}

// --- Docking -----------------------------------------------------------------------------------

void CSelectorWnd::KeepDockedWidth() {
  if (!Dock() || dock_->isFloating() || !dock_->isVisible()) return;
  const int width = dock_->width();
  if (width < kNarrowestDockedWidth || width > kWidestDockedWidth) return;
  // In a frame 1000 pixels wide, rect().right() is 999: a dock at the left edge ending at 299 is
  // stored, one that reaches 999 is not.
  if (dock_->geometry().right() >= frame_.rect().right()) return;
  frame_.settings().last_dock_width = width;
}

bool CSelectorWnd::eventFilter(QObject* watched, QEvent* event) {
  // Compared through the guard, which needs no cast and is null once the dock is gone.
  if (watched == dock_guard_.data()) {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        KeepDockedWidth();
        break;
      case QEvent::Close: {
        // Closing stores -1 for a floating dock and otherwise the plain width, without the bounds
        // of KeepDockedWidth.
        frame_.settings().last_dock_width = dock_->isFloating() ? -1 : dock_->width();
        break;
      }
      default:
        break;
    }
  }
  // The events are watched, not consumed: the dock still handles them itself.
  return QObject::eventFilter(watched, event);
}

}  // namespace ringsmith::editing
