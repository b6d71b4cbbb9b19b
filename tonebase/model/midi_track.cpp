/*
 * Turns client calls on a track object into calls on the local track that holds the events.
 * Forwarded calls first find that track through Local() and give up with E_FAIL when it is gone.
 * Inserts get an event ID back, which HandOut() exchanges for an event object tied to the same
 * sequence reference. Marking the track as modified and announcing name and program changes are
 * added here, after the local track has done its part.
 */
#include "tonebase/model/midi_track.h"

#include "tonebase/model/byte_array.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

// owner must not be null, as it is used in the first initializer. sequence_ref_ keeps the sequence
// alive, which is what keeps the plain pointer owner_ valid. notifier_ is built on track_events_,
// so the connection point must stay declared before it.
CMIDITrack::CMIDITrack(CMIDISequence* owner, std::uint32_t track_id)
    : sequence_ref_(com::ComPtr<com::IUnknown>::share(owner->keep_alive())),
      track_id_(track_id),
      owner_(owner),
      track_events_(*this),
      notifier_(track_events_) {
  add_connection_point(track_events_);
}

// owner_ can still be used here because sequence_ref_ is released only after this body. The link
// is cleared only if it points to this object, so a link to another object is left alone.
CMIDITrack::~CMIDITrack() {
  if (CLocalMIDITrack* track = owner_->FindTrack(track_id_); track && track->com_object() == this)
    track->set_com_object(nullptr);
}

// The pointer is meant for the current call only; it is looked up anew each time because the track
// can be removed between calls.
CLocalMIDITrack* CMIDITrack::Local() const {
  return owner_->FindTrack(track_id_);
}

template <class I>
com::HRESULT CMIDITrack::HandOut(CLocalMIDITrack& track, std::uint32_t event_id, I** out) {
  com::ComPtr<IMIDIEvent> event;
  // A success code without an event also counts as failure, so the query below has an object to
  // work on.
  if (com::failed(track.GetEvent(event_id, sequence_ref_.get(), event.put())) || !event)
    return com::E_FAIL;
  return com::succeeded(event.copy_to<I>(out)) ? com::S_OK : com::E_FAIL;
}

// --- Events --------------------------------------------------------------------------------

com::HRESULT CMIDITrack::GetEvent(std::uint32_t ulEventID, IMIDIEvent** ppEvent) {
  if (!ppEvent) return com::E_POINTER;
  *ppEvent = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  return track->GetEvent(ulEventID, sequence_ref_.get(), ppEvent);
}

com::HRESULT CMIDITrack::get_TrackID(std::uint32_t* pulTrackID) {
  if (!pulTrackID) return com::E_POINTER;
  // The ID is known without the lookup, but a track that is gone must answer E_FAIL.
  if (!Local()) return com::E_FAIL;
  *pulTrackID = track_id_;
  return com::S_OK;
}

com::HRESULT CMIDITrack::InsertChannelEvent(MIDISTATUS stStatus, std::uint8_t byChannel,
                                            std::uint32_t ulTimeStamp, std::uint8_t byData1,
                                            std::uint8_t byData2, IMIDIEvent** ppEvent) {
  if (!ppEvent) return com::E_POINTER;
  *ppEvent = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  // The channel is added to the status byte when the event is written; beyond 15 it would
  // change the status into another one.
  if (byChannel >= 16) return com::E_INVALIDARG;
  std::uint32_t id = kNoEvent;
  const com::HRESULT hr =
      track->InsertChannelEvent(stStatus, byChannel, ulTimeStamp, byData1, byData2, true, &id);
  if (com::failed(hr)) return hr;
  if (stStatus == mcProgramChange) owner_->notifier().TrackPropertyChanged(track_id_);
  track->MarkModified();
  // The event is already in the track at this point. If no object can be handed out, the call
  // answers E_FAIL but the event stays.
  return HandOut(*track, id, ppEvent);
}

template <class Insert>
com::HRESULT CMIDITrack::InsertDataEvent(const com::VARIANT& data, Insert&& insert,
                                         IMIDIEvent** out) {
  if (!out) return com::E_POINTER;
  *out = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  const auto bytes = BytesOf(data);
  // Data that is not bytes is turned down before the insert, so the track is neither changed nor
  // marked.
  if (!bytes) return com::E_INVALIDARG;
  std::uint32_t id = kNoEvent;
  const com::HRESULT hr = insert(*track, *bytes, &id);
  // Accepted data marks the track even when the insert then fails.
  track->MarkModified();
  if (com::failed(hr)) return hr;
  return HandOut(*track, id, out);
}

com::HRESULT CMIDITrack::InsertMetaEvent(std::uint8_t byMetaType, std::uint32_t ulTime,
                                         const com::VARIANT& psData, IMIDIEvent** ppEvent) {
  return InsertDataEvent(
      psData,
      [&](CLocalMIDITrack& track, const std::vector<std::uint8_t>& bytes, std::uint32_t* id) {
        return track.InsertMetaEvent(byMetaType, ulTime, bytes.data(), bytes.size(), false, true,
                                     id);
      },
      ppEvent);
}

com::HRESULT CMIDITrack::InsertSystemEvent(MIDISTATUS stStatus, std::uint32_t ulTimeStamp,
                                           const com::VARIANT& psData, IMIDIEvent** ppEvent) {
  return InsertDataEvent(
      psData,
      [&](CLocalMIDITrack& track, const std::vector<std::uint8_t>& bytes, std::uint32_t* id) {
        return track.InsertSystemEvent(stStatus, ulTimeStamp, bytes.data(), bytes.size(), true, id);
      },
      ppEvent);
}

com::HRESULT CMIDITrack::DestroyEvent(std::uint32_t dwEventID) {
  CLocalMIDITrack* track = Local();
  // The local track's own failure code is replaced by E_FAIL, and the track is marked only once
  // the event has really been removed.
  if (!track || com::failed(track->RemoveEvent(dwEventID, true))) return com::E_FAIL;
  track->MarkModified();
  return com::S_OK;
}

com::HRESULT CMIDITrack::FindEvent(IMIDIEvent* pEvent, std::uint32_t* pulEventID) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  // Both pointers are passed on unchecked, and the local track's result is returned as it is.
  return track->FindEvent(pEvent, pulEventID);
}

com::HRESULT CMIDITrack::GetFinalEventID(std::uint32_t* pulEventID) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  return track->GetFinalEventID(pulEventID);
}

com::HRESULT CMIDITrack::ComputeDeltaTimes() {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  track->ComputeDeltaTimes();
  return com::S_OK;
}

com::HRESULT CMIDITrack::ShowAllEvents() {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  track->ShowAllEvents();
  return com::S_OK;
}

com::HRESULT CMIDITrack::SwapChannels(std::uint8_t byChannelA, std::uint8_t byChannelB) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  if (byChannelA >= 16 || byChannelB >= 16) return com::E_INVALIDARG;
  // The channels are exchanged whatever a listener answers, so the track is marked either way.
  const com::HRESULT hr = track->SwapChannels(byChannelA, byChannelB);
  track->MarkModified();
  // E_FAIL here therefore does not mean that the channels kept their old places.
  return com::failed(hr) ? com::E_FAIL : com::S_OK;
}

com::HRESULT CMIDITrack::get_Trackname(com::BSTR* pbstrName) {
  if (!pbstrName) return com::E_POINTER;
  *pbstrName = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  // The caller receives its own copy of the name and must free it, as is usual for a returned
  // BSTR.
  return com::Bstr(track->GetTrackname()).copy_to(pbstrName);
}

// The name is set and the track marked before anyone is told, so listeners find the new state. The
// sequence's listeners hear of it first, then the track's own, then the sequence's again with the
// track ID. Only the answer to the last announcement is returned, and a failure there does not
// undo the new name.
com::HRESULT CMIDITrack::put_Trackname(com::BSTR bstrName) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  track->PutTrackname(com::bstr_view(bstrName));
  track->MarkModified();
  owner_->notifier().DataChanged();
  notifier_.DataChanged();
  return owner_->notifier().TrackPropertyChanged(track_id_);
}

com::HRESULT CMIDITrack::GetParentSequence(IMIDISequence** ppSequence) {
  if (!ppSequence) return com::E_FAIL;
  *ppSequence = nullptr;
  // Goes through the held reference and not through Local(), so it does not depend on the track
  // still existing. The caller must release the interface it receives.
  return sequence_ref_.copy_to<IMIDISequence>(ppSequence);
}

// --- IPersistStream ------------------------------------------------------------------------

com::HRESULT CMIDITrack::GetClassID(com::CLSID* clsid) {
  // The class ID is the same for every track, so no local track is needed to answer.
  if (!clsid) return com::E_POINTER;
  *clsid = CLSID_MIDITrack;
  return com::S_OK;
}

com::HRESULT CMIDITrack::IsDirty() {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  return track->IsDirty();
}

}  // namespace tonebase
