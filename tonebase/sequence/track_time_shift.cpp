// ShiftTrackTime in three passes. The first walks the track and decides each event's fate
// (stay, destroy, move to a new time) in the order the one-by-one edit would make its changes.
// A move there is "take the event out, put it back by the ordering rule among the events of its
// new time", and the rule only ever looks at the events of one time stamp; so the second pass
// replays, time stamp by time stamp, just the removals and insertions that touch that time, on
// a short list of its events. Every time stamp nothing touches keeps its events as they were.
// The third pass stores the new times and lays the whole list out again in one go.

#include "tonebase/sequence/track_time_shift.h"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "tonebase/model/local_track.h"
#include "tonebase/sequence/track_batch_edit.h"

namespace tonebase {

namespace {

constexpr std::int64_t kMaxTime = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

struct Item {
  std::uint32_t id;
  std::uint32_t time;  // before the shift
  CLocalMIDIEvent* record;
};

// One change of the one-by-one edit as seen from one time stamp: the event leaves it, or
// arrives there by the ordering rule. seq is the change's place in the whole edit.
struct Change {
  std::uint32_t time;
  std::uint32_t seq;
  std::uint32_t item;
  bool arrives;
};

bool IsNoteOn(const CLocalMIDIEvent& e) {
  return e.is_channel() && e.status() == status::kNoteOn;
}
bool IsNoteOff(const CLocalMIDIEvent& e) {
  return e.is_channel() && e.status() == status::kNoteOff;
}

// The ordering rule among the events of one time stamp (CLocalMIDITrack::FindInsertPosition
// once its search has reached that time): the index in `bucket` to insert before.
std::size_t RulePosition(const CLocalMIDIEvent& n, const std::vector<std::uint32_t>& bucket,
                         const std::vector<Item>& items) {
  if (!n.is_channel()) return bucket.size();
  const std::int32_t s = n.status();
  const std::uint8_t pitch = static_cast<const CLocalChannelEvent&>(n).data1();
  const bool note = s == status::kNoteOn || s == status::kNoteOff;
  for (std::size_t k = 0; k < bucket.size(); ++k) {
    const CLocalMIDIEvent& x = *items[bucket[k]].record;
    const bool x_channel = x.is_channel();
    if (s == status::kProgramChange && x_channel && x.status() == status::kNoteOn) return k;
    if (s == status::kControlChange && x_channel && x.status() == status::kProgramChange) return k;
    if (!note) continue;
    if (x_channel && x.status() == s) {
      const std::uint8_t other = static_cast<const CLocalChannelEvent&>(x).data1();
      if (other > pitch) return k;
      if (other < pitch) continue;
    }
    if (s == status::kNoteOff) return k;
  }
  return bucket.size();
}

class TimeShift {
 public:
  TimeShift(CLocalMIDITrack& track, std::int64_t at, std::int64_t delta, bool delete_controllers)
      : track_(track), at_(at), delta_(delta), delete_controllers_(delete_controllers) {}

  com::HRESULT Run(const msgqueue::ManualResetEvent* abort, CommandReporter* reporter) {
    if (at_ < 0) return com::E_INVALIDARG;
    for (EventList::Iterator it = track_.list().begin(); !it.at_end(); ++it) {
      if (abort && abort->is_set()) return com::S_FALSE;
      CLocalMIDIEvent* r = track_.Find(*it);
      items_.push_back(Item{*it, r->time_stamp(), r});
    }
    if (items_.empty()) return com::S_OK;
    // Times only grow along the list, so the last event moves furthest.
    if (delta_ > 0 && items_.back().time >= at_ && items_.back().time + delta_ > kMaxTime)
      return com::E_INVALIDARG;

    PairNotes();
    Classify();
    Decide(reporter);
    if (changes_.empty()) return com::S_OK;
    Apply(Layout());
    return com::S_OK;
  }

 private:
  // Each note-on with the note-off it names, when that is a note-off of this track that no
  // earlier note-on claimed.
  void PairNotes() {
    std::uint32_t low = kNone, high = 0;
    for (const Item& item : items_) {
      low = std::min(low, item.id);
      high = std::max(high, item.id);
    }
    std::vector<std::uint32_t> index_of(std::size_t{high} - low + 1, kNone);
    for (std::uint32_t i = 0; i < items_.size(); ++i)
      index_of[items_[i].id - low] = i;

    partner_.assign(items_.size(), kNone);
    claimed_.assign(items_.size(), false);
    for (std::uint32_t i = 0; i < items_.size(); ++i) {
      if (!IsNoteOn(*items_[i].record)) continue;
      const std::uint32_t off = static_cast<CLocalChannelEvent*>(items_[i].record)->note_off_id();
      if (off < low || off > high) continue;
      const std::uint32_t j = index_of[off - low];
      if (j == kNone || claimed_[j] || !IsNoteOff(*items_[j].record)) continue;
      claimed_[j] = true;
      partner_[i] = j;
    }
  }

  void Classify() {
    for (std::uint32_t i = 0; i < items_.size(); ++i) {
      const CLocalMIDIEvent& r = *items_[i].record;
      const std::int64_t t = items_[i].time;
      if (IsNoteOn(r)) {
        notes_.push_back(i);
        continue;
      }
      if (claimed_[i] || t < at_) continue;
      if (t + delta_ > at_) {
        shift_.push_back(i);
        continue;
      }
      // Inside a deleted stretch.
      if (const CLocalChannelEvent* c = AsChannel(&r)) {
        if (c->status() == status::kProgramChange && !delete_controllers_) {
          program_groups_[c->channel()].push_back(i);
        } else if (c->status() == status::kControlChange && !delete_controllers_) {
          controller_groups_[c->data1() * 256u + c->channel()].push_back(i);
        } else {
          destroy_.push_back(i);
        }
      } else if (const CLocalMetaEvent* m = AsMeta(&r)) {
        (m->meta_type() == meta_type::kTempo ? tempo_ : destroy_).push_back(i);
      } else {
        (r.status() > 0xF0 ? system_ : destroy_).push_back(i);
      }
    }
  }

  void Leave(std::uint32_t i) { changes_.push_back(Change{items_[i].time, seq_++, i, false}); }
  void Destroy(std::uint32_t i) {
    Leave(i);
    gone_[i] = true;
  }
  void Move(std::uint32_t i, std::int64_t to) {
    Leave(i);
    const auto time = static_cast<std::uint32_t>(to);
    changes_.push_back(Change{time, seq_++, i, true});
    new_time_[i] = time;
    moved_[i] = true;
    // Moving a program change rechecks its channel's implicit-instrument marker.
    if (const CLocalChannelEvent* c = AsChannel(items_[i].record);
        c && c->status() == status::kProgramChange)
      Check(c->channel());
  }
  void Check(unsigned channel) {
    if (channel < 16) checked_[channel] = true;
  }
  // Destroys all of a group but its last event, which moves to `at`.
  void KeepLast(const std::vector<std::uint32_t>& group) {
    for (std::size_t k = 0; k + 1 < group.size(); ++k)
      Destroy(group[k]);
    if (!group.empty()) Move(group.back(), at_);
  }

  // The one-by-one edit, in its order, as changes per time stamp.
  void Decide(CommandReporter* reporter) {
    gone_.assign(items_.size(), false);
    moved_.assign(items_.size(), false);
    new_time_.resize(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i)
      new_time_[i] = items_[i].time;

    for (const std::uint32_t i : destroy_)
      Destroy(i);
    for (const std::uint32_t i : system_)
      Move(i, at_);
    for (const auto& [key, group] : controller_groups_)
      KeepLast(group);
    for (const auto& [channel, group] : program_groups_)
      KeepLast(group);
    KeepLast(tempo_);
    for (const std::uint32_t i : shift_)
      Move(i, items_[i].time + delta_);

    ProgressStep progress(reporter);
    const std::int64_t count = static_cast<std::int64_t>(notes_.size());
    for (std::int64_t k = 0; k < count; ++k) {
      progress.Report(100 * k / count);
      const std::uint32_t on = notes_[static_cast<std::size_t>(k)];
      const std::uint32_t off = partner_[on];
      const unsigned channel = static_cast<CLocalChannelEvent*>(items_[on].record)->channel();
      const std::int64_t start = items_[on].time;
      const std::int64_t stop = off != kNone ? items_[off].time : start;
      if (stop <= at_) continue;
      if (start >= at_ && stop + delta_ <= at_) {
        Destroy(on);
        if (off != kNone) Destroy(off);
        if (channel < 16) ++destroyed_notes_[channel];
      } else {
        Move(on, start < at_ ? start : std::max(at_, start + delta_));
        if (off != kNone) Move(off, std::max(at_, stop + delta_));
      }
      Check(channel);
    }
  }

  // The new list: time stamps that no change touches as they were, the others replayed.
  std::vector<std::uint32_t> Layout() {
    std::stable_sort(changes_.begin(), changes_.end(), [](const Change& a, const Change& b) {
      return a.time != b.time ? a.time < b.time : a.seq < b.seq;
    });
    std::vector<std::uint32_t> order;
    order.reserve(items_.size());
    std::vector<std::uint32_t> bucket;
    std::size_t next = 0;  // the first item not yet laid out, in the old order
    for (std::size_t c = 0; c < changes_.size();) {
      const std::uint32_t time = changes_[c].time;
      for (; next < items_.size() && items_[next].time < time; ++next)
        if (!gone_[next] && !moved_[next]) order.push_back(items_[next].id);
      bucket.clear();
      for (; next < items_.size() && items_[next].time == time; ++next)
        bucket.push_back(next);
      for (; c < changes_.size() && changes_[c].time == time; ++c) {
        const Change& change = changes_[c];
        if (change.arrives) {
          const std::size_t at = RulePosition(*items_[change.item].record, bucket, items_);
          bucket.insert(bucket.begin() + static_cast<std::ptrdiff_t>(at), change.item);
        } else {
          bucket.erase(std::find(bucket.begin(), bucket.end(), change.item));
        }
      }
      for (const std::uint32_t i : bucket)
        order.push_back(items_[i].id);
    }
    for (; next < items_.size(); ++next)
      if (!gone_[next] && !moved_[next]) order.push_back(items_[next].id);
    return order;
  }

  void Apply(const std::vector<std::uint32_t>& order) {
    TrackBatchEdit batch(track_);
    // The delta times as they stand, before the times change under them.
    batch.KeepDeltaTimes();
    std::vector<std::uint32_t> doomed;
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (gone_[i]) doomed.push_back(items_[i].id);
    batch.AnnounceGoing(doomed);
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (!gone_[i] && moved_[i]) items_[i].record->set_time_stamp(new_time_[i]);
    batch.Relayout(doomed, order);
    // Program changes keep their order among themselves; events listed elsewhere need not.
    track_.ListedElsewhereMoved();
    for (unsigned channel = 0; channel < 16; ++channel)
      if (checked_[channel]) RecheckInstrument(channel);
    track_.MarkModified();
  }

  // The implicit-instrument marker as the last check of the channel in the one-by-one edit left
  // it. That check saw the channel's program changes and note-ons where they end up, so checking
  // the final list answers the same, except when it finds neither: then the marker is as the
  // last check that found something set it. With the program changes all destroyed before the
  // notes are placed, the first of two or more destroyed notes found a note-on still standing.
  void RecheckInstrument(unsigned channel) {
    track_.CheckInstrumentStart(channel);
    ProgramChangeList& list = track_.program_changes(channel);
    if (destroyed_notes_[channel] >= 2 && track_.list().first_instrument_event(channel).at_end() &&
        !list.has_marker()) {
      list.append(ProgramChangeList::MarkerFor(static_cast<int>(channel)));
      track_.SortProgChanges(channel);
    }
  }

  CLocalMIDITrack& track_;
  const std::int64_t at_;
  const std::int64_t delta_;
  const bool delete_controllers_;

  std::vector<Item> items_;             // the track in list order
  std::vector<std::uint32_t> partner_;  // note-on -> its note-off's item, kNone
  std::vector<bool> claimed_;           // a note-off that moves with its note

  std::vector<std::uint32_t> notes_, destroy_, system_, shift_, tempo_;
  std::map<std::uint32_t, std::vector<std::uint32_t>> controller_groups_;  // controller, channel
  std::map<std::uint32_t, std::vector<std::uint32_t>> program_groups_;     // by channel

  std::vector<Change> changes_;
  std::uint32_t seq_ = 0;
  std::vector<bool> gone_, moved_;
  std::vector<std::uint32_t> new_time_;
  bool checked_[16] = {};
  int destroyed_notes_[16] = {};
};

}  // namespace

com::HRESULT ShiftTrackTime(CLocalMIDITrack& track, std::int64_t at, std::int64_t delta,
                            bool delete_controllers, const msgqueue::ManualResetEvent* abort,
                            CommandReporter* reporter) {
  return TimeShift(track, at, delta, delete_controllers).Run(abort, reporter);
}

}  // namespace tonebase
