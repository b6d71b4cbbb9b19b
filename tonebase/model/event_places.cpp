// Places of events among the events of their time stamp: the old-state streams that carry them,
// and the reading of a stream back to its places.

#include "tonebase/model/event_places.h"

#include <algorithm>
#include <memory>
#include <new>
#include <numeric>
#include <utility>
#include <vector>

#include "platform/com/object.h"
#include "platform/com/safe_array.h"
#include "tonebase/event_places.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/model/stream_io.h"
#include "tonebase/model/track_encoding.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

// Gives -1 for meta and system events, which have no channel; the notifications below pass that
// value on.
std::int32_t ChannelOf(const CLocalMIDIEvent& e) {
  return e.is_channel() ? e.channel() : -1;
}

// Every stream call goes to the memory stream; clones are plain memory streams.
class CPlacedStream final : public com::Object<com::IStream, IMIDIEventPlaces> {
 public:
  // Takes the places as they come, without looking into the stream: keeping one place per event,
  // in stream order, is up to the caller. InsertEventsAt compares the counts when such a stream is
  // read back.
  CPlacedStream(com::ComPtr<com::MemoryStream> stream, std::vector<std::uint32_t> places)
      : stream_(std::move(stream)), places_(std::move(places)) {}

  // Builds a new array of 32-bit unsigned values on each call, the element type InsertStreamAt
  // asks for. The places are those given at construction; a later Write or SetSize does not alter
  // them.
  com::HRESULT GetPlaces(com::VARIANT* pvarPlaces) override {
    if (!pvarPlaces) return com::E_POINTER;
    *pvarPlaces = com::VARIANT(com::SafeArray::of(places_));
    return com::S_OK;
  }

  com::HRESULT Read(void* buffer, std::uint32_t cb, std::uint32_t* read) override {
    return stream_->Read(buffer, cb, read);
  }
  com::HRESULT Write(const void* buffer, std::uint32_t cb, std::uint32_t* written) override {
    return stream_->Write(buffer, cb, written);
  }
  com::HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* new_position) override {
    return stream_->Seek(move, origin, new_position);
  }
  com::HRESULT SetSize(std::uint64_t size) override { return stream_->SetSize(size); }
  com::HRESULT CopyTo(com::IStream* target, std::uint64_t cb, std::uint64_t* read,
                      std::uint64_t* written) override {
    return stream_->CopyTo(target, cb, read, written);
  }
  com::HRESULT Commit(std::uint32_t flags) override { return stream_->Commit(flags); }
  com::HRESULT Revert() override { return stream_->Revert(); }
  com::HRESULT LockRegion(std::uint64_t offset, std::uint64_t cb,
                          std::uint32_t lock_type) override {
    return stream_->LockRegion(offset, cb, lock_type);
  }
  com::HRESULT UnlockRegion(std::uint64_t offset, std::uint64_t cb,
                            std::uint32_t lock_type) override {
    return stream_->UnlockRegion(offset, cb, lock_type);
  }
  com::HRESULT Stat(com::STATSTG* stat, std::uint32_t flags) override {
    return stream_->Stat(stat, flags);
  }
  com::HRESULT Clone(com::IStream** clone) override { return stream_->Clone(clone); }

 private:
  // Held by reference, so a Read or Seek through this object moves the same position that other
  // holders of the memory stream see.
  com::ComPtr<com::MemoryStream> stream_;
  std::vector<std::uint32_t> places_;
};

// Every event of an event stream at its own times, up to an end-of-track event; E_FAIL for a
// broken stream.
com::HRESULT ReadWholeStream(com::IStream& stream, std::vector<DetachedEvent>* events) {
  // The events gathered before a failure stay in the vector, so callers must look at the result
  // before they use it.
  BufferedReader in(stream);
  std::uint32_t previous = 0;
  std::uint8_t running_status = 0;
  for (;;) {
    DetachedEvent event;
    // The ratio 1.0 leaves the times unscaled. Each record's time builds on the previous one, and
    // the running status is carried from record to record, so the records can only be read in
    // sequence.
    const ReadResult r = ReadEventRecord(in, previous, 1.0, running_status, &event);
    if (r == ReadResult::End) break;
    if (r == ReadResult::Broken) {
      in.finish();
      return com::E_FAIL;
    }
    previous = event.record.time_stamp();
    // The end-of-track event ends the reading without being added, so it needs no place and does
    // not count when the number of events is compared with the number of places.
    if (const CLocalMIDIEvent* meta = AsMeta(&event.record);
        meta && meta->meta_type() == meta_type::kEndOfTrack)
      break;
    events->push_back(std::move(event));
  }
  return com::failed(in.finish()) ? com::E_FAIL : com::S_OK;
}

// Whether one event can take the state of the other by the property puts: the same status and
// channel, or meta type.
bool OfOneKind(const CLocalMIDIEvent& a, const CLocalMIDIEvent& b) {
  if (a.is_channel() != b.is_channel() || a.status() != b.status()) return false;
  if (a.is_channel()) return a.channel() == b.channel();
  const CLocalMetaEvent* meta_a = AsMeta(&a);
  const CLocalMetaEvent* meta_b = AsMeta(&b);
  // Neither being a meta event leaves two system events, for which the equal status tested above
  // is enough. A meta event never matches one that is not.
  if (!meta_a || !meta_b) return !meta_a && !meta_b;
  return meta_a->meta_type() == meta_b->meta_type();
}

}  // namespace

// Copies the places, so the span need only last for the call. A null stream gives null too, just
// as running out of memory does.
com::ComPtr<com::IStream> PlacedStream(com::ComPtr<com::MemoryStream> stream,
                                       std::span<const std::uint32_t> places) {
  if (!stream) return nullptr;
  try {
    return com::make<CPlacedStream>(std::move(stream),
                                    std::vector<std::uint32_t>(places.begin(), places.end()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Counts the events listed before this one at its time stamp, from 0. With events 7, 9 and 4
// listed in that order at time 480, event 4 has place 2. An unknown id gives kAnyPlace.
std::uint32_t CLocalMIDITrack::PlaceOf(std::uint32_t event_id) const {
  const CLocalMIDIEvent* e = table_.find(event_id);
  if (!e) return kAnyPlace;
  std::uint32_t place = 0;
  // The walk ends only at the event itself or at the end of the list, so the count is a place only
  // while the list holds the event.
  for (EventList::Iterator it = list_.lower_bound(list_.begin(), e->time_stamp());
       !it.at_end() && *it != event_id; ++it)
    ++place;
  return place;
}

com::HRESULT CLocalMIDITrack::InsertEventsAt(com::IStream& stream,
                                             std::span<const std::uint32_t> places, bool notify,
                                             std::uint32_t* out_first) {
  if (!out_first) return com::E_POINTER;
  *out_first = kNoEvent;
  // The whole stream first: a broken one or a wrong count adds nothing.
  std::vector<DetachedEvent> events;
  if (com::failed(ReadWholeStream(stream, &events))) return com::E_FAIL;
  // Up to here nothing in the track has changed, so these returns need no undoing. An empty stream
  // with no places succeeds without marking the track modified.
  if (events.size() != places.size()) return com::E_INVALIDARG;
  if (events.empty()) return com::S_OK;
  MarkModified();

  // In the order of the places the events take, each finds the events before it in place.
  std::vector<std::size_t> order(events.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Places are those the events have once all are in. With A and B at one time, X for place 0 and
  // Y for place 2, inserting X first gives X A B, then X A Y B. Taking Y first would end in X A B
  // Y.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const std::uint32_t ta = events[a].record.time_stamp(), tb = events[b].record.time_stamp();
    return ta != tb ? ta < tb : places[a] < places[b];
  });
  // Indexed by stream order although the insertion runs in place order, so the notifications and
  // the first event reported follow the stream.
  std::vector<std::uint32_t> ids(events.size(), kNoEvent);
  for (std::size_t i : order) {
    const CLocalMIDIEvent& record = events[i].record;
    // A note on a channel without any program change first gets that channel's marker in the list.
    // The test against 16 comes before the indexing and keeps it within the table.
    if (record.is_channel() &&
        (record.status() == status::kNoteOn || record.status() == status::kNoteOff) &&
        record.channel() < 16 && program_changes_[record.channel()].empty())
      program_changes_[record.channel()].append(
          ProgramChangeList::MarkerFor(static_cast<int>(record.channel())));
    const std::uint32_t time = record.time_stamp();
    EventList::Iterator at = list_.lower_bound(list_.begin(), time);
    // Stops at the last event of the time stamp, so a place beyond it means the end of that group:
    // place 5 among two events puts the new one third, never among events of a later time.
    for (std::uint32_t k = 0; k < places[i] && !at.at_end() && TimeOf(*at) == time; ++k)
      ++at;
    std::uint32_t id = kNoEvent;
    // An event that could not be added keeps kNoEvent and is passed over below; the others still
    // go in.
    if (com::succeeded(AddEvent(events[i], at.position(), true, false, &id))) ids[i] = id;
  }
  std::vector<std::uint32_t> new_ids;
  for (std::uint32_t id : ids) {
    // Looked up again because a listener told of an earlier event may have removed this one.
    if (id == kNoEvent || !Find(id)) continue;
    new_ids.push_back(id);
    if (*out_first == kNoEvent) *out_first = id;
    if (notify && com_object_) com_object_->notifier().EventAdded(id, ChannelOf(*Find(id)));
  }
  // Pairing waits until all the events are in the list, so a note-on and its note-off can both be
  // found whatever their order of insertion.
  PairNotes(new_ids);
  if (notify) AnnounceEventsRead(new_ids, -1);
  return com::S_OK;
}

// Gives an existing event the state of the single event in the stream, keeping its id, then moves
// it to the wanted place. The checks come before the first change, and listeners are told only
// after the last.
com::HRESULT CLocalMIDITrack::ChangeEventAt(std::uint32_t event_id, com::IStream& stream,
                                            std::uint32_t place) {
  std::vector<DetachedEvent> events;
  if (com::failed(ReadWholeStream(stream, &events))) return com::E_FAIL;
  CLocalMIDIEvent* r = table_.find(event_id);
  if (!r || list_.find(event_id).at_end()) return com::E_FAIL;
  // Exactly one event of the same kind is required. The channel branch below relies on this when
  // it dereferences AsChannel of the read event without a test.
  if (events.size() != 1 || !OfOneKind(*r, events.front().record)) return com::E_INVALIDARG;
  const DetachedEvent& state = events.front();
  com::ComPtr<com::IStream> snapshot;
  // Taken before any change, since it carries the old state to the property notification at the
  // end. When nobody listens it stays null and the cost is saved.
  if (SequenceHeard()) snapshot = Snapshot(event_id);

  // The time as the time stamp put sets it (the lists and the sequence's tempo order follow),
  // the data as the data puts do: the tables keep their view of the event.
  const std::uint32_t time = state.record.time_stamp();
  if (time != r->time_stamp()) SetEventTime(event_id, time, false);
  bool program_changed = false;
  if (CLocalChannelEvent* e = AsChannel(r)) {
    const CLocalChannelEvent& wanted = *AsChannel(&state.record);
    // Compared before set_data1 overwrites the old program; afterwards the two values would always
    // be equal.
    program_changed = e->status() == status::kProgramChange && e->data1() != wanted.data1();
    // The slot is also taken from the old data, so that KeepControllerListed receives where the
    // event was listed together with what it has become.
    const std::int32_t slot = ControllerSlotOf(*e);
    e->set_data1(wanted.data1());
    e->set_data2(wanted.data2());
    KeepControllerListed(event_id, slot, *e);
    list_.refresh(event_id);
  } else if (com::failed(SetData(*r, state.data))) {
    return com::E_OUTOFMEMORY;
  }
  // The ordering rule alone may put it elsewhere among the events of its time.
  if (PlaceOf(event_id) != place) {
    read_only_since_clear_ = false;
    // The follower must be noted before the erase: it loses its predecessor when the event leaves,
    // so its delta has to be settled as well.
    const Position next = NextOf(event_id);
    ListErase(event_id);
    EventList::Iterator at = list_.lower_bound(list_.begin(), time);
    // The event is already out of the list, so the steps count only the others. Moving 7 to place
    // 2 in 7, 9, 4 steps over 9 and 4 and gives 9, 4, 7; with 7 still listed it would land at
    // place 1.
    for (std::uint32_t k = 0; k < place && !at.at_end() && TimeOf(*at) == time; ++k)
      ++at;
    ListInsert(at, at.position(), event_id);
    SettleDelta(event_id);
    SettleDelta(next);
  }
  MarkModified();
  // Read while the event surely exists. The notifications below can run listeners that remove it,
  // after which r must not be used.
  const std::int32_t channel = ChannelOf(*r);
  const bool instrument_changed = r->is_channel() && r->status() == status::kProgramChange &&
                                  CheckInstrumentStart(r->channel());
  if (owner_) {
    if (program_changed) {
      owner_->notifier().DataChanged();
      if (com::ComPtr<CMIDITrack> object = owner_->TrackObjectFor(track_id_))
        object->notifier().DataChanged();
    }
    if (instrument_changed) owner_->notifier().TrackPropertyChanged(track_id_);
  }
  // A listener may have removed the event meanwhile.
  if (table_.find(event_id)) FireEventPropertyChanged(event_id, channel, snapshot.get());
  return com::S_OK;
}

namespace {

// Whether a channel event is the one a role mark describes. A program change has one data byte:
// the second is whatever a read made of it.
bool Describes(const CLocalMIDITrack::RoleMark& mark, const CLocalChannelEvent& e) {
  // The time is not compared here; both callers begin their walk at the first event of the mark's
  // time.
  return e.channel() == mark.channel && e.status() == mark.status && e.data1() == mark.data1 &&
         (e.status() == status::kProgramChange || e.data2() == mark.data2);
}

}  // namespace

// Describes the events holding a role by time and content instead of by id, so that RestoreRoles
// can find them again under other ids. At most 96 marks result: two tables, three roles, 16
// channels.
std::vector<CLocalMIDITrack::RoleMark> CLocalMIDITrack::MarkRoles() const {
  std::vector<RoleMark> marks;
  for (ChannelRoleTable CLocalMIDITrack::*table :
       {&CLocalMIDITrack::vibra_, &CLocalMIDITrack::led_}) {
    for (std::array<std::uint32_t, 16> ChannelRoleTable::*role :
         {&ChannelRoleTable::bank_msb, &ChannelRoleTable::bank_lsb,
          &ChannelRoleTable::program_change}) {
      for (unsigned channel = 0; channel < 16; ++channel) {
        const std::uint32_t id = ((this->*table).*role)[channel];
        const CLocalChannelEvent* e = id == kNoEvent ? nullptr : AsChannel(table_.find(id));
        // A role that is unset, or whose id no longer leads to a channel event, leaves no mark.
        if (!e) continue;
        RoleMark mark{table, role,        channel,    e->time_stamp(),
                      0,     e->status(), e->data1(), e->data2()};
        // Which of the equal events of its time it is: other events of that time may come and
        // go with the state the track reads.
        for (EventList::Iterator at = list_.lower_bound(list_.begin(), mark.time);
             !at.at_end() && *at != id; ++at)
          if (const CLocalChannelEvent* other = AsChannel(table_.find(*at));
              other && Describes(mark, *other))
            ++mark.nth;
        marks.push_back(mark);
      }
    }
  }
  return marks;
}

// Sets only the roles that have a mark and find their event; every other entry keeps the value it
// had.
void CLocalMIDITrack::RestoreRoles(const std::vector<RoleMark>& marks) {
  for (const RoleMark& mark : marks) {
    std::uint32_t seen = 0;
    for (EventList::Iterator at = list_.lower_bound(list_.begin(), mark.time);
         !at.at_end() && at.time() == mark.time; ++at) {
      const CLocalChannelEvent* e = AsChannel(table_.find(*at));
      // The counter advances only for matching events, as the earlier tests cut the expression
      // short. With nth 2 the first two matches see 0 and 1 and are skipped, and the third takes
      // the role.
      if (!e || !Describes(mark, *e) || seen++ < mark.nth) continue;
      ((this->*mark.table).*mark.role)[mark.channel] = *at;
      break;
    }
  }
}

// --- The track object ----------------------------------------------------------------------

com::HRESULT CMIDITrack::GetEventPlace(std::uint32_t ulEventID, std::uint32_t* pulPlace) {
  if (!pulPlace) return com::E_POINTER;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  const std::uint32_t place = track->PlaceOf(ulEventID);
  // An unknown id fails and leaves the caller's value untouched.
  if (place == CLocalMIDITrack::kAnyPlace) return com::E_FAIL;
  *pulPlace = place;
  return com::S_OK;
}

com::HRESULT CMIDITrack::InsertStreamAt(com::IUnknown* pStream, const com::VARIANT& varPlaces,
                                        IMIDIEvent** ppFirstEvent) {
  if (!ppFirstEvent || !pStream) return com::E_POINTER;
  // Checked before the array is fetched, since the result of get_if is dereferenced at once and
  // its elements are read as 32-bit unsigned values.
  if (varPlaces.vt() != (com::VT_ARRAY | com::VT_UI4)) return com::E_INVALIDARG;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  auto stream = com::ComPtr<com::IUnknown>::share(pStream).query<com::IStream>();
  if (!stream) return com::E_INVALIDARG;
  const auto places = varPlaces.get_if<com::SafeArray>()->elements<std::uint32_t>();
  std::uint32_t first = kNoEvent;
  com::HRESULT hr = com::E_FAIL;
  try {
    hr = track->InsertEventsAt(*stream, places, true, &first);
  } catch (const std::bad_alloc&) {
    // The exception becomes a result code here, so that it does not leave through the COM
    // interface.
    return com::E_OUTOFMEMORY;
  }
  if (com::failed(hr)) return hr;
  // The out pointer is written only when the first event still exists and its object can be had;
  // otherwise the call succeeds and leaves it as the caller set it.
  if (first != kNoEvent && track->Find(first)) {
    com::ComPtr<IMIDIEvent> event;
    if (com::succeeded(track->GetEvent(first, sequence_ref_.get(), event.put())))
      *ppFirstEvent = event.detach();
  }
  track->MarkModified();
  return com::S_OK;
}

com::HRESULT CMIDITrack::FindEventAt(IMIDIEvent* pEvent, std::uint32_t ulPlace,
                                     std::uint32_t* pulEventID) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  return track->FindEventAt(pEvent, ulPlace, pulEventID);
}

com::HRESULT CMIDITrack::ChangeEventFromStream(std::uint32_t ulEventID, com::IUnknown* pStream,
                                               std::uint32_t ulPlace) {
  if (!pStream) return com::E_POINTER;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  auto stream = com::ComPtr<com::IUnknown>::share(pStream).query<com::IStream>();
  if (!stream) return com::E_INVALIDARG;
  com::HRESULT hr = com::E_FAIL;
  try {
    hr = track->ChangeEventAt(ulEventID, *stream, ulPlace);
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
  // The change notifies; a listener may have destroyed the track meanwhile.
  if (com::succeeded(hr))
    if (CLocalMIDITrack* still = Local()) still->MarkModified();
  // The result is that of the change itself, even when the track is gone by now.
  return hr;
}

}  // namespace tonebase
