/*
 * Records the edits of a sequence and replays them backwards or forwards. Each notification
 * becomes a record at the front of undo_, holding events as stream bytes with their places; a
 * group record opens a step, so a step is its group record with the newer records in front of it.
 * Undo moves records to redo_ while reversing them, up to and including the group record, and Redo
 * moves them back. Records of other windows are passed over. Recording is off during a replay,
 * whose changes would otherwise be recorded as new edits, and a replay that fails clears both
 * lists.
 */
#include "ringsmith/editing/undo/undo_history.h"

#include <algorithm>
#include <span>
#include <utility>

#include "platform/com/create_instance.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "platform/com/safe_array.h"
#include "platform/com/stream.h"
#include "tonebase/event_places.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_event.h"
#include "tonebase/sequence_replay.h"

namespace ringsmith::editing {
namespace {

// Given to InsertStream in place of a start time, so that events go back at their own times. It
// also serves as the "no event" value of IDs that are still to be found.
constexpr std::uint32_t kNoStart = 0xFFFFFFFFu;
constexpr std::int32_t kKeep = -1;

// The bytes of a stream from its start, read through a clone so that the position the other
// listeners see stays where the library left it. False when it cannot be read.
bool CopyStream(com::IUnknown* source, std::vector<std::uint8_t>* out) {
  // On failure the output may hold part of the bytes, so callers drop the record when this answers
  // false.
  out->clear();
  if (!source) return false;
  com::ComPtr<com::IStream> stream =
      com::ComPtr<com::IUnknown>::share(source).query<com::IStream>();
  if (!stream) return false;
  com::ComPtr<com::IStream> reader;
  if (com::failed(stream->Clone(reader.put())) || !reader) return false;
  if (com::failed(reader->Seek(0, com::STREAM_SEEK_SET, nullptr))) return false;
  std::uint8_t block[4096];
  // A read of 0 bytes marks the end, not a short block: 10000 bytes arrive as 4096, 4096, 1808 and
  // then 0. An empty stream is a success with no bytes.
  for (;;) {
    std::uint32_t read = 0;
    if (com::failed(reader->Read(block, sizeof block, &read))) return false;
    if (read == 0) return true;
    out->insert(out->end(), block, block + read);
  }
}

// The places the library gave the events of an old state; empty when it gave none.
std::vector<std::uint32_t> PlacesOf(com::IUnknown* source) {
  if (!source) return {};
  auto places = com::ComPtr<com::IUnknown>::share(source).query<tonebase::IMIDIEventPlaces>();
  com::VARIANT array;
  // The exact type is tested first because the result of get_if below is used without a null test.
  if (!places || com::failed(places->GetPlaces(&array)) ||
      array.vt() != (com::VT_ARRAY | com::VT_UI4))
    return {};
  const auto values = array.get_if<com::SafeArray>()->elements<std::uint32_t>();
  return {values.begin(), values.end()};
}

com::ComPtr<com::MemoryStream> StreamOf(const std::vector<std::uint8_t>& bytes) {
  return com::CreateMemoryStream(std::span<const std::uint8_t>(bytes));
}

// These two names steer the replay: Undo and Redo compare them as well to join a drag with its
// drop. They have to match exactly, so a translated or renamed group would be treated as an
// ordinary step.
bool IsDragOrDrop(const QString& name) {
  return name == QLatin1String("Drag") || name == QLatin1String("Drop");
}

// The events of a track in its order.
std::vector<com::ComPtr<tonebase::IMIDIEvent>> EventsOf(tonebase::IMIDITrack& track) {
  std::vector<com::ComPtr<tonebase::IMIDIEvent>> events;
  com::ComPtr<com::IUnknown> collection;
  if (com::failed(track.EnumEvents(-1, -1, collection.put())) || !collection) return events;
  com::ComPtr<com::IEnumUnknown> items = collection.query<com::IEnumUnknown>();
  if (!items) return events;
  for (;;) {
    com::IUnknown* item = nullptr;
    std::uint32_t fetched = 0;
    const com::HRESULT hr = items->Next(1, &item, &fetched);
    if (fetched == 0 || !item) break;
    // Next hands over a reference; adopt takes it without adding another, so it is released at the
    // end of each round.
    auto unknown = com::ComPtr<com::IUnknown>::adopt(item);
    if (auto event = unknown.query<tonebase::IMIDIEvent>()) events.push_back(std::move(event));
    // Tested after the item has been stored, so an item delivered together with a code other than
    // S_OK is still kept.
    if (hr != com::S_OK) break;
  }
  return events;
}

// Holds the sequence's SP-MIDI upkeep for the life of a replay: the records carry every rewrite
// of the MIP message that the recorded edits made.
class ReplayHold {
 public:
  explicit ReplayHold(tonebase::IMIDISequence& sequence)
      : replay_(com::ComPtr<tonebase::IMIDISequence>::share(&sequence)
                    .query<tonebase::IMIDISequenceReplay>()) {
    // When BeginReplay fails the pointer is dropped, so that the destructor does not end a replay
    // that never began. A sequence without this interface is replayed without the hold.
    if (replay_ && com::failed(replay_->BeginReplay())) replay_ = nullptr;
  }
  ~ReplayHold() {
    if (replay_) replay_->EndReplay();
  }
  ReplayHold(const ReplayHold&) = delete;
  ReplayHold& operator=(const ReplayHold&) = delete;

 private:
  com::ComPtr<tonebase::IMIDISequenceReplay> replay_;
};

}  // namespace

// A limit of 0 is raised to 1, here and in set_limit, so the latest step can be undone in either
// case.
CUndoHistory::CUndoHistory(tonebase::IMIDISequence& sequence, UndoHost& host, std::uint32_t limit)
    : sequence_(com::ComPtr<tonebase::IMIDISequence>::share(&sequence)),
      host_(host),
      limit_(std::max<std::uint32_t>(limit, 1)) {}

void CUndoHistory::set_limit(std::uint32_t limit) {
  limit_ = std::max<std::uint32_t>(limit, 1);
  // Lowering the limit drops the oldest steps at once, not at the next edit.
  TrimToLimit();
}

// --- Recording ---------------------------------------------------------------------------------

void CUndoHistory::BeginGroup(const QString& name, WindowKey window) {
  UndoRecord record;
  record.kind = UndoRecord::kGroupStart;
  record.name = name;
  // A drag or drop belongs to no single window, so it can be undone from whichever window is
  // active, for instance after moving notes from one window to another.
  record.window = IsDragOrDrop(name) ? kGlobalWindow : window;
  Record(std::move(record));
  host_.HistoryChanged();
}

void CUndoHistory::Record(UndoRecord record) {
  // Off from the start of Undo or Redo until Finish.
  if (!recording_) return;
  // A group record sets the window for the records that follow it, since the notifications do not
  // tell which window caused them. After Clear the window is kGlobalWindow until the next group
  // begins.
  if (record.is_group())
    group_window_ = record.window;
  else
    record.window = group_window_;
  undo_.push_front(std::move(record));
  // The redone states would no longer fit the document after a new edit. Opening a group is enough
  // to drop them, even if it records nothing.
  redo_.clear();
  TrimToLimit();
}

void CUndoHistory::TrimToLimit() {
  std::size_t groups = static_cast<std::size_t>(
      std::count_if(undo_.begin(), undo_.end(), [](const UndoRecord& r) { return r.is_group(); }));
  if (groups <= limit_) return;
  // Drop the oldest steps whole: everything up to and including the excess groups, so that the
  // list ends with the group record of the oldest step kept.
  std::size_t excess = groups - limit_;
  // With a limit of 2 and the list, front to back, e3 G3 e2 G2 e1 G1, the excess is 1. G1 is
  // dropped and uses it up, e1 is dropped because it is not a group, and G2 ends the loop. What
  // remains is e3 G3 e2 G2.
  while (!undo_.empty()) {
    if (undo_.back().is_group()) {
      if (excess == 0) break;
      --excess;
    }
    undo_.pop_back();
  }
}

void CUndoHistory::RecordAdded(std::uint32_t track_id, std::int32_t channel,
                               const std::vector<std::uint32_t>& ids) {
  com::ComPtr<tonebase::IMIDITrack> track;
  auto stream = com::CreateMemoryStream();
  // Whatever fails here or below, no record is made, so undo does not meet a half-filled one.
  if (!stream || com::failed(sequence_->GetTrack(track_id, track.put())) || !track) return;
  // The track writes the events in its own order with their distances, the stream form that
  // InsertStream reads back at the same times.
  const com::VARIANT array(com::SafeArray::of(ids));
  if (com::failed(track->SaveEvents(stream.get(), array))) return;
  UndoRecord record;
  record.kind = UndoRecord::kEventsAdded;
  record.track_id = track_id;
  record.channel = channel;
  const auto bytes = stream->bytes();
  record.added.assign(bytes.begin(), bytes.end());
  // Sorted into track order, because SaveEvents wrote the events in that order: the replay pairs
  // the first place with the first event of the stream, and so on.
  record.added_places = PlacesOf(*track, ids, true);
  Record(std::move(record));
}

std::vector<std::uint32_t> CUndoHistory::PlacesOf(tonebase::IMIDITrack& track,
                                                  const std::vector<std::uint32_t>& ids,
                                                  bool in_track_order) const {
  auto places =
      com::ComPtr<tonebase::IMIDITrack>::share(&track).query<tonebase::IMIDITrackPlaces>();
  // The answer is complete or empty. A single event that cannot be placed empties the list, since
  // a shorter one would pair the remaining places with the wrong events; the replay then works
  // without places.
  if (!places) return {};
  struct Placed {
    std::uint32_t time, place;
  };
  std::vector<Placed> placed;
  for (std::uint32_t id : ids) {
    com::ComPtr<tonebase::IMIDIEvent> event;
    Placed p{};
    if (com::failed(track.GetEvent(id, event.put())) || !event ||
        com::failed(event->get_TimeStamp(&p.time)) ||
        com::failed(places->GetEventPlace(id, &p.place)))
      return {};
    placed.push_back(p);
  }
  if (in_track_order)
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
      // The place decides between events of equal time. Events with time and place (480, 1), (0,
      // 0) and (480, 0) come out as places 0, 0, 1.
      return a.time != b.time ? a.time < b.time : a.place < b.place;
    });
  std::vector<std::uint32_t> out;
  for (const Placed& p : placed)
    out.push_back(p.place);
  return out;
}

void CUndoHistory::RecordOldState(UndoRecord::Kind kind, std::uint32_t track_id,
                                  std::int32_t channel, com::IUnknown* stream) {
  UndoRecord record;
  record.kind = kind;
  record.track_id = track_id;
  record.channel = channel;
  if (!CopyStream(stream, &record.old_state)) return;
  // The qualifier is needed: the member PlacesOf hides the free function of the same name.
  record.old_places = editing::PlacesOf(stream);
  Record(std::move(record));
}

void CUndoHistory::RecordChanged(std::uint32_t track_id, std::uint32_t event_id,
                                 com::IUnknown* old_state) {
  // Asked before the old state is copied, and handed to the fallback below as well. When the event
  // has already gone it is -1.
  const std::int32_t channel = ChannelOf(track_id, event_id);
  UndoRecord record;
  record.kind = UndoRecord::kEventChanged;
  record.track_id = track_id;
  record.channel = channel;
  if (!CopyStream(old_state, &record.old_state)) return;
  record.old_places = editing::PlacesOf(old_state);
  com::ComPtr<tonebase::IMIDITrack> track;
  auto stream = com::CreateMemoryStream();
  const std::vector<std::uint32_t> ids{event_id};
  if (!stream || com::failed(sequence_->GetTrack(track_id, track.put())) || !track ||
      com::failed(track->SaveEvents(stream.get(), com::VARIANT(com::SafeArray::of(ids))))) {
    // A listener before this one took the event away: what is left to undo is its old state.
    RecordOldState(UndoRecord::kEventsRemoved, track_id, channel, old_state);
    return;
  }
  // From here the record holds both sides of the change: old_state is what undo restores, added is
  // what redo restores.
  const auto bytes = stream->bytes();
  record.added.assign(bytes.begin(), bytes.end());
  record.added_places = PlacesOf(*track, ids, true);
  Record(std::move(record));
}

std::int32_t CUndoHistory::ChannelOf(std::uint32_t track_id, std::uint32_t event_id) const {
  com::ComPtr<tonebase::IMIDITrack> track;
  com::ComPtr<tonebase::IMIDIEvent> event;
  // -1 stands for a missing event as well as for one without a channel. The replay uses the number
  // in its failure texts alone, so it does not hinder an undo.
  if (com::failed(sequence_->GetTrack(track_id, track.put())) || !track ||
      com::failed(track->GetEvent(event_id, event.put())) || !event)
    return -1;
  auto channel_event = event.query<tonebase::IMIDIChannelEvent>();
  std::uint8_t channel = 0;
  if (!channel_event || com::failed(channel_event->get_Channel(&channel))) return -1;
  return channel;
}

namespace {

// The note-on and, when it has one, its note-off.
std::vector<std::uint32_t> NoteIds(tonebase::IMIDISequence& sequence, std::uint32_t track_id,
                                   std::uint32_t note_on_id) {
  std::vector<std::uint32_t> ids{note_on_id};
  com::ComPtr<tonebase::IMIDITrack> track;
  com::ComPtr<tonebase::IMIDIEvent> event;
  if (com::failed(sequence.GetTrack(track_id, track.put())) || !track ||
      com::failed(track->GetEvent(note_on_id, event.put())) || !event)
    return ids;
  std::uint32_t stop = kNoStart;
  // The stop ID is added when it names another event: the start value means the note has no end,
  // and a note naming itself would be listed twice. When the note-on cannot be read, its own ID is
  // still returned.
  if (auto note = event.query<tonebase::IMIDIChannelEvent>();
      note && com::succeeded(note->get_EventStopID(&stop)) && stop != kNoStart &&
      stop != note_on_id)
    ids.push_back(stop);
  return ids;
}

}  // namespace

void CUndoHistory::EventAdded(std::uint32_t track_id, std::uint32_t event_id) {
  // During a replay the sequence raises the same notifications. They are not recorded then, but
  // the host still learns that the document changed.
  if (recording_) RecordAdded(track_id, ChannelOf(track_id, event_id), {event_id});
  host_.SequenceChanged();
}

void CUndoHistory::NoteAdded(std::uint32_t track_id, std::uint32_t event_id) {
  if (recording_)
    RecordAdded(track_id, ChannelOf(track_id, event_id), NoteIds(*sequence_, track_id, event_id));
  host_.SequenceChanged();
}

void CUndoHistory::EventsAdded(std::uint32_t track_id, std::int32_t channel,
                               const com::VARIANT& event_ids, com::IUnknown* stream) {
  if (recording_) {
    UndoRecord record;
    record.kind = UndoRecord::kEventsAdded;
    record.track_id = track_id;
    record.channel = channel;
    // The stream holds the new events in the order of the IDs, which is the track's.
    com::ComPtr<tonebase::IMIDITrack> track;
    // Places are optional: without the right array type or the track the record is kept, and the
    // replay falls back to searching by content.
    if (event_ids.vt() == (com::VT_ARRAY | com::VT_UI4) &&
        com::succeeded(sequence_->GetTrack(track_id, track.put())) && track) {
      const auto ids = event_ids.get_if<com::SafeArray>()->elements<std::uint32_t>();
      record.added_places = PlacesOf(*track, {ids.begin(), ids.end()}, false);
    }
    // The bytes are not optional. Without them there is nothing to insert or find again, so no
    // record is made.
    if (CopyStream(stream, &record.added)) Record(std::move(record));
  }
  host_.SequenceChanged();
}

void CUndoHistory::EventRemoved(std::uint32_t track_id, std::uint32_t, std::int32_t channel,
                                com::IUnknown* old_event) {
  if (recording_) RecordOldState(UndoRecord::kEventsRemoved, track_id, channel, old_event);
  host_.SequenceChanged();
}

void CUndoHistory::NoteRemoved(std::uint32_t track_id, std::uint32_t, std::int32_t channel,
                               com::IUnknown* old_note) {
  if (recording_) RecordOldState(UndoRecord::kEventsRemoved, track_id, channel, old_note);
  host_.SequenceChanged();
}

void CUndoHistory::EventPropertyChanged(std::uint32_t track_id, std::uint32_t event_id,
                                        com::IUnknown* old_state) {
  if (recording_) RecordChanged(track_id, event_id, old_state);
  host_.SequenceChanged();
}

void CUndoHistory::NotePropertyChanged(std::uint32_t track_id, std::uint32_t note_on_id,
                                       com::IUnknown* old_state) {
  if (recording_) {
    const std::int32_t channel = ChannelOf(track_id, note_on_id);
    // A changed note becomes two records, the old pair removed and the new pair added. Undo meets
    // the newer one first, so it destroys the new notes and then inserts the old ones; redo
    // removes the old and adds the new. Swapping these two calls would break both directions.
    RecordOldState(UndoRecord::kEventsRemoved, track_id, channel, old_state);
    RecordAdded(track_id, channel, NoteIds(*sequence_, track_id, note_on_id));
  }
  host_.SequenceChanged();
}

void CUndoHistory::GlobalChange(std::uint32_t track_id, com::IUnknown* old_state) {
  // Holds the track as it was before. The state after the change is not saved here; Replay saves
  // it when the step is undone.
  if (recording_) RecordOldState(UndoRecord::kTrackReplaced, track_id, -1, old_state);
  host_.SequenceChanged();
}

void CUndoHistory::Loaded() {
  Clear();
}

void CUndoHistory::DataChanged() {
  // The sequence raises DataChanged for some edits too (a program change, a track name); only
  // a save leaves the document clean, and a saved document starts a new history.
  auto file = sequence_.query<com::IPersistFile>();
  // IsDirty answers S_OK for changed and S_FALSE for clean, both success codes, so succeeded()
  // could not tell them apart.
  if (file && file->IsDirty() == com::S_FALSE) Clear();
}

void CUndoHistory::SequencePropertyChanged(tonebase::SEQUENCEPROPTYPE type) {
  // A destroyed track (a new document, a load, a merge) leaves records that name it: they could
  // only fail.
  if (type == tonebase::sptTrackCount) Clear();
}

void CUndoHistory::Clear() {
  // The host is told when something was actually dropped, so clearing an empty history causes no
  // menu update.
  const bool had_any = !undo_.empty() || !redo_.empty();
  undo_.clear();
  redo_.clear();
  group_window_ = kGlobalWindow;
  if (had_any) host_.HistoryChanged();
}

// --- Lists ---------------------------------------------------------------------------------------

std::ptrdiff_t CUndoHistory::Next(const List& list, WindowKey window) {
  // The front is the newest end. For window A, the list B, A, global gives index 1: a record of
  // another window is passed over, not a barrier.
  for (std::size_t i = 0; i < list.size(); ++i) {
    const WindowKey owner = list[i].window;
    if (owner == kGlobalWindow || owner == window) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

bool CUndoHistory::Take(List& from, List& to, WindowKey window) {
  const std::ptrdiff_t i = Next(from, window);
  if (i < 0) return false;
  // Moves a single record and leaves the skipped ones in place and in order. The record goes to
  // the other list's front, which reverses the order of a step there.
  to.push_front(std::move(from[static_cast<std::size_t>(i)]));
  from.erase(from.begin() + i);
  return true;
}

QString CUndoHistory::NextGroupName(const List& list) const {
  const WindowKey window = host_.ActiveWindow();
  for (const UndoRecord& r : list) {
    // An unnamed group gives an empty but non-null string, because the callers read null as "there
    // is no step".
    if (r.is_group() && (r.window == kGlobalWindow || r.window == window))
      return r.name.isNull() ? QString(QLatin1String("")) : r.name;
  }
  return {};
}

QStringList CUndoHistory::GroupNames(const List& list) {
  QStringList names;
  // Lists the steps of all windows, unlike NextGroupName, which looks at the active one and the
  // global ones.
  for (const UndoRecord& r : list)
    if (r.is_group()) names << r.name;
  return names;
}

QString CUndoHistory::UndoMenuText() const {
  const QString name = NextGroupName(undo_);
  QString text = host_.Text(undo_strings::kUndo);
  // With the host's text "Undo" and the step "Drag" the item reads "Undo Drag", then a tab. Qt
  // shows what follows the tab as the shortcut.
  if (!name.isNull()) text += QLatin1Char(' ') + name;
  return text + QStringLiteral("\tCtrl+Z");
}

QString CUndoHistory::RedoMenuText() const {
  const QString name = NextGroupName(redo_);
  QString text = host_.Text(undo_strings::kRedo);
  if (!name.isNull()) text += QLatin1Char(' ') + name;
  return text + QStringLiteral("\tCtrl+Y");
}

// --- Undo and redo -------------------------------------------------------------------------------

bool CUndoHistory::Undo() {
  // Switched off before the first change; Finish switches it on again.
  recording_ = false;
  const ReplayHold hold(*sequence_);
  const WindowKey window = host_.ActiveWindow();
  bool first = true;
  bool ok = true;
  bool did = false;
  // Takes the newest record that fits the window. For e2 e1 G, e2 and e1 are reversed and G ends
  // the loop, leaving redo_ as G e1 e2.
  while (Take(undo_, redo_, window)) {
    did = true;
    UndoRecord& record = redo_.front();
    if (record.is_group()) {
      if (first) continue;  // a step that recorded nothing
      // The nearest older group, whichever window it belongs to; -1 when this was the oldest.
      const std::ptrdiff_t older = [&] {
        for (std::size_t i = 0; i < undo_.size(); ++i)
          if (undo_[i].is_group()) return static_cast<std::ptrdiff_t>(i);
        return std::ptrdiff_t{-1};
      }();
      // A drop is undone together with the drag just before it. From the list drop events, Drop,
      // drag events, Drag, one undo takes everything; stopping at Drop would leave the notes
      // missing from where they were dragged.
      if (record.name == QLatin1String("Drop") && older >= 0 &&
          undo_[static_cast<std::size_t>(older)].name == QLatin1String("Drag"))
        continue;
      break;
    }
    const Outcome outcome = Replay(record, true);
    if (outcome == Outcome::kFailed) {
      // Fail has cleared both lists, so the record is gone and there is nothing to put back.
      ok = false;
      break;
    }
    // This outcome comes before the record's own change has touched the document, so the record is
    // still valid. Records of the same step that were reversed earlier stay reversed.
    if (outcome == Outcome::kNoScratch) {
      // Put it back: the later records stay as they were.
      undo_.push_front(std::move(redo_.front()));
      redo_.pop_front();
      ok = false;
      break;
    }
    first = false;
  }
  Finish();
  // False also when there was nothing to undo.
  return ok && did;
}

bool CUndoHistory::Redo() {
  recording_ = false;
  const ReplayHold hold(*sequence_);
  const WindowKey window = host_.ActiveWindow();
  bool group_taken = false;
  bool drag_taken = false;
  bool ok = true;
  bool did = false;
  for (;;) {
    // Looks before taking, because the group record stands in front of its events in redo_. From G
    // e1 e2 the loop takes G, replays e1 and e2, and leaves a following group where it is.
    const std::ptrdiff_t i = Next(redo_, window);
    if (i < 0) break;
    const UndoRecord& next = redo_[static_cast<std::size_t>(i)];
    if (next.is_group()) {
      // The first group opens the step and a further one ends it, except a Drop after a Drag,
      // which is redone in the same go as Undo reversed it.
      if (group_taken && !(drag_taken && next.name == QLatin1String("Drop"))) break;
      // next refers into redo_, so its name is read before Take moves the record away.
      drag_taken = drag_taken || next.name == QLatin1String("Drag");
      group_taken = true;
      Take(redo_, undo_, window);
      did = true;
      continue;
    }
    Take(redo_, undo_, window);
    did = true;
    const Outcome outcome = Replay(undo_.front(), false);
    if (outcome == Outcome::kFailed) {
      ok = false;
      break;
    }
    if (outcome == Outcome::kNoScratch) {
      redo_.push_front(std::move(undo_.front()));
      undo_.pop_front();
      ok = false;
      break;
    }
  }
  Finish();
  return ok && did;
}

// Reached by each way out of the loops in Undo and Redo, also after a failure; without it, later
// edits would go unrecorded.
void CUndoHistory::Finish() {
  host_.HistoryChanged();
  recording_ = true;
  host_.RefreshSidePane();
}

// Clear destroys the record that is being replayed. The text therefore has to be complete before
// this call, and callers must not touch the record afterwards, only pass the failure on.
void CUndoHistory::Fail(const QString& text) {
  host_.ShowFailure(text);
  Clear();
}

CUndoHistory::Outcome CUndoHistory::Replay(UndoRecord& record, bool undo) {
  com::ComPtr<tonebase::IMIDITrack> track;
  if (com::failed(sequence_->GetTrack(record.track_id, track.put())) || !track) {
    Fail(host_.Text(undo_strings::kTrackNotFound));
    return Outcome::kFailed;
  }
  // Each kind has its opposite: undoing an addition destroys the events, undoing a removal inserts
  // them, and a change swaps its two states.
  switch (record.kind) {
    case UndoRecord::kEventsAdded:
      return undo ? DestroyEvents(*track, record, record.added, record.added_places)
                  : InsertEvents(*track, record, record.added, record.added_places);
    case UndoRecord::kEventsRemoved:
      return undo ? InsertEvents(*track, record, record.old_state, record.old_places)
                  : DestroyEvents(*track, record, record.old_state, record.old_places);
    case UndoRecord::kEventChanged:
      return undo ? ChangeEvent(*track, record, record.added, record.added_places, record.old_state,
                                record.old_places)
                  : ChangeEvent(*track, record, record.old_state, record.old_places, record.added,
                                record.added_places);
    case UndoRecord::kTrackReplaced:
      if (undo) {
        // The current track is saved before the old one replaces it, since redo has no other
        // source for it. If that fails, the step is abandoned with the track still unchanged. Each
        // undo writes the saved state anew.
        if (!SaveTrack(*track, &record.added)) {
          Fail(
              host_.Text(undo_strings::kReinsertFailed) +
              QStringLiteral("Track ID : %1, channel %2").arg(record.track_id).arg(record.channel));
          return Outcome::kFailed;
        }
        return ReplaceTrack(*track, record.old_state);
      }
      return ReplaceTrack(*track, record.added);
    // Undo and Redo handle group records themselves and do not pass them here.
    case UndoRecord::kGroupStart:
      break;
  }
  return Outcome::kDone;
}

CUndoHistory::Outcome CUndoHistory::InsertEvents(tonebase::IMIDITrack& track,
                                                 const UndoRecord& record,
                                                 const std::vector<std::uint8_t>& events,
                                                 const std::vector<std::uint32_t>& places) {
  auto stream = StreamOf(events);
  com::ComPtr<tonebase::IMIDIEvent> first;
  auto placed =
      com::ComPtr<tonebase::IMIDITrack>::share(&track).query<tonebase::IMIDITrackPlaces>();
  // With places the events return to their exact positions among events of the same time;
  // otherwise plain insertion at the stream's times has to do. A missing stream is turned into an
  // error code, so it takes the same failure path.
  const com::HRESULT hr =
      !stream ? com::E_OUTOFMEMORY
      : placed && !places.empty()
          ? placed->InsertStreamAt(stream.get(), com::VARIANT(com::SafeArray::of(places)),
                                   first.put())
          : track.InsertStream(stream.get(), kNoStart, kKeep, kKeep, kKeep, first.put());
  if (com::failed(hr)) {
    Fail(host_.Text(undo_strings::kReinsertFailed) +
         QStringLiteral("Track ID : %1, channel %2").arg(record.track_id).arg(record.channel));
    return Outcome::kFailed;
  }
  return Outcome::kDone;
}

// A track of the scratch sequence holding a stream's events; it goes with this object.
class CUndoHistory::ScratchTrack {
 public:
  ScratchTrack(com::ComPtr<tonebase::IMIDISequence> sequence, std::uint32_t id)
      : sequence_(std::move(sequence)), id_(id) {}
  // Destroying the track keeps the shared scratch sequence from filling up over many replays.
  ~ScratchTrack() { sequence_->DestroyTrack(id_); }
  ScratchTrack(const ScratchTrack&) = delete;
  ScratchTrack& operator=(const ScratchTrack&) = delete;

  // The stream's events in its order; loaded is false when the stream could not be read.
  std::vector<com::ComPtr<tonebase::IMIDIEvent>> events;
  bool loaded = false;

 private:
  com::ComPtr<tonebase::IMIDISequence> sequence_;
  std::uint32_t id_;
};

std::unique_ptr<CUndoHistory::ScratchTrack> CUndoHistory::LoadScratch(
    const std::vector<std::uint8_t>& events) {
  // The sequence is created on first use and kept for later replays. A null result means there is
  // no scratch track, while a result with loaded false means the stream could not be read; the
  // callers answer kNoScratch to both.
  if (!scratch_ && com::failed(com::CoCreateInstance(
                       tonebase::CLSID_MIDISequence, nullptr, com::CLSCTX_INPROC_SERVER,
                       tonebase::IMIDISequence::iid, scratch_.put_void())))
    return nullptr;
  std::uint32_t ticks = 0;
  // The scratch sequence takes over the document's time base on each call. If that cannot be read
  // or is 0, it keeps the one it has.
  if (com::succeeded(sequence_->get_TicksPerQuarterNote(&ticks)) && ticks != 0)
    scratch_->put_TicksPerQuarterNote(ticks);
  com::ComPtr<tonebase::IMIDITrack> track;
  if (com::failed(scratch_->AddTrack(track.put())) || !track) return nullptr;
  std::uint32_t id = 0;
  track->get_TrackID(&id);
  // Wrapped before the events are inserted, so that the track is also destroyed when the insertion
  // fails.
  auto scratch = std::make_unique<ScratchTrack>(scratch_, id);
  auto stream = StreamOf(events);
  com::ComPtr<tonebase::IMIDIEvent> first;
  scratch->loaded = stream && com::succeeded(track->InsertStream(stream.get(), kNoStart, kKeep,
                                                                 kKeep, kKeep, first.put()));
  if (scratch->loaded) scratch->events = EventsOf(*track);
  return scratch;
}

void CUndoHistory::FailMissing(const UndoRecord& record, tonebase::IMIDIEvent& event) {
  // Both values start at zero, so the message can be built even when the event does not give them.
  // The status is shown in upper-case hexadecimal: 154 becomes 0x9A.
  std::uint32_t time = 0;
  tonebase::MIDISTATUS status{};
  event.get_TimeStamp(&time);
  event.get_Status(&status);
  Fail(host_.Text(undo_strings::kEventNotFound) +
       QStringLiteral("Track %1, Timestamp %2, channel %3, status : 0x%4")
           .arg(record.track_id)
           .arg(time)
           .arg(record.channel)
           .arg(QString::number(static_cast<unsigned>(status), 16).toUpper()));
}

CUndoHistory::Outcome CUndoHistory::DestroyEvents(tonebase::IMIDITrack& track,
                                                  const UndoRecord& record,
                                                  const std::vector<std::uint8_t>& events,
                                                  const std::vector<std::uint32_t>& places) {
  const std::unique_ptr<ScratchTrack> scratch = LoadScratch(events);
  // The track has not been touched yet, so the caller can put the record back.
  if (!scratch || !scratch->loaded) return Outcome::kNoScratch;
  const auto& scratch_events = scratch->events;
  // The scratch track holds the events in the stream's order. With their places, the latest
  // go first, so that the places of those before them still hold.
  auto placed =
      com::ComPtr<tonebase::IMIDITrack>::share(&track).query<tonebase::IMIDITrackPlaces>();
  // Places count when there is exactly one for each event; otherwise events are found by their
  // content.
  const bool use_places = placed && places.size() == scratch_events.size();
  std::vector<std::size_t> order(scratch_events.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  if (use_places) {
    std::vector<std::uint32_t> times(scratch_events.size(), 0);
    for (std::size_t i = 0; i < times.size(); ++i)
      scratch_events[i]->get_TimeStamp(&times[i]);
    // Latest first: times 0, 480, 480 with places 0, 0, 1 give the order 2, 1, 0. Destroying place
    // 0 at 480 first could shift the event recorded at place 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return times[a] != times[b] ? times[a] > times[b] : places[a] > places[b];
    });
  }
  const auto find = [&](std::size_t i, std::uint32_t* id) {
    return use_places ? placed->FindEventAt(scratch_events[i].get(), places[i], id)
                      : track.FindEvent(scratch_events[i].get(), id);
  };
  // An event that is not there is named in the stream's order, before anything is destroyed.
  if (use_places) {
    // This pass looks without changing anything, so a missing event is reported while the track is
    // still whole.
    for (std::size_t i = 0; i < scratch_events.size(); ++i) {
      std::uint32_t id = kNoStart;
      if (com::failed(find(i, &id))) {
        FailMissing(record, *scratch_events[i]);
        return Outcome::kFailed;
      }
    }
  }
  // Each ID is looked up right before its event is destroyed. Without places this matters for two
  // equal events: once the first is gone, the second search finds the other one.
  for (std::size_t i : order) {
    std::uint32_t id = kNoStart;
    if (com::failed(find(i, &id)) || com::failed(track.DestroyEvent(id))) {
      FailMissing(record, *scratch_events[i]);
      return Outcome::kFailed;
    }
  }
  return Outcome::kDone;
}

CUndoHistory::Outcome CUndoHistory::ChangeEvent(tonebase::IMIDITrack& track,
                                                const UndoRecord& record,
                                                const std::vector<std::uint8_t>& from,
                                                const std::vector<std::uint32_t>& from_places,
                                                const std::vector<std::uint8_t>& to,
                                                const std::vector<std::uint32_t>& to_places) {
  auto placed =
      com::ComPtr<tonebase::IMIDITrack>::share(&track).query<tonebase::IMIDITrackPlaces>();
  // The insertion follows a complete removal only; any other outcome is passed on as it is, so the
  // new event does not end up beside the old one.
  const auto replace = [&] {
    const Outcome removed = DestroyEvents(track, record, from, from_places);
    return removed == Outcome::kDone ? InsertEvents(track, record, to, to_places) : removed;
  };
  // Without a place to put it at, the change goes as a removal and an insertion.
  if (!placed || from_places.size() != 1 || to_places.size() != 1) return replace();
  std::uint32_t id = kNoStart;
  {
    // The scratch track is needed just to find the ID. The block releases it before replace()
    // below may load one of its own.
    const std::unique_ptr<ScratchTrack> scratch = LoadScratch(from);
    if (!scratch || !scratch->loaded) return Outcome::kNoScratch;
    if (scratch->events.size() != 1) return replace();
    if (com::failed(placed->FindEventAt(scratch->events.front().get(), from_places.front(), &id))) {
      FailMissing(record, *scratch->events.front());
      return Outcome::kFailed;
    }
  }
  auto stream = StreamOf(to);
  // Changes the event in the track instead of exchanging it for another, using the ID found above.
  const com::HRESULT hr = stream
                              ? placed->ChangeEventFromStream(id, stream.get(), to_places.front())
                              : com::E_OUTOFMEMORY;
  // An event that cannot become the other (another kind of event) is replaced by it.
  if (hr == com::E_INVALIDARG) return replace();
  if (com::failed(hr)) {
    Fail(host_.Text(undo_strings::kReinsertFailed) +
         QStringLiteral("Track ID : %1, channel %2").arg(record.track_id).arg(record.channel));
    return Outcome::kFailed;
  }
  return Outcome::kDone;
}

bool CUndoHistory::SaveTrack(tonebase::IMIDITrack& track, std::vector<std::uint8_t>* chunk) {
  auto persist = com::ComPtr<tonebase::IMIDITrack>::share(&track).query<com::IPersistStream>();
  auto stream = com::CreateMemoryStream();
  if (!persist || !stream) return false;
  // The plain form (note-offs as such, no running status), as the library's own snapshots are.
  std::int32_t mode = 0;
  // The mode belongs to the whole sequence, so it is put back right after Save and before the
  // result is tested; a failed save does not leave it switched. If it could not be read, it is not
  // touched.
  const bool has_mode = com::succeeded(sequence_->get_OptimisedSaveMode(&mode));
  if (has_mode) sequence_->put_OptimisedSaveMode(0);
  // The second argument of IPersistStream::Save asks to clear the dirty flag. It is false because
  // taking a snapshot is not saving the document.
  const com::HRESULT hr = persist->Save(stream.get(), false);
  if (has_mode) sequence_->put_OptimisedSaveMode(mode);
  if (com::failed(hr)) return false;
  const auto bytes = stream->bytes();
  chunk->assign(bytes.begin(), bytes.end());
  return true;
}

CUndoHistory::Outcome CUndoHistory::ReplaceTrack(tonebase::IMIDITrack& track,
                                                 const std::vector<std::uint8_t>& chunk) {
  auto stream = StreamOf(chunk);
  if (!stream || com::failed(track.ReplaceDataFromStream(stream.get()))) {
    // There is no record at hand here, so the ID comes from the track, and -1 is the channel that
    // GlobalChange records for a whole track.
    std::uint32_t id = 0;
    track.get_TrackID(&id);
    Fail(host_.Text(undo_strings::kReinsertFailed) +
         QStringLiteral("Track ID : %1, channel %2").arg(id).arg(-1));
    return Outcome::kFailed;
  }
  return Outcome::kDone;
}

}  // namespace ringsmith::editing
