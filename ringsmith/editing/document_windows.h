#pragma once
// DocumentWindows: the document windows of the main frame as one set. It opens a window for
// every (track, channel) that carries events after each load, creates single windows on demand,
// keeps solo and mute consistent across them, and reacts to what the grids report and to the
// sequence's notifications: the shared position, selection and markers, the status panes, the
// titles, and a playback restart when the document changes while it plays. The frame owns it
// (as a Qt child); install it once with Install().

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "grid/grid_clipboard.h"
#include "platform/com/com_ptr.h"
#include "ringsmith/editing/solo_mute.h"
#include "ringsmith/shell/sequence_listener.h"
#include "tonebase/midi_track.h"

namespace ringsmith::shell {
class CMainFrame;
}

namespace ringsmith::editing {

class CChildFrame;
class CSelectorWnd;

// The channels that carry channel events on track, in the order the track lists them; *listed
// is false when the track could not list them.
std::vector<std::uint8_t> ChannelsInUse(tonebase::IMIDITrack& track, bool* listed);

class DocumentWindows final : public QObject, public shell::SequenceListener {
 public:
  // Makes the set a child of frame and hooks it into the frame's loading and notifications.
  static DocumentWindows& Install(shell::CMainFrame& frame);

  // Opens the windows of the document as it stands, for persist type 0 or 1.
  void OpenWindows(int persist_type);
  // Creates the window of track_id and channel; null when it cannot be made (warned).
  CChildFrame* CreateWindow(std::uint32_t track_id, std::uint8_t channel);
  CChildFrame* FindWindow(std::uint32_t track_id, std::uint8_t channel) const;
  shell::CMainFrame& frame() const { return frame_; }
  // The side pane the windows are registered with; null for none.
  void SetSidePane(CSelectorWnd* pane) { pane_ = pane; }

  // Who hears that a window's grid begins a named edit (the undo history groups by it).
  using EditGroupHandler = std::function<void(CChildFrame& window, const std::string& name)>;
  void SetEditGroupHandler(EditGroupHandler handler) { edit_group_handler_ = std::move(handler); }
  // Who opens the program change dialog a window's grid asks for (time, event ID or -1).
  using ProgramChangeHandler =
      std::function<void(CChildFrame& window, std::int32_t time, std::int32_t event_id)>;
  void SetProgramChangeHandler(ProgramChangeHandler handler) {
    program_change_handler_ = std::move(handler);
  }

  // The clipboard of every grid, made now and later (null: the grids' own); who hears that a
  // grid's copy or cut may have changed the clipboard.
  void SetGridClipboard(grid::IGridClipboard* clipboard);
  void SetClipboardChangedHandler(std::function<void()> handler) {
    clipboard_changed_handler_ = std::move(handler);
  }

  // Solo and mute of one window, applied to every window and to playback.
  void ToggleSolo(CChildFrame& window);
  void ToggleMute(CChildFrame& window);
  // Clears every mute and solo, and playback goes on with every channel.
  void ClearPlayStates();
  // The title of window changed; the side pane's row follows.
  void OnWindowRenamed(CChildFrame& window);
  // Every grid in pointer mode 0 (draw) or 1 (select).
  void SetEditMode(int mode);

  // --- The grid events of window ---------------------------------------------------------
  void OnPositionChanged(std::int32_t time);
  void OnPitchUnderPointer(std::int32_t pitch, std::int32_t velocity);
  void OnGridDataChanged(CChildFrame& window);
  void OnProgramInEffect(CChildFrame& window, std::int32_t event_id);
  void OnGridStateChanged(CChildFrame& window, std::int32_t kind);
  void OnFileDropped(const QString& path);
  void OnEditBegins(CChildFrame& window, const std::string& name);
  void OnGridClicked(CChildFrame& window);
  void OnNoteTouched(CChildFrame& window, std::int32_t event_id);
  void OnTimeSelection(std::int32_t start, std::int32_t end);
  void OnProgramChangeAsked(CChildFrame& window, std::int32_t time, std::int32_t event_id);
  void OnMarkerChanged(std::int32_t id, std::int32_t time);
  void OnControllerUnderPointer(std::int32_t kind, std::int32_t value);
  void OnClipboardChanged();
  void OnLowerPaneResized(std::int32_t pixels);
  void OnPlayPauseAsked();

  // --- shell::SequenceListener -------------------------------------------------------------
  void DataChanged() override { RequestRefresh(); }
  void Loaded() override;
  void EventPropertyChanged(std::uint32_t track_id, std::uint32_t event_id,
                            com::IUnknown* old_state) override;
  void EventAdded(std::uint32_t, std::uint32_t) override { DocumentChanged(); }
  void EventRemoved(std::uint32_t track_id, std::uint32_t event_id, std::int32_t channel,
                    com::IUnknown* old_event) override;
  void TrackPropertyChanged(std::uint32_t track_id) override;
  void SequencePropertyChanged(tonebase::SEQUENCEPROPTYPE type) override;
  void NoteAdded(std::uint32_t, std::uint32_t) override { DocumentChanged(); }
  void NoteRemoved(std::uint32_t track_id, std::uint32_t note_on_id, std::int32_t channel,
                   com::IUnknown* old_note) override;
  void NotePropertyChanged(std::uint32_t track_id, std::uint32_t note_on_id,
                           com::IUnknown* old_state) override;
  void EventsAdded(std::uint32_t, std::int32_t, const com::VARIANT&, com::IUnknown*) override {
    DocumentChanged();
  }
  void GlobalChange(std::uint32_t track_id, com::IUnknown* old_state) override;

  // Shows text as a warning of the frame.
  void Warn(int string_id);
  QString String(int id) const;

 private:
  explicit DocumentWindows(shell::CMainFrame& frame);
  // The windows in table order, with their states, for the solo and mute rules.
  std::vector<CChildFrame*> Windows() const;
  // Applies one of the solo and mute rules to every window's state, starting from window's.
  using PlayStateRule = void (*)(std::vector<ChannelPlayState>&, std::size_t);
  void ApplyRule(CChildFrame& window, PlayStateRule rule);
  void ShowNoteText(std::uint32_t track_id, std::uint32_t note_on_id);
  void UpdateTitles(std::uint32_t track_id);
  // A change of the document: titles later, playback restarted while it plays, the grids told
  // when the length changed.
  void DocumentChanged();
  void RequestRefresh();
  // Registers the windows with the side pane: in table order, or by SP-MIDI priority when the
  // sequence is SP-MIDI; a window the pane has not shown yet starts at its beginning.
  void RegisterWithSidePane(const std::vector<CChildFrame*>& windows);

  shell::CMainFrame& frame_;
  CSelectorWnd* pane_ = nullptr;
  std::uint32_t last_duration_ = 0;
  bool refresh_pending_ = false;
  EditGroupHandler edit_group_handler_;
  ProgramChangeHandler program_change_handler_;
  com::ComPtr<grid::IGridClipboard> clipboard_;
  std::function<void()> clipboard_changed_handler_;
};

}  // namespace ringsmith::editing
