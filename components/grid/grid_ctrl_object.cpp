/*
 * Implements the grid control's COM side: it owns the shared state, the channel index and the
 * editor, and works with or without a Qt widget showing them. Track notifications reach it through
 * TrackListener, which marks single events stale or asks for a full reload; a zero timer then
 * gathers them into one Flush that updates the index, prunes the selection, repaints and fires
 * events to the connected sinks. Calls that need current data before that flush run RefreshIndex
 * themselves. Where no widget exists, scrolling, zooming and clipboard commands work on the state
 * with a default view size.
 */
#include "components/grid/grid_ctrl_object.h"

#include <algorithm>
#include <cmath>

#include <QString>
#include <QTimer>

#include "components/grid/process_clipboard.h"
#include "platform/com/bstr.h"
#include "platform/com/dispatch_fire.h"
#include "platform/com/dispatch_sink.h"
#include "tonebase/midi_events.h"
#include "tonebase/midi_sequence.h"

namespace grid {

namespace {

// Without a widget the grid measures its view as a widget of this size would.
constexpr double kDefaultNotesWidth = 560;
constexpr int kDefaultRows = 24;

}  // namespace

// Hears the track's notifications for one grid; the grid disconnects it before it goes, and
// it holds no reference on the grid.
class TrackListener final : public com::DispatchSink<tonebase::IMIDITrackEvents> {
 public:
  // The pointer is not counted, so Forget must be called before the grid goes; a track that still
  // holds the listener after that reaches only a null check.
  explicit TrackListener(CGridCtrl* grid) : grid_(grid) {}
  void Forget() { grid_ = nullptr; }

  // Notifications that name an event lead to a reread of that event, while those that name none,
  // and channel swaps, reload the whole channel. This one and EventOrderChanged cause no work.
  com::HRESULT DataChanged() override { return com::S_OK; }
  com::HRESULT EventPropertyChanged(std::uint32_t id, std::int32_t channel) override {
    return Changed(id, channel);
  }
  com::HRESULT NoteAdded(std::uint32_t id, std::int32_t channel) override {
    return Changed(id, channel);
  }
  com::HRESULT Loaded() override { return Replaced(); }
  com::HRESULT EventOrderChanged() override { return com::S_OK; }
  com::HRESULT EventsChanged() override { return Replaced(); }
  com::HRESULT SwapChannels(std::uint8_t, std::uint8_t) override { return Replaced(); }
  com::HRESULT EventRemoved(std::uint32_t id, std::int32_t channel) override {
    return Changed(id, channel);
  }
  com::HRESULT EventAdded(std::uint32_t id, std::int32_t channel) override {
    return Changed(id, channel);
  }
  com::HRESULT EventsAdded(std::int32_t) override { return Replaced(); }

 private:
  com::HRESULT Changed(std::uint32_t id, std::int32_t channel) {
    if (grid_) grid_->TrackEventChanged(id, channel);
    return com::S_OK;
  }
  com::HRESULT Replaced() {
    if (grid_) grid_->TrackReplaced();
    return com::S_OK;
  }
  CGridCtrl* grid_;
};

CGridCtrl::CGridCtrl() : anchor_(std::make_unique<QObject>()) {
  add_connection_point(events_);
}

CGridCtrl::~CGridCtrl() {
  // Detach has to come before the delete, because it repaints through view_, and it cuts the
  // listener off while the grid's members are still alive.
  Detach();
  // The widget shows this object's state; it must not outlive it.
  delete view_.data();
}

// --- Events ---------------------------------------------------------------------------------

template <auto Member, class... Args>
void CGridCtrl::Fire(Args&&... args) {
  // With nobody connected the arguments are not even packed. Otherwise one call object is built
  // and invoked on each sink in turn.
  if (events_.connection_count() == 0) return;
  com::EventCall<Member> call(std::forward<Args>(args)...);
  events_.deliver([&call](com::IDispatch* sink) { return call.invoke(sink); });
}

// This and the following methods turn calls from the widget, which receives this object in its
// constructor, and from Flush into events for the host's sinks.
void CGridCtrl::PositionChanged(std::int32_t time) {
  Fire<&IGridCtrlEvents::PositionChanged>(time);
}
void CGridCtrl::PitchUnderPointer(std::int32_t pitch, std::int32_t velocity) {
  Fire<&IGridCtrlEvents::PitchUnderPointer>(pitch, velocity);
}
void CGridCtrl::DataChanged() {
  Fire<&IGridCtrlEvents::DataChanged>();
}
void CGridCtrl::ProgramInEffect(std::int32_t event_id) {
  Fire<&IGridCtrlEvents::ProgramInEffect>(event_id);
}
void CGridCtrl::StateChanged(std::int32_t kind) {
  Fire<&IGridCtrlEvents::StateChanged>(kind);
}
void CGridCtrl::FileDropped(std::u16string_view path) {
  // The Bstr owns the string and must outlive Fire, which is handed only the raw pointer.
  const com::Bstr text(path);
  Fire<&IGridCtrlEvents::FileDropped>(text.get());
}
void CGridCtrl::EditBegins(std::u16string_view name) {
  const com::Bstr text(name);
  Fire<&IGridCtrlEvents::EditBegins>(text.get());
}
void CGridCtrl::Clicked() {
  Fire<&IGridCtrlEvents::Clicked>();
}
void CGridCtrl::NoteTouched(std::int32_t event_id) {
  Fire<&IGridCtrlEvents::NoteTouched>(event_id);
}
void CGridCtrl::TimeSelection(std::int32_t start, std::int32_t end) {
  Fire<&IGridCtrlEvents::TimeSelection>(start, end);
}
void CGridCtrl::ProgramChangeAsked(std::int32_t time, std::int32_t event_id) {
  Fire<&IGridCtrlEvents::ProgramChangeAsked>(time, event_id);
}
void CGridCtrl::MarkerChanged(std::int32_t id, std::int32_t time) {
  Fire<&IGridCtrlEvents::MarkerChanged>(id, time);
}
void CGridCtrl::ControllerUnderPointer(std::int32_t kind, std::int32_t value) {
  Fire<&IGridCtrlEvents::ControllerUnderPointer>(kind, value);
}
void CGridCtrl::ClipboardChanged() {
  Fire<&IGridCtrlEvents::ClipboardChanged>();
}
void CGridCtrl::LowerPaneResized(std::int32_t pixels) {
  Fire<&IGridCtrlEvents::LowerPaneResized>(pixels);
}
void CGridCtrl::PlayPauseAsked() {
  Fire<&IGridCtrlEvents::PlayPauseAsked>();
}

// --- Track and index ------------------------------------------------------------------------

void CGridCtrl::TrackEventChanged(std::uint32_t event_id, std::int32_t channel) {
  // An event on another channel still matters if the index holds it, since it may just have left
  // this channel. If a note held for channel 3 is reported on channel 5, it is marked stale, and
  // the reread then drops it.
  if (channel != state_.channel && !index_.Holds(event_id)) return;
  index_.MarkStale(event_id);
  editor_.EventArrived(event_id);
  ScheduleFlush();
}

void CGridCtrl::TrackReplaced() {
  // Only sets a flag, so a burst of such notifications costs one Load, at the next RefreshIndex.
  reload_pending_ = true;
  ScheduleFlush();
}

void CGridCtrl::ScheduleFlush() {
  // One queued flush serves all notifications that arrive before it runs.
  if (flush_pending_) return;
  flush_pending_ = true;
  // The zero timeout runs the flush from the event loop, after the current notification has
  // returned. With anchor_ as the context object, Qt drops the call if the grid is destroyed
  // first, so the captured this cannot dangle.
  QTimer::singleShot(0, anchor_.get(), [this] { Flush(); });
}

// Brings the index up to date at once, without waiting for the timer. It neither repaints nor
// fires events, so callers do what they need of that.
void CGridCtrl::RefreshIndex() {
  if (!track_) return;
  bool changed = false;
  // A pending reload takes precedence over stale marks, as Load clears them and reads every event
  // anyway.
  if (reload_pending_) {
    reload_pending_ = false;
    index_.Load(track_.get(), state_.channel);
    changed = true;
  } else if (index_.HasStale()) {
    changed = index_.Refresh(track_.get());
  }
  // Selected IDs whose note has left the index are dropped, so that editing commands are not
  // handed notes of another channel or notes that are gone.
  if (changed) {
    for (auto it = state_.selected.begin(); it != state_.selected.end();) {
      it = index_.FindNote(*it) ? std::next(it) : state_.selected.erase(it);
    }
  }
}

void CGridCtrl::Flush() {
  // Reset before the work, so that a notification raised during this flush can queue another. A
  // flush left over from a detached track ends at the next line.
  flush_pending_ = false;
  if (!track_) return;
  // Taken before the refresh, which can only shrink the selection; a smaller count afterwards is
  // what triggers the selection event.
  const std::size_t selected = state_.selected.size();
  RefreshIndex();
  com::ComPtr<tonebase::IMIDISequence> sequence;
  if (com::succeeded(track_->GetParentSequence(sequence.put())) && sequence) {
    std::uint32_t duration = 0;
    if (com::succeeded(sequence->get_Duration(&duration))) state_.duration = duration;
  }
  if (view_) view_->StateChanged();
  DataChanged();
  if (state_.selected.size() != selected) StateChanged(kStateSelection);
}

void CGridCtrl::Repaint() {
  if (view_) view_->StateChanged();
}

com::HRESULT CGridCtrl::ReadSequence() {
  com::ComPtr<tonebase::IMIDISequence> sequence;
  // A call that succeeds but yields no sequence is turned into E_FAIL, so that callers testing
  // only the result do not go on without one.
  if (com::HRESULT hr = track_->GetParentSequence(sequence.put()); com::failed(hr) || !sequence)
    return com::failed(hr) ? hr : com::E_FAIL;
  std::uint32_t tpq = 0;
  std::int32_t numerator = 0;
  std::int32_t denominator = 0;
  std::uint32_t duration = 0;
  // Each property is optional: one that cannot be read or is out of range keeps its former value,
  // so a zero never replaces the ticks per quarter, the numerator or the denominator.
  if (com::succeeded(sequence->get_TicksPerQuarterNote(&tpq)) && tpq > 0)
    state_.signature.ticks_per_quarter = tpq;
  if (com::succeeded(sequence->get_TimeSigNumerator(&numerator)) && numerator > 0 &&
      numerator <= 64)
    state_.signature.numerator = static_cast<std::uint32_t>(numerator);
  if (com::succeeded(sequence->get_TimeSigDenominator(&denominator)) && denominator > 0 &&
      denominator <= 64)
    state_.signature.denominator = static_cast<std::uint32_t>(denominator);
  if (com::succeeded(sequence->get_Duration(&duration))) state_.duration = duration;
  return com::S_OK;
}

// --- IGridCtrl ------------------------------------------------------------------------------

com::HRESULT CGridCtrl::AttachTrack(tonebase::IMIDITrack* track, std::int32_t channel) {
  if (!track) return com::E_POINTER;
  if (channel < 0 || channel > 15) return com::E_INVALIDARG;
  // The arguments are checked first, so a refused call leaves the current track attached. From
  // here on the old one is gone, even if attaching the new one fails.
  Detach();
  track_ = com::ComPtr<tonebase::IMIDITrack>::share(track);
  state_.channel = static_cast<std::uint8_t>(channel);
  if (const com::HRESULT hr = ReadSequence(); com::failed(hr)) {
    track_ = nullptr;
    return hr;
  }
  if (const com::HRESULT hr = index_.Load(track, state_.channel); com::failed(hr)) {
    track_ = nullptr;
    return hr;
  }
  listener_ = com::make<TrackListener>(this);
  // If the track refuses the connection, the steps so far are undone: a grid that heard no changes
  // would show outdated notes.
  if (com::failed(
          track_events_.connect(track_.get(), tonebase::IMIDITrackEvents::iid,
                                static_cast<tonebase::IMIDITrackEvents*>(listener_.get())))) {
    listener_->Forget();
    listener_ = nullptr;
    index_.Clear();
    track_ = nullptr;
    return com::E_FAIL;
  }
  // The editor gets the track only after the last step that can fail, so a failed attach never
  // hands it over.
  editor_.Attach(track, state_.channel);
  state_.attached = true;
  state_.selected.clear();
  Repaint();
  return com::S_OK;
}

com::HRESULT CGridCtrl::Detach() {
  // Tells the caller that nothing was attached; AttachTrack ignores this result, so a first attach
  // passes through here as well.
  if (!track_) return com::S_FALSE;
  com::HRESULT result = com::S_OK;
  if (listener_) {
    // The link back is cut before disconnecting, so even if the disconnect fails and the track
    // keeps calling, nothing reaches the grid. The teardown goes on regardless and the failure is
    // only reported in the result.
    listener_->Forget();
    if (com::failed(track_events_.disconnect())) result = com::E_FAIL;
    listener_ = nullptr;
  }
  editor_.Attach(nullptr, state_.channel);
  index_.Clear();
  track_ = nullptr;
  state_.attached = false;
  state_.selected.clear();
  reload_pending_ = false;
  Repaint();
  return result;
}

com::HRESULT CGridCtrl::SetChannel(std::int32_t channel) {
  if (channel < 0 || channel > 15) return com::E_INVALIDARG;
  state_.channel = static_cast<std::uint8_t>(channel);
  editor_.SetChannel(state_.channel);
  // Selected IDs belong to notes of the previous channel, so none of them carries over.
  state_.selected.clear();
  if (track_) index_.Load(track_.get(), state_.channel);
  Repaint();
  return com::S_OK;
}

com::HRESULT CGridCtrl::GetChannel(std::int32_t* channel) {
  if (!channel) return com::E_POINTER;
  *channel = state_.channel;
  return com::S_OK;
}

com::HRESULT CGridCtrl::SetPlayPosition(std::int32_t time) {
  // Every negative time is stored as -1.
  state_.play_position = time < 0 ? -1 : time;
  if (view_) {
    view_->FollowPlayPosition();
    view_->update();
  } else if (state_.follow && time >= 0) {
    const auto [first, last] = VisibleTicks();
    // Turns the page when the position leaves the view or enters its last twentieth. For a view
    // from 0 to 1000, time 960 is beyond 950, so the view moves to start at 910, with the position
    // 5 percent in from the left.
    if (time < first || time > first + (last - first) * 0.95)
      state_.first_tick = std::max(0.0, time - (last - first) * 0.05);
  }
  return com::S_OK;
}

com::HRESULT CGridCtrl::GetZoom(double* factor) {
  if (!factor) return com::E_POINTER;
  *factor = state_.zoom;
  return com::S_OK;
}

std::pair<double, double> CGridCtrl::VisibleTicks() const {
  if (view_) return view_->VisibleTicks();
  // Pixels divided by the scale give ticks, so the default width spans fewer ticks the further the
  // grid is zoomed in.
  return {state_.first_tick, state_.first_tick + kDefaultNotesWidth / state_.Scale()};
}

int CGridCtrl::RowsVisible() const {
  return view_ ? view_->RowsVisible() : kDefaultRows;
}

com::HRESULT CGridCtrl::ScrollTo(std::int32_t time, std::int32_t pitch) {
  if (pitch > 127 || pitch < -1) return com::E_INVALIDARG;
  // The lower bound keeps the rows from running below pitch 0: with 24 rows, asking for pitch 10
  // puts 23 at the top and 0 at the bottom. A pitch of -1 leaves the rows where they are, as a
  // negative time does for the horizontal position.
  if (pitch >= 0) state_.top_pitch = std::clamp(pitch, std::min(127, RowsVisible() - 1), 127);
  if (time >= 0) {
    const auto [first, last] = VisibleTicks();
    // Centres the time unless that would start before zero: in a view 1000 ticks wide, time 700
    // starts it at 200 and time 300 starts it at 0.
    state_.first_tick = std::max(0.0, time - (last - first) / 2);
  }
  Repaint();
  return com::S_OK;
}

com::HRESULT CGridCtrl::GetOption(std::int32_t* value) {
  if (!value) return com::E_POINTER;
  *value = state_.follow ? kOptionFollowPlayCursor : -1;
  return com::S_OK;
}

com::HRESULT CGridCtrl::ToggleOption(std::int32_t option) {
  if (option != -1 && option != kOptionFollowPlayCursor) return com::E_INVALIDARG;
  state_.follow = !state_.follow;
  if (view_) {
    view_->FollowPlayPosition();
    view_->update();
  }
  return com::S_OK;
}

com::HRESULT CGridCtrl::Reload() {
  if (!track_) return com::S_FALSE;
  if (const com::HRESULT hr = ReadSequence(); com::failed(hr)) return hr;
  const com::HRESULT hr = index_.Load(track_.get(), state_.channel);
  // The load just done covers any reload still waiting, so it need not be repeated.
  reload_pending_ = false;
  RefreshIndex();
  // RefreshIndex prunes only after a change it made itself, so the selection is checked again
  // here. After a failed load the index is empty and so the whole selection goes.
  for (auto it = state_.selected.begin(); it != state_.selected.end();)
    it = index_.FindNote(*it) ? std::next(it) : state_.selected.erase(it);
  Repaint();
  return hr;
}

com::HRESULT CGridCtrl::SetSelection(std::int32_t start, std::int32_t end) {
  // One negative bound is enough to remove the range. Otherwise the order does not matter: 480 and
  // 120 are stored as 120 to 480.
  if (start < 0 || end < 0) {
    state_.selection_start = state_.selection_end = -1;
  } else {
    state_.selection_start = std::min(start, end);
    state_.selection_end = std::max(start, end);
  }
  if (view_) view_->update();
  return com::S_OK;
}

com::HRESULT CGridCtrl::HasSelection(std::int32_t* flag) {
  if (!flag) return com::E_POINTER;
  // A selected note may have been removed from the track while the flush is still queued;
  // refreshing first keeps it from being counted.
  RefreshIndex();
  *flag = state_.selected.empty() ? 0 : 1;
  return com::S_OK;
}

com::HRESULT CGridCtrl::SetPercussionName(std::int32_t note, com::BSTR text) {
  if (note < 0 || note > 127) return com::E_INVALIDARG;
  const std::u16string_view name = com::bstr_view(text);
  // An empty text removes the entry instead of storing a blank name.
  if (name.empty()) {
    state_.percussion_names.erase(note);
  } else {
    state_.percussion_names[note] =
        QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size()));
  }
  Repaint();
  return com::S_OK;
}

com::HRESULT CGridCtrl::Zoom(double factor) {
  // Written as a negated comparison so that NaN is refused along with zero and negative factors;
  // infinity is caught by the second test.
  if (!(factor > 0) || !std::isfinite(factor)) return com::E_INVALIDARG;
  if (view_) {
    view_->ZoomAround(factor, view_->Layout().notes.center().x());
    return com::S_OK;
  }
  const auto [first, last] = VisibleTicks();
  const double centre = (first + last) / 2;
  state_.zoom = std::clamp(state_.zoom * factor, GridState::kMinZoom, GridState::kMaxZoom);
  // The start is worked out from the scale after clamping, so the centre stays in place even when
  // the zoom limit cuts the factor short; only the floor at zero can shift it.
  state_.first_tick = std::max(0.0, centre - kDefaultNotesWidth / state_.Scale() / 2);
  return com::S_OK;
}

com::HRESULT CGridCtrl::SetMarker(std::int32_t id, std::int32_t time) {
  // A negative time is the way to delete a marker; any other time adds it or moves the one with
  // the same ID.
  if (time < 0) {
    state_.markers.erase(id);
  } else {
    state_.markers[id] = time;
  }
  if (view_) view_->update();
  return com::S_OK;
}

com::HRESULT CGridCtrl::GetEditMode(std::int32_t* mode) {
  if (!mode) return com::E_POINTER;
  *mode = state_.edit_mode;
  return com::S_OK;
}

com::HRESULT CGridCtrl::SetEditMode(std::int32_t mode) {
  if (mode != kEditModeDraw && mode != kEditModeSelect) return com::E_INVALIDARG;
  state_.edit_mode = mode;
  if (view_) view_->update();
  return com::S_OK;
}

com::HRESULT CGridCtrl::GetCursorTime(std::int32_t* time) {
  if (!time) return com::E_POINTER;
  *time = state_.cursor;
  return com::S_OK;
}

com::HRESULT CGridCtrl::SetMute(std::int32_t flag) {
  state_.mute = flag != 0;
  if (view_) view_->update();
  return com::S_OK;
}

com::HRESULT CGridCtrl::SetSolo(std::int32_t flag) {
  state_.solo = flag != 0;
  if (view_) view_->update();
  return com::S_OK;
}

com::HRESULT CGridCtrl::Update(std::int32_t, std::int32_t length_changed) {
  // The first argument is unused. The duration is read again only on request, while stale events
  // and a pending reload are dealt with on each call.
  if (length_changed && track_) {
    com::ComPtr<tonebase::IMIDISequence> sequence;
    std::uint32_t duration = 0;
    if (com::succeeded(track_->GetParentSequence(sequence.put())) && sequence &&
        com::succeeded(sequence->get_Duration(&duration)))
      state_.duration = duration;
  }
  RefreshIndex();
  Repaint();
  return com::S_OK;
}

com::HRESULT CGridCtrl::GetVisibleRange(std::int32_t* first_time, std::int32_t* top_pitch,
                                        std::int32_t* last_time, std::int32_t* bottom_pitch) {
  // All four pointers are checked before any is written, so a refused call leaves the outputs
  // untouched. The ticks are clamped because converting a double beyond the 32-bit range is
  // undefined. Both pitches are inclusive: a top of 60 with 24 rows gives a bottom of 37.
  if (!first_time || !top_pitch || !last_time || !bottom_pitch) return com::E_POINTER;
  const auto [first, last] = VisibleTicks();
  *first_time = static_cast<std::int32_t>(std::clamp(first, 0.0, 2147483647.0));
  *last_time = static_cast<std::int32_t>(std::clamp(last, 0.0, 2147483647.0));
  *top_pitch = state_.top_pitch;
  *bottom_pitch = std::max(0, state_.top_pitch - RowsVisible() + 1);
  return com::S_OK;
}

com::HRESULT CGridCtrl::SetSplitterDepth(std::int32_t pixels) {
  if (pixels < 0) return com::E_INVALIDARG;
  state_.lane_depth = pixels;
  Repaint();
  return com::S_OK;
}

// --- IGridHost ------------------------------------------------------------------------------

com::HRESULT CGridCtrl::CreateWidget(QWidget* parent, QWidget** widget) {
  if (!widget) return com::E_POINTER;
  *widget = nullptr;
  // The control has at most one widget. Asking again with the same parent returns it, while
  // another parent is refused rather than moving the widget.
  if (view_) {
    if (view_->parentWidget() != parent) return com::E_UNEXPECTED;
    *widget = view_.data();
    return com::S_OK;
  }
  // The widget works on references to this object's state, index and editor, not on copies, which
  // is why the destructor deletes it.
  view_ = new GridView(state_, index_, editor_, *this, *this, parent);
  view_->StateChanged();
  *widget = view_.data();
  return com::S_OK;
}

com::HRESULT CGridCtrl::GetWidget(QWidget** widget) {
  if (!widget) return com::E_POINTER;
  *widget = view_.data();
  return view_ ? com::S_OK : com::S_FALSE;
}

com::HRESULT CGridCtrl::KeyDown(std::int32_t key, std::int32_t modifiers, std::int32_t* used) {
  if (!used) return com::E_POINTER;
  *used = 0;
  // Keys are handled by the widget, so without one, or without a track, the key is reported as
  // unused.
  if (!view_ || !track_) return com::S_FALSE;
  *used = view_->HandleKey(key, Qt::KeyboardModifiers(modifiers)) ? 1 : 0;
  return com::S_OK;
}

com::HRESULT CGridCtrl::QueryCommand(std::int32_t command, std::int32_t* enabled) {
  if (!enabled) return com::E_POINTER;
  *enabled = 0;
  // Cut and copy depend on the selection, which must first lose notes already gone from the track.
  RefreshIndex();
  switch (command) {
    case kCommandCut:
    case kCommandCopy:
      *enabled = track_ && !state_.selected.empty() ? 1 : 0;
      return com::S_OK;
    case kCommandPaste: {
      // Paste is enabled only on exactly S_OK; another success code such as S_FALSE leaves it
      // disabled. The stream is fetched just for the test and released on return.
      com::ComPtr<com::IStream> events;
      *enabled = track_ && Clipboard().GetEvents(events.put()) == com::S_OK ? 1 : 0;
      return com::S_OK;
    }
    default:
      return com::E_INVALIDARG;
  }
}

com::HRESULT CGridCtrl::Exec(std::int32_t command) {
  if (command != kCommandCut && command != kCommandCopy && command != kCommandPaste)
    return com::E_INVALIDARG;
  if (!track_) return com::S_FALSE;
  // S_FALSE reports that the command was known but had no effect, unlike E_INVALIDARG for an
  // unknown one.
  if (view_) return view_->RunCommand(command) ? com::S_OK : com::S_FALSE;
  // Without a widget the same edits run on the state alone.
  RefreshIndex();
  // A separate list of the IDs, so the editor does not work on the set that RefreshIndex prunes.
  const std::vector<std::uint32_t> ids(state_.selected.begin(), state_.selected.end());
  com::HRESULT hr = com::S_FALSE;
  if (command == kCommandCopy) hr = editor_.Copy(ids, Clipboard());
  if (command == kCommandCut) hr = editor_.Cut(ids, Clipboard());
  if (command == kCommandPaste)
    hr = editor_.Paste(static_cast<std::uint32_t>(std::max(0, state_.cursor)), Clipboard());
  // Only a full success empties the selection; after S_FALSE or an error the user keeps it. Copy
  // and paste leave it unchanged.
  if (command == kCommandCut && hr == com::S_OK) state_.selected.clear();
  return hr;
}

com::HRESULT CGridCtrl::SetClipboard(IGridClipboard* clipboard) {
  // A null pointer returns the grid to the process-wide clipboard.
  clipboard_ = com::ComPtr<IGridClipboard>::share(clipboard);
  return com::S_OK;
}

IGridClipboard& CGridCtrl::Clipboard() {
  if (clipboard_) return *clipboard_;
  return ProcessClipboard::Instance();
}

com::ComPtr<IGridDragData> CGridCtrl::DragData() {
  // A host clipboard need not offer IGridDragData. If it does not, drags use the process-wide
  // object, while cut, copy and paste still go to the host's clipboard.
  if (clipboard_)
    if (com::ComPtr<IGridDragData> data = clipboard_.query<IGridDragData>()) return data;
  return com::ComPtr<IGridDragData>::share(&ProcessClipboard::Instance());
}

}  // namespace grid
