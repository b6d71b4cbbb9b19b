/*
 * Keeps one channel's notes, program changes, volume changes and pitch bends in time-sorted
 * vectors, with hash maps that lead from an event ID to its place. Load fills them from a track in
 * one pass; later, IDs marked stale are dropped and read again by Refresh, and both paths go
 * through Read. The queries are binary searches over the vectors, so they rely on the order by
 * time and ID being restored after each insertion. They do not look at the stale set: a caller
 * that wants current answers runs Refresh first.
 */
#include "components/grid/channel_index.h"

#include <algorithm>
#include <tuple>

#include "platform/com/enum_unknown.h"
#include "tonebase/midi_event.h"
#include "tonebase/midi_types.h"

namespace grid {

namespace {

// Must equal the default of NoteItem::off_id, since Erase compares against it to tell whether a
// note has a pair.
constexpr std::uint32_t kNoEvent = 0xFFFFFFFF;

// The ID breaks ties between notes that start together, so a search for a given time and ID lands
// on that very note and not on a neighbour in the same chord.
bool NoteBefore(const NoteItem& a, const NoteItem& b) {
  return std::tie(a.on, a.id) < std::tie(b.on, b.id);
}

bool ValueBefore(const ValueItem& a, const ValueItem& b) {
  return std::tie(a.time, a.id) < std::tie(b.time, b.id);
}

}  // namespace

// Leaves channel_ alone. Dropping the stale marks is right for Load, which reads the whole channel
// afresh anyway.
void ChannelIndex::Clear() {
  notes_.clear();
  programs_.clear();
  volume_.clear();
  bends_.clear();
  where_.clear();
  note_of_off_.clear();
  stale_.clear();
  longest_note_ = 0;
}

com::HRESULT ChannelIndex::Load(tonebase::IMIDITrack* track, std::uint8_t channel) {
  // Clearing comes before the null check, so a null track also leaves an empty index, already set
  // to the new channel.
  Clear();
  channel_ = channel;
  if (!track) return com::E_POINTER;
  com::ComPtr<com::IUnknown> collection;
  if (const com::HRESULT hr = track->EnumEvents(channel, -1, collection.put()); com::failed(hr))
    return hr;
  const auto events = collection.query<com::IEnumUnknown>();
  if (!events) return com::E_FAIL;
  if (const com::HRESULT hr = com::for_each_item(*events,
                                                 [this](const com::ComPtr<com::IUnknown>& item) {
                                                   // Items that do not offer IMIDIEvent are passed
                                                   // over; returning true keeps the enumeration going.
                                                   if (const auto event =
                                                           item.query<tonebase::IMIDIEvent>())
                                                     Read(event.get());
                                                   return true;
                                                 });
      com::failed(hr)) {
    // The enumeration may fail halfway, and a partly filled index must not pass for the whole
    // channel.
    Clear();
    return hr;
  }
  // Events come in track order; equal times may hold IDs in any order.
  std::sort(notes_.begin(), notes_.end(), NoteBefore);
  for (auto* lane : {&programs_, &volume_, &bends_})
    std::sort(lane->begin(), lane->end(), ValueBefore);
  return com::S_OK;
}

// Works in rounds. With note-on 10 paired to note-off 11, a stale 11 queues 10; the next round
// erases note 10 together with its pairing and reads it again with its current end.
bool ChannelIndex::Refresh(tonebase::IMIDITrack* track) {
  bool changed = false;
  while (!stale_.empty()) {
    // The set is moved out because the loop inserts into stale_, which could rehash it under the
    // iteration. The clear() is needed as a moved-from set has no guaranteed content.
    const std::unordered_set<std::uint32_t> ids = std::move(stale_);
    stale_.clear();
    for (const std::uint32_t id : ids) {
      if (const auto off = note_of_off_.find(id); off != note_of_off_.end()) {
        // A note-off moved or went: its note shows it.
        stale_.insert(off->second);
        continue;
      }
      // The old entry goes first, as Read only adds: reading a held ID again without this would
      // leave two copies in the vector.
      if (where_.count(id)) {
        Erase(id);
        changed = true;
      }
      com::ComPtr<tonebase::IMIDIEvent> event;
      // An event that the track no longer returns simply stays erased. With a null track, held
      // stale events are removed and nothing is read back.
      if (track && com::succeeded(track->GetEvent(id, event.put())) && event) {
        const std::size_t before = where_.size();
        Read(event.get());
        // For an ID that was not held, growth of where_ is the sign that Read accepted it; other
        // channels and unindexed controllers leave the size as it was.
        changed = changed || where_.size() != before;
      }
    }
  }
  return changed;
}

std::vector<ValueItem>* ChannelIndex::LaneOf(Kind kind) {
  switch (kind) {
    case Kind::Program:
      return &programs_;
    case Kind::Volume:
      return &volume_;
    case Kind::Bend:
      return &bends_;
    // Notes live in their own vector with their own item type, so they have no lane here.
    default:
      return nullptr;
  }
}

void ChannelIndex::Erase(std::uint32_t event_id) {
  const auto found = where_.find(event_id);
  if (found == where_.end()) return;
  // The recorded time is the one the vector is sorted by. The track may already hold a new time
  // for this event, and searching with that would miss the entry.
  const Where where = found->second;
  where_.erase(found);
  if (where.kind == Kind::Note) {
    NoteItem key;
    key.on = where.time;
    key.id = event_id;
    const auto it = std::lower_bound(notes_.begin(), notes_.end(), key, NoteBefore);
    if (it != notes_.end() && it->id == event_id) {
      // Without this the note-off ID would still lead to a note that is gone, and Holds would go
      // on reporting it.
      if (it->off_id != kNoEvent) note_of_off_.erase(it->off_id);
      notes_.erase(it);
    }
    return;
  }
  std::vector<ValueItem>* lane = LaneOf(where.kind);
  if (!lane) return;
  const ValueItem key{where.time, event_id, 0};
  const auto it = std::lower_bound(lane->begin(), lane->end(), key, ValueBefore);
  if (it != lane->end() && it->id == event_id) lane->erase(it);
}

void ChannelIndex::InsertNote(const NoteItem& note) {
  notes_.insert(std::upper_bound(notes_.begin(), notes_.end(), note, NoteBefore), note);
}

// Adds the event if it belongs to this channel and is of an indexed kind. The ID must not be held
// yet; Load ensures this with Clear and Refresh with Erase.
void ChannelIndex::Read(tonebase::IMIDIEvent* event) {
  const auto channel_event =
      com::ComPtr<tonebase::IMIDIEvent>::share(event).query<tonebase::IMIDIChannelEvent>();
  if (!channel_event) return;
  std::uint8_t channel = 0;
  tonebase::MIDISTATUS status = tonebase::mcUnknown;
  std::uint32_t id = 0;
  std::uint32_t time = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  // All fields are fetched before anything is stored, so a failing getter leaves no half-recorded
  // event. The channel test is also what makes an event moved to another channel disappear after
  // Refresh has erased it.
  if (com::failed(channel_event->get_Channel(&channel)) || channel != channel_ ||
      com::failed(channel_event->get_Status(&status)) ||
      com::failed(channel_event->get_EventID(&id)) ||
      com::failed(channel_event->get_TimeStamp(&time)) ||
      com::failed(channel_event->get_Data1(&data1)) ||
      com::failed(channel_event->get_Data2(&data2)))
    return;
  switch (status) {
    case tonebase::mcNoteOn: {
      NoteItem note;
      note.on = time;
      note.id = id;
      note.pitch = data1;
      note.velocity = data2;
      std::uint32_t off_id = kNoEvent;
      std::uint32_t off = time;
      // A note counts as paired only if both the stop ID and the stop time can be read; otherwise
      // it gets zero length and no entry in note_of_off_.
      if (com::succeeded(channel_event->get_EventStopID(&off_id)) && off_id != kNoEvent &&
          com::succeeded(channel_event->get_StopTimeStamp(&off))) {
        note.off_id = off_id;
        // Keeps off from falling before on, since the unsigned subtraction for longest_note_ would
        // otherwise wrap to a huge length.
        note.off = std::max(off, time);
        note_of_off_[off_id] = id;
      } else {
        note.off = time;
      }
      longest_note_ = std::max(longest_note_, note.off - note.on);
      where_[id] = Where{Kind::Note, time};
      notes_.push_back(note);
      // Loading sorts once at the end; single updates keep the order at once.
      if (notes_.size() > 1 && NoteBefore(note, notes_[notes_.size() - 2])) {
        notes_.pop_back();
        InsertNote(note);
      }
      return;
    }
    case tonebase::mcProgramChange:
    case tonebase::mcControlChange:
    case tonebase::mcPitchBend: {
      Kind kind = Kind::Program;
      ValueItem item{time, id, data1};
      if (status == tonebase::mcControlChange) {
        // For a control change data1 is the controller number. Others return before where_ is
        // touched, so Holds stays false for them.
        if (data1 != kVolumeController) return;
        kind = Kind::Volume;
        item.value = data2;
      } else if (status == tonebase::mcPitchBend) {
        kind = Kind::Bend;
        // Joins two 7-bit halves, data2 being the high one: 64 and 0 give 8192, the centre, and
        // 127 and 127 give 16383.
        item.value = data2 * 128 + data1;
      }
      std::vector<ValueItem>* lane = LaneOf(kind);
      where_[id] = Where{kind, time};
      lane->insert(std::upper_bound(lane->begin(), lane->end(), item, ValueBefore), item);
      return;
    }
    default:
      return;
  }
}

std::vector<NoteItem> ChannelIndex::NotesIn(std::uint32_t from, std::uint32_t to) const {
  std::vector<NoteItem> found;
  NoteItem key;
  // No held note is longer than longest_note_, so one that starts earlier than this has ended
  // before from. With a longest note of 960 and from at 2000 the scan starts at 1040. The
  // comparison avoids unsigned wrap near zero.
  key.on = from > longest_note_ ? from - longest_note_ : 0;
  key.id = 0;
  for (auto it = std::lower_bound(notes_.begin(), notes_.end(), key, NoteBefore);
       it != notes_.end() && it->on < to; ++it) {
    // A note that ends exactly at from is kept, which also lets an unpaired, zero-length note at
    // from be found.
    if (it->off >= from) found.push_back(*it);
  }
  return found;
}

// The pointer leads into notes_, so it holds only until the index next changes. IDs of lane events
// and note-offs give null.
const NoteItem* ChannelIndex::FindNote(std::uint32_t note_on_id) const {
  const auto found = where_.find(note_on_id);
  if (found == where_.end() || found->second.kind != Kind::Note) return nullptr;
  NoteItem key;
  key.on = found->second.time;
  key.id = note_on_id;
  const auto it = std::lower_bound(notes_.begin(), notes_.end(), key, NoteBefore);
  return it != notes_.end() && it->id == note_on_id ? &*it : nullptr;
}

std::span<const ValueItem> ChannelIndex::Window(std::span<const ValueItem> lane, std::uint32_t from,
                                                std::uint32_t to) {
  auto first = std::lower_bound(lane.begin(), lane.end(), from,
                                [](const ValueItem& v, std::uint32_t t) { return v.time < t; });
  // For times 0, 100 and 200 and the range 150 to 200, first lands on 200 and steps back to 100;
  // last stops at 200, so only the item at 100 is returned.
  if (first != lane.begin()) --first;
  auto last = std::lower_bound(first, lane.end(), to,
                               [](const ValueItem& v, std::uint32_t t) { return v.time < t; });
  return {first, last};
}

std::int32_t ChannelIndex::ProgramAt(std::uint32_t time) const {
  // A change exactly at time counts as in effect: with changes at 0 and 480, time 479 gives the
  // first and 480 the second. Among changes at the same time the highest ID wins.
  auto it = std::upper_bound(programs_.begin(), programs_.end(), time,
                             [](std::uint32_t t, const ValueItem& v) { return t < v.time; });
  if (it == programs_.begin()) return -1;
  return static_cast<std::int32_t>(std::prev(it)->id);
}

}  // namespace grid
