// The collections IMIDISequence hands out: its tracks and the events of all its tracks.

#include "tonebase/model/enum_midi_tracks.h"
#include "tonebase/sequence/enum_midi_sequence_events.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

com::HRESULT CMIDISequence::EnumMIDITracks(std::uint32_t dwFlags, com::IUnknown** ppEnum) {
  if (!ppEnum) return com::E_POINTER;
  // The enumerator is built around the raw this pointer, so keep_alive() goes in beside it. No
  // filtering happens here: dwFlags is handed on as it came.
  com::ComPtr<com::IEnumUnknown> tracks = com::make<CEnumMIDITracks>(this, dwFlags, keep_alive());
  *ppEnum = tracks.detach();
  return com::S_OK;
}

com::HRESULT CMIDISequence::EnumMIDIEvents(std::int32_t nChannelFilter, std::int32_t nCommandFilter,
                                           std::uint32_t, com::IUnknown** ppEnum) {
  if (!ppEnum) return com::E_POINTER;
  *ppEnum = nullptr;
  // Only the upper end is checked. Values below 16, negative ones included, go on to Make(), and
  // above that only kTempoEvents passes.
  if (nCommandFilter >= 16 && nCommandFilter != CEnumMIDISequenceEvents::kTempoEvents)
    return com::E_INVALIDARG;
  com::ComPtr<CEnumMIDISequenceEvents> events =
      CEnumMIDISequenceEvents::Make(*this, nChannelFilter, nCommandFilter, keep_alive());
  // Once Make() has given an object, detach() hands its reference to the caller, who must release
  // it.
  if (!events) return com::E_FAIL;
  *ppEnum = static_cast<com::IEnumUnknown*>(events.detach());
  return com::S_OK;
}

com::HRESULT CMIDISequence::get_Tracks(com::IDispatch** ppCollection) {
  if (!ppCollection) return com::E_FAIL;
  *ppCollection = nullptr;
  com::ComPtr<com::IUnknown> tracks;
  // Every failure, even a null ppCollection, comes back as E_FAIL. The local pointer drops its own
  // reference on return, so the caller holds only the one for IDispatch.
  if (com::failed(EnumMIDITracks(0, tracks.put()))) return com::E_FAIL;
  return com::succeeded(tracks.copy_to<com::IDispatch>(ppCollection)) ? com::S_OK : com::E_FAIL;
}

}  // namespace tonebase
