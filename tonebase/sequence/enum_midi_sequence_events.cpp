/*
 * Merges the events of a sequence's tracks into one stream in time order, or plays back a stored
 * list of tempo events. Make settles which of the two it is and, for a merge, loads every cursor
 * with its track's first event. Next and Skip both draw from Take, which pops the smallest heap
 * key, hands out that cursor's event and has Fetch refill the cursor. A track therefore has at
 * most one key in the heap, and Reset and Clone must keep heap and cursors in step.
 */
#include "tonebase/sequence/enum_midi_sequence_events.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

com::ComPtr<CEnumMIDISequenceEvents> CEnumMIDISequenceEvents::Make(CMIDISequence& owner,
                                                                   std::int32_t channel_filter,
                                                                   std::int32_t command_filter,
                                                                   com::IUnknown* keep_alive) {
  com::ComPtr<CEnumMIDISequenceEvents> e = com::make<CEnumMIDISequenceEvents>();
  e->sequence_ref_ = com::ComPtr<com::IUnknown>::share(keep_alive);
  if (command_filter == kTempoEvents) {
    for (const EventRef& ref : owner.tempo_list()) {
      const CLocalMIDITrack* track = owner.FindTrack(ref.track_id);
      com::ComPtr<IMIDIEvent> event;
      if (track && com::succeeded(track->GetEvent(ref.event_id, keep_alive, event.put())) && event)
        e->tempo_events_.push_back(std::move(event));
    }
    // When no tempo event resolves, the merge below runs with the same command filter.
    if (!e->tempo_events_.empty()) {
      e->tempo_mode_ = true;
      return e;
    }
  }
  e->cursors_.reserve(owner.tracks().size());
  for (const auto& [id, track] : owner.tracks()) {
    e->cursors_.push_back(TrackCursor{
        com::make<CEnumMIDIEvents>(
            &owner, id, track->FilteredEventIds(channel_filter, command_filter), keep_alive),
        nullptr, 0});
  }
  e->heap_.reserve(e->cursors_.size());
  for (std::size_t i = 0; i < e->cursors_.size(); ++i)
    e->Fetch(i);
  return e;
}

void CEnumMIDISequenceEvents::Fetch(std::size_t index) {
  TrackCursor& cursor = cursors_[index];
  // Without a new key the track is never chosen again, which is how it leaves the merge.
  if (cursor.events->NextEvent(&cursor.current, &cursor.time) != com::S_OK) {
    cursor.current = nullptr;
    return;
  }
  // Time 480 on cursor 2 gives 480 << 32 | 2, which sorts after cursor 1 at 480 and before cursor
  // 0 at 481.
  heap_.push_back(std::uint64_t{cursor.time} << 32 | index);
  std::push_heap(heap_.begin(), heap_.end(), std::greater<>());
}

com::ComPtr<IMIDIEvent> CEnumMIDISequenceEvents::Take() {
  if (tempo_mode_) {
    if (tempo_cursor_ >= tempo_events_.size()) return nullptr;
    return tempo_events_[tempo_cursor_++];
  }
  if (heap_.empty()) return nullptr;
  std::pop_heap(heap_.begin(), heap_.end(), std::greater<>());
  const auto index = static_cast<std::size_t>(heap_.back() & 0xFFFFFFFFu);
  heap_.pop_back();
  // The event is moved out first because Fetch overwrites current.
  com::ComPtr<IMIDIEvent> event = std::move(cursors_[index].current);
  Fetch(index);
  return event;
}

com::HRESULT CEnumMIDISequenceEvents::Next(std::uint32_t celt, com::IUnknown** items,
                                           std::uint32_t* fetched) {
  if (!items || !fetched) return com::E_POINTER;
  std::uint32_t n = 0;
  for (; n < celt; ++n) {
    com::ComPtr<IMIDIEvent> event = Take();
    if (!event) break;
    // The caller takes over this reference; slots past the fetched count are left unwritten.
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
  // Keys left from before would enter a track twice once Fetch pushes its first event again.
  heap_.clear();
  for (std::size_t i = 0; i < cursors_.size(); ++i) {
    if (com::failed(cursors_[i].events->Reset())) return com::E_FAIL;
    Fetch(i);
  }
  return com::S_OK;
}

com::HRESULT CEnumMIDISequenceEvents::Clone(com::IEnumUnknown** out) {
  if (!out) return com::E_POINTER;
  com::ComPtr<CEnumMIDISequenceEvents> copy = com::make<CEnumMIDISequenceEvents>();
  copy->tempo_mode_ = tempo_mode_;
  copy->tempo_events_ = tempo_events_;
  copy->tempo_cursor_ = tempo_cursor_;
  // Keys hold indices, not pointers, so they stay valid for the copied cursors, which keep their
  // order.
  copy->heap_ = heap_;
  copy->sequence_ref_ = sequence_ref_;
  copy->cursors_.reserve(cursors_.size());
  for (const TrackCursor& cursor : cursors_)
    copy->cursors_.push_back(TrackCursor{cursor.events->Copy(), cursor.current, cursor.time});
  *out = copy.detach();
  return com::S_OK;
}

}  // namespace tonebase
