/*
 * Removes or reorders many events of one track with work that grows with the whole batch rather
 * than with a search per event. Relayout empties the event list and rebuilds it from a given
 * order, while Destroy takes events out of the standing list; both use Forget to clean the indexes
 * and delete the records. The sequence hears of the result last, from counts gathered before the
 * records went. Delta times pass through a side table, filled before the list is cleared and spent
 * once it stands again.
 */
#include "tonebase/sequence/track_batch_edit.h"

#include <algorithm>
#include <bitset>

#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {}  // namespace

// Must run while the list and the time stamps are still the old ones, since an event without a
// delta time of its own gets one from its predecessor. An empty list leaves both stores empty, so
// KeptDelta then finds nothing.
void TrackBatchEdit::KeepDeltaTimes() {
  const CLocalMIDITrack& t = track_;
  kept_ = true;
  kept_deltas_.clear();
  kept_pairs_.clear();
  if (t.list_.empty()) return;
  std::uint32_t low = kNoEvent, high = 0;
  for (EventList::Iterator it = t.list_.begin(); !it.at_end(); ++it) {
    low = std::min(low, *it);
    high = std::max(high, *it);
  }
  // Widened before the subtraction, so that adding 1 cannot wrap when the IDs span the full 32
  // bits. With 100 events the table is used up to a range of 4496.
  const std::size_t range = std::size_t{high} - low + 1;
  // IDs of a long session may lie far apart: then the delta times go by sorted ID instead.
  dense_ = range <= 4 * t.list_.size() + 4096;
  kept_base_ = low;
  if (dense_) kept_deltas_.assign(range, kNoEvent);
  std::uint32_t previous = 0;
  for (EventList::Iterator it = t.list_.begin(); !it.at_end(); ++it) {
    const std::uint32_t time = t.table_.find(*it)->time_stamp();
    const std::uint32_t* own = t.deltas_.find(*it);
    const bool zero = t.table_.find(*it)->zero_delta();
    // The zero flag wins over a stored delta time, and only then does the gap to the previous
    // event count: times 100 and 250 with neither give 100 and 150.
    const std::uint32_t delta = zero ? 0 : own ? *own : time - previous;
    if (dense_)
      kept_deltas_[*it - low] = delta;
    else
      kept_pairs_.push_back({*it, delta});
    previous = time;
  }
  std::sort(kept_pairs_.begin(), kept_pairs_.end());
}

std::optional<std::uint32_t> TrackBatchEdit::KeptDelta(std::uint32_t id) const {
  if (dense_) {
    const std::uint64_t index = std::uint64_t{id} - kept_base_;
    if (id < kept_base_ || index >= kept_deltas_.size() || kept_deltas_[index] == kNoEvent)
      return std::nullopt;
    return kept_deltas_[index];
  }
  // No pair with this ID sorts before {id, 0}, so the search lands on the ID's entry if there is
  // one.
  const auto it = std::lower_bound(kept_pairs_.begin(), kept_pairs_.end(),
                                   std::pair<std::uint32_t, std::uint32_t>{id, 0});
  if (it == kept_pairs_.end() || it->first != id) return std::nullopt;
  return it->second;
}

// Walks the new list, so the notes of destroyed events are simply never asked for. An event
// without a note loses any delta time of its own.
void TrackBatchEdit::RestoreDeltaTimes() {
  CLocalMIDITrack& t = track_;
  std::uint32_t previous = 0;
  for (EventList::Iterator it = t.list_.begin(); !it.at_end(); ++it) {
    const std::uint32_t time = t.table_.find(*it)->time_stamp();
    const std::uint32_t derived = time - previous;
    previous = time;
    const std::optional<std::uint32_t> kept = KeptDelta(*it);
    CLocalMIDIEvent& r = *t.table_.find(*it);
    if (kept)
      t.KeepDelta(r, *it, *kept, derived);
    else
      t.ForgetDelta(r, *it);
  }
  kept_deltas_ = {};
  kept_pairs_ = {};
  // The note serves one layout only; the next Relayout takes a fresh one.
  kept_ = false;
}

void TrackBatchEdit::Relayout(std::span<const std::uint32_t> doomed,
                              std::span<const std::uint32_t> order) {
  track_.read_only_since_clear_ = false;
  // A note already taken must stand: the caller may have stored new times since, and gaps computed
  // now would come from those.
  if (!kept_) KeepDeltaTimes();
  EventList& list = track_.list_;
  list.clear();
  const Removed removed = Forget(doomed);
  // Appending costs no search: the list is rebuilt block by block from the front.
  for (const std::uint32_t id : order)
    list.insert_before(EventList::kEnd, id);
  RestoreDeltaTimes();
  RecheckControllerOrder();
  TellSequence(removed);
}

void TrackBatchEdit::AnnounceGoing(std::span<const std::uint32_t> doomed) {
  if (CMIDISequence* owner = track_.owner_)
    for (const std::uint32_t id : doomed)
      owner->NoteEventGoing(track_.track_id_, id);
}

void TrackBatchEdit::Destroy(std::span<const std::uint32_t> doomed) {
  track_.read_only_since_clear_ = false;
  AnnounceGoing(doomed);
  // ListErase keeps the delta time of the event after each one removed.
  for (const std::uint32_t id : doomed)
    if (track_.table_.find(id)) track_.ListErase(id);
  TellSequence(Forget(doomed));
}

// Works in three passes: read the doomed records to learn which indexes they touch, filter those
// indexes, then delete the records. An ID given twice would be counted twice, because its record
// is still there throughout the first pass.
TrackBatchEdit::Removed TrackBatchEdit::Forget(std::span<const std::uint32_t> doomed) {
  CLocalMIDITrack& t = track_;
  std::vector<std::uint32_t> sorted(doomed.begin(), doomed.end());
  std::sort(sorted.begin(), sorted.end());
  // Takes 64 bits so that signed program-list entries and unsigned event IDs both fit; a negative
  // entry is no event.
  const auto is_doomed = [&sorted](std::int64_t id) {
    return id >= 0 &&
           std::binary_search(sorted.begin(), sorted.end(), static_cast<std::uint32_t>(id));
  };

  Removed removed;
  std::bitset<16> program_channels;
  std::vector<std::uint32_t> controller_lists;
  for (const std::uint32_t id : doomed) {
    CLocalMIDIEvent* r = t.table_.find(id);
    if (!r) continue;
    if (const CLocalChannelEvent* e = AsChannel(r)) {
      // The list that holds the event loses it, whatever its status and channel are now.
      if (const int listed = t.ProgramListOf(id, *e); listed >= 0) {
        program_channels.set(static_cast<std::size_t>(listed));
        t.listed_elsewhere_.erase(id);
      }
      const unsigned ch = e->channel();
      // The counters and program lists cover 16 channels, so a higher number must not reach them
      // as an index.
      if (ch >= 16) continue;
      ++removed.channel_events[ch];
      if (e->status() == status::kProgramChange) {
        program_channels.set(ch);
      } else if (e->status() == status::kControlChange && e->data1() < 128) {
        // Controller and channel share one number: controller 7 on channel 3 gives 115, and 115 /
        // 16 and 115 % 16 give them back.
        controller_lists.push_back(e->data1() * 16u + ch);
      }
      t.vibra_.forget(ch, id);
      t.led_.forget(ch, id);
    } else if (const CLocalMetaEvent* m = AsMeta(r); m && m->meta_type() == meta_type::kTempo) {
      removed.tempo_events.push_back(id);
    }
  }

  for (unsigned ch = 0; ch < 16; ++ch) {
    if (!program_channels.test(ch)) continue;
    ProgramChangeList& list = t.program_changes_[ch];
    std::vector<std::int32_t> kept;
    for (const std::int32_t entry : list.entries())
      if (ProgramChangeList::IsMarker(entry) || !is_doomed(entry)) kept.push_back(entry);
    list.clear();
    for (const std::int32_t entry : kept)
      list.append(entry);
    if (list.empty()) list.append(ProgramChangeList::MarkerFor(static_cast<int>(ch)));
  }

  std::sort(controller_lists.begin(), controller_lists.end());
  // Each controller list is filtered once, however many of its events go.
  controller_lists.erase(std::unique(controller_lists.begin(), controller_lists.end()),
                         controller_lists.end());
  for (const std::uint32_t index : controller_lists) {
    // A status made a control change after the insert may find no list.
    if (ControllerList* list = t.controllers_.find(index / 16, index % 16))
      list->ids.remove_if(is_doomed);
  }

  for (const std::uint32_t id : doomed) {
    const CLocalMIDIEvent* r = t.table_.find(id);
    if (!r) continue;
    // A copy, because ForgetData still needs the event after erase has destroyed the record.
    const CLocalMIDIEvent gone = *r;
    t.size_max_ -= t.MaxSizeOf(gone);
    if (gone.modified()) --t.flagged_records_;
    t.ForgetDelta(*t.table_.find(id), id);
    t.table_.erase(id);
    t.ForgetData(gone);
  }
  return removed;
}

void TrackBatchEdit::TellSequence(const Removed& removed) {
  // Held in a local so that the loop at the end needs nothing from the track.
  CMIDISequence* owner = track_.owner_;
  if (!owner) return;
  // The tempo entries go first: the counts' upkeep notifies, and the track may not outlive it.
  if (!removed.tempo_events.empty())
    owner->UnregisterTempoEvents(track_.track_id_, removed.tempo_events);
  for (unsigned ch = 0; ch < 16; ++ch)
    if (removed.channel_events[ch] > 0)
      owner->AdjustChannelEventCount(ch, -removed.channel_events[ch]);
}

void TrackBatchEdit::RecheckControllerOrder() {
  const auto time_of = track_.TimeLookup();
  track_.controllers_.for_each([&](ControllerList& list) {
    if (list.ids.empty()) return;
    // Times changed in place: the lists take them anew before they are searched.
    list.ids.refresh_times(time_of);
    // The flag only ever falls here: a list already out of order is not promoted again. Equal
    // times count as ordered, so 0, 480, 480 keeps it and 0, 480, 240 loses it.
    if (!list.in_time_order || list.ids.size() < 2) return;
    list.in_time_order = std::is_sorted(
        list.ids.begin(), list.ids.end(),
        [this](std::uint32_t a, std::uint32_t b) { return track_.TimeOf(a) < track_.TimeOf(b); });
  });
}

}  // namespace tonebase
