#pragma once
// The COM face of a track (coclass MIDITrack): what clients get from GetTrack, AddTrack and the
// track collections. It holds no events; every member finds its local track again by track ID
// and forwards to it, adding the modified marking and the conversion of results into event
// objects. A local track has at most one such object at a time: made on first need and linked
// from the local track without a reference, unlinked when the object dies. It keeps its
// sequence alive and outlives its track harmlessly (every member but GetParentSequence then
// answers E_FAIL).

#include <cstdint>

#include "platform/com/com_ptr.h"
#include "platform/com/connection_point.h"
#include "platform/com/dispatch_object.h"
#include "platform/com/object.h"
#include "platform/com/persist.h"
#include "tonebase/event_places.h"
#include "tonebase/midi_events.h"
#include "tonebase/midi_track.h"
#include "tonebase/sequence/sequence_notifier.h"

namespace tonebase {

class CLocalMIDITrack;
class CMIDISequence;

class CMIDITrack final : public com::ConnectionPointContainer<
                             com::Object<com::Dispatch<IMIDITrack>, com::IPersistStream,
                                         com::IConnectionPointContainer, IMIDITrackPlaces>> {
 public:
  CMIDITrack(CMIDISequence* owner, std::uint32_t track_id);
  ~CMIDITrack() override;

  TrackNotifier& notifier() { return notifier_; }

  // --- IMIDITrack -------------------------------------------------------------------------
  com::HRESULT EnumEvents(std::int32_t nChannelFilter, std::int32_t nCommandFilter,
                          com::IUnknown** ppEnum) override;
  com::HRESULT get_Instruments(com::IUnknown** ppEnum) override;
  com::HRESULT get_ProgChanges(com::IUnknown** ppEnum) override;
  com::HRESULT GetProgChangesTest(std::uint8_t byChannel, com::IDispatch** ppCollection) override;
  com::HRESULT GetEvent(std::uint32_t ulEventID, IMIDIEvent** ppEvent) override;
  com::HRESULT get_TrackID(std::uint32_t* pulTrackID) override;
  com::HRESULT InsertChannelEvent(MIDISTATUS stStatus, std::uint8_t byChannel,
                                  std::uint32_t ulTimeStamp, std::uint8_t byData1,
                                  std::uint8_t byData2, IMIDIEvent** ppEvent) override;
  com::HRESULT InsertMetaEvent(std::uint8_t byMetaType, std::uint32_t ulTime,
                               const com::VARIANT& psData, IMIDIEvent** ppEvent) override;
  com::HRESULT InsertSystemEvent(MIDISTATUS stStatus, std::uint32_t ulTimeStamp,
                                 const com::VARIANT& psData, IMIDIEvent** ppEvent) override;
  com::HRESULT DestroyEvent(std::uint32_t dwEventID) override;
  com::HRESULT SetNote(std::uint32_t ulNoteOnID, std::uint8_t byChannel, std::uint32_t ulOnTime,
                       std::uint32_t ulOffTime, std::uint8_t byPitch, std::uint8_t byVelocity,
                       IMIDIChannelEvent** ppNoteOn) override;
  com::HRESULT DestroyNote(std::uint32_t ulEventID) override;
  com::HRESULT InsertNote(std::uint8_t byChannel, std::uint32_t ulOnTime, std::uint32_t ulOffTime,
                          std::uint8_t byPitch, std::uint8_t byVelocity,
                          IMIDIChannelEvent** ppNoteOn) override;
  com::HRESULT GetProgChangeID(std::uint32_t ulTimeDiv, std::uint8_t byChannel,
                               std::int32_t* pnPrevProgChangeID,
                               std::int32_t* pnNextProgChangeID) override;
  com::HRESULT IsVibraAlert(std::uint8_t byChannel, std::int32_t* pbIsVibraAlert) override;
  com::HRESULT EnableVibraAlert(std::uint8_t byChannel, std::int32_t bEnable) override;
  com::HRESULT ShowAllEvents() override;
  com::HRESULT SwapChannels(std::uint8_t byChannelA, std::uint8_t byChannelB) override;
  com::HRESULT get_Trackname(com::BSTR* pbstrName) override;
  com::HRESULT put_Trackname(com::BSTR bstrName) override;
  com::HRESULT InsertStream(com::IUnknown* pStream, std::uint32_t ulStart, std::int32_t nStartPitch,
                            std::int32_t nNewChannel, std::int32_t nNewController,
                            IMIDIEvent** ppFirstEvent) override;
  com::HRESULT InsertTrack(IMIDITrack* pOtherTrack, std::uint32_t ulStart, std::int32_t nStartPitch,
                           std::int32_t nNewChannel) override;
  com::HRESULT SaveEvents(com::IUnknown* pStream, const com::VARIANT& sarrayIDs) override;
  com::HRESULT GetProgChanges(std::uint8_t byChannel, com::VARIANT* pvarProgChanges) override;
  com::HRESULT RemoveInstrument(std::uint8_t byChannel) override;
  com::HRESULT FindEvent(IMIDIEvent* pEvent, std::uint32_t* pulEventID) override;
  com::HRESULT GetParentSequence(IMIDISequence** ppSequence) override;
  com::HRESULT GetFinalEventID(std::uint32_t* pulEventID) override;
  com::HRESULT ComputeDeltaTimes() override;
  com::HRESULT GetPolyphony(std::int32_t nChannel, std::int32_t* pnPolyphony) override;
  com::HRESULT ReplaceDataFromStream(com::IUnknown* pStream) override;
  com::HRESULT EnumControllers(std::int32_t nChannel, std::uint8_t byController,
                               com::IUnknown** ppEnum) override;
  com::HRESULT IsLED(std::uint8_t byChannel, std::int32_t* pbIsLED) override;
  com::HRESULT EnableLED(std::uint8_t byChannel, std::int32_t bEnable) override;

  // --- IPersistStream ---------------------------------------------------------------------
  com::HRESULT GetClassID(com::CLSID* clsid) override;
  com::HRESULT IsDirty() override;
  com::HRESULT Load(com::IStream* stream) override;
  com::HRESULT Save(com::IStream* stream, bool clear_dirty) override;
  com::HRESULT GetSizeMax(std::uint64_t* size) override;

  // --- IMIDITrackPlaces (event_places.cpp) -------------------------------------------------
  com::HRESULT GetEventPlace(std::uint32_t ulEventID, std::uint32_t* pulPlace) override;
  com::HRESULT InsertStreamAt(com::IUnknown* pStream, const com::VARIANT& varPlaces,
                              IMIDIEvent** ppFirstEvent) override;
  com::HRESULT FindEventAt(IMIDIEvent* pEvent, std::uint32_t ulPlace,
                           std::uint32_t* pulEventID) override;
  com::HRESULT ChangeEventFromStream(std::uint32_t ulEventID, com::IUnknown* pStream,
                                     std::uint32_t ulPlace) override;

 private:
  // The local track, or null once it is gone.
  CLocalMIDITrack* Local() const;
  // An event object for a record of the local track, queried for I.
  template <class I>
  com::HRESULT HandOut(CLocalMIDITrack& track, std::uint32_t event_id, I** out);
  // The common steps of the meta and system inserts: the data must be bytes; insert(track,
  // bytes, &id) adds the event.
  template <class Insert>
  com::HRESULT InsertDataEvent(const com::VARIANT& data, Insert&& insert, IMIDIEvent** out);

  com::ComPtr<com::IUnknown> sequence_ref_;
  std::uint32_t track_id_;
  CMIDISequence* owner_;
  com::ConnectionPointFor<IMIDITrackEvents> track_events_;
  TrackNotifier notifier_;
};

}  // namespace tonebase
