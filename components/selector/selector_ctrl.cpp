/*
 * Joins the host's calls, the model and the widget. A call that changes the rows updates model_
 * and then runs Rebuild(), which makes a new snapshot_ and passes it to the widget if there is
 * one; building may ask the sinks for instrument names. In the other direction the widget calls
 * the SelectorCommands methods, which send events to the sinks through Raise(). State set before
 * the widget exists is kept and handed over in GetWidget(). After Close() the host's calls fail, a
 * second Close() answers S_FALSE, and Raise() sends nothing.
 */
#include "components/selector/selector_ctrl.h"

#include <QApplication>

#include <utility>

#include "platform/com/dispatch_fire.h"
#include "platform/com/variant.h"
#include "selector/selector_transport.h"

namespace selector {

namespace {

// Event deliveries under way on this thread. A control may be released by a sink inside one,
// its own members gone with it, while the widget below is still handling the gesture.
thread_local int g_raising = 0;

// A count, not a flag, because deliveries nest: a sink that calls Refresh() while handling an
// event can start a name question inside it, and the count goes 1, 2, 1, 0. Copying is ruled out
// since a copy's destructor would take one off without having added one.
class RaisingScope {
 public:
  RaisingScope() { ++g_raising; }
  ~RaisingScope() { --g_raising; }
  RaisingScope(const RaisingScope&) = delete;
  RaisingScope& operator=(const RaisingScope&) = delete;
};

}  // namespace

CSelectorCtrl::CSelectorCtrl() {
  add_connection_point(events_);
}

CSelectorCtrl::~CSelectorCtrl() {
  DropWidget();
}

void CSelectorCtrl::DropWidget() {
  if (!widget_) return;
  SelectorWidget* widget = widget_.data();
  // Cleared before the widget goes, so that a call arriving while it is being destroyed finds no
  // widget.
  widget_.clear();
  // Inside a delivery the widget is still running the handler of the user's gesture.
  if (g_raising > 0) {
    widget->hide();
    // Takes the widget out of the host's window, whose destruction would delete it as a child;
    // deleteLater() then leaves the deletion to the event loop.
    widget->setParent(nullptr);
    widget->deleteLater();
  } else {
    delete widget;
  }
}

// ---- ISelectorCtrl -------------------------------------------------------------------------

com::HRESULT CSelectorCtrl::SetSequence(tonebase::IMIDISequence* sequence) {
  if (closed_) return com::E_UNEXPECTED;
  model_.SetSequence(com::ComPtr<tonebase::IMIDISequence>::share(sequence));
  Rebuild();
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::Close() {
  if (closed_) return com::S_FALSE;
  // Set first, so that calls coming back in while references are released or the widget goes are
  // already turned away.
  closed_ = true;
  model_.Clear();
  snapshot_ = {};
  current_ = kNoWindow;
  DropWidget();
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::RemoveWindow(WindowKey key) {
  if (closed_) return com::E_UNEXPECTED;
  if (!model_.RemoveWindow(key)) return com::E_INVALIDARG;
  if (current_ == key) current_ = kNoWindow;
  Rebuild();
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::SelectWindow(WindowKey key) {
  if (closed_) return com::E_UNEXPECTED;
  if (!model_.HasWindow(key)) return com::E_INVALIDARG;
  current_ = key;
  if (widget_) widget_->list().selectKey(key);
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::AddWindow(WindowKey key, com::IUnknown* control) {
  if (closed_) return com::E_UNEXPECTED;
  if (const com::HRESULT hr = model_.AddWindow(key, com::ComPtr<com::IUnknown>::share(control));
      com::failed(hr))
    return hr;
  Rebuild();
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::ResetWindow(WindowKey key) {
  if (closed_) return com::E_UNEXPECTED;
  // The true flag is the only difference from UpdateWindow(): it also clears the visited mark, so
  // QueryWindow() answers 0 again.
  if (!model_.UpdateWindow(key, true)) return com::E_INVALIDARG;
  Rebuild();
  return com::S_OK;
}

// Answers 1 for a visited window, 0 for one not yet visited and -1 for an unknown key, which is
// S_FALSE and not an error. The -1 is written before the closed check, so a closed control leaves
// the same value.
com::HRESULT CSelectorCtrl::QueryWindow(WindowKey key, std::int32_t* answer) {
  if (!answer) return com::E_POINTER;
  *answer = -1;
  if (closed_) return com::E_UNEXPECTED;
  const std::optional<bool> visited = model_.Visited(key);
  if (!visited) return com::S_FALSE;
  *answer = *visited ? 1 : 0;
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::Refresh() {
  if (closed_) return com::E_UNEXPECTED;
  model_.UpdateAllWindows();
  Rebuild();
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::SetTransportState(std::int32_t state) {
  if (closed_) return com::E_UNEXPECTED;
  if (state != kTransportStopped && state != kTransportPlaying && state != kTransportPaused)
    return com::E_INVALIDARG;
  transport_state_ = state;
  if (widget_) widget_->setTransportState(state);
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::SetPolyphonyLimit(std::int32_t limit, std::int32_t in_force) {
  if (closed_) return com::E_UNEXPECTED;
  model_.SetPolyphonyLimit(limit, in_force != 0);
  Rebuild();
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::UpdateWindow(WindowKey key) {
  if (closed_) return com::E_UNEXPECTED;
  if (!model_.UpdateWindow(key, false)) return com::E_INVALIDARG;
  Rebuild();
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::SetMuteIndicator(std::int32_t on) {
  if (closed_) return com::E_UNEXPECTED;
  mute_indicator_ = on != 0;
  if (widget_) widget_->setMuteIndicator(mute_indicator_);
  return com::S_OK;
}

com::HRESULT CSelectorCtrl::GetCurrentWindow(WindowKey* key) {
  if (!key) return com::E_POINTER;
  *key = closed_ ? kNoWindow : current_;
  return closed_ ? com::E_UNEXPECTED : com::S_OK;
}

com::HRESULT CSelectorCtrl::GetTransportState(std::int32_t* state) {
  if (!state) return com::E_POINTER;
  *state = transport_state_;
  return closed_ ? com::E_UNEXPECTED : com::S_OK;
}

// ---- ISelectorView -------------------------------------------------------------------------

com::HRESULT CSelectorCtrl::GetWidget(QWidget** widget) {
  if (!widget) return com::E_POINTER;
  *widget = nullptr;
  // A QWidget needs a QApplication; the cast also turns down a process that runs only a
  // QCoreApplication.
  if (closed_ || !qobject_cast<QApplication*>(QCoreApplication::instance()))
    return com::E_UNEXPECTED;
  // Made on the first request, and again if Qt has deleted the earlier one with its parent. The
  // new widget is brought up to the state the host has set so far, rows before selection.
  if (!widget_) {
    widget_ = new SelectorWidget(static_cast<SelectorCommands&>(*this));
    widget_->setTransportState(transport_state_);
    widget_->setMuteIndicator(mute_indicator_);
    widget_->setSnapshot(snapshot_);
    widget_->list().selectKey(current_);
  }
  *widget = widget_.data();
  return com::S_OK;
}

// ---- Rows ----------------------------------------------------------------------------------

void CSelectorCtrl::Rebuild() {
  snapshot_ = model_.Build([this](std::uint8_t program) { return AskInstrumentName(program); });
  if (current_ != kNoWindow && !model_.HasWindow(current_)) current_ = kNoWindow;
  if (widget_) {
    widget_->setSnapshot(snapshot_);
    widget_->list().selectKey(current_);
  }
}

std::optional<std::u16string> CSelectorCtrl::AskInstrumentName(std::uint8_t program) {
  std::optional<std::u16string> name;
  // The typed sinks answer through their dispatch table; the event's result is the name.
  com::VARIANT argument(static_cast<std::int32_t>(program));
  const com::DISPID id =
      ISelectorCtrlEvents::dispatch_table().find<&ISelectorCtrlEvents::InstrumentName>()->id();
  const RaisingScope raising;
  const com::ComPtr<CSelectorCtrl> keep = com::ComPtr<CSelectorCtrl>::share(this);
  events_.deliver([&](com::IDispatch* sink) -> com::HRESULT {
    if (name) return com::S_OK;
    com::DISPPARAMS params;
    params.rgvarg = &argument;
    params.cArgs = 1;
    com::VARIANT result;
    const com::HRESULT hr = sink->Invoke(id, com::GUID_NULL, 0, com::DISPATCH_METHOD, &params,
                                         &result, nullptr, nullptr);
    if (com::failed(hr)) return hr;
    com::VARIANT text;
    // A result that cannot be turned into text leaves name unset, and the next sink is asked. An
    // empty text does count as an answer and ends the search; the model then shows the program
    // number.
    if (com::succeeded(com::change_type(result, com::VT_BSTR, text)))
      name = text.get_if<com::Bstr>()->str();
    return hr;
  });
  return name;
}

// ---- Events --------------------------------------------------------------------------------

template <auto Member, class... Args>
void CSelectorCtrl::Raise(Args&&... args) {
  if (closed_) return;
  com::EventCall<Member> call(std::forward<Args>(args)...);
  // The order of these two matters: keep is destroyed first, and if it held the last reference the
  // destructor runs while the count is still above zero. DropWidget() then defers the widget's
  // deletion; with the lines swapped it could delete the widget in the middle of its own handler.
  const RaisingScope raising;
  const com::ComPtr<CSelectorCtrl> keep = com::ComPtr<CSelectorCtrl>::share(this);
  events_.deliver([&call](com::IDispatch* sink) { return call.invoke(sink); });
}

void CSelectorCtrl::GoToTrackEvent(std::uint32_t track_id, std::uint8_t channel,
                                   std::int32_t event_id) {
  // Marks each window row on this track and channel, since several windows may show the same one,
  // and does so before the event, so that a sink asking QueryWindow() gets 1. Rows without a
  // window have no mark to set.
  for (const InstrumentRow& row : snapshot_.rows)
    if (row.has_window() && row.track_id == track_id && row.channel == channel)
      model_.MarkVisited(row.key);
  Raise<&ISelectorCtrlEvents::GoToTrackEvent>(track_id, static_cast<std::int32_t>(channel),
                                              event_id);
}

void CSelectorCtrl::GoToWindowEvent(WindowKey key, std::int32_t event_id) {
  // Marked before the event here too; once Raise() returns, the control may already be gone.
  model_.MarkVisited(key);
  Raise<&ISelectorCtrlEvents::GoToWindowEvent>(key, event_id);
}

void CSelectorCtrl::ShowStatusText(std::u16string_view text) {
  Raise<&ISelectorCtrlEvents::ShowStatusText>(text);
}

void CSelectorCtrl::ReturnFocus() {
  Raise<&ISelectorCtrlEvents::ReturnFocus>();
}

void CSelectorCtrl::OpenFile(std::u16string_view path) {
  Raise<&ISelectorCtrlEvents::OpenFile>(path);
}

void CSelectorCtrl::HidePane() {
  Raise<&ISelectorCtrlEvents::HidePane>();
}

void CSelectorCtrl::Transport(std::int32_t action) {
  Raise<&ISelectorCtrlEvents::Transport>(action);
}

void CSelectorCtrl::OpenChannel(std::uint32_t track_id, std::uint8_t channel) {
  Raise<&ISelectorCtrlEvents::OpenChannel>(track_id, channel);
}

void CSelectorCtrl::InstrumentProperties(WindowKey key, std::int32_t program_change_id) {
  Raise<&ISelectorCtrlEvents::InstrumentProperties>(key, program_change_id);
}

void CSelectorCtrl::ClearMuteSolo() {
  Raise<&ISelectorCtrlEvents::ClearMuteSolo>();
}

void CSelectorCtrl::SkipMarkers(std::int32_t direction) {
  Raise<&ISelectorCtrlEvents::SkipMarkers>(direction);
}

void CSelectorCtrl::MergeTracks(WindowKey source, WindowKey target) {
  Raise<&ISelectorCtrlEvents::MergeTracks>(static_cast<std::uint32_t>(source),
                                           static_cast<std::uint32_t>(target));
}

void CSelectorCtrl::RemoveChannel(WindowKey key, std::int32_t program_change_id) {
  Raise<&ISelectorCtrlEvents::RemoveChannel>(key, program_change_id);
}

void CSelectorCtrl::SetPriority(WindowKey key, std::int32_t priority) {
  Raise<&ISelectorCtrlEvents::SetPriority>(key, priority);
}

void CSelectorCtrl::CurrentRowChanged(WindowKey key) {
  // A report of kNoWindow keeps the earlier window: after key 5 and then kNoWindow,
  // GetCurrentWindow() still answers 5.
  if (key != kNoWindow) current_ = key;
}

}  // namespace selector
