/*
 * Gives callers COM objects that stand for MIDI events without holding event data: an object keeps
 * a track ID, an event ID and a cached track pointer, and the data stays in the track's records.
 * CreateEventObject makes a fresh object for a record, while EventObjectRecycler reuses a bounded
 * set of objects for callers that step through many events. Calls that touch event data first go
 * through Access, which finds the track and the record anew and yields nothing if the event is
 * gone or is of another kind. Setters then work through the track or the record, so objects naming
 * the same event see the same values.
 */
#include "tonebase/model/midi_event_object.h"

#include <new>
#include <type_traits>

#include "tonebase/model/byte_array.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

// Maps a kind to its class ID at compile time. The last branch takes whatever is neither Channel
// nor Meta, so a further kind would silently get the system event's ID unless it gets a branch of
// its own.
template <EventKind Kind>
constexpr const com::CLSID& ClassOf() {
  if constexpr (Kind == EventKind::Channel)
    return CLSID_MIDIChannelEvent;
  else if constexpr (Kind == EventKind::Meta)
    return CLSID_MIDIMetaEvent;
  else
    return CLSID_MIDISystemEvent;
}

// The result pointer is cleared before the allocation, so a caller that passed a valid pointer
// finds null there when memory runs out.
template <class Object>
com::HRESULT MakeEventObject(IMIDIEvent** out, CMIDISequence* owner, std::uint32_t track_id,
                             std::uint32_t event_id, com::IUnknown* keep_alive,
                             CLocalMIDITrack* track) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  // The ComPtr takes over the reference the object is born with, and detach passes that same
  // reference to the caller. No AddRef is needed, and an extra one would leak the object.
  auto object = com::ComPtr<Object>::adopt(
      new (std::nothrow) Object(owner, track_id, event_id, keep_alive, track));
  if (!object) return com::E_OUTOFMEMORY;
  *out = object.detach();
  return com::S_OK;
}

}  // namespace

// --- Making event objects --------------------------------------------------------------------

com::HRESULT CreateEventObject(const CLocalMIDIEvent& record, IMIDIEvent** out,
                               CMIDISequence* owner, std::uint32_t track_id, std::uint32_t event_id,
                               com::IUnknown* keep_alive, CLocalMIDITrack* track) {
  switch (record.kind()) {
    case EventKind::Channel:
      return MakeEventObject<CMIDIChannelEvent>(out, owner, track_id, event_id, keep_alive, track);
    case EventKind::Meta:
      return MakeEventObject<CMIDIMetaEvent>(out, owner, track_id, event_id, keep_alive, track);
    case EventKind::System:
      return MakeEventObject<CMIDISystemEvent>(out, owner, track_id, event_id, keep_alive, track);
  }
  // Reached only when the kind is none of the three enumerators. MakeEventObject has not run then,
  // so the result pointer is neither checked nor cleared.
  return com::E_FAIL;
}

// --- Recycling the objects of a walk ---------------------------------------------------------

EventObjectRecycler::EventObjectRecycler(CMIDISequence* owner, com::IUnknown* keep_alive)
    : owner_(owner), keep_alive_(com::ComPtr<com::IUnknown>::share(keep_alive)) {}

EventObjectRecycler::~EventObjectRecycler() = default;

// Each kind has a ring of its own because an object's C++ class is fixed: a channel object can be
// pointed at another channel event but cannot become a meta event. Null means an unknown kind or
// no memory.
IMIDIEvent* EventObjectRecycler::Hand(EventKind kind, std::uint32_t track_id,
                                      std::uint32_t event_id, CLocalMIDITrack* track) {
  switch (kind) {
    case EventKind::Channel:
      return HandFrom(channel_, track_id, event_id, track);
    case EventKind::Meta:
      return HandFrom(meta_, track_id, event_id, track);
    case EventKind::System:
      return HandFrom(system_, track_id, event_id, track);
  }
  return nullptr;
}

// Tries the oldest object of the ring first and makes a new one only if that one refuses to be
// reissued. Only the oldest is tried, so a call costs one check however many objects are kept.
template <class Object>
IMIDIEvent* EventObjectRecycler::HandFrom(Ring<Object>& ring, std::uint32_t track_id,
                                          std::uint32_t event_id, CLocalMIDITrack* track) {
  std::vector<com::ComPtr<Object>>& objects = ring.objects;
  if (!objects.empty()) {
    Object* oldest = objects[ring.oldest].get();
    if (oldest->Reissue(track_id, event_id, track)) {
      // The reissued object is now the newest, and moving the index on makes the next slot the
      // oldest. The index wraps at the current size, not at kMaxKept, since the ring may still be
      // growing.
      if (++ring.oldest == objects.size()) ring.oldest = 0;
      return oldest;
    }
  }
  auto made = com::ComPtr<Object>::adopt(
      new (std::nothrow) Object(owner_, track_id, event_id, keep_alive_.get(), track));
  if (!made) return nullptr;
  Object* object = made.get();
  object->AddRef();  // the caller's; the ring keeps the first
  // The new object goes in as the newest, just before the oldest; when the ring is full it
  // takes the oldest's place, which its holders then keep alive alone.
  if (objects.size() < kMaxKept) {
    try {
      // Inserting at the oldest's index shifts the oldest one place up, and the increment below
      // follows it. With B and A kept and A the oldest at index 1, adding C gives B, C, A and the
      // index becomes 2, still A. Read round from there the order is A, B, C, from oldest to
      // newest.
      objects.insert(objects.begin() + static_cast<std::ptrdiff_t>(ring.oldest), std::move(made));
    } catch (const std::bad_alloc&) {
      return object;  // handed out unkept: `made` still holds the ring's reference
    }
  } else {
    objects[ring.oldest] = std::move(made);
  }
  // After an insertion this steps back onto the same oldest object; after a replacement it moves
  // to the next oldest. For the first object the index goes from 0 to 1, equals the size and wraps
  // to 0.
  if (++ring.oldest == objects.size()) ring.oldest = 0;
  return object;
}

// --- Every event object ----------------------------------------------------------------------

template <class I, EventKind Kind>
void CMIDIEventImpl<I, Kind>::Remember(CLocalMIDITrack* track) {
  // The sequence's count of destroyed tracks is stored with the pointer as proof of its validity.
  // Without a track no count is needed, because Track then goes straight to the lookup by ID.
  track_ = track;
  if (track_) tracks_destroyed_ = owner_->tracks_destroyed();
}

template <class I, EventKind Kind>
CLocalMIDITrack* CMIDIEventImpl<I, Kind>::Track() const {
  // A track the sequence destroyed since may have left its ID to nothing, or (in a file read
  // again) to another track: the ID decides then, as it did when the object was handed out.
  if (track_ && owner_->tracks_destroyed() == tracks_destroyed_) return track_;
  return owner_->FindTrack(track_id_);
}

// Returns either both track and record or neither, so callers need only one test. The result holds
// raw pointers and is meant for the current call, not for keeping.
template <class I, EventKind Kind>
CAccessEvent CMIDIEventImpl<I, Kind>::Access() const {
  CAccessEvent access;
  access.track = Track();
  if (access.track) {
    CLocalMIDIEvent* r = access.track->Find(event_id_);
    // An event ID may by now lead to an event of another kind. Refusing it here is what lets the
    // channel setters cast the record to CLocalChannelEvent without a check of their own.
    if (r && r->kind() == Kind) access.record = r;
  }
  if (!access.record) access.track = nullptr;
  return access;
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::get_Status(MIDISTATUS* status) {
  if (!status) return com::E_POINTER;
  const auto e = Access();
  if (!e) return com::E_FAIL;
  *status = static_cast<MIDISTATUS>(e.record->status());
  return com::S_OK;
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::put_Status(MIDISTATUS status) {
  // Decided at compile time: only channel objects contain the code that changes a status, and the
  // other kinds refuse even when their event no longer exists.
  if constexpr (Kind == EventKind::Channel) {
    const auto e = Access();
    if (!e) return com::E_FAIL;
    return e.track->PutChannelStatus(event_id_, status);
  } else {
    return com::E_NOTIMPL;
  }
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::get_EventID(std::uint32_t* id) {
  if (!id) return com::E_POINTER;
  *id = event_id_;
  return com::S_OK;
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::get_TrackID(std::uint32_t* id) {
  if (!id) return com::E_POINTER;
  *id = track_id_;
  return com::S_OK;
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::get_TimeStamp(std::uint32_t* ticks) {
  if (!ticks) return com::E_POINTER;
  const auto e = Access();
  if (!e) return com::E_FAIL;
  *ticks = e.record->time_stamp();
  return com::S_OK;
}

// The change goes through the track rather than straight into the record, with the event named by
// its ID.
template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::put_TimeStamp(std::uint32_t ticks) {
  const auto e = Access();
  if (!e) return com::E_FAIL;
  return e.track->SetEventTime(event_id_, ticks, true);
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::get_DeltaTime(std::uint32_t* ticks) {
  if (!ticks) return com::E_POINTER;
  const auto e = Access();
  if (!e) return com::E_FAIL;
  *ticks = e.track->DeltaTime(event_id_);
  return com::S_OK;
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::put_DeltaTime(std::uint32_t ticks) {
  const auto e = Access();
  if (!e) return com::E_FAIL;
  e.track->SetDeltaTime(event_id_, ticks);
  return com::S_OK;
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::GetClassID(com::CLSID* clsid) {
  if (!clsid) return com::E_POINTER;
  *clsid = ClassOf<Kind>();
  return com::S_OK;
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::IsDirty() {
  const auto e = Access();
  if (!e) return com::E_FAIL;
  // Both results are success codes, so callers must compare with S_OK; a plain success test would
  // take an unmodified event for a dirty one.
  return e.record->modified() ? com::S_OK : com::S_FALSE;
}

// Reads nothing from the stream: the result only tells whether the event can still be reached.
template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::Load(com::IStream*) {
  return Access() ? com::S_OK : com::E_FAIL;
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::Save(com::IStream* stream, bool clear_dirty) {
  const auto e = Access();
  if (!e || !stream) return com::E_FAIL;
  // Whatever failure the track reports reaches the caller as E_FAIL.
  return com::succeeded(e.track->WriteEventTo(*stream, event_id_, clear_dirty, true)) ? com::S_OK
                                                                                      : com::E_FAIL;
}

template <class I, EventKind Kind>
com::HRESULT CMIDIEventImpl<I, Kind>::GetSizeMax(std::uint64_t* size) {
  if (!size) return com::E_POINTER;
  const auto e = Access();
  if (!e) return com::E_FAIL;
  *size = e.track->MaxSizeOf(*e.record);
  return com::S_OK;
}

// The member templates are defined in this source file, so these instantiations supply the code
// that other translation units link against. A new kind of event object needs a line here too.
template class CMIDIEventImpl<IMIDIChannelEvent, EventKind::Channel>;
template class CMIDIEventImpl<IMIDIMetaEvent, EventKind::Meta>;
template class CMIDIEventImpl<IMIDISystemEvent, EventKind::System>;

// --- Channel events --------------------------------------------------------------------------

com::HRESULT CMIDIChannelEvent::get_Channel(std::uint8_t* channel) {
  if (!channel) return com::E_POINTER;
  const auto e = Access();
  if (!e) return com::E_FAIL;
  *channel = e.record->channel();
  return com::S_OK;
}

com::HRESULT CMIDIChannelEvent::get_Data1(std::uint8_t* value) {
  if (!value) return com::E_POINTER;
  const auto e = Access();
  if (!e) return com::E_FAIL;
  *value = e.record->data1();
  return com::S_OK;
}

com::HRESULT CMIDIChannelEvent::put_Data1(std::uint8_t value) {
  const auto e = Access();
  if (!e) return com::E_FAIL;
  // A new program for a program change changes what the channel sounds like: announced as a
  // data change of the track besides the event's own change.
  const bool program = e.record->status() == mcProgramChange;
  return e.track->ChangeEventProperty(
      event_id_,
      [value](CLocalMIDIEvent& r) { static_cast<CLocalChannelEvent&>(r).set_data1(value); },
      program);
}

com::HRESULT CMIDIChannelEvent::get_Data2(std::uint8_t* value) {
  if (!value) return com::E_POINTER;
  const auto e = Access();
  if (!e) return com::E_FAIL;
  *value = e.record->data2();
  return com::S_OK;
}

com::HRESULT CMIDIChannelEvent::put_Data2(std::uint8_t value) {
  const auto e = Access();
  if (!e) return com::E_FAIL;
  return e.track->ChangeEventProperty(event_id_, [value](CLocalMIDIEvent& r) {
    static_cast<CLocalChannelEvent&>(r).set_data2(value);
  });
}

com::HRESULT CMIDIChannelEvent::get_StopTimeStamp(std::uint32_t* ticks) {
  if (!ticks) return com::E_POINTER;
  const auto e = Access();
  if (!e || e.record->status() != mcNoteOn) return com::E_FAIL;
  // A note-on whose note-off cannot be found reports its own time as the stop time, that is, a
  // length of zero. A note-on at 480 linked to a note-off at 720 gives 720, and without that
  // note-off 480.
  const CLocalMIDIEvent* off = e.track->Find(e.record->note_off_id());
  *ticks = off ? off->time_stamp() : e.record->time_stamp();
  return com::S_OK;
}

com::HRESULT CMIDIChannelEvent::put_StopTimeStamp(std::uint32_t ticks) {
  const auto e = Access();
  if (!e || e.record->status() != mcNoteOn) return com::E_FAIL;
  // The ID is copied out first, and after the move neither pointer in e is used again, because
  // listeners may have invalidated both.
  const std::uint32_t off = e.record->note_off_id();
  // With no note-off to move, the call succeeds and changes nothing.
  if (!e.track->Find(off)) return com::S_OK;
  e.track->SetEventTime(off, ticks, true);
  // The move notifies; a listener may have destroyed the track meanwhile.
  if (CLocalMIDITrack* track = owner_->FindTrack(track_id_)) track->MarkModified();
  return com::S_OK;
}

com::HRESULT CMIDIChannelEvent::get_EventStopID(std::uint32_t* id) {
  if (!id) return com::E_POINTER;
  const auto e = Access();
  if (!e || e.record->status() != mcNoteOn) return com::E_FAIL;
  *id = e.record->note_off_id();
  return com::S_OK;
}

com::HRESULT CMIDIChannelEvent::put_EventStopID(std::uint32_t id) {
  const auto e = Access();
  if (!e || e.record->status() != mcNoteOn) return com::E_FAIL;
  // Only the link is rewritten: neither note event moves. The stop time read afterwards is that of
  // the event now named, or the note-on's own if the ID finds none.
  e.record->set_note_off_id(id);
  e.track->MarkModified();
  return com::S_OK;
}

// --- Meta events -----------------------------------------------------------------------------

com::HRESULT CMIDIMetaEvent::get_MetaType(std::uint8_t* type) {
  if (!type) return com::E_POINTER;
  const auto e = Access();
  if (!e) return com::E_FAIL;
  *type = e.record->meta_type();
  return com::S_OK;
}

com::HRESULT CMIDIMetaEvent::get_MetaData(com::VARIANT* data) {
  if (!data) return com::E_POINTER;
  const auto e = Access();
  if (!e) return com::E_FAIL;
  // An event without data thus succeeds without writing a result, so the caller should pass in a
  // VARIANT whose contents it can recognise.
  if (e.track->DataOf(*e.record).empty()) return com::S_OK;  // the caller's VARIANT stays as it was
  com::VARIANT bytes = ByteArrayVariant(e.track->DataOf(*e.record));
  // Data is known to be present here, so an empty VARIANT can only mean that the array could not
  // be made. The caller's value is replaced only after this test.
  if (bytes.empty()) return com::E_OUTOFMEMORY;
  *data = std::move(bytes);
  return com::S_OK;
}

com::HRESULT CMIDIMetaEvent::put_MetaData(const com::VARIANT& data) {
  const auto e = Access();
  if (!e) return com::E_FAIL;
  // Converted before the track is touched, so an unsuitable VARIANT leaves the event as it was and
  // triggers no change.
  auto bytes = BytesOf(data);
  if (!bytes) return com::E_INVALIDARG;
  CLocalMIDITrack* track = e.track;
  // The lambda refers to local variables, so it must run before ChangeEventProperty returns and
  // must not be stored.
  return track->ChangeEventProperty(event_id_,
                                    [&](CLocalMIDIEvent& r) { track->SetData(r, *bytes); });
}

// --- System events ---------------------------------------------------------------------------

com::HRESULT CMIDISystemEvent::get_MetaData(com::VARIANT* data) {
  if (!data) return com::E_POINTER;
  const auto e = Access();
  if (!e) return com::E_FAIL;
  com::VARIANT bytes = ByteArrayVariant(e.track->DataOf(*e.record));
  if (bytes.empty()) return com::E_OUTOFMEMORY;
  *data = std::move(bytes);
  return com::S_OK;
}

com::HRESULT CMIDISystemEvent::get_ManufacturerID(std::uint32_t* id) {
  if (!id) return com::E_POINTER;
  const auto e = Access();
  // Other system events have no manufacturer and fail here, while a system exclusive event without
  // data gets E_UNEXPECTED, so a caller can tell the two cases apart.
  if (!e || e.record->status() != msSystemExclusive) return com::E_FAIL;
  if (e.track->DataOf(*e.record).empty()) return com::E_UNEXPECTED;
  *id = e.track->DataOf(*e.record).front();
  return com::S_OK;
}

}  // namespace tonebase
