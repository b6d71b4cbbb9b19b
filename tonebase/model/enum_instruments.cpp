/*
 * Presents a snapshot of a track's channel numbers as a COM collection, both as an enumerator and
 * by index. Next, Skip, Reset and Item share one cursor, which stays between 0 and the number of
 * channels. Clone and get_NewEnum do not copy the snapshot: they go through Rebuilt, which reads
 * the track again.
 */
#include "tonebase/model/enum_instruments.h"

#include <algorithm>
#include <utility>

#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

// The owner is kept as a bare pointer; the counted reference is the one to keep_alive.
CEnumInstruments::CEnumInstruments(CMIDISequence* owner, std::uint32_t track_id,
                                   std::vector<std::uint32_t> channels, com::IUnknown* keep_alive)
    : channels_(std::move(channels)),
      track_id_(track_id),
      owner_(owner),
      sequence_ref_(com::ComPtr<com::IUnknown>::share(keep_alive)) {}

com::HRESULT CEnumInstruments::Next(std::uint32_t celt, com::VARIANT* items,
                                    std::uint32_t* fetched) {
  if (!items || !fetched) return com::E_POINTER;
  // With three channels and the cursor at 2, asking for 5 gives 1. A short read still answers
  // S_OK, so the caller must go by fetched.
  const std::size_t n = std::min<std::size_t>(celt, channels_.size() - cursor_);
  for (std::size_t i = 0; i < n; ++i)
    items[i] = com::VARIANT(channels_[cursor_ + i]);
  cursor_ += n;
  *fetched = static_cast<std::uint32_t>(n);
  return com::S_OK;
}

com::HRESULT CEnumInstruments::Skip(std::uint32_t celt) {
  // Comparing with what is left avoids a sum that could overflow.
  if (celt > channels_.size() - cursor_) {
    cursor_ = channels_.size();
    return com::S_FALSE;
  }
  cursor_ += celt;
  return com::S_OK;
}

com::HRESULT CEnumInstruments::Reset() {
  cursor_ = 0;
  return com::S_OK;
}

// The track may have lost channels since the snapshot, so the cursor is cut to the new size. Fails
// once the track is gone.
com::HRESULT CEnumInstruments::Rebuilt(std::size_t cursor,
                                       com::ComPtr<CEnumInstruments>* out) const {
  const CLocalMIDITrack* track = owner_ ? owner_->FindTrack(track_id_) : nullptr;
  if (!track) return com::E_FAIL;
  *out = com::make<CEnumInstruments>(owner_, track_id_, track->InstrumentChannels(),
                                     sequence_ref_.get());
  (*out)->cursor_ = std::min(cursor, (*out)->channels_.size());
  return com::S_OK;
}

com::HRESULT CEnumInstruments::Clone(com::IEnumVARIANT** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  com::ComPtr<CEnumInstruments> copy;
  if (com::failed(Rebuilt(cursor_, &copy))) return com::E_FAIL;
  *out = copy.detach();
  return com::S_OK;
}

com::HRESULT CEnumInstruments::get_NewEnum(com::IUnknown** ppEnum) {
  if (!ppEnum) return com::E_POINTER;
  *ppEnum = nullptr;
  com::ComPtr<CEnumInstruments> copy;
  if (com::failed(Rebuilt(0, &copy))) return com::E_FAIL;
  *ppEnum = static_cast<com::IEnumVARIANT*>(copy.detach());
  return com::S_OK;
}

com::HRESULT CEnumInstruments::Item(std::int32_t Index, com::VARIANT* pvarItem) {
  if (!pvarItem) return com::E_POINTER;
  // Item counts from 0 and moves the shared cursor, so it disturbs an enumeration under way. An
  // Index equal to the count passes Skip and is caught by the cursor test.
  Reset();
  // A negative Index skips as the huge count it is as unsigned: past the end.
  if (Skip(static_cast<std::uint32_t>(Index)) != com::S_OK || cursor_ >= channels_.size())
    return com::E_FAIL;
  *pvarItem = com::VARIANT(channels_[cursor_]);
  return com::S_OK;
}

com::HRESULT CEnumInstruments::get_Count(std::int32_t* pCount) {
  if (!pCount) return com::E_POINTER;
  *pCount = static_cast<std::int32_t>(channels_.size());
  return com::S_OK;
}

}  // namespace tonebase
