/*
 * Opens one window for each track and channel in use and keeps them all showing the same document.
 * Grid events come in from single windows; their handlers update the frame's shared state or a
 * status pane and, where the change concerns the whole document, pass it on to every grid.
 * Notifications from the sequence run the other way and end in RequestRefresh, which gathers them
 * into one later pass. The set keeps no window list of its own: Windows() reads the frame's table
 * afresh each time. The side pane, the clipboard and the handlers are optional and tested before
 * use.
 */
#include "ringsmith/editing/document_windows.h"

#include <QMdiArea>
#include <QTimer>

#include "grid/grid_ctrl_events.h"
#include "platform/com/com_ptr.h"
#include "platform/com/enum_variant.h"
#include "platform/com/persist.h"
#include "ringsmith/editing/child_frame.h"
#include "ringsmith/editing/pointer_text.h"
#include "ringsmith/editing/selector_wnd.h"
#include "ringsmith/editing/window_title.h"
#include "ringsmith/playback/midi_player_low.h"
#include "ringsmith/shell/document_drop.h"
#include "ringsmith/shell/main_frame.h"
#include "ringsmith/shell/status_panes.h"
#include "ringsmith/shell/user_prompts.h"
#include "tonebase/midi_event.h"

namespace ringsmith::editing {
namespace {

constexpr int kStringUnsupportedFormat = 305;
constexpr int kStringTrackNotShown = 354;
constexpr int kStringPercussion = 375;
constexpr int kStringVibraAlert = 376;

// Gives an empty list when the sequence cannot be enumerated, and passes over items that do not
// offer the track interface.
std::vector<com::ComPtr<tonebase::IMIDITrack>> TracksOf(tonebase::IMIDISequence& sequence) {
  std::vector<com::ComPtr<tonebase::IMIDITrack>> tracks;
  com::ComPtr<com::IUnknown> unknown;
  if (com::failed(sequence.EnumMIDITracks(0, unknown.put()))) return tracks;
  auto items = unknown.query<com::IEnumUnknown>();
  com::ComPtr<com::IUnknown> item;
  std::uint32_t fetched = 0;
  while (items && items->Next(1, item.put(), &fetched) == com::S_OK && fetched == 1) {
    if (auto track = item.query<tonebase::IMIDITrack>()) tracks.push_back(std::move(track));
  }
  return tracks;
}

}  // namespace

// ok tells a track whose instruments cannot be read from one that has none: OpenWindows warns
// about the first and quietly opens nothing for the second. Channels come back as found, so they
// may repeat or exceed 15; the caller sorts that out.
std::vector<std::uint8_t> ChannelsInUse(tonebase::IMIDITrack& track, bool* ok) {
  std::vector<std::uint8_t> channels;
  com::ComPtr<com::IUnknown> unknown;
  auto instruments = com::succeeded(track.get_Instruments(unknown.put()))
                         ? unknown.query<com::IEnumVARIANT>()
                         : com::ComPtr<com::IEnumVARIANT>();
  *ok = static_cast<bool>(instruments);
  com::VARIANT value;
  std::uint32_t fetched = 0;
  while (instruments && instruments->Next(1, &value, &fetched) == com::S_OK && fetched == 1) {
    if (const auto* entry = value.get_if<std::uint32_t>()) {
      // The channel is the low byte of the entry: 0x2809 gives 9. Entries that hold neither kind
      // of 32-bit integer are passed over.
      channels.push_back(static_cast<std::uint8_t>(*entry & 0xFF));
    } else if (const auto* signed_entry = value.get_if<std::int32_t>()) {
      channels.push_back(static_cast<std::uint8_t>(*signed_entry & 0xFF));
    }
  }
  return channels;
}

DocumentWindows& DocumentWindows::Install(shell::CMainFrame& frame) {
  // The frame owns the set as its Qt child; the set outlives every window it made.
  auto* set = new DocumentWindows(frame);
  frame.SetWindowOpener([set](int persist_type) { set->OpenWindows(persist_type); });
  frame.sink().AddListener(set);
  return *set;
}

DocumentWindows::DocumentWindows(shell::CMainFrame& frame) : QObject(&frame), frame_(frame) {}

QString DocumentWindows::String(int id) const {
  return frame_.String(id);
}

void DocumentWindows::Warn(int string_id) {
  frame_.prompts().Warning(frame_.String(string_id));
}

// A snapshot of pointers the caller does not own, in table order. Document windows of another
// class are left out.
std::vector<CChildFrame*> DocumentWindows::Windows() const {
  std::vector<CChildFrame*> windows;
  frame_.windows().ForEach([&](shell::DocumentWindow& w) {
    if (auto* child = dynamic_cast<CChildFrame*>(&w)) windows.push_back(child);
  });
  return windows;
}

// Null both when the table has no such window and when the one it has is of another class.
CChildFrame* DocumentWindows::FindWindow(std::uint32_t track_id, std::uint8_t channel) const {
  return dynamic_cast<CChildFrame*>(frame_.windows().Find(track_id, channel));
}

void DocumentWindows::OpenWindows(int persist_type) {
  tonebase::IMIDISequence* sequence = frame_.sequence();
  if (!sequence) return;
  if (persist_type != 0 && persist_type != 1) {
    Warn(kStringUnsupportedFormat);
    return;
  }
  const std::vector<com::ComPtr<tonebase::IMIDITrack>> tracks = TracksOf(*sequence);
  if (persist_type == 1 && tracks.empty()) return;
  // The starting value for the length comparison in RequestRefresh; without it the first refresh
  // could take the document's own length for a change.
  sequence->get_Duration(&last_duration_);
  for (const auto& track : tracks) {
    std::uint32_t track_id = 0;
    bool listed = false;
    std::vector<std::uint8_t> channels;
    if (com::succeeded(track->get_TrackID(&track_id))) channels = ChannelsInUse(*track, &listed);
    // Still false if the track's identifier could not be read, so both failures share one warning,
    // and the next track is tried.
    if (!listed) {
      Warn(kStringTrackNotShown);
      continue;
    }
    for (std::uint8_t channel : channels) {
      // Skips pairs that already have a window, whether the list repeats a channel or the window
      // was opened earlier.
      if (channel > 15 || FindWindow(track_id, channel)) continue;
      if (!CreateWindow(track_id, channel)) {
        Warn(kStringTrackNotShown);
        // Gives up on this track's remaining channels, so that a track is warned about once; later
        // tracks still get their windows.
        break;
      }
    }
  }
  const std::vector<CChildFrame*> windows = Windows();
  RegisterWithSidePane(windows);
  // Windows opened one over another in the middle hide each other's notes: a document opens
  // with its channels side by side.
  if (windows.size() > 1) frame_.mdi_area().tileSubWindows();
  if (!windows.empty()) frame_.windows().Activate(windows.front());
}

// For SP-MIDI content the windows enter the pane by channel priority, 0 first. Channels 0, 1 and 9
// with priorities 2, 0 and 1 are added as 1, 9, 0. A channel whose priority cannot be read or lies
// outside 0 to 15 is left to the loop after that.
void DocumentWindows::RegisterWithSidePane(const std::vector<CChildFrame*>& windows) {
  if (!pane_) return;
  tonebase::IMIDISequence* sequence = frame_.sequence();
  if (sequence && sequence->IsSPMIDI() == com::S_OK) {
    for (std::int32_t priority = 0; priority < 16; ++priority) {
      for (CChildFrame* window : windows) {
        std::int32_t own = -1;
        if (com::succeeded(sequence->GetSPPriority(window->channel(), &own)) && own == priority)
          pane_->AddWindow(*window);
      }
    }
  }
  // Every window the priorities did not place (or all of them) in table order.
  for (CChildFrame* window : windows)
    if (pane_->KeyOf(*window) == selector::kNoWindow) pane_->AddWindow(*window);
  for (CChildFrame* window : windows)
    if (pane_->QueryWindow(*window) == 0 && window->grid()) window->grid()->ScrollTo(0, -1);
}

// Until release() the window belongs to the unique_ptr, so each early return also destroys it. It
// enters the frame's table only when complete, and no handler that walks Windows() meets a
// half-built one.
CChildFrame* DocumentWindows::CreateWindow(std::uint32_t track_id, std::uint8_t channel) {
  tonebase::IMIDISequence* sequence = frame_.sequence();
  if (!sequence || channel > 15) return nullptr;
  auto window = std::make_unique<CChildFrame>(*sequence, track_id, *this);
  if (!window->track()) return nullptr;
  // Does not contain the new window, whose own default play state must not count when its state is
  // derived from the others.
  const std::vector<CChildFrame*> others = Windows();
  if (!window->Create(channel, frame_.settings().splitter_depth)) return nullptr;
  // Windows made after SetGridClipboard get the clipboard here; those already open got it there.
  if (clipboard_ && window->grid_host()) window->grid_host()->SetClipboard(clipboard_.get());

  // The top-left quarter of the frame's client area, centred in the MDI area.
  QMdiArea& area = frame_.mdi_area();
  // Half the area each way, but at least 320 by 240. An area of 1000 by 400 gives a window of 500
  // by 240 placed at (250, 80).
  const QSize size(std::max(area.width() / 2, 320), std::max(area.height() / 2, 240));
  window->resize(size);
  window->move((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);

  std::vector<ChannelPlayState> states;
  for (CChildFrame* other : others)
    states.push_back(other->play_state());
  window->SetPlayState(StateOfNewWindow(states));

  CChildFrame* created = window.release();  // the MDI area owns it from here
  frame_.windows().Add(created);
  created->show();
  return created;
}

void DocumentWindows::SetGridClipboard(grid::IGridClipboard* clipboard) {
  clipboard_ = com::ComPtr<grid::IGridClipboard>::share(clipboard);
  for (CChildFrame* window : Windows()) {
    if (window->grid_host()) window->grid_host()->SetClipboard(clipboard);
  }
}

// Copies the play states of all windows, lets the rule change them as a whole, then hands each
// window its result. The rule may alter any entry but must keep their number, because states and
// windows are matched by position. The transport and the pane are told once, after the last window
// is set, so they do not see a mixture of old and new states.
void DocumentWindows::ApplyRule(CChildFrame& window, PlayStateRule rule) {
  const std::vector<CChildFrame*> windows = Windows();
  std::vector<ChannelPlayState> states;
  // Stays one past the end if the window is not in the table, so a rule has to expect that index.
  std::size_t index = windows.size();
  for (std::size_t i = 0; i < windows.size(); ++i) {
    states.push_back(windows[i]->play_state());
    if (windows[i] == &window) index = i;
  }
  rule(states, index);
  for (std::size_t i = 0; i < windows.size(); ++i)
    windows[i]->SetPlayState(states[i]);
  frame_.transport().OnMuteStateChanged();
  if (pane_) pane_->OnPlayStatesChanged();
}

void DocumentWindows::OnWindowRenamed(CChildFrame& window) {
  if (pane_) pane_->OnWindowRenamed(window);
}

void DocumentWindows::ClearPlayStates() {
  for (CChildFrame* window : Windows())
    window->SetPlayState({});
  frame_.transport().OnMuteStateChanged();
  if (pane_) pane_->OnPlayStatesChanged();
}

void DocumentWindows::ToggleSolo(CChildFrame& window) {
  // The namespace is needed: inside the class, the plain name means this method and not the rule.
  ApplyRule(window, &editing::ToggleSolo);
}

void DocumentWindows::ToggleMute(CChildFrame& window) {
  ApplyRule(window, &editing::ToggleMute);
}

// The grid's mode has to be set before the buttons are refreshed, since RefreshModeButtons reads
// it back from the grid.
void DocumentWindows::SetEditMode(int mode) {
  frame_.view_state().SetPointerMode(mode);
  for (CChildFrame* window : Windows()) {
    if (window->grid()) window->grid()->SetEditMode(mode);
    window->RefreshModeButtons();
  }
}

// --- Grid events -------------------------------------------------------------------------------

void DocumentWindows::OnPositionChanged(std::int32_t time) {
  if (time < 0) return;
  // Playback stops before the cursor moves, so that it does not carry the position on from the
  // place the user chose.
  if (frame_.player().IsPlaying()) frame_.transport().Pause();
  frame_.MoveEditingCursor(static_cast<std::uint32_t>(time));
}

void DocumentWindows::OnPitchUnderPointer(std::int32_t pitch, std::int32_t velocity) {
  frame_.status().SetText(shell::StatusPanes::kPointer, PitchText(pitch, velocity));
}

void DocumentWindows::OnGridDataChanged(CChildFrame& window) {
  window.UpdateTitle();
}

// The cases are tried in order: -2 clears the pane, the percussion channel shows a fixed text, a
// vibra alert channel another, and only then does the program's name count. With no event, such as
// -1, or one that cannot be read, program stays 0 and the name of program 0 is shown.
void DocumentWindows::OnProgramInEffect(CChildFrame& window, std::int32_t event_id) {
  QString text;
  const std::uint8_t channel = window.channel();
  std::int32_t vibra = 0;
  if (event_id == -2) {
    text.clear();
  } else if (channel == kPercussionChannel) {
    text = String(kStringPercussion);
  } else if (window.track() && com::succeeded(window.track()->IsVibraAlert(channel, &vibra)) &&
             vibra != 0) {
    text = String(kStringVibraAlert);
  } else {
    std::uint8_t program = 0;
    com::ComPtr<tonebase::IMIDIEvent> event;
    if (event_id >= 0 && window.track() &&
        com::succeeded(
            window.track()->GetEvent(static_cast<std::uint32_t>(event_id), event.put()))) {
      if (auto channel_event = event.query<tonebase::IMIDIChannelEvent>())
        channel_event->get_Data1(&program);
    }
    std::string name;
    profiles::GetInstrumentName(
        frame_.profile(), {frame_.settings().enable_profile, frame_.settings().use_gm_mapping},
        program, &name);
    text = QString::fromStdString(name);
  }
  frame_.status().SetText(shell::StatusPanes::kInstrument, text);
}

void DocumentWindows::OnGridStateChanged(CChildFrame& window, std::int32_t kind) {
  if (kind == grid::kStateSelection) {
    // Cut and Copy follow the active window alone; a selection changing in a background window
    // must not switch them.
    if (frame_.windows().Active() == &window && window.grid()) {
      std::int32_t selected = 0;
      window.grid()->HasSelection(&selected);
      frame_.ui_state().SetEnabled(shell::cmd::kEditCut, selected != 0);
      frame_.ui_state().SetEnabled(shell::cmd::kEditCopy, selected != 0);
      frame_.OnIdle();
    }
    return;
  }
  window.RefreshModeButtons();
}

void DocumentWindows::OnFileDropped(const QString& path) {
  // Other files are ignored without a message. The path is captured by value below because the
  // open happens after this call has returned.
  if (!shell::IsDocumentFileName(path)) return;
  // The grid is destroyed with the old document: open once its event has returned.
  QTimer::singleShot(0, &frame_, [this, path] {
    frame_.OpenDocument(path);
    frame_.setFocus();
  });
}

void DocumentWindows::OnEditBegins(CChildFrame& window, const std::string& name) {
  if (edit_group_handler_) edit_group_handler_(window, name);
}

void DocumentWindows::OnGridClicked(CChildFrame& window) {
  // Activates only when another window is active. The focus is set in either case and goes through
  // the window's focus proxy to the grid.
  if (frame_.windows().Active() != &window) frame_.windows().Activate(&window);
  window.setFocus();
}

void DocumentWindows::OnNoteTouched(CChildFrame& window, std::int32_t event_id) {
  // Sounds only with the preview setting on, a real event and a track; a frame without a preview
  // player stays silent.
  if (!frame_.settings().preview_note || event_id < 0 || !window.track()) return;
  if (playback::CMIDIPlayerLow* preview = frame_.preview()) {
    playback::PreviewNoteEvent(*preview, *window.track(), static_cast<std::uint32_t>(event_id),
                               window.channel());
  }
}

void DocumentWindows::OnTimeSelection(std::int32_t start, std::int32_t end) {
  // Stored in the shared state as well as sent to the open grids, because a window created later
  // reads it from there. -1 at either end means there is no loop to delete.
  frame_.view_state().SetSelection(start, end);
  frame_.ui_state().SetEnabled(shell::cmd::kDeleteLoop, start != -1 && end != -1);
  for (CChildFrame* window : Windows()) {
    if (window->grid()) window->grid()->SetSelection(start, end);
  }
  frame_.OnIdle();
}

void DocumentWindows::OnProgramChangeAsked(CChildFrame& window, std::int32_t time,
                                           std::int32_t event_id) {
  if (program_change_handler_) program_change_handler_(window, time, event_id);
}

// Three requests in one: a negative time removes marker id, a negative id with a time adds a
// marker, and two valid numbers move one. So (2, -1) removes marker 2, (-1, 480) adds one at 480
// and (2, 480) moves marker 2 there. A request the shared state does not accept returns before any
// grid is touched.
void DocumentWindows::OnMarkerChanged(std::int32_t id, std::int32_t time) {
  shell::SharedViewState& view = frame_.view_state();
  int number = id;
  if (time < 0) {
    if (id < 0 || !view.markers().count(id)) return;
    view.RemoveMarker(id);
  } else if (id < 0) {
    if (view.MarkerAt(static_cast<std::uint32_t>(time))) return;  // one is there already
    // The shared state picks the number, and every grid then uses it, including the one that
    // asked.
    number = view.AddMarker(static_cast<std::uint32_t>(time));
  } else if (!view.MoveMarker(id, static_cast<std::uint32_t>(time))) {
    return;
  }
  for (CChildFrame* window : Windows()) {
    if (window->grid()) window->grid()->SetMarker(number, time < 0 ? -1 : time);
  }
}

void DocumentWindows::OnControllerUnderPointer(std::int32_t kind, std::int32_t value) {
  QString text;
  if (value >= 0) {
    // Pitch bend is a 14-bit value with its centre at 8192, shown as an offset: 8192 reads 0, 0
    // reads -8192 and 16383 reads 8191. A negative value leaves the pane empty.
    text = QString::number(kind == grid::kControllerPitchBend ? value - 8192 : value);
  }
  frame_.status().SetText(shell::StatusPanes::kPointer, text);
}

void DocumentWindows::OnClipboardChanged() {
  // The handler goes first, so that OnIdle already finds the new state of Paste.
  if (clipboard_changed_handler_) clipboard_changed_handler_();
  frame_.OnIdle();
}

void DocumentWindows::OnLowerPaneResized(std::int32_t pixels) {
  // CreateWindow passes the stored depth to the next windows. Zero or less is ignored, which keeps
  // the last real height.
  if (pixels > 0) frame_.settings().splitter_depth = pixels;
}

void DocumentWindows::OnPlayPauseAsked() {
  frame_.transport().Pause();
}

// --- Sequence notifications --------------------------------------------------------------------

void DocumentWindows::Loaded() {
  RequestRefresh();
}

void DocumentWindows::EventPropertyChanged(std::uint32_t track_id, std::uint32_t event_id,
                                           com::IUnknown*) {
  // The text is shown at once, while titles and panes wait for the gathered refresh.
  ShowNoteText(track_id, event_id);
  DocumentChanged();
}

void DocumentWindows::EventRemoved(std::uint32_t, std::uint32_t, std::int32_t, com::IUnknown*) {
  DocumentChanged();
}

void DocumentWindows::NoteRemoved(std::uint32_t, std::uint32_t, std::int32_t, com::IUnknown*) {
  DocumentChanged();
}

void DocumentWindows::NotePropertyChanged(std::uint32_t track_id, std::uint32_t note_on_id,
                                          com::IUnknown*) {
  ShowNoteText(track_id, note_on_id);
  DocumentChanged();
}

void DocumentWindows::TrackPropertyChanged(std::uint32_t track_id) {
  UpdateTitles(track_id);
  DocumentChanged();
}

void DocumentWindows::SequencePropertyChanged(tonebase::SEQUENCEPROPTYPE) {
  // Every grid reloads, whichever property changed.
  for (CChildFrame* window : Windows()) {
    if (window->grid()) window->grid()->Reload();
  }
  DocumentChanged();
}

void DocumentWindows::GlobalChange(std::uint32_t track_id, com::IUnknown*) {
  UpdateTitles(track_id);
  DocumentChanged();
}

// Shows pitch and velocity for note-on events only. For anything else, or an event that can no
// longer be found, the pane keeps its text.
void DocumentWindows::ShowNoteText(std::uint32_t track_id, std::uint32_t note_on_id) {
  tonebase::IMIDISequence* sequence = frame_.sequence();
  com::ComPtr<tonebase::IMIDITrack> track;
  com::ComPtr<tonebase::IMIDIEvent> event;
  if (!sequence || com::failed(sequence->GetTrack(track_id, track.put())) ||
      com::failed(track->GetEvent(note_on_id, event.put()))) {
    return;
  }
  auto note = event.query<tonebase::IMIDIChannelEvent>();
  tonebase::MIDISTATUS status{};
  std::uint8_t pitch = 0, velocity = 0;
  if (!note || com::failed(note->get_Status(&status)) || status != tonebase::mcNoteOn) return;
  note->get_Data1(&pitch);
  note->get_Data2(&velocity);
  frame_.status().SetText(shell::StatusPanes::kPointer, PitchText(pitch, velocity));
}

// One track can have several windows, one for each of its channels, so the search does not stop at
// the first match.
void DocumentWindows::UpdateTitles(std::uint32_t track_id) {
  for (CChildFrame* window : Windows()) {
    if (window->track_id() == track_id) window->UpdateTitle();
  }
}

void DocumentWindows::DocumentChanged() {
  // The transport hears of a change only while playing; the refresh is asked for either way.
  if (frame_.player().IsPlaying()) frame_.transport().OnDocumentChanged();
  RequestRefresh();
}

void DocumentWindows::RequestRefresh() {
  if (refresh_pending_) return;
  refresh_pending_ = true;
  // Coalesced: a burst of notifications refreshes once, after the change is complete.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the work starts, so a change reported during the refresh schedules another
    // pass and is not lost.
    refresh_pending_ = false;
    frame_.UpdateTitle();
    frame_.UpdatePolyphonyPane();
    for (CChildFrame* window : Windows())
      window->UpdateTitle();
    // Grids are updated only when the document's length has changed; otherwise the pass ends with
    // the titles and panes.
    std::uint32_t duration = 0;
    if (frame_.sequence() && com::succeeded(frame_.sequence()->get_Duration(&duration)) &&
        duration != last_duration_) {
      last_duration_ = duration;
      for (CChildFrame* window : Windows()) {
        if (window->grid()) window->grid()->Update(0, 1);
      }
    }
  });
}

}  // namespace ringsmith::editing
