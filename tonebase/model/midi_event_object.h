#pragma once
// The event objects handed to clients (coclasses MIDIChannelEvent, MIDIMetaEvent,
// MIDISystemEvent). Each names one event by (track ID, event ID), holds a counted reference on
// the sequence, and resolves the record again on every call: find the track in the sequence,
// the record in the track, and check its class. Any miss answers E_FAIL and changes nothing.
// The track is found once, when the object is handed out, and kept while the sequence destroys
// no track; after that it is looked up by its ID on every call.
// A new object is made each time a handle is handed out (a walk reuses the objects its caller
// has released, see EventObjectRecycler); two handles held at once are distinct objects that
// show the same state.

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/object.h"
#include "platform/com/persist.h"
#include "tonebase/midi_event.h"
#include "tonebase/model/event_object_pool.h"
#include "tonebase/model/local_event.h"

namespace tonebase {

class CLocalMIDITrack;
class CMIDISequence;

// A new event object of the class that matches the record's kind, naming (track ID, event ID)
// of owner; keep_alive is the counted sequence reference that the object holds, track the
// owner's track of that ID (null: looked up when the object is used). E_POINTER for a null out,
// E_OUTOFMEMORY when the object cannot be made.
com::HRESULT CreateEventObject(const CLocalMIDIEvent& record, IMIDIEvent** out,
                               CMIDISequence* owner, std::uint32_t track_id, std::uint32_t event_id,
                               com::IUnknown* keep_alive, CLocalMIDITrack* track);

// The resolution of a handle: the track and a record of the handle's kind, or nulls.
struct CAccessEvent {
  CLocalMIDITrack* track = nullptr;
  CLocalMIDIEvent* record = nullptr;
  explicit operator bool() const { return record != nullptr; }
};

// What every event object has: identity, resolution, the IMIDIEvent properties and
// IPersistStream. Interface is the object's own interface, Kind the kind of record it names.
template <class Interface, EventKind Kind>
class CMIDIEventImpl : public com::Object<com::Dispatch<Interface>, com::IPersistStream> {
 public:
  // track: the owner's track of track_id, or null to look it up when the object is used.
  CMIDIEventImpl(CMIDISequence* owner, std::uint32_t track_id, std::uint32_t event_id,
                 com::IUnknown* keep_alive, CLocalMIDITrack* track)
      : track_id_(track_id),
        event_id_(event_id),
        keep_alive_(com::ComPtr<com::IUnknown>::share(keep_alive)),
        owner_(owner) {
    Remember(track);
  }

  // A walk makes and releases one object per event: their memory is recycled. The event
  // object classes add no fields, so they all come in this class's size.
  static void* operator new(std::size_t size) {
    using Blocks = RecycledBlocks<sizeof(CMIDIEventImpl)>;
    return size == sizeof(CMIDIEventImpl) ? Blocks::take() : ::operator new(size);
  }
  static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
      return operator new(size);
    } catch (...) {
      return nullptr;
    }
  }
  static void operator delete(void* p, std::size_t size) noexcept {
    if (size == sizeof(CMIDIEventImpl))
      RecycledBlocks<sizeof(CMIDIEventImpl)>::give(p);
    else
      ::operator delete(p);
  }

  com::HRESULT get_Status(MIDISTATUS* status) override;
  com::HRESULT put_Status(MIDISTATUS status) override;
  com::HRESULT get_EventID(std::uint32_t* id) override;
  com::HRESULT get_TrackID(std::uint32_t* id) override;
  com::HRESULT get_TimeStamp(std::uint32_t* ticks) override;
  com::HRESULT put_TimeStamp(std::uint32_t ticks) override;
  com::HRESULT get_DeltaTime(std::uint32_t* ticks) override;
  com::HRESULT put_DeltaTime(std::uint32_t ticks) override;

  com::HRESULT GetClassID(com::CLSID* clsid) override;
  com::HRESULT IsDirty() override;
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, bool clear_dirty) override;
  com::HRESULT GetSizeMax(std::uint64_t* size) override;

 protected:
  CAccessEvent Access() const;

 private:
  friend class EventObjectRecycler;
  // Hands this object out again for another event of the same sequence; false while anyone but
  // the recycler still holds it.
  bool Reissue(std::uint32_t track_id, std::uint32_t event_id, CLocalMIDITrack* track) {
    if (!this->share_if_sole()) return false;
    track_id_ = track_id;
    event_id_ = event_id;
    Remember(track);
    return true;
  }
  void Remember(CLocalMIDITrack* track);
  // The track of track_id_ in owner_, or null.
  CLocalMIDITrack* Track() const;

 protected:
  std::uint32_t track_id_;
  std::uint32_t event_id_;
  com::ComPtr<com::IUnknown> keep_alive_;
  CMIDISequence* owner_;

 private:
  // The track as found when the object was handed out, valid while the owner's count of
  // destroyed tracks is still tracks_destroyed_.
  CLocalMIDITrack* track_ = nullptr;
  std::uint64_t tracks_destroyed_ = 0;
};

class CMIDIChannelEvent final : public CMIDIEventImpl<IMIDIChannelEvent, EventKind::Channel> {
 public:
  using CMIDIEventImpl::CMIDIEventImpl;

  com::HRESULT get_Channel(std::uint8_t* channel) override;
  com::HRESULT get_Data1(std::uint8_t* value) override;
  com::HRESULT put_Data1(std::uint8_t value) override;
  com::HRESULT get_Data2(std::uint8_t* value) override;
  com::HRESULT put_Data2(std::uint8_t value) override;
  com::HRESULT get_StopTimeStamp(std::uint32_t* ticks) override;
  com::HRESULT put_StopTimeStamp(std::uint32_t ticks) override;
  com::HRESULT get_EventStopID(std::uint32_t* id) override;
  com::HRESULT put_EventStopID(std::uint32_t id) override;
};

class CMIDIMetaEvent final : public CMIDIEventImpl<IMIDIMetaEvent, EventKind::Meta> {
 public:
  using CMIDIEventImpl::CMIDIEventImpl;

  com::HRESULT get_MetaType(std::uint8_t* type) override;
  com::HRESULT get_MetaData(com::VARIANT* data) override;
  com::HRESULT put_MetaData(const com::VARIANT& data) override;
};

class CMIDISystemEvent final : public CMIDIEventImpl<IMIDISystemEvent, EventKind::System> {
 public:
  using CMIDIEventImpl::CMIDIEventImpl;

  com::HRESULT get_MetaData(com::VARIANT* data) override;
  com::HRESULT get_ManufacturerID(std::uint32_t* id) override;
};

// The event objects of one walk that hands out millions of them. It keeps a reference on each
// object it handed out, oldest first, and hands the oldest out again, renamed, once every other
// holder has released it: a handle then costs no allocation, no count of the library's living
// objects and no reference on the sequence, and one that a caller still holds is never touched.
// Holders that keep many handles only make it make new objects, as without it.
// Unlike the block pool it recycles under AddressSanitizer too, so that the tests run the reuse
// that every other build runs; a use of a released handle is then not reported by the sanitizer.
class EventObjectRecycler {
 public:
  // keep_alive is the counted sequence reference that every object holds.
  EventObjectRecycler(CMIDISequence* owner, com::IUnknown* keep_alive);
  EventObjectRecycler(const EventObjectRecycler&) = delete;
  EventObjectRecycler& operator=(const EventObjectRecycler&) = delete;
  ~EventObjectRecycler();

  // A reference for the caller to an object of the kind's class naming (track_id, event_id), or
  // null when no object can be made. track: the track of track_id, or null when not known.
  IMIDIEvent* Hand(EventKind kind, std::uint32_t track_id, std::uint32_t event_id,
                   CLocalMIDITrack* track);

 private:
  // The objects of one class in the order they were handed out; `oldest` is the next to check.
  template <class Object>
  struct Ring {
    std::vector<com::ComPtr<Object>> objects;
    std::size_t oldest = 0;
  };
  // Enough for what a caller holds at once in the usual walks (a batch of Next, the events of
  // one playback buffer); past it the oldest held object is left to its holders alone.
  static constexpr std::size_t kMaxKept = 1024;

  template <class Object>
  IMIDIEvent* HandFrom(Ring<Object>& ring, std::uint32_t track_id, std::uint32_t event_id,
                       CLocalMIDITrack* track);

  CMIDISequence* owner_;
  com::ComPtr<com::IUnknown> keep_alive_;
  Ring<CMIDIChannelEvent> channel_;
  Ring<CMIDIMetaEvent> meta_;
  Ring<CMIDISystemEvent> system_;
};

}  // namespace tonebase
