/*
 * Walks the tracks of a sequence by ID, against the live track table. The cursor is the lowest ID
 * not yet passed, and NextTrack and Skip both find the next track with a lower_bound on it. Both
 * forms of Next and Item fetch through NextTrack, and clones copy the cursor, after which they
 * move independently.
 */
#include "tonebase/model/enum_midi_tracks.h"

#include "tonebase/model/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

CEnumMIDITracks::CEnumMIDITracks(CMIDISequence* owner, std::uint32_t flags,
                                 com::IUnknown* keep_alive)
    : owner_(owner), sequence_ref_(com::ComPtr<com::IUnknown>::share(keep_alive)), flags_(flags) {}

com::ComPtr<CEnumMIDITracks> CEnumMIDITracks::Copy() const {
  com::ComPtr<CEnumMIDITracks> copy =
      com::make<CEnumMIDITracks>(owner_, flags_, sequence_ref_.get());
  copy->next_id_ = next_id_;
  return copy;
}

com::ComPtr<IMIDITrack> CEnumMIDITracks::NextTrack() {
  const auto& table = owner_->tracks();
  // The cursor has 64 bits so that it can stand past the highest ID. After track 0xFFFFFFFF it is
  // 0x100000000, which the cast below would turn into 0, starting the walk again.
  if (next_id_ > 0xFFFFFFFFu) return nullptr;
  const auto it = table.lower_bound(static_cast<std::uint32_t>(next_id_));
  if (it == table.end()) return nullptr;
  // With tracks 2, 5 and 9 and the cursor at 3, lower_bound finds 5 and the cursor becomes 6.
  next_id_ = std::uint64_t{it->first} + 1;
  return owner_->TrackObjectFor(it->first);
}

com::HRESULT CEnumMIDITracks::Next(std::uint32_t celt, com::IUnknown** items,
                                   std::uint32_t* fetched) {
  if (!items || !fetched) return com::E_POINTER;
  std::uint32_t n = 0;
  for (; n < celt; ++n) {
    com::ComPtr<IMIDITrack> track = NextTrack();
    if (!track) break;
    items[n] = track.detach();
  }
  *fetched = n;
  return com::S_OK;
}

com::HRESULT CEnumMIDITracks::Next(std::uint32_t celt, com::VARIANT* items,
                                   std::uint32_t* fetched) {
  if (!items || !fetched) return com::E_POINTER;
  std::uint32_t n = 0;
  for (; n < celt; ++n) {
    com::ComPtr<IMIDITrack> track = NextTrack();
    if (!track) break;
    items[n] = com::VARIANT(std::move(track));
  }
  *fetched = n;
  return com::S_OK;
}

// Takes the same steps as NextTrack without asking for track objects. When the table ends early,
// the cursor stays just past the last track it passed.
com::HRESULT CEnumMIDITracks::Skip(std::uint32_t celt) {
  const auto& table = owner_->tracks();
  for (std::uint32_t i = 0; i < celt; ++i) {
    if (next_id_ > 0xFFFFFFFFu) return com::S_FALSE;
    const auto it = table.lower_bound(static_cast<std::uint32_t>(next_id_));
    if (it == table.end()) return com::S_FALSE;
    next_id_ = std::uint64_t{it->first} + 1;
  }
  return com::S_OK;
}

com::HRESULT CEnumMIDITracks::Reset() {
  next_id_ = 0;
  return com::S_OK;
}

com::HRESULT CEnumMIDITracks::Clone(com::IEnumUnknown** out) {
  if (!out) return com::E_POINTER;
  *out = Copy().detach();
  return com::S_OK;
}

com::HRESULT CEnumMIDITracks::Clone(com::IEnumVARIANT** out) {
  if (!out) return com::E_POINTER;
  *out = Copy().detach();
  return com::S_OK;
}

com::HRESULT CEnumMIDITracks::get_NewEnum(com::IUnknown** ppEnum) {
  if (!ppEnum) return com::E_POINTER;
  // The class has two enumerator interfaces, so the result is cast to one of them to settle which
  // IUnknown goes out.
  com::ComPtr<CEnumMIDITracks> copy = Copy();
  copy->Reset();
  *ppEnum = static_cast<com::IEnumUnknown*>(copy.detach());
  return com::S_OK;
}

com::HRESULT CEnumMIDITracks::Item(std::int32_t Index, com::IDispatch** ppItem) {
  if (!ppItem) return com::E_POINTER;
  *ppItem = nullptr;
  Reset();
  // A negative Index becomes a huge unsigned count and runs off the table. An Index equal to the
  // track count still skips with S_OK, and the null from NextTrack then makes the call fail.
  if (Skip(static_cast<std::uint32_t>(Index)) != com::S_OK) return com::E_FAIL;
  // The track at the cursor, without moving past it.
  const std::uint64_t cursor = next_id_;
  com::ComPtr<IMIDITrack> track = NextTrack();
  next_id_ = cursor;
  if (!track) return com::E_FAIL;
  *ppItem = track.detach();
  return com::S_OK;
}

com::HRESULT CEnumMIDITracks::get_Count(std::int32_t* pCount) {
  if (!pCount) return com::E_POINTER;
  *pCount = static_cast<std::int32_t>(owner_->tracks().size());
  return com::S_OK;
}

}  // namespace tonebase
