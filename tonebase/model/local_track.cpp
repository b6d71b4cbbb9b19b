#include "tonebase/model/local_track.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "platform/com/memory_stream.h"
#include "platform/text/ansi_code_page.h"
#include "platform/ui/message_box.h"
#include "tonebase/midi_event.h"
#include "tonebase/model/byte_array.h"
#include "tonebase/model/event_places.h"
#include "tonebase/model/midi_event_object.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

std::int32_t ChannelOf(const CLocalMIDIEvent& e) {
  return e.is_channel() ? e.channel() : -1;
}

// Goes by the status alone: a note-on of velocity 0 counts as a note-on here.
bool IsNoteOn(const CLocalMIDIEvent& e) {
  return e.is_channel() && e.status() == status::kNoteOn;
}

}  // namespace

// An unfilled slot must read kNoEvent. The zeros left by the empty braces would look like event ID
// 0, hence the three fills.
ChannelRoleTable ChannelRoleTable::Make(std::uint8_t msb, std::uint8_t lsb, std::uint8_t program) {
  ChannelRoleTable t{msb, lsb, program, {}, {}, {}};
  t.bank_msb.fill(kNoEvent);
  t.bank_lsb.fill(kNoEvent);
  t.program_change.fill(kNoEvent);
  return t;
}

// A slot is cleared only if it still names this event. When a later insert has taken the slot
// over, removing the earlier event must leave it alone. The caller guarantees a channel below 16.
void ChannelRoleTable::forget(unsigned channel, std::uint32_t id) {
  for (auto* entries : {&bank_msb, &bank_lsb, &program_change}) {
    if ((*entries)[channel] == id) (*entries)[channel] = kNoEvent;
  }
}

void ChannelRoleTable::swap_channels(unsigned a, unsigned b) {
  for (auto* entries : {&bank_msb, &bank_lsb, &program_change})
    std::swap((*entries)[a], (*entries)[b]);
}

// IndexAdded tests for the same bank and program numbers as literals, so a change here has to be
// made there as well.
CLocalMIDITrack::CLocalMIDITrack(std::uint32_t track_id, CMIDISequence* owner)
    : vibra_(ChannelRoleTable::Make(121, 6, 124)),
      led_(ChannelRoleTable::Make(121, 0, 72)),
      list_(table_),
      track_id_(track_id),
      owner_(owner) {}

CLocalMIDITrack::~CLocalMIDITrack() = default;

bool CLocalMIDITrack::SequenceHeard() const {
  // The old states travel only to the sequence's listeners; with none, they need not be made.
  return owner_ && owner_->notifier().has_listeners();
}

// The track's own flag is set even without an owner; with one, the whole sequence becomes dirty
// too.
void CLocalMIDITrack::MarkModified() {
  modified_ = true;
  if (owner_) owner_->SetDirty(true);
}

// An ID without a record gives time 0 rather than an error, so callers cannot tell it from an
// event at the very start.
std::uint32_t CLocalMIDITrack::TimeOf(std::uint32_t id) const {
  const CLocalMIDIEvent* e = table_.find(id);
  return e ? e->time_stamp() : 0;
}

ProgramChangeList::TimeOf CLocalMIDITrack::TimeLookup() const {
  // The lookup captures this track by pointer and reads the times as they are when it is called.
  // It must not outlive the track.
  return [this](std::uint32_t id) { return TimeOf(id); };
}

// --- The ordering rule ---------------------------------------------------------------------

EventList::Iterator CLocalMIDITrack::FindInsertPosition(const CLocalMIDIEvent& n,
                                                        Position start) const {
  if (start == kNone) return list_.end();
  // Among the events of its time a channel event stops before the first one the rule names; the
  // list's summaries find it without walking the others.
  EventList::Stop stop = EventList::Stop::Nothing;
  if (n.is_channel()) {
    switch (n.status()) {
      case status::kProgramChange:
        stop = EventList::Stop::NoteOn;
        break;
      case status::kControlChange:
        stop = EventList::Stop::ProgramChange;
        break;
      case status::kNoteOn:
        stop = EventList::Stop::HigherNoteOn;
        break;
      case status::kNoteOff:
        stop = EventList::Stop::NotLowerNoteOff;
        break;
      default:
        break;
    }
  }
  return list_.first_stop(list_.find(start), n.time_stamp(), stop, n.data1());
}

// --- Adding and removing -------------------------------------------------------------------

// --- Delta times ---------------------------------------------------------------------------

CLocalMIDITrack::Position CLocalMIDITrack::NextOf(std::uint32_t id) const {
  EventList::Iterator it = list_.find(id);
  if (it.at_end()) return kNone;
  return (++it).position();
}

std::uint32_t CLocalMIDITrack::DerivedDelta(std::uint32_t id) const {
  // The times the list keeps beside the IDs: the event before is not looked up in the table.
  EventList::Iterator it = list_.find(id);
  if (it.at_end()) return 0;
  const std::uint32_t t = it.time();
  if (it == list_.begin()) return t;
  return t - (--it).time();
}

std::uint32_t CLocalMIDITrack::DeltaTime(std::uint32_t id) const {
  const CLocalMIDIEvent* r = table_.find(id);
  if (!r) return 0;
  if (r->zero_delta()) return 0;
  if (!deltas_.empty()) {
    if (const std::uint32_t* stored = deltas_.find(id)) return *stored;
  }
  return DerivedDelta(id);
}

void CLocalMIDITrack::ForgetDelta(CLocalMIDIEvent& r, std::uint32_t id) {
  if (r.zero_delta()) {
    r.set_zero_delta(false);
    --zero_deltas_;
  }
  if (!deltas_.empty()) deltas_.erase(id);
}

void CLocalMIDITrack::StoreDelta(CLocalMIDIEvent& r, std::uint32_t id, std::uint32_t delta) {
  ForgetDelta(r, id);
  if (delta == 0) {
    r.set_zero_delta(true);
    ++zero_deltas_;
  } else {
    deltas_[id] = delta;
  }
}

void CLocalMIDITrack::KeepDelta(CLocalMIDIEvent& r, std::uint32_t id, std::uint32_t delta,
                                std::uint32_t derived) {
  if (delta == derived)
    ForgetDelta(r, id);
  else
    StoreDelta(r, id, delta);
}

void CLocalMIDITrack::SetDeltaTime(std::uint32_t id, std::uint32_t delta) {
  if (CLocalMIDIEvent* r = table_.find(id)) KeepDelta(*r, id, delta, DerivedDelta(id));
}

void CLocalMIDITrack::PinDelta(std::uint32_t id) {
  CLocalMIDIEvent* r = id == kNone ? nullptr : table_.find(id);
  if (!r || r->zero_delta() || deltas_.contains(id)) return;
  StoreDelta(*r, id, DerivedDelta(id));
}

void CLocalMIDITrack::SettleDelta(std::uint32_t id) {
  CLocalMIDIEvent* r = id == kNone ? nullptr : table_.find(id);
  if (!r || (!r->zero_delta() && deltas_.empty())) return;
  SettleDeltaTo(*r, id, DerivedDelta(id));
}

void CLocalMIDITrack::SettleDeltaTo(CLocalMIDIEvent& r, std::uint32_t id, std::uint32_t derived) {
  if (r.zero_delta()) {
    if (derived == 0) ForgetDelta(r, id);
  } else if (const std::uint32_t* stored = deltas_.find(id); stored && *stored == derived) {
    deltas_.erase(id);
  }
}

std::uint32_t CLocalMIDITrack::ListInsert(EventList::Iterator at, Position before,
                                          std::uint32_t id) {
  if (before == kNone) {
    const std::uint32_t previous = list_.back_time();
    list_.insert_at(at, id);
    return previous;
  }
  if (at.at_end()) {
    PinDelta(before);
    list_.insert_at(at, id);
    SettleDelta(before);
    return TimeOf(id) - DerivedDelta(id);
  }
  // One look at the element `before` gives both delta times: the element ahead of it, whose
  // time they count from, comes ahead of the new one.
  const std::uint32_t before_time = at.time();
  EventList::Iterator ahead = at;
  const std::uint32_t previous = at == list_.begin() ? 0 : (--ahead).time();
  CLocalMIDIEvent* r = table_.find(before);
  if (r && !r->zero_delta() && !deltas_.contains(before))
    StoreDelta(*r, before, before_time - previous);
  list_.insert_at(at, id);
  if (r && (r->zero_delta() || !deltas_.empty()))
    SettleDeltaTo(*r, before, before_time - TimeOf(id));
  return previous;
}

void CLocalMIDITrack::ListErase(std::uint32_t id) {
  const Position next = NextOf(id);
  PinDelta(next);
  PinDelta(id);
  list_.erase(id);
  SettleDelta(next);
}

com::HRESULT CLocalMIDITrack::WriteEventTo(com::IStream& stream, std::uint32_t id,
                                           bool clear_modified, bool write_status) {
  CLocalMIDIEvent* r = table_.find(id);
  if (!r) return com::E_FAIL;
  if (com::failed(WriteEvent(stream, *r, DataOf(*r), DeltaTime(id), write_status)))
    return com::E_FAIL;
  if (clear_modified && r->modified()) {
    r->set_modified(false);
    --flagged_records_;
  }
  return com::S_OK;
}

void CLocalMIDITrack::ClearEventModifiedFlags() {
  if (flagged_records_ == 0) return;
  table_.for_each([](std::uint32_t, CLocalMIDIEvent& r) { r.set_modified(false); });
  flagged_records_ = 0;
}

// --- Data of meta and system events ----------------------------------------------------------

com::HRESULT CLocalMIDITrack::SetData(CLocalMIDIEvent& record, std::span<const std::uint8_t> data) {
  if (record.is_channel()) return com::E_FAIL;
  // The new bytes may be a view of the old ones: they are stored before the old entry goes.
  std::uint32_t handle = kNoPayload;
  if (!payloads_.store(data, &handle)) return com::E_OUTOFMEMORY;
  size_max_ -= MaxSizeOf(record);
  payloads_.release(record.payload());
  record.set_payload(handle);
  size_max_ += MaxSizeOf(record);
  if (payloads_.wants_compaction()) CompactPayloads();
  return com::S_OK;
}

void CLocalMIDITrack::ForgetData(const CLocalMIDIEvent& record) {
  if (record.is_channel()) return;
  payloads_.release(record.payload());
  if (payloads_.wants_compaction()) CompactPayloads();
}

void CLocalMIDITrack::CompactPayloads() {
  payloads_.compact([this](auto&& move) {
    table_.for_each([&](std::uint32_t, CLocalMIDIEvent& r) {
      if (r.is_channel()) return;
      std::uint32_t handle = r.payload();
      move(handle);
      r.set_payload(handle);
    });
  });
}

DetachedEvent CLocalMIDITrack::Detach(std::uint32_t id) const {
  DetachedEvent event;
  if (const CLocalMIDIEvent* r = table_.find(id)) {
    event.record = *r;
    event.delta_time = DeltaTime(id);
    const std::span<const std::uint8_t> data = DataOf(*r);
    event.data.assign(data.begin(), data.end());
  }
  return event;
}

// --- Adding and removing -------------------------------------------------------------------

com::HRESULT CLocalMIDITrack::AddEvent(const CLocalMIDIEvent& record,
                                       std::span<const std::uint8_t> data, std::uint32_t delta,
                                       Position start, bool exact, bool notify,
                                       std::uint32_t* out_id, Position* out_position) {
  const std::uint32_t id = next_event_id_;
  const EventList::Iterator at = exact ? list_.find(start) : FindInsertPosition(record, start);
  const Position before = exact ? start : at.position();
  CLocalMIDIEvent stored = record;
  stored.set_zero_delta(false);  // the delta time given is stored below
  if (!stored.is_channel()) {
    std::uint32_t handle = kNoPayload;
    if (!payloads_.store(data, &handle)) return com::E_OUTOFMEMORY;
    stored.set_payload(handle);
  }
  // Appended events (all of a file's) find the time before them at the list's end.
  CLocalMIDIEvent& r = *table_.insert(id, stored);
  const std::uint32_t derived = r.time_stamp() - ListInsert(at, before, id);
  if (delta != derived) StoreDelta(r, id, delta);
  size_max_ += MaxEncodedSize(r, data.size());
  if (r.modified()) ++flagged_records_;
  // Appended, the read's events stand in the list in the order they are added.
  if (!reading_into_empty_ || (before != kNone && !r.is_channel()))
    read_only_since_clear_ = false;
  else if (!r.is_channel())
    read_besides_channels_.push_back(id);
  if (out_id) *out_id = id;
  if (out_position) *out_position = id;

  // The ID is taken before the sequence is told: its upkeep may notify listeners (an SP-MIDI
  // channel joining the priority list), and a listener that inserts must get the next ID.
  ++next_event_id_;
  const std::int32_t channel = ChannelOf(r);
  IndexAdded(id, r);
  // Last, since it may notify: a listener may change or remove anything, the new event too.
  if (owner_ && channel >= 0 && channel < 16)
    owner_->AdjustChannelEventCount(static_cast<unsigned>(channel), +1);

  if (notify && table_.find(id)) FireEventAdded(id, channel);
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::AppendPlaced(std::span<const DetachedEvent> events,
                                           std::span<const std::uint32_t> order) {
  if (!list_.empty() || order.size() != events.size()) return com::E_INVALIDARG;
  if (events.empty()) return com::S_OK;
  MarkModified();
  read_only_since_clear_ = false;
  const std::uint32_t first_id = next_event_id_;
  std::array<std::uint32_t, 16> counts{};
  std::array<std::uint8_t, 16> appearance{};
  unsigned channels_seen = 0;
  com::HRESULT hr = com::S_OK;
  std::size_t added = 0;
  for (; added < events.size(); ++added) {
    const DetachedEvent& event = events[added];
    CLocalMIDIEvent stored = event.record;
    stored.set_zero_delta(false);
    if (!stored.is_channel()) {
      std::uint32_t handle = kNoPayload;
      if (!payloads_.store(event.data, &handle)) {
        hr = com::E_OUTOFMEMORY;
        break;
      }
      stored.set_payload(handle);
    }
    const CLocalMIDIEvent& r = *table_.append(first_id + static_cast<std::uint32_t>(added), stored);
    size_max_ += MaxEncodedSize(r, event.data.size());
    if (r.modified()) ++flagged_records_;
    if (r.is_channel() && r.channel() < 16 && counts[r.channel()]++ == 0)
      appearance[channels_seen++] = r.channel();
  }
  // The events before one that could not be stored stand where the rule puts them without the
  // rest: in the order given, which places each event by those before it alone.
  std::uint32_t previous = 0;
  for (const std::uint32_t index : order) {
    if (index >= added) continue;
    const std::uint32_t id = first_id + index;
    CLocalMIDIEvent& r = *table_.find(id);
    list_.push_back(id, r);
    // Every inserted event starts with delta time 0, and keeps it while others come.
    if (r.time_stamp() != previous) StoreDelta(r, id, 0);
    previous = r.time_stamp();
  }
  next_event_id_ = first_id + static_cast<std::uint32_t>(added);
  for (std::uint32_t id = first_id; id != next_event_id_; ++id)
    IndexAdded(id, *table_.find(id));
  for (unsigned i = 0; i < channels_seen; ++i)
    CheckInstrumentStart(appearance[i]);
  // Last, since it may notify (an SP-MIDI channel joining the priority list).
  if (owner_) {
    for (unsigned i = 0; i < channels_seen; ++i)
      owner_->AdjustChannelEventCount(appearance[i], static_cast<int>(counts[appearance[i]]));
  }
  return hr;
}

void CLocalMIDITrack::AnnounceNoteAdded(std::uint32_t note_on_id, std::uint8_t channel,
                                        bool instrument_changed) {
  if (com_object_) com_object_->notifier().NoteAdded(note_on_id, channel);
  if (!owner_) return;
  owner_->notifier().NoteAdded(track_id_, note_on_id);
  if (com_object_ && instrument_changed) owner_->notifier().TrackPropertyChanged(track_id_);
}

void CLocalMIDITrack::AnnounceEventAdded(std::uint32_t event_id) {
  if (const CLocalMIDIEvent* r = table_.find(event_id)) FireEventAdded(event_id, ChannelOf(*r));
}

void CLocalMIDITrack::IndexAdded(std::uint32_t id, CLocalMIDIEvent& r) {
  if (CLocalChannelEvent* e = AsChannel(&r)) {
    const unsigned ch = e->channel();
    if (ch >= 16) return;
    if (e->status() == status::kProgramChange) {
      program_changes_[ch].append(static_cast<std::int32_t>(id), e->time_stamp());
      if (e->data1() == 72) led_.program_change[ch] = id;
      if (e->data1() == 124 || e->data1() == 125) vibra_.program_change[ch] = id;
    } else if (e->status() == status::kControlChange && e->data1() < 128) {
      ControllerList& list = controllers_.obtain(e->data1(), ch);
      list.ids.insert(id, e->time_stamp());
      if (e->data1() == 0 && e->data2() == 121) {
        vibra_.bank_msb[ch] = id;
        led_.bank_msb[ch] = id;
      } else if (e->data1() == 32 && e->data2() == 6) {
        vibra_.bank_lsb[ch] = id;
      } else if (e->data1() == 32 && e->data2() == 0) {
        led_.bank_lsb[ch] = id;
      }
    }
  } else if (const CLocalMetaEvent* m = AsMeta(&r); m && owner_) {
    TellOwnerOfMeta(id, *m);
  }
}

void CLocalMIDITrack::TellOwnerOfMeta(std::uint32_t id, const CLocalMetaEvent& meta) {
  switch (meta.meta_type()) {
    case meta_type::kTimeSignature:
      owner_->RegisterTimeSignatureEvent(track_id_, id);
      break;
    case meta_type::kCopyright:
      owner_->RegisterCopyrightEvent(track_id_, id);
      break;
    case meta_type::kTrackName:
      owner_->RegisterNameEvent(track_id_, id);
      break;
    case meta_type::kTempo:
      owner_->RegisterTempoEvent(track_id_, id);
      break;
    default:
      break;
  }
}

void CLocalMIDITrack::JoinSequence(CMIDISequence* owner) {
  owner_ = owner;
  // As the clearing before a load's read does.
  owner_->UnregisterTrackTempoEvents(track_id_);
  // A read aside adds only what it reads, so these are all of its meta events, in list order,
  // which is the order in which the read found them.
  for (const std::uint32_t id : read_besides_channels_)
    if (const CLocalMetaEvent* meta = AsMeta(table_.find(id))) TellOwnerOfMeta(id, *meta);
  for (const auto& [channel, count] : counts_untold_)
    owner_->AdjustChannelEventCount(channel, static_cast<int>(count));
  counts_untold_ = {};
}

// Tells which channel's program-change list holds the event, or -1 for none. listed_elsewhere_ is
// asked first, because an event recorded there sits in a list that its present status and channel
// no longer point to.
int CLocalMIDITrack::ProgramListOf(std::uint32_t id, const CLocalChannelEvent& event) const {
  if (const auto it = listed_elsewhere_.find(id); it != listed_elsewhere_.end()) return it->second;
  if (event.status() == status::kProgramChange && event.channel() < 16) return event.channel();
  return -1;
}

// To be called after a status or channel change, with the list found before it. An entry is needed
// only while the event disagrees with its list: a program change listed under channel 3 that
// becomes a control change gets the entry 3, and loses it once it is a program change on channel 3
// again.
void CLocalMIDITrack::KeepListed(std::uint32_t id, const CLocalChannelEvent& event, int listed) {
  if (listed < 0) return;
  if (event.status() == status::kProgramChange && event.channel() == listed)
    listed_elsewhere_.erase(id);
  else
    listed_elsewhere_[id] = static_cast<std::uint8_t>(listed);
}

std::int32_t CLocalMIDITrack::ControllerSlotOf(const CLocalMIDIEvent& record) {
  const CLocalChannelEvent* e = AsChannel(&record);
  if (!e || e->status() != status::kControlChange || e->data1() >= 128 || e->channel() >= 16)
    return -1;
  return e->data1() * 16 + e->channel();
}

void CLocalMIDITrack::KeepControllerListed(std::uint32_t id, std::int32_t before,
                                           const CLocalMIDIEvent& now) {
  const std::int32_t after = ControllerSlotOf(now);
  if (after == before) return;
  if (before >= 0) {
    if (ControllerList* list = ControllerListFor(static_cast<unsigned>(before) / 16,
                                                 static_cast<unsigned>(before) % 16))
      list->ids.remove(id);
  }
  if (after >= 0) {
    controllers_.obtain(static_cast<unsigned>(after) / 16, static_cast<unsigned>(after) % 16)
        .ids.insert(id, now.time_stamp());
  }
}

void CLocalMIDITrack::ListedElsewhereMoved() {
  const auto time_of = TimeLookup();
  for (ProgramChangeList& list : program_changes_)
    list.times_changed(time_of);
}

void CLocalMIDITrack::IndexRemoved(std::uint32_t id, CLocalMIDIEvent& r) {
  if (CLocalChannelEvent* e = AsChannel(&r)) {
    // The list that holds the event loses it, whatever its status and channel are now.
    if (const auto it = listed_elsewhere_.find(id); it != listed_elsewhere_.end()) {
      ProgramChangeList& list = program_changes_[it->second];
      if (list.remove(static_cast<std::int32_t>(id)) && list.empty())
        list.append(ProgramChangeList::MarkerFor(it->second));
      listed_elsewhere_.erase(it);
    }
    const unsigned ch = e->channel();
    if (ch >= 16) return;
    if (e->status() == status::kProgramChange) {
      ProgramChangeList& list = program_changes_[ch];
      list.remove(static_cast<std::int32_t>(id));
      if (list.empty()) list.append(ProgramChangeList::MarkerFor(static_cast<int>(ch)));
    } else if (e->status() == status::kControlChange && e->data1() < 128) {
      // Inserts and in-place changes keep a control change in the list of what it is now.
      if (ControllerList* list = ControllerListFor(e->data1(), ch)) list->ids.remove(id);
    }
    vibra_.forget(ch, id);
    led_.forget(ch, id);
  } else if (const CLocalMetaEvent* m = AsMeta(&r);
             m && owner_ && m->meta_type() == meta_type::kTempo) {
    owner_->UnregisterTempoEvent(track_id_, id);
  }
}

com::HRESULT CLocalMIDITrack::RemoveEvent(std::uint32_t event_id, bool notify) {
  CLocalMIDIEvent* r = table_.find(event_id);
  if (!r || list_.find(event_id).at_end()) return com::E_FAIL;
  const std::int32_t channel = ChannelOf(*r);
  com::ComPtr<com::IStream> snapshot;
  const bool snapshot_wanted = notify && SequenceHeard();
  if (snapshot_wanted) snapshot = Snapshot(event_id);
  const bool was_note_on = IsNoteOn(*r);
  const bool was_program_change = r->is_channel() && r->status() == status::kProgramChange;

  read_only_since_clear_ = false;
  if (owner_) owner_->NoteEventGoing(track_id_, event_id);
  IndexRemoved(event_id, *r);
  ListErase(event_id);
  ForgetDelta(*r, event_id);
  size_max_ -= MaxSizeOf(*r);
  const CLocalMIDIEvent gone = *r;
  if (gone.modified()) --flagged_records_;
  table_.erase(event_id);
  ForgetData(gone);
  // Once the event is gone, since it may notify (an SP-MIDI channel leaving the priority list).
  if (owner_ && channel >= 0 && channel < 16)
    owner_->AdjustChannelEventCount(static_cast<unsigned>(channel), -1);

  if (!notify) return com::S_OK;
  const bool changed =
      was_note_on && channel >= 0 && CheckInstrumentStart(static_cast<unsigned>(channel));
  // Without a snapshot the removal is not announced, since its old state could not be told.
  if (snapshot || !snapshot_wanted)
    FireEventRemoved(event_id, channel, snapshot.get(), changed, was_program_change);
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::RepositionEvent(std::uint32_t event_id, bool notify) {
  CLocalMIDIEvent* r = table_.find(event_id);
  if (!r || list_.find(event_id).at_end()) return com::E_FAIL;
  read_only_since_clear_ = false;
  ListErase(event_id);
  const EventList::Iterator at = FindInsertPosition(*r, head());
  ListInsert(at, at.position(), event_id);
  SettleDelta(event_id);
  bool changed = false;
  if (r->is_channel() && r->status() == status::kProgramChange)
    changed = CheckInstrumentStart(r->channel());
  if (notify && owner_) {
    if (changed)
      owner_->notifier().TrackPropertyChanged(track_id_);
    else
      owner_->notifier().EventOrderChanged(track_id_);
  }
  return com::S_OK;
}

// --- The implicit-instrument marker ----------------------------------------------------------

void CLocalMIDITrack::SortProgChanges(unsigned channel) {
  if (channel < 16) program_changes_[channel].sort(TimeLookup());
}

CLocalMIDITrack::Position CLocalMIDITrack::FirstInstrumentEvent(unsigned channel) const {
  return list_.first_instrument_event(channel).position();
}

bool CLocalMIDITrack::CheckInstrumentStart(unsigned channel) {
  if (channel >= 16) return false;
  ProgramChangeList& list = program_changes_[channel];
  const auto time_of = TimeLookup();
  bool changed = list.present_order_broken(time_of);
  list.sort(time_of);
  const Position first = FirstInstrumentEvent(channel);
  if (first == kNone) return changed;
  // A marker that came with the list from another channel (SwapChannels keeps its value) is the
  // marker of this list all the same: a list holds one marker at most.
  const bool starts_with_marker = !list.empty() && ProgramChangeList::IsMarker(list.front());
  if (table_.find(first)->status() == status::kProgramChange) {
    if (starts_with_marker) {
      list.remove(list.front());
      changed = true;
    }
  } else if (!starts_with_marker) {
    list.append(ProgramChangeList::MarkerFor(static_cast<int>(channel)));
    list.sort(time_of);
    changed = true;
  }
  return changed;
}

// --- Inserting -----------------------------------------------------------------------------

com::HRESULT CLocalMIDITrack::InsertChannelEvent(std::int32_t status, std::uint8_t channel,
                                                 std::uint32_t time, std::uint8_t data1,
                                                 std::uint8_t data2, bool notify,
                                                 std::uint32_t* out_id,
                                                 bool* out_instrument_changed) {
  CLocalMIDIEvent record = CLocalMIDIEvent::Channel(time, status);
  record.set_channel(channel);
  record.set_data1(data1);
  record.set_data2(data2);
  MarkModified();
  std::uint32_t id = kNoEvent;
  if (com::failed(AddEvent(record, {}, 0, head(), false, notify, &id))) return com::E_FAIL;
  if (out_id) *out_id = id;
  const bool changed = CheckInstrumentStart(channel);
  if (out_instrument_changed) *out_instrument_changed = changed;
  if (notify && changed && owner_) return owner_->notifier().TrackPropertyChanged(track_id_);
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::InsertMetaEvent(std::uint8_t meta_type, std::uint32_t time,
                                              const std::uint8_t* data, std::size_t length,
                                              bool before_first_channel_event, bool notify,
                                              std::uint32_t* out_id) {
  const CLocalMIDIEvent record = CLocalMIDIEvent::Meta(time, meta_type);
  const std::span<const std::uint8_t> bytes(data, length);
  MarkModified();
  Position start = head();
  bool exact = false;
  if (before_first_channel_event) {
    // Directly before the first channel event, as long as that keeps the list in time order;
    // otherwise the ordering rule decides.
    const EventList::Iterator first = list_.first_channel_event();
    if (!first.at_end() && time <= table_.find(*first)->time_stamp()) {
      EventList::Iterator before = first;
      if (first == list_.begin() || table_.find(*--before)->time_stamp() <= time) {
        start = *first;
        exact = true;
      }
    }
  }
  return AddEvent(record, bytes, 0, start, exact, notify, out_id) == com::S_OK ? com::S_OK
                                                                               : com::E_FAIL;
}

com::HRESULT CLocalMIDITrack::InsertSystemEvent(std::int32_t status, std::uint32_t time,
                                                const std::uint8_t* data, std::size_t length,
                                                bool notify, std::uint32_t* out_id) {
  const CLocalMIDIEvent record = CLocalMIDIEvent::System(time, status);
  MarkModified();
  return AddEvent(record, std::span<const std::uint8_t>(data, length), 0, head(), false, notify,
                  out_id) == com::S_OK
             ? com::S_OK
             : com::E_FAIL;
}

// --- Changing one event --------------------------------------------------------------------

com::ComPtr<com::IStream> CLocalMIDITrack::Snapshot(std::uint32_t event_id) const {
  const CLocalMIDIEvent* event = table_.find(event_id);
  if (!event) return nullptr;
  com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream();
  if (!stream) return nullptr;
  // The time stamp stands in for the delta time, so that the stream read back from time 0 puts
  // the event where it was.
  if (com::failed(WriteEvent(*stream, *event, DataOf(*event), event->time_stamp(), true)))
    return nullptr;
  const std::uint32_t places[] = {PlaceOf(event_id)};
  return PlacedStream(std::move(stream), places);
}

com::HRESULT CLocalMIDITrack::SetEventTime(std::uint32_t event_id, std::uint32_t time,
                                           bool notify) {
  CLocalMIDIEvent* r = table_.find(event_id);
  if (!r) return com::E_FAIL;
  com::ComPtr<com::IStream> snapshot;
  if (notify && SequenceHeard()) snapshot = Snapshot(event_id);
  if (CLocalChannelEvent* e = AsChannel(r); e && e->channel() < 16 && time != r->time_stamp()) {
    // A program change whose time changes may now stand out of place in the list that holds it,
    // and a control change out of place in its controller list.
    if (const int listed = ProgramListOf(event_id, *e); listed >= 0)
      program_changes_[listed].entry_moved(static_cast<std::int32_t>(event_id));
    if (e->status() == status::kControlChange && e->data1() < 128) {
      if (ControllerList* list = ControllerListFor(e->data1(), e->channel()))
        NoteControllerMove(*list, event_id, time);
    }
  }
  // The event's own distance and that of the event after it change with the time.
  const Position next = NextOf(event_id);
  PinDelta(event_id);
  PinDelta(next);
  r->set_time_stamp(time);
  // The sequence keeps its tempo events in time order; a moved one takes its new place there.
  if (const CLocalMetaEvent* m = AsMeta(r); m && owner_ && m->meta_type() == meta_type::kTempo) {
    owner_->UnregisterTempoEvent(track_id_, event_id);
    owner_->RegisterTempoEvent(track_id_, event_id);
  }
  MarkModified();
  // The repositioning notifies; a listener may remove the event meanwhile.
  const std::int32_t channel = ChannelOf(*r);
  RepositionEvent(event_id, notify);
  SettleDelta(next);
  if (notify) FireEventPropertyChanged(event_id, channel, snapshot.get());
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::ChangeEventProperty(
    std::uint32_t event_id, const std::function<void(CLocalMIDIEvent&)>& change,
    bool announce_data_changed) {
  CLocalMIDIEvent* r = table_.find(event_id);
  if (!r) return com::E_FAIL;
  com::ComPtr<com::IStream> snapshot;
  if (SequenceHeard()) snapshot = Snapshot(event_id);
  const std::uint8_t pitch = r->data1();
  const std::int32_t slot = ControllerSlotOf(*r);
  change(*r);
  KeepControllerListed(event_id, slot, *r);
  // The list summarises the pitches of its blocks for the ordering rule.
  if (r->is_channel() && r->data1() != pitch) list_.refresh(event_id);
  MarkModified();
  // Taken before any notification, after which a listener may have removed the event.
  const std::int32_t channel = ChannelOf(*r);
  if (announce_data_changed && owner_) {
    owner_->notifier().DataChanged();
    com::ComPtr<CMIDITrack> object = owner_->TrackObjectFor(track_id_);
    if (object) object->notifier().DataChanged();
  }
  FireEventPropertyChanged(event_id, channel, snapshot.get());
  return com::S_OK;
}

com::HRESULT CLocalMIDITrack::PutChannelStatus(std::uint32_t event_id, std::int32_t new_status) {
  CLocalChannelEvent* e = AsChannel(table_.find(event_id));
  if (!e) return com::E_FAIL;
  const int listed = ProgramListOf(event_id, *e);
  const std::int32_t slot = ControllerSlotOf(*e);
  e->set_status(new_status);
  KeepListed(event_id, *e, listed);
  KeepControllerListed(event_id, slot, *e);
  list_.refresh(event_id);
  return com::S_OK;
}

void CLocalMIDITrack::NoteControllerMove(ControllerList& list, std::uint32_t id,
                                         std::uint32_t new_time) {
  // The list keeps the entry where it stands and learns its new time; it stays in time order
  // when the new time still fits between its neighbours.
  const bool fits = list.ids.moved(id, new_time);
  list.in_time_order = list.in_time_order && fits;
}

// --- Notifications -------------------------------------------------------------------------

void CLocalMIDITrack::FireEventAdded(std::uint32_t id, std::int32_t channel) {
  if (com_object_) com_object_->notifier().EventAdded(id, channel);
  if (owner_) owner_->notifier().EventAdded(track_id_, id);
}

void CLocalMIDITrack::FireEventRemoved(std::uint32_t id, std::int32_t channel,
                                       com::IStream* snapshot, bool instrument_changed,
                                       bool was_program_change) {
  if (com_object_) com_object_->notifier().EventRemoved(id, channel);
  if (!owner_) return;
  owner_->notifier().EventRemoved(track_id_, id, channel, snapshot);
  if (instrument_changed || was_program_change) owner_->notifier().TrackPropertyChanged(track_id_);
}

void CLocalMIDITrack::FireEventPropertyChanged(std::uint32_t id, std::int32_t channel,
                                               com::IStream* snapshot) {
  if (!owner_) return;
  // The track's listeners hear of it through the track's COM object, made now if need be.
  if (com::ComPtr<CMIDITrack> object = owner_->TrackObjectFor(track_id_))
    object->notifier().EventPropertyChanged(id, channel);
  owner_->notifier().EventPropertyChanged(track_id_, id, snapshot);
}

// --- Queries -------------------------------------------------------------------------------

com::HRESULT CLocalMIDITrack::GetEvent(std::uint32_t event_id, com::IUnknown* keep_alive,
                                       IMIDIEvent** out) const {
  const CLocalMIDIEvent* r = table_.find(event_id);
  if (!r) return com::E_FAIL;
  return CreateEventObject(*r, out, owner_, track_id_, event_id, keep_alive,
                           owner_ ? owner_->FindTrack(track_id_) : nullptr);
}

com::HRESULT CLocalMIDITrack::FindEvent(IMIDIEvent* event, std::uint32_t* out_id) const {
  return FindEventAt(event, kAnyPlace, out_id);
}

com::HRESULT CLocalMIDITrack::FindEventAt(IMIDIEvent* event, std::uint32_t place,
                                          std::uint32_t* out_id) const {
  if (!out_id) return com::E_POINTER;
  if (!event) return com::E_POINTER;
  std::uint32_t time = 0;
  if (com::failed(event->get_TimeStamp(&time))) return com::E_FAIL;

  // The candidates are the events of that time; the walk from the head would stop at the first
  // later one.
  // An equal event at the place asked for wins over the first equal one.
  const auto candidates = [&](auto&& matches) -> com::HRESULT {
    std::optional<std::uint32_t> first;
    std::uint32_t k = 0;
    for (EventList::Iterator it = list_.lower_bound(list_.begin(), time); !it.at_end(); ++it, ++k) {
      const CLocalMIDIEvent& x = *table_.find(*it);
      if (x.time_stamp() != time) break;
      if (!matches(x)) continue;
      if (place == kAnyPlace || k == place) {
        *out_id = *it;
        return com::S_OK;
      }
      if (!first) first = *it;
      if (k > place) break;
    }
    if (!first) return com::E_FAIL;
    *out_id = *first;
    return com::S_OK;
  };

  if (com::ComPtr<IMIDIChannelEvent> channel_event =
          com::ComPtr<IMIDIEvent>::share(event).query<IMIDIChannelEvent>()) {
    MIDISTATUS st = mcUnknown;
    std::uint8_t data1 = 0, data2 = 0, channel = 0;
    if (com::failed(channel_event->get_Status(&st)) ||
        com::failed(channel_event->get_Data1(&data1)) ||
        com::failed(channel_event->get_Data2(&data2)) ||
        com::failed(channel_event->get_Channel(&channel)))
      return com::E_FAIL;
    const bool compare_data2 = !CLocalChannelEvent::HasOneDataByte(st);
    return candidates([&](const CLocalMIDIEvent& x) {
      const CLocalChannelEvent* c = AsChannel(&x);
      return c && c->channel() == channel && c->status() == st && c->data1() == data1 &&
             (!compare_data2 || c->data2() == data2);
    });
  }

  // Data read into an empty byte array, so that an event without data (whose getter leaves the
  // VARIANT alone) compares as empty.
  const auto read_data = [](auto& source, std::vector<std::uint8_t>* out) {
    com::VARIANT value = com::VARIANT(com::SafeArray::create(com::VT_UI1, 0));
    if (com::failed(source->get_MetaData(&value))) return false;
    auto bytes = BytesOf(value);
    if (!bytes) return false;
    *out = std::move(*bytes);
    return true;
  };

  if (com::ComPtr<IMIDIMetaEvent> meta =
          com::ComPtr<IMIDIEvent>::share(event).query<IMIDIMetaEvent>()) {
    std::vector<std::uint8_t> data;
    std::uint8_t type = 0;
    if (!read_data(meta, &data) || com::failed(meta->get_MetaType(&type))) return com::E_FAIL;
    return candidates([&](const CLocalMIDIEvent& x) {
      const CLocalMetaEvent* m = AsMeta(&x);
      return m && m->meta_type() == type && std::ranges::equal(DataOf(*m), data);
    });
  }

  if (com::ComPtr<IMIDISystemEvent> system =
          com::ComPtr<IMIDIEvent>::share(event).query<IMIDISystemEvent>()) {
    std::vector<std::uint8_t> data;
    if (!read_data(system, &data)) return com::E_FAIL;
    return candidates([&](const CLocalMIDIEvent& x) {
      const CLocalSystemEvent* s = AsSystem(&x);
      return s && std::ranges::equal(DataOf(*s), data);
    });
  }
  return com::E_FAIL;
}

com::HRESULT CLocalMIDITrack::GetFinalEventID(std::uint32_t* out_id) const {
  if (!out_id) return com::E_POINTER;
  if (list_.empty()) return com::E_FAIL;
  *out_id = list_.back();
  return com::S_OK;
}

void CLocalMIDITrack::ComputeDeltaTimes(Position first, Position stop) {
  if (first == head() && stop == kNone) {
    // Every event's delta time becomes its distance from the one before: nothing to keep.
    deltas_.clear();
    if (zero_deltas_ > 0) {
      table_.for_each([](std::uint32_t, CLocalMIDIEvent& r) { r.set_zero_delta(false); });
      zero_deltas_ = 0;
    }
    return;
  }
  std::uint32_t previous = 0;
  for (EventList::Iterator it = list_.find(first); !it.at_end() && *it != stop; ++it) {
    const std::uint32_t t = table_.find(*it)->time_stamp();
    SetDeltaTime(*it, t - previous);
    previous = t;
  }
}

std::u16string CLocalMIDITrack::GetTrackname() const {
  const CLocalMetaEvent* m = AsMeta(table_.find(trackname_event_id_));
  if (!m) return u"Unknown";
  const std::span<const std::uint8_t> data = DataOf(*m);
  // The text ends at the first zero byte, as a C string read of the data would.
  std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
  bytes = bytes.substr(0, bytes.find('\0'));
  return text::from_ansi(bytes);
}

com::HRESULT CLocalMIDITrack::PutTrackname(std::u16string_view name) {
  const std::string bytes = text::to_ansi(name);
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  if (trackname_event_id_ == kNoEvent) {
    std::uint32_t id = kNoEvent;
    if (com::succeeded(
            InsertMetaEvent(meta_type::kTrackName, 0, data, bytes.size(), true, true, &id)))
      trackname_event_id_ = id;
    return com::S_OK;
  }
  if (AsMeta(table_.find(trackname_event_id_))) {
    ChangeEventProperty(trackname_event_id_, [&](CLocalMIDIEvent& e) {
      SetData(e, std::span<const std::uint8_t>(data, bytes.size()));
    });
  }
  return com::S_OK;
}

std::string CLocalMIDITrack::DescribeAllEvents() const {
  std::string out;
  char line[160];
  if (list_.empty()) out += "No events.\r\n";
  for (EventList::Iterator it = list_.begin(); !it.at_end(); ++it) {
    const CLocalMIDIEvent& e = *table_.find(*it);
    std::snprintf(line, sizeof line, "Start : %i,\t KEY : %i,\t STATUS : 0x%X",
                  static_cast<int>(e.time_stamp()), static_cast<int>(*it),
                  static_cast<unsigned>(e.status()));
    out += line;
    if (const CLocalChannelEvent* c = AsChannel(&e)) {
      std::snprintf(line, sizeof line, ",\t CHANNEL : %i,\t DATA1 : 0x%X,\t DATA2 : 0x%X",
                    int{c->channel()}, unsigned{c->data1()}, unsigned{c->data2()});
      out += line;
    } else if (const CLocalMetaEvent* m = AsMeta(&e)) {
      std::snprintf(line, sizeof line, ",\t META TYPE : %i", int{m->meta_type()});
      out += line;
    }
    out += "\r\n";
  }
  out +=
      "\r\nCommon Status Bytes: \r\n\r\n"
      "\t0x80 == NoteOff,\r\n"
      "\t0x90 == NoteOn, \r\n"
      "\t0xC0 == Prog Change\r\n";
  return out;
}

void CLocalMIDITrack::ShowAllEvents() const {
  ui::ShowMessageBox("Info", DescribeAllEvents(), ui::MessageIcon::Information);
}

com::HRESULT CLocalMIDITrack::ClearEvents() {
  // The sequence's tempo list names events of its tracks; these are gone for good.
  if (owner_) owner_->UnregisterTrackTempoEvents(track_id_);
  list_.clear();
  table_.clear();
  payloads_.clear();
  deltas_.clear();
  zero_deltas_ = 0;
  size_max_ = 0;
  flagged_records_ = 0;
  read_besides_channels_ = {};
  read_only_since_clear_ = true;
  controllers_.clear();
  for (ProgramChangeList& p : program_changes_)
    p.clear();
  listed_elsewhere_.clear();
  // What was found in the events goes with them: the vibra-alert and LED set-ups and the
  // track-name event would otherwise name events that no longer exist, and keep a channel a
  // vibra-alert channel that has none of its events.
  vibra_ = ChannelRoleTable::Make(vibra_.bank_msb_value, vibra_.bank_lsb_value, vibra_.program);
  led_ = ChannelRoleTable::Make(led_.bank_msb_value, led_.bank_lsb_value, led_.program);
  trackname_event_id_ = kNoEvent;
  return com::S_OK;
}

std::unique_ptr<CLocalMIDITrack> CLocalMIDITrack::Copy(CMIDISequence* new_owner) const {
  auto copy = std::make_unique<CLocalMIDITrack>(track_id_, new_owner);
  copy->modified_ = modified_;
  copy->next_event_id_ = next_event_id_;
  copy->trackname_event_id_ = trackname_event_id_;
  copy->vibra_ = vibra_;
  copy->led_ = led_;
  copy->program_changes_ = program_changes_;
  copy->listed_elsewhere_ = listed_elsewhere_;
  copy->controllers_ = controllers_;
  // The records are values and their data handles stay valid in a copy of the arena.
  copy->table_.copy_from(table_);
  copy->payloads_ = payloads_;
  copy->deltas_ = deltas_;
  copy->zero_deltas_ = zero_deltas_;
  copy->size_max_ = size_max_;
  copy->flagged_records_ = flagged_records_;
  copy->read_besides_channels_ = read_besides_channels_;
  copy->read_only_since_clear_ = read_only_since_clear_;
  for (EventList::Iterator it = list_.begin(); !it.at_end(); ++it)
    copy->list_.insert_before(EventList::kEnd, *it);
  return copy;
}

std::uint64_t CLocalMIDITrack::GetSizeMax() const {
  return 8 + size_max_;
}

// --- Swapping channels ---------------------------------------------------------------------

com::HRESULT CLocalMIDITrack::SwapChannels(std::uint8_t a, std::uint8_t b) {
  if (a >= 16 || b >= 16) return com::E_INVALIDARG;
  std::int32_t on_a = 0, on_b = 0;
  for (EventList::Iterator it = list_.begin(); !it.at_end(); ++it) {
    CLocalChannelEvent* e = AsChannel(table_.find(*it));
    if (!e) continue;
    if (e->channel() == a) {
      e->set_channel(b);
      ++on_a;
      MarkModified();
    } else if (e->channel() == b) {
      e->set_channel(a);
      ++on_b;
      MarkModified();
    }
  }
  // The sequence counts channel events per channel: this track's moved across.
  if (owner_) owner_->MoveChannelEventCounts(a, b, on_a - on_b);
  list_.refresh_all();
  vibra_.swap_channels(a, b);
  led_.swap_channels(a, b);
  program_changes_[a].swap(program_changes_[b]);
  for (auto& [id, channel] : listed_elsewhere_) {
    if (channel == a)
      channel = b;
    else if (channel == b)
      channel = a;
  }
  controllers_.swap_channels(a, b);
  if (com_object_) com_object_->notifier().SwapChannels(a, b);
  return owner_ ? owner_->notifier().TrackPropertyChanged(track_id_) : com::S_OK;
}

}  // namespace tonebase
