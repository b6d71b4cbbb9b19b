// The channel queries of IMIDITrack: each finds the local track again and forwards to it, with
// the out-pointer checks and the modified marking of the track interface.

#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_track.h"

namespace tonebase {

// Answers channel questions about one track through COM-style methods that hold no track data
// themselves. Each call looks up the local track anew with Local() and gives E_FAIL when it is
// gone, so a caller may keep this object longer than the track it stands for. Methods that hand
// out an enumerator or collection also pass sequence_ref_ down, while those that fill plain
// numbers or a VARIANT do not. The two Enable methods also mark the track as modified after the
// change.
com::HRESULT CMIDITrack::EnumEvents(std::int32_t nChannelFilter, std::int32_t nCommandFilter,
                                    com::IUnknown** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  return track->EnumEvents(nChannelFilter, nCommandFilter, sequence_ref_.get(), ppEnum);
}

// A null ppEnum is not refused here: it travels on to the local track, whose status is returned
// unchanged.
com::HRESULT CMIDITrack::get_Instruments(com::IUnknown** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  return track->Instruments(sequence_ref_.get(), ppEnum);
}

com::HRESULT CMIDITrack::get_ProgChanges(com::IUnknown** ppEnum) {
  if (ppEnum) *ppEnum = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  return track->ProgChanges(sequence_ref_.get(), ppEnum);
}

com::HRESULT CMIDITrack::GetProgChangesTest(std::uint8_t byChannel, com::IDispatch** ppCollection) {
  // A null pointer gives E_FAIL here, where GetProgChanges answers E_POINTER.
  if (!ppCollection) return com::E_FAIL;
  *ppCollection = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  const com::HRESULT hr = track->GetProgChangesTest(byChannel, sequence_ref_.get(), ppCollection);
  // A refused channel says so like every other channel argument; any other failure is E_FAIL.
  if (hr == com::E_INVALIDARG) return hr;
  // Success codes pass through unchanged, so S_FALSE stays S_FALSE, while E_OUTOFMEMORY, for
  // example, becomes E_FAIL.
  return com::failed(hr) ? com::E_FAIL : hr;
}

com::HRESULT CMIDITrack::GetProgChanges(std::uint8_t byChannel, com::VARIANT* pvarProgChanges) {
  if (!pvarProgChanges) return com::E_POINTER;
  CLocalMIDITrack* track = Local();
  // On this path the caller's VARIANT has been neither cleared nor written.
  if (!track) return com::E_FAIL;
  return track->GetProgChanges(byChannel, pvarProgChanges);
}

com::HRESULT CMIDITrack::GetProgChangeID(std::uint32_t ulTimeDiv, std::uint8_t byChannel,
                                         std::int32_t* pnPrevProgChangeID,
                                         std::int32_t* pnNextProgChangeID) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  // Both out-pointers go down unchecked, and this layer writes neither, even when it fails.
  return track->GetProgChangeID(ulTimeDiv, byChannel, pnPrevProgChangeID, pnNextProgChangeID);
}

com::HRESULT CMIDITrack::RemoveInstrument(std::uint8_t byChannel) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  return track->RemoveInstrument(byChannel);
}

com::HRESULT CMIDITrack::EnumControllers(std::int32_t nChannel, std::uint8_t byController,
                                         com::IUnknown** ppEnum) {
  // The check must come before the reset below, which writes through the pointer.
  if (!ppEnum) return com::E_POINTER;
  *ppEnum = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  return track->EnumControllers(nChannel, byController, sequence_ref_.get(), ppEnum);
}

// The local track returns the number itself rather than a status, so once it is found the answer
// is S_OK for whatever nChannel was given.
com::HRESULT CMIDITrack::GetPolyphony(std::int32_t nChannel, std::int32_t* pnPolyphony) {
  if (!pnPolyphony) return com::E_POINTER;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  *pnPolyphony = track->GetPolyphony(nChannel);
  return com::S_OK;
}

com::HRESULT CMIDITrack::IsVibraAlert(std::uint8_t byChannel, std::int32_t* pbIsVibraAlert) {
  if (!pbIsVibraAlert) return com::E_POINTER;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  *pbIsVibraAlert = track->IsVibraAlert(byChannel) ? 1 : 0;
  return com::S_OK;
}

com::HRESULT CMIDITrack::IsLED(std::uint8_t byChannel, std::int32_t* pbIsLED) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  // Tested after the lookup, unlike in IsVibraAlert: with no track and a null pointer the result
  // is E_FAIL, not E_POINTER.
  if (!pbIsLED) return com::E_POINTER;
  *pbIsLED = track->IsLED(byChannel) ? 1 : 0;
  return com::S_OK;
}

com::HRESULT CMIDITrack::EnableVibraAlert(std::uint8_t byChannel, std::int32_t bEnable) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  const com::HRESULT hr = track->EnableVibraAlert(byChannel, bEnable);
  // Marked also when a listener failed the closing notification: the events are changed all
  // the same, and an unmarked change would not be offered for saving.
  if (hr != com::E_INVALIDARG) track->MarkModified();
  return hr;
}

com::HRESULT CMIDITrack::EnableLED(std::uint8_t byChannel, std::int32_t bEnable) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  const com::HRESULT hr = track->EnableLED(byChannel, bEnable);
  // E_INVALIDARG alone counts as "nothing changed"; S_OK and E_FAIL both mark the track, and the
  // caller still receives the original status.
  if (hr != com::E_INVALIDARG) track->MarkModified();
  return hr;
}

}  // namespace tonebase
