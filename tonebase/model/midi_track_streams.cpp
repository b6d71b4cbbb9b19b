// The members of the track object that deal in notes, event streams and the track's own
// persistence: each finds its local track and forwards, adding the modified marking and the
// event objects handed out.

#include <new>

#include "platform/com/stream.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {

namespace {

// The stream behind an IUnknown argument: E_POINTER for none, E_INVALIDARG for an object that is
// not a stream.
com::HRESULT StreamOf(com::IUnknown* unknown, com::ComPtr<com::IStream>* stream) {
  if (!unknown) return com::E_POINTER;
  *stream = com::ComPtr<com::IUnknown>::share(unknown).query<com::IStream>();
  return *stream ? com::S_OK : com::E_INVALIDARG;
}

// An event object for a record of the track, queried for I; E_FAIL when there is none.
template <class I>
com::HRESULT EventObject(CLocalMIDITrack& track, std::uint32_t event_id, com::IUnknown* keep_alive,
                         I** out) {
  com::ComPtr<IMIDIEvent> event;
  if (com::failed(track.GetEvent(event_id, keep_alive, event.put())) || !event) return com::E_FAIL;
  return com::succeeded(event.copy_to<I>(out)) ? com::S_OK : com::E_FAIL;
}

// Runs a member body whose allocations grow with the input it reads; running out of memory
// is answered as a status, since no exception may cross the interface. What was done before
// stays, as after any other failure.
template <class Body>
com::HRESULT Guarded(Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
}

}  // namespace

// --- Notes ---------------------------------------------------------------------------------

com::HRESULT CMIDITrack::InsertNote(std::uint8_t byChannel, std::uint32_t ulOnTime,
                                    std::uint32_t ulOffTime, std::uint8_t byPitch,
                                    std::uint8_t byVelocity, IMIDIChannelEvent** ppNoteOn) {
  if (!ppNoteOn) return com::E_POINTER;
  *ppNoteOn = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  std::uint32_t id = kNoEvent;
  const com::HRESULT hr =
      track->InsertNote(byChannel, ulOnTime, ulOffTime, byPitch, byVelocity, true, &id);
  if (com::failed(hr)) return hr;
  track->MarkModified();
  return EventObject(*track, id, sequence_ref_.get(), ppNoteOn);
}

com::HRESULT CMIDITrack::SetNote(std::uint32_t ulNoteOnID, std::uint8_t byChannel,
                                 std::uint32_t ulOnTime, std::uint32_t ulOffTime,
                                 std::uint8_t byPitch, std::uint8_t byVelocity,
                                 IMIDIChannelEvent** ppNoteOn) {
  if (!ppNoteOn) return com::E_POINTER;
  *ppNoteOn = nullptr;
  CLocalMIDITrack* track = Local();
  if (!track || com::failed(track->SetNote(ulNoteOnID, byChannel, ulOnTime, ulOffTime, byPitch,
                                           byVelocity, true)))
    return com::E_FAIL;
  track->MarkModified();
  return EventObject(*track, ulNoteOnID, sequence_ref_.get(), ppNoteOn);
}

com::HRESULT CMIDITrack::DestroyNote(std::uint32_t ulEventID) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  const com::HRESULT hr = track->DestroyNote(ulEventID, true);
  if (com::succeeded(hr)) track->MarkModified();
  return hr;
}

// --- Event streams -------------------------------------------------------------------------

com::HRESULT CMIDITrack::InsertStream(com::IUnknown* pStream, std::uint32_t ulStart,
                                      std::int32_t nStartPitch, std::int32_t nNewChannel,
                                      std::int32_t nNewController, IMIDIEvent** ppFirstEvent) {
  if (!ppFirstEvent) return com::E_POINTER;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  com::ComPtr<com::IStream> stream;
  if (const com::HRESULT hr = StreamOf(pStream, &stream); com::failed(hr)) return hr;
  const InsertionParameters parameters{ulStart, nStartPitch, nNewChannel, nNewController};
  std::uint32_t first = kNoEvent;
  if (const com::HRESULT hr =
          Guarded([&] { return track->InsertFromStream(stream.get(), parameters, true, &first); });
      com::failed(hr))
    return hr == com::E_INVALIDARG ? hr : com::E_FAIL;
  // With no event read the caller's pointer is left as it was.
  if (first != kNoEvent && track->Find(first)) {
    com::ComPtr<IMIDIEvent> event;
    if (com::succeeded(track->GetEvent(first, sequence_ref_.get(), event.put())))
      *ppFirstEvent = event.detach();
  }
  track->MarkModified();
  return com::S_OK;
}

com::HRESULT CMIDITrack::InsertTrack(IMIDITrack* pOtherTrack, std::uint32_t ulStart,
                                     std::int32_t nStartPitch, std::int32_t nNewChannel) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  const InsertionParameters parameters{ulStart, nStartPitch, nNewChannel, -1};
  const com::HRESULT hr =
      Guarded([&] { return track->InsertTrack(pOtherTrack, parameters, true); });
  if (com::succeeded(hr)) track->MarkModified();
  return hr;
}

com::HRESULT CMIDITrack::SaveEvents(com::IUnknown* pStream, const com::VARIANT& sarrayIDs) {
  if (sarrayIDs.vt() != (com::VT_ARRAY | com::VT_UI4)) return com::E_INVALIDARG;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  com::ComPtr<com::IStream> stream;
  if (const com::HRESULT hr = StreamOf(pStream, &stream); com::failed(hr)) return hr;
  const auto ids = sarrayIDs.get_if<com::SafeArray>()->elements<std::uint32_t>();
  return Guarded([&] { return track->SaveEvents(*stream, ids); });
}

com::HRESULT CMIDITrack::ReplaceDataFromStream(com::IUnknown* pStream) {
  if (!pStream) return com::E_POINTER;
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  com::ComPtr<com::IStream> stream;
  if (const com::HRESULT hr = StreamOf(pStream, &stream); com::failed(hr)) return hr;
  CMIDISequence* owner = track->owner();
  if (owner && owner->mip_ref().track_id == track_id_)
    owner->NoteEventGoing(track_id_, owner->mip_ref().event_id);
  // A replay puts back a state of the track: the events that come back as they were keep what
  // the vibra-alert and LED tables made of them, which need not be what their values make now.
  const bool replaying = owner && owner->replaying();
  std::vector<CLocalMIDITrack::RoleMark> roles;
  if (replaying) roles = track->MarkRoles();
  track->ClearEvents();
  std::uint32_t first = kNoEvent;
  if (com::failed(Guarded([&] {
        return track->InsertFromStream(stream.get(), InsertionParameters{}, false, &first);
      })))
    return com::E_FAIL;
  if (replaying) track->RestoreRoles(roles);
  return notifier_.Loaded();
}

// --- IPersistStream ------------------------------------------------------------------------

com::HRESULT CMIDITrack::Load(com::IStream* stream) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  if (!stream) return com::E_INVALIDARG;
  if (com::failed(Guarded([&] { return track->Load(stream); }))) return com::E_FAIL;
  notifier_.EventsChanged();
  return notifier_.Loaded();
}

com::HRESULT CMIDITrack::Save(com::IStream* stream, bool clear_dirty) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  return Guarded([&] { return track->WriteTrackChunk(stream, clear_dirty); });
}

com::HRESULT CMIDITrack::GetSizeMax(std::uint64_t* size) {
  CLocalMIDITrack* track = Local();
  if (!track) return com::E_FAIL;
  // The local track's bound (its events' largest encodings and the chunk header) serves as the
  // estimate that the interface promises.
  if (!size) return com::E_POINTER;
  *size = track->GetSizeMax();
  return com::S_OK;
}

}  // namespace tonebase
