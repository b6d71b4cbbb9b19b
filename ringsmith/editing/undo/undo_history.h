#pragma once
// CUndoHistory: the document's undo and redo lists. It listens to the sequence's notifications
// and keeps, for each, the state the library reported (it never works out an inverse itself);
// named groups bundle the records after them into one step, and each step belongs to the document
// window that made it, or to the whole document. Undo and redo replay the kept streams through the
// track's own operations (InsertStream, FindEvent and DestroyEvent, ReplaceDataFromStream).
// UI thread only, like the notifications it hears.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/com/com_ptr.h"
#include "ringsmith/editing/undo/undo_host.h"
#include "ringsmith/editing/undo/undo_record.h"
#include "ringsmith/shell/sequence_listener.h"
#include "tonebase/midi_sequence.h"
#include "tonebase/midi_track.h"

namespace ringsmith::editing {

// The string numbers of the history's texts.
namespace undo_strings {
inline constexpr int kTrackNotFound = 314;
inline constexpr int kEventNotFound = 318;
inline constexpr int kHistoryHeader = 358;
inline constexpr int kReinsertFailed = 391;
inline constexpr int kUndo = 395;
inline constexpr int kRedo = 396;
}  // namespace undo_strings

class CUndoHistory final : public shell::SequenceListener {
 public:
  static constexpr std::uint32_t kDefaultLimit = 5;

  // sequence: the document (kept referenced); host: not owned, outlives the history.
  CUndoHistory(tonebase::IMIDISequence& sequence, UndoHost& host,
               std::uint32_t limit = kDefaultLimit);

  // Groups kept at most; at least 1.
  void set_limit(std::uint32_t limit);
  std::uint32_t limit() const { return limit_; }

  // Starts a named step for window (kGlobalWindow for the whole document). "Drag" and "Drop"
  // are always global, so that a drag and its drop in another window undo together.
  void BeginGroup(const QString& name, WindowKey window);
  // Undoes or redoes one step of the active window (or only global steps without one). False when
  // there was nothing to do or the run failed (the failure has been shown and the history cleared).
  bool Undo();
  bool Redo();
  void Clear();

  // Whether a step is reachable from the active window, and its name (empty when none).
  bool CanUndo() const { return !NextGroupName(undo_).isNull(); }
  bool CanRedo() const { return !NextGroupName(redo_).isNull(); }
  // The menu texts: string 395 or 396, the step's name when there is one, and the shortcut.
  QString UndoMenuText() const;
  QString RedoMenuText() const;
  // The names of the groups, newest first (the history dialog's lists).
  QStringList UndoGroupNames() const { return GroupNames(undo_); }
  QStringList RedoGroupNames() const { return GroupNames(redo_); }

  const std::deque<UndoRecord>& undo_records() const { return undo_; }
  const std::deque<UndoRecord>& redo_records() const { return redo_; }
  bool recording() const { return recording_; }

  // --- shell::SequenceListener ---------------------------------------------------------------
  void DataChanged() override;
  void Loaded() override;
  void EventPropertyChanged(std::uint32_t track_id, std::uint32_t event_id,
                            com::IUnknown* old_state) override;
  void EventAdded(std::uint32_t track_id, std::uint32_t event_id) override;
  void EventRemoved(std::uint32_t track_id, std::uint32_t event_id, std::int32_t channel,
                    com::IUnknown* old_event) override;
  void NoteAdded(std::uint32_t track_id, std::uint32_t event_id) override;
  void NoteRemoved(std::uint32_t track_id, std::uint32_t note_on_id, std::int32_t channel,
                   com::IUnknown* old_note) override;
  void NotePropertyChanged(std::uint32_t track_id, std::uint32_t note_on_id,
                           com::IUnknown* old_state) override;
  void EventsAdded(std::uint32_t track_id, std::int32_t channel, const com::VARIANT& event_ids,
                   com::IUnknown* stream) override;
  void GlobalChange(std::uint32_t track_id, com::IUnknown* old_state) override;
  void SequencePropertyChanged(tonebase::SEQUENCEPROPTYPE type) override;

 private:
  enum class Outcome { kDone, kFailed, kNoScratch };
  using List = std::deque<UndoRecord>;

  void Record(UndoRecord record);
  void TrimToLimit();
  void RecordAdded(std::uint32_t track_id, std::int32_t channel,
                   const std::vector<std::uint32_t>& ids);
  // The places of the events now in the track, in the track's order (the order of the stream
  // SaveEvents writes); empty when any cannot be had.
  std::vector<std::uint32_t> PlacesOf(tonebase::IMIDITrack& track,
                                      const std::vector<std::uint32_t>& ids,
                                      bool in_track_order) const;
  void RecordOldState(UndoRecord::Kind kind, std::uint32_t track_id, std::int32_t channel,
                      com::IUnknown* stream);
  // The event is kept as it was (the library's old state) and as it is now.
  void RecordChanged(std::uint32_t track_id, std::uint32_t event_id, com::IUnknown* old_state);
  // The channel of an event of the track, -1 for another event or when it cannot be read.
  std::int32_t ChannelOf(std::uint32_t track_id, std::uint32_t event_id) const;

  // Moves the next record reachable from window between the lists; false when there is none.
  static bool Take(List& from, List& to, WindowKey window);
  // Index of the next record reachable from window, or -1.
  static std::ptrdiff_t Next(const List& list, WindowKey window);
  QString NextGroupName(const List& list) const;
  static QStringList GroupNames(const List& list);

  Outcome Replay(UndoRecord& record, bool undo);
  // Inserts the stream's events into the track as they are, at their places when known.
  Outcome InsertEvents(tonebase::IMIDITrack& track, const UndoRecord& record,
                       const std::vector<std::uint8_t>& events,
                       const std::vector<std::uint32_t>& places);
  // Destroys in the track the events equal to the stream's, those at the known places first.
  Outcome DestroyEvents(tonebase::IMIDITrack& track, const UndoRecord& record,
                        const std::vector<std::uint8_t>& events,
                        const std::vector<std::uint32_t>& places);
  // Gives the event of the track that equals the one of `from` (at its place) the state of the
  // one of `to`, at its place.
  Outcome ChangeEvent(tonebase::IMIDITrack& track, const UndoRecord& record,
                      const std::vector<std::uint8_t>& from,
                      const std::vector<std::uint32_t>& from_places,
                      const std::vector<std::uint8_t>& to,
                      const std::vector<std::uint32_t>& to_places);
  // The events of a stream, read into a track of the scratch sequence (at the document's
  // resolution, so that times compare alike); null when there is no scratch sequence. The track
  // goes again with the returned object.
  class ScratchTrack;
  std::unique_ptr<ScratchTrack> LoadScratch(const std::vector<std::uint8_t>& events);
  // Shows string 318 for the event and clears the history.
  void FailMissing(const UndoRecord& record, tonebase::IMIDIEvent& event);
  Outcome ReplaceTrack(tonebase::IMIDITrack& track, const std::vector<std::uint8_t>& chunk);
  bool SaveTrack(tonebase::IMIDITrack& track, std::vector<std::uint8_t>* chunk);
  void Fail(const QString& text);
  void Finish();

  com::ComPtr<tonebase::IMIDISequence> sequence_;
  // Holds the events of a stream while their equals are looked up in the document; made once.
  com::ComPtr<tonebase::IMIDISequence> scratch_;
  UndoHost& host_;
  std::uint32_t limit_;
  List undo_;
  List redo_;
  WindowKey group_window_ = kGlobalWindow;
  bool recording_ = true;
};

}  // namespace ringsmith::editing
