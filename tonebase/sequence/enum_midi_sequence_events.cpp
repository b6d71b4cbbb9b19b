#include "tonebase/sequence/enum_midi_sequence_events.h"

#include <algorithm>
#include <utility>

#include "platform/com/safe_array.h"
#include "platform/com/variant.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

// --- One track's walk ------------------------------------------------------------------------

CEnumMIDISequenceEvents::TrackWalk::TrackWalk(std::uint32_t track_id, CLocalMIDITrack& track)
    : track_id_(track_id), track_(&track), list_(&track.list()), at_(track.list().begin()) {
  list_->watch(this);
}

CEnumMIDISequenceEvents::TrackWalk::TrackWalk(std::uint32_t track_id, CLocalMIDITrack& track,
                                              Copy events)
    : track_id_(track_id),
      track_(&track),
      list_(&track.list()),
      copy_(std::make_shared<const Copy>(std::move(events))) {
  list_->watch(this);
}

CEnumMIDISequenceEvents::TrackWalk::TrackWalk(const TrackWalk& other)
    : track_id_(other.track_id_),
      kind_(other.kind_),
      event_id_(other.event_id_),
      time_(other.time_),
      track_(other.track_),
      list_(other.list_),
      at_(other.at_),
      copy_(other.copy_),
      index_(other.index_),
      ahead_(other.ahead_),
      ahead_at_(other.ahead_at_) {
  if (list_) list_->watch(this);
}

CEnumMIDISequenceEvents::TrackWalk::~TrackWalk() {
  if (list_) list_->unwatch(this);
}

void CEnumMIDISequenceEvents::TrackWalk::ListChanging(const EventList& list) {
  if (at_) {
    // The IDs as they stand before the change are the events this walk hands out; what was
    // read ahead is read again, from the copy, when the walk gets there.
    index_ = list.index_of(*at_) - pending();
    Copy ids;
    ids.reserve(list.size());
    for (const std::uint32_t id : list.ids())
      ids.push_back({id, 0});
    copy_ = std::make_shared<const Copy>(std::move(ids));
    at_.reset();
  }
  ahead_.clear();
  ahead_at_ = 0;
  // The change may be the track's end: from now on the track is looked up for every event.
  track_ = nullptr;
  list_ = nullptr;
}

const CLocalMIDITrack* CEnumMIDISequenceEvents::TrackWalk::TrackOf(
    const CMIDISequence& owner) const {
  return track_ ? track_ : owner.FindTrack(track_id_);
}

bool CEnumMIDISequenceEvents::TrackWalk::ReadAhead() {
  ahead_.clear();
  ahead_at_ = 0;
  // The list keeps every element's time beside its ID: the records are read for their kinds
  // only, all together once the IDs are known.
  for (EventList::Iterator& at = *at_; !at.at_end() && ahead_.size() < kReadAhead; ++at)
    ahead_.push_back({*at, at.time(), EventKind::Channel});
  for (Ahead& a : ahead_)
    a.kind = track_->Find(a.id)->kind();
  return !ahead_.empty();
}

bool CEnumMIDISequenceEvents::TrackWalk::Fetch(const CMIDISequence& owner) {
  if (ahead_at_ < ahead_.size() || (at_ && ReadAhead())) {
    const Ahead& a = ahead_[ahead_at_++];
    event_id_ = a.id;
    time_ = a.time;
    kind_ = a.kind;
    return true;
  }
  if (at_ || index_ >= copy_->size()) return false;
  if (list_) {
    // Nothing has changed since the copy of channel events was taken: it is as it was then.
    event_id_ = (*copy_)[index_].id;
    time_ = (*copy_)[index_].time;
    kind_ = EventKind::Channel;
    ++index_;
    return true;
  }
  const CLocalMIDITrack* track = TrackOf(owner);
  const std::uint32_t id = (*copy_)[index_].id;
  const CLocalMIDIEvent* record = track ? track->Find(id) : nullptr;
  if (!record) return false;
  ++index_;
  event_id_ = id;
  time_ = record->time_stamp();
  kind_ = record->kind();
  return true;
}

void CEnumMIDISequenceEvents::TrackWalk::Reset() {
  ahead_.clear();
  ahead_at_ = 0;
  if (at_) {
    at_ = list_->begin();
  } else {
    index_ = 0;
  }
}

void CEnumMIDISequenceEvents::TrackWalk::SeekTime(const CMIDISequence& owner, std::uint32_t ticks) {
  // Whichever way the walk reads, it stops at the first event at or after ticks.
  while (ahead_at_ < ahead_.size()) {
    if (ahead_[ahead_at_].time >= ticks) return;
    ++ahead_at_;
  }
  if (at_) {
    at_ = list_->lower_bound(*at_, ticks);
    return;
  }
  if (list_) {
    // A copy taken of the list as it still stands is in time order.
    const auto from = copy_->begin() + static_cast<std::ptrdiff_t>(index_);
    index_ = static_cast<std::size_t>(
        std::partition_point(from, copy_->end(),
                             [ticks](const Copied& c) { return c.time < ticks; }) -
        copy_->begin());
    return;
  }
  // A copy may no longer be in time order: it is walked as the merged walk would.
  const CLocalMIDITrack* track = TrackOf(owner);
  if (!track) return;
  for (; index_ < copy_->size(); ++index_) {
    const CLocalMIDIEvent* record = track->Find((*copy_)[index_].id);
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
  e->objects_.emplace(&owner, keep_alive);
  const bool all = channel_filter == -1 && command_filter == -1;
  e->walks_.reserve(owner.tracks().size());
  for (const auto& [id, track] : owner.tracks()) {
    if (all) {
      e->walks_.push_back(std::make_unique<TrackWalk>(id, *track));
      continue;
    }
    TrackWalk::Copy events;
    track->ForEachFilteredEvent(channel_filter, command_filter,
                                [&events](const EventList::Iterator& it) {
                                  events.push_back({*it, it.time()});
                                });
    e->walks_.push_back(std::make_unique<TrackWalk>(id, *track, std::move(events)));
  }
  e->Reset();
  return e;
}

void CEnumMIDISequenceEvents::Rebuild() {
  const std::size_t k = walks_.size();
  keys_.resize(k);
  for (std::size_t i = 0; i < k; ++i)
    keys_[i] = walks_[i]->Fetch(*owner_) ? KeyOf(*walks_[i], i) : kEnded;
  Play();
}

void CEnumMIDISequenceEvents::Play() {
  const std::size_t k = keys_.size();
  tree_.assign(std::max<std::size_t>(k, 1), Match{kEnded, 0});
  // Bottom up, the winner of each match goes on to the match above.
  std::vector<std::uint32_t> winners(k);
  const auto at = [&](std::size_t place) {
    return place >= k ? static_cast<std::uint32_t>(place - k) : winners[place];
  };
  for (std::size_t place = k; place-- > 1;) {
    const std::uint32_t a = at(2 * place), b = at(2 * place + 1);
    const bool a_wins = keys_[a] < keys_[b];
    winners[place] = a_wins ? a : b;
    const std::uint32_t loser = a_wins ? b : a;
    tree_[place] = {keys_[loser], loser};
  }
  if (k > 0) {
    const std::uint32_t winner = k > 1 ? winners[1] : 0;
    tree_[0] = {keys_[winner], winner};
  }
}

void CEnumMIDISequenceEvents::Replay(std::uint32_t w, std::uint64_t key) {
  for (std::size_t place = (w + keys_.size()) / 2; place > 0; place /= 2) {
    Match& match = tree_[place];
    const Match other = match;
    // Which side wins is as good as random: chosen by masks, not by a branch.
    const std::uint64_t wins = 0 - std::uint64_t{other.key < key};
    const auto wins32 = static_cast<std::uint32_t>(wins);
    match.walk = (w & wins32) | (other.walk & ~wins32);
    match.key = (key & wins) | (other.key & ~wins);
    w = (other.walk & wins32) | (w & ~wins32);
    key = (other.key & wins) | (key & ~wins);
  }
  tree_[0] = {key, w};
}

std::uint32_t CEnumMIDISequenceEvents::Walk(std::uint32_t celt, com::IUnknown** items) {
  std::uint32_t n = 0;
  while (n < celt && !keys_.empty()) {
    const std::uint32_t w = tree_[0].walk;
    std::uint64_t key = tree_[0].key;
    if (key == kEnded) break;
    // The earliest event of the other tracks is the least of those that lost to this one: its
    // events before it follow one another without a match (a chord, a note-off and the next
    // note-on).
    std::uint64_t limit = kEnded;
    for (std::size_t place = (w + keys_.size()) / 2; place > 0; place /= 2)
      limit = std::min(limit, tree_[place].key);
    TrackWalk& walk = *walks_[w];
    bool more = true;
    do {
      if (items) {
        IMIDIEvent* event =
            objects_->Hand(walk.kind(), walk.track_id(), walk.event_id(), walk.track());
        if (!event) return n;  // the walk stays at this event
        items[n] = event;
      }
      ++n;
      more = walk.Fetch(*owner_);
      key = more ? KeyOf(walk, w) : kEnded;
    } while (more && n < celt && key < limit);
    keys_[w] = key;
    // Still before every other track's event (a batch that ended within a run): the losers on
    // the way up stay where they are.
    if (key < limit)
      tree_[0].key = key;
    else
      Replay(w, key);
  }
  return n;
}

com::HRESULT CEnumMIDISequenceEvents::Next(std::uint32_t celt, com::IUnknown** items,
                                           std::uint32_t* fetched) {
  if (!items || !fetched) return com::E_POINTER;
  std::uint32_t n = 0;
  if (tempo_mode_) {
    for (; n < celt && tempo_cursor_ < tempo_events_.size(); ++n) {
      IMIDIEvent* event = tempo_events_[tempo_cursor_++].get();
      event->AddRef();
      items[n] = event;
    }
  } else {
    n = Walk(celt, items);
  }
  *fetched = n;
  return n == celt ? com::S_OK : com::S_FALSE;
}

com::HRESULT CEnumMIDISequenceEvents::Skip(std::uint32_t celt) {
  std::uint32_t n = 0;
  if (tempo_mode_) {
    n = static_cast<std::uint32_t>(
        std::min<std::size_t>(celt, tempo_events_.size() - tempo_cursor_));
    tempo_cursor_ += n;
  } else {
    n = Walk(celt, nullptr);
  }
  return n == celt ? com::S_OK : com::S_FALSE;
}

com::HRESULT CEnumMIDISequenceEvents::Reset() {
  tempo_cursor_ = 0;
  for (const std::unique_ptr<TrackWalk>& walk : walks_)
    walk->Reset();
  Rebuild();
  return com::S_OK;
}

com::HRESULT CEnumMIDISequenceEvents::Clone(com::IEnumUnknown** out) {
  if (!out) return com::E_POINTER;
  com::ComPtr<CEnumMIDISequenceEvents> copy = com::make<CEnumMIDISequenceEvents>();
  copy->owner_ = owner_;
  copy->tempo_mode_ = tempo_mode_;
  copy->tempo_events_ = tempo_events_;
  copy->tempo_cursor_ = tempo_cursor_;
  copy->sequence_ref_ = sequence_ref_;
  if (objects_) copy->objects_.emplace(owner_, sequence_ref_.get());
  copy->walks_.reserve(walks_.size());
  for (const std::unique_ptr<TrackWalk>& walk : walks_)
    copy->walks_.push_back(std::make_unique<TrackWalk>(*walk));
  copy->keys_ = keys_;
  copy->tree_ = tree_;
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
  // A track that has ended stays ended; one whose next event lies at or after ticks stays.
  bool moved = false;
  for (std::size_t i = 0; i < walks_.size(); ++i) {
    TrackWalk& walk = *walks_[i];
    if (keys_[i] == kEnded || walk.time() >= ticks) continue;
    walk.SeekTime(*owner_, ticks);
    keys_[i] = walk.Fetch(*owner_) ? KeyOf(walk, i) : kEnded;
    moved = true;
  }
  if (moved) Play();
  return !keys_.empty() && tree_[0].key != kEnded ? com::S_OK : com::S_FALSE;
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
