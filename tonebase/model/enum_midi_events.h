#pragma once
// The event collection of one track (coclass EnumMIDIEvents), made by EnumEvents and
// EnumControllers: a copy of a list of event IDs taken when it is made, with a cursor. Event
// objects are made only when fetched, so they show the event as it is then; an event destroyed
// since the copy was taken makes the fetch that reaches it fail. Next answers S_FALSE when the
// list ends first; Item moves the cursor to the item it answers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/com/com_ptr.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/enum_unknown.h"
#include "platform/com/object.h"
#include "tonebase/midi_collections.h"
#include "tonebase/midi_event.h"

namespace tonebase {

class CMIDISequence;

class CEnumMIDIEvents final
    : public com::Object<com::IEnumUnknown, com::Dispatch<IDispCollection>> {
 public:
  using Ids = std::vector<std::uint32_t>;

  // ids: the events in the order they are handed out. keep_alive is the counted reference on
  // owner that the collection (and every event it hands out) holds.
  CEnumMIDIEvents(CMIDISequence* owner, std::uint32_t track_id, Ids ids, com::IUnknown* keep_alive);
  CEnumMIDIEvents(CMIDISequence* owner, std::uint32_t track_id, std::shared_ptr<const Ids> ids,
                  std::size_t cursor, com::IUnknown* keep_alive);

  // The event at the cursor and its time stamp, moving the cursor past it: S_OK, S_FALSE at the
  // end (nothing written), E_FAIL when the event or its track is gone (the cursor stays).
  com::HRESULT NextEvent(com::ComPtr<IMIDIEvent>* event, std::uint32_t* time);
  // A copy at the same cursor; the ID list itself is shared, since no one changes it.
  com::ComPtr<CEnumMIDIEvents> Copy() const;
  std::size_t size() const { return ids_->size(); }

  // --- IEnumUnknown: fetched may be null for any count ----------------------------------------
  com::HRESULT Next(std::uint32_t celt, com::IUnknown** items, std::uint32_t* fetched) override;
  com::HRESULT Skip(std::uint32_t celt) override;
  com::HRESULT Reset() override;
  com::HRESULT Clone(com::IEnumUnknown** out) override;

  // --- IDispCollection ------------------------------------------------------------------------
  com::HRESULT get_NewEnum(com::IUnknown** ppEnum) override;
  // Resets, skips Index and answers the event there, leaving the cursor on it; E_FAIL past the
  // last item.
  com::HRESULT Item(std::int32_t Index, com::IDispatch** ppItem) override;
  com::HRESULT get_Count(std::int32_t* pCount) override;

 private:
  // The event object of ids[index], or null when it no longer resolves.
  com::ComPtr<IMIDIEvent> Resolve(std::size_t index, std::uint32_t* time) const;

  std::shared_ptr<const Ids> ids_;
  std::size_t cursor_;
  std::uint32_t track_id_;
  CMIDISequence* owner_;
  com::ComPtr<com::IUnknown> sequence_ref_;
};

}  // namespace tonebase
