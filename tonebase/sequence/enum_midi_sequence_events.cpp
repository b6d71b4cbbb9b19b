#include "tonebase/sequence/enum_midi_sequence_events.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_event_object.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

// --- One track's walk ------------------------------------------------------------------------

CEnumMIDISequenceEvents::TrackWalk::TrackWalk(std::uint32_t track_id, const CLocalMIDITrack& track)
    : track_id_(track_id), track_(&track), list_(&track.list()), at_(track.list().begin()) {
  list_->watch(this);
}

CEnumMIDISequenceEvents::TrackWalk::TrackWalk(std::uint32_t track_id,
                                              std::vector<std::uint32_t> ids)
    : track_id_(track_id),
      ids_(std::make_shared<const std::vector<std::uint32_t>>(std::move(ids))) {}

CEnumMIDISequenceEvents::TrackWalk::TrackWalk(const TrackWalk& other)
    : track_id_(other.track_id_),
      track_(other.track_),
      list_(other.list_),
      at_(other.at_),
      ids_(other.ids_),
      index_(other.index_) {
  if (list_) list_->watch(this);
}

CEnumMIDISequenceEvents::TrackWalk::~TrackWalk() {
  if (list_) list_->unwatch(this);
}

void CEnumMIDISequenceEvents::TrackWalk::ListChanging(const EventList& list) {
  // The IDs as they stand before the change are the events this walk hands out.
  index_ = list.index_of(*at_);
  ids_ = std::make_shared<const std::vector<std::uint32_t>>(list.ids());
  track_ = nullptr;
  list_ = nullptr;
  at_.reset();
}

const CLocalMIDITrack* CEnumMIDISequenceEvents::TrackWalk::TrackOf(
    const CMIDISequence& owner) const {
  return track_ ? track_ : owner.FindTrack(track_id_);
}

bool CEnumMIDISequenceEvents::TrackWalk::Next(const CMIDISequence& owner,
                                              const CLocalMIDITrack** track, std::uint32_t* id) {
  if (list_) {
    if (at_->at_end()) return false;
    *track = track_;
    *id = **at_;
    ++*at_;
    return true;
  }
  if (index_ >= ids_->size()) return false;
  *track = owner.FindTrack(track_id_);
  *id = (*ids_)[index_];
  if (!*track || !(*track)->Find(*id)) return false;
  ++index_;
  return true;
}

void CEnumMIDISequenceEvents::TrackWalk::Reset() {
  if (list_) {
    at_ = list_->begin();
  } else {
    index_ = 0;
  }
}

void CEnumMIDISequenceEvents::TrackWalk::SeekTime(const CMIDISequence& owner, std::uint32_t ticks) {
  if (list_) {
    at_ = list_->lower_bound(*at_, ticks);
    return;
  }
  // A copy may no longer be in time order: it is walked as the merged walk would.
  const CLocalMIDITrack* track = TrackOf(owner);
  if (!track) return;
  for (; index_ < ids_->size(); ++index_) {
    const CLocalMIDIEvent* record = track->Find((*ids_)[index_]);
    if (!record || record->time_stamp() >= ticks) return;
  }
}

// --- The enumeration -------------------------------------------------------------------------

CEnumMIDISequenceEvents::~CEnumMIDISequenceEvents() = default;

com::ComPtr<CEnumMIDISequenceEvents> CEnumMIDISequenceEvents::Make(CMIDISequence& owner,
                                                                   std::int32_t channel_filter,
                                                                   std::int32_t command_filter,
                                                                   com::IUnknown* keep_alive) {
  com::ComPtr<CEnumMIDISequenceEvents> e = com::make<CEnumMIDISequenceEvents>();
  e->owner_ = &owner;
  e->sequence_ref_ = com::ComPtr<com::IUnknown>::share(keep_alive);
  if (command_filter == kTempoEvents) {
    for (const EventRef& ref : owner.tempo_list()) {
      const CLocalMIDITrack* track = owner.FindTrack(ref.track_id);
      com::ComPtr<IMIDIEvent> event;
      if (track && com::succeeded(track->GetEvent(ref.event_id, keep_alive, event.put())) && event)
        e->tempo_events_.push_back(std::move(event));
    }
    if (!e->tempo_events_.empty()) {
      e->tempo_mode_ = true;
      return e;
    }
  }
  const bool all = channel_filter == -1 && command_filter == -1;
  e->cursors_.reserve(owner.tracks().size());
  for (const auto& [id, track] : owner.tracks()) {
    e->cursors_.push_back(
        TrackCursor{all ? std::make_unique<TrackWalk>(id, *track)
                        : std::make_unique<TrackWalk>(
                              id, track->FilteredEventIds(channel_filter, command_filter)),
                    nullptr, 0});
  }
  for (std::size_t i = 0; i < e->cursors_.size(); ++i)
    e->Fetch(i);
  e->BuildHeap();
  return e;
}

bool CEnumMIDISequenceEvents::Fetch(std::size_t index) {
  TrackCursor& cursor = cursors_[index];
  cursor.current = nullptr;
  const CLocalMIDITrack* track = nullptr;
  std::uint32_t id = kNoEvent;
  if (!cursor.walk->Next(*owner_, &track, &id)) return false;
  const CLocalMIDIEvent* record = track->Find(id);
  com::ComPtr<IMIDIEvent> event;
  if (com::failed(CreateEventObject(*record, event.put(), owner_, track->track_id(), id,
                                    sequence_ref_.get())))
    return false;
  cursor.current = std::move(event);
  cursor.time = record->time_stamp();
  return true;
}

void CEnumMIDISequenceEvents::BuildHeap() {
  heap_.clear();
  heap_.reserve(cursors_.size());
  for (std::size_t i = 0; i < cursors_.size(); ++i) {
    if (cursors_[i].current) heap_.push_back(std::uint64_t{cursors_[i].time} << 32 | i);
  }
  std::make_heap(heap_.begin(), heap_.end(), std::greater<>());
}

void CEnumMIDISequenceEvents::SiftDown(std::size_t at) {
  const std::size_t size = heap_.size();
  const std::uint64_t key = heap_[at];
  for (;;) {
    std::size_t child = 2 * at + 1;
    if (child >= size) break;
    if (child + 1 < size && heap_[child + 1] < heap_[child]) ++child;
    if (heap_[child] >= key) break;
    heap_[at] = heap_[child];
    at = child;
  }
  heap_[at] = key;
}

com::ComPtr<IMIDIEvent> CEnumMIDISequenceEvents::Take() {
  if (tempo_mode_) {
    if (tempo_cursor_ >= tempo_events_.size()) return nullptr;
    return tempo_events_[tempo_cursor_++];
  }
  if (heap_.empty()) return nullptr;
  const auto index = static_cast<std::size_t>(heap_.front() & 0xFFFFFFFFu);
  com::ComPtr<IMIDIEvent> event = std::move(cursors_[index].current);
  // The track's next event takes its place at the top and sinks to where it belongs: one pass
  // down the heap instead of a removal and an insertion.
  if (Fetch(index)) {
    heap_.front() = std::uint64_t{cursors_[index].time} << 32 | index;
  } else {
    heap_.front() = heap_.back();
    heap_.pop_back();
  }
  if (!heap_.empty()) SiftDown(0);
  return event;
}

com::HRESULT CEnumMIDISequenceEvents::Next(std::uint32_t celt, com::IUnknown** items,
                                           std::uint32_t* fetched) {
  if (!items || !fetched) return com::E_POINTER;
  std::uint32_t n = 0;
  for (; n < celt; ++n) {
    com::ComPtr<IMIDIEvent> event = Take();
    if (!event) break;
    items[n] = event.detach();
  }
  *fetched = n;
  return n == celt ? com::S_OK : com::S_FALSE;
}

com::HRESULT CEnumMIDISequenceEvents::Skip(std::uint32_t celt) {
  for (std::uint32_t i = 0; i < celt; ++i)
    if (!Take()) return com::S_FALSE;
  return com::S_OK;
}

com::HRESULT CEnumMIDISequenceEvents::Reset() {
  tempo_cursor_ = 0;
  for (std::size_t i = 0; i < cursors_.size(); ++i) {
    cursors_[i].walk->Reset();
    Fetch(i);
  }
  BuildHeap();
  return com::S_OK;
}

com::HRESULT CEnumMIDISequenceEvents::Clone(com::IEnumUnknown** out) {
  if (!out) return com::E_POINTER;
  com::ComPtr<CEnumMIDISequenceEvents> copy = com::make<CEnumMIDISequenceEvents>();
  copy->owner_ = owner_;
  copy->tempo_mode_ = tempo_mode_;
  copy->tempo_events_ = tempo_events_;
  copy->tempo_cursor_ = tempo_cursor_;
  copy->heap_ = heap_;
  copy->sequence_ref_ = sequence_ref_;
  copy->cursors_.reserve(cursors_.size());
  for (const TrackCursor& cursor : cursors_) {
    copy->cursors_.push_back(
        TrackCursor{std::make_unique<TrackWalk>(*cursor.walk), cursor.current, cursor.time});
  }
  *out = copy.detach();
  return com::S_OK;
}

com::HRESULT CEnumMIDISequenceEvents::SeekTime(std::uint32_t ticks) {
  if (tempo_mode_) {
    for (; tempo_cursor_ < tempo_events_.size(); ++tempo_cursor_) {
      std::uint32_t time = 0;
      if (com::failed(tempo_events_[tempo_cursor_]->get_TimeStamp(&time)) || time >= ticks) break;
    }
    return tempo_cursor_ < tempo_events_.size() ? com::S_OK : com::S_FALSE;
  }
  if (!owner_) return com::S_FALSE;
  bool moved = false;
  for (std::size_t i = 0; i < cursors_.size(); ++i) {
    TrackCursor& cursor = cursors_[i];
    // A track that has ended stays ended; one whose next event lies at or after ticks stays.
    if (!cursor.current || cursor.time >= ticks) continue;
    cursor.walk->SeekTime(*owner_, ticks);
    Fetch(i);
    moved = true;
  }
  if (moved) BuildHeap();
  return heap_.empty() ? com::S_FALSE : com::S_OK;
}

com::HRESULT CEnumMIDISequenceEvents::GetTempoBefore(std::uint32_t ticks, IMIDIEvent** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  if (!owner_) return com::S_FALSE;
  const std::vector<EventRef>& tempo = owner_->tempo_list();
  const auto time_of = [this](const EventRef& ref) -> std::optional<std::uint32_t> {
    const CLocalMIDITrack* track = owner_->FindTrack(ref.track_id);
    const CLocalMIDIEvent* record = track ? track->Find(ref.event_id) : nullptr;
    if (!record) return std::nullopt;
    return record->time_stamp();
  };
  // The list is in time order: the entries before ticks end where the first at or after it is.
  const auto end = std::partition_point(tempo.begin(), tempo.end(), [&](const EventRef& ref) {
    return time_of(ref).value_or(0) < ticks;
  });
  // Walking back over the latest time that has a tempo: of equal times, the walk of all events
  // meets the highest track last, and of one track the entry that comes last in the list.
  com::ComPtr<IMIDIEvent> best;
  std::uint32_t best_track = 0, best_time = 0;
  for (auto it = end; it != tempo.begin();) {
    --it;
    const std::optional<std::uint32_t> time = time_of(*it);
    if (!time) continue;
    if (best && *time < best_time) break;
    if (best && it->track_id <= best_track) continue;
    com::ComPtr<IMIDIEvent> event;
    const CLocalMIDITrack* track = owner_->FindTrack(it->track_id);
    if (com::failed(track->GetEvent(it->event_id, sequence_ref_.get(), event.put())) || !event)
      continue;
    auto meta = event.query<IMIDIMetaEvent>();
    com::VARIANT data;
    if (!meta || com::failed(meta->get_MetaData(&data))) continue;
    const auto* bytes = data.get_if<com::SafeArray>();
    if (!bytes || bytes->elements<std::uint8_t>().size() < 3) continue;
    best = std::move(event);
    best_track = it->track_id;
    best_time = *time;
  }
  if (!best) return com::S_FALSE;
  *out = best.detach();
  return com::S_OK;
}

}  // namespace tonebase
