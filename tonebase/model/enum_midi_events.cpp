/*
 * Walks a fixed list of event IDs and turns an ID into an event object only at the moment it is
 * asked for. Fetching goes through Resolve(), which looks up the track and then the event anew, so
 * no pointer to either is kept between calls. The cursor stays within 0 to the list's size, and a
 * failed fetch does not move it. Copies share the ID list but have cursors of their own.
 */
#include "tonebase/model/enum_midi_events.h"

#include <utility>

#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_event_object.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

CEnumMIDIEvents::CEnumMIDIEvents(CMIDISequence* owner, std::uint32_t track_id, Ids ids,
                                 com::IUnknown* keep_alive)
    : CEnumMIDIEvents(owner, track_id, std::make_shared<const Ids>(std::move(ids)), 0, keep_alive) {
}

CEnumMIDIEvents::CEnumMIDIEvents(CMIDISequence* owner, std::uint32_t track_id,
                                 std::shared_ptr<const Ids> ids, std::size_t cursor,
                                 com::IUnknown* keep_alive)
    : ids_(std::move(ids)),
      cursor_(cursor),
      track_id_(track_id),
      owner_(owner),
      sequence_ref_(com::ComPtr<com::IUnknown>::share(keep_alive)) {}

// The index must be below the list's size; it is not checked here. The time is written only once
// the object has been made.
com::ComPtr<IMIDIEvent> CEnumMIDIEvents::Resolve(std::size_t index, std::uint32_t* time) const {
  CLocalMIDITrack* track = owner_ ? owner_->FindTrack(track_id_) : nullptr;
  const CLocalMIDIEvent* record = track ? track->Find((*ids_)[index]) : nullptr;
  if (!record) return nullptr;
  com::ComPtr<IMIDIEvent> event;
  if (com::failed(CreateEventObject(*record, event.put(), owner_, track_id_, (*ids_)[index],
                                    sequence_ref_.get(), track)))
    return nullptr;
  if (time) *time = record->time_stamp();
  return event;
}

com::HRESULT CEnumMIDIEvents::NextEvent(com::ComPtr<IMIDIEvent>* event, std::uint32_t* time) {
  if (cursor_ >= ids_->size()) return com::S_FALSE;
  com::ComPtr<IMIDIEvent> found = Resolve(cursor_, time);
  // The cursor stays on an event that is gone, so repeating the call fails again; Skip(1) gets
  // past it.
  if (!found) return com::E_FAIL;
  ++cursor_;
  *event = std::move(found);
  return com::S_OK;
}

com::ComPtr<CEnumMIDIEvents> CEnumMIDIEvents::Copy() const {
  return com::make<CEnumMIDIEvents>(owner_, track_id_, ids_, cursor_, sequence_ref_.get());
}

com::HRESULT CEnumMIDIEvents::Next(std::uint32_t celt, com::IUnknown** items,
                                   std::uint32_t* fetched) {
  // Cleared first so that the early returns below report nothing fetched.
  if (fetched) *fetched = 0;
  if (celt == 0) return com::S_OK;
  if (!items) return com::E_POINTER;
  std::uint32_t n = 0;
  while (n < celt) {
    com::ComPtr<IMIDIEvent> event;
    const com::HRESULT hr = NextEvent(&event, nullptr);
    // S_FALSE is a success code, so failed() would not catch the end of the list.
    if (hr == com::S_FALSE) break;
    if (com::failed(hr)) {
      // What was fetched before stays with the caller, who learns how much through fetched.
      if (fetched) *fetched = n;
      return hr;
    }
    // The reference passes to the caller, who has to release it.
    items[n++] = event.detach();
  }
  if (fetched) *fetched = n;
  // With 3 events left and 5 asked for, the caller gets 3 items, a fetched count of 3 and S_FALSE.
  return n == celt ? com::S_OK : com::S_FALSE;
}

com::HRESULT CEnumMIDIEvents::Skip(std::uint32_t celt) {
  // Comparing with the remainder avoids overflow in the cursor. With 5 IDs and the cursor at 3,
  // Skip(2) answers S_OK and Skip(3) answers S_FALSE; both leave the cursor at 5.
  const std::size_t remaining = ids_->size() - cursor_;
  if (celt > remaining) {
    cursor_ = ids_->size();
    return com::S_FALSE;
  }
  cursor_ += celt;
  return com::S_OK;
}

com::HRESULT CEnumMIDIEvents::Reset() {
  cursor_ = 0;
  return com::S_OK;
}

com::HRESULT CEnumMIDIEvents::Clone(com::IEnumUnknown** out) {
  if (!out) return com::E_POINTER;
  *out = Copy().detach();
  return com::S_OK;
}

com::HRESULT CEnumMIDIEvents::get_NewEnum(com::IUnknown** ppEnum) {
  if (!ppEnum) return com::E_POINTER;
  com::ComPtr<CEnumMIDIEvents> copy = Copy();
  // Only the copy is rewound; this collection's cursor stays where it is, whereas Clone() hands
  // the current position on.
  copy->Reset();
  *ppEnum = static_cast<com::IEnumUnknown*>(copy.detach());
  return com::S_OK;
}

com::HRESULT CEnumMIDIEvents::Item(std::int32_t Index, com::IDispatch** ppItem) {
  if (!ppItem) return com::E_POINTER;
  *ppItem = nullptr;
  // The old position is not restored on failure: the cursor is left at the end, or on the event
  // that no longer resolves. An Index equal to the count skips with S_OK, hence the separate end
  // test below.
  Reset();
  // A negative Index skips as the huge count it is as unsigned: past the end.
  if (Skip(static_cast<std::uint32_t>(Index)) != com::S_OK || cursor_ >= ids_->size())
    return com::E_FAIL;
  com::ComPtr<IMIDIEvent> event = Resolve(cursor_, nullptr);
  if (!event) return com::E_FAIL;
  *ppItem = event.detach();
  return com::S_OK;
}

// Counts the IDs taken when the list was made, including those whose events have since been
// destroyed.
com::HRESULT CEnumMIDIEvents::get_Count(std::int32_t* pCount) {
  if (!pCount) return com::E_POINTER;
  *pCount = static_cast<std::int32_t>(ids_->size());
  return com::S_OK;
}

}  // namespace tonebase
