/*
 * Defines the automation interface through which a client reads and edits one track. Its methods
 * deal mostly in event IDs and event objects: an insert takes a time and data and has an
 * out-pointer for the new event, while lookups, SetNote and the destroy methods take an ID.
 * Channel-wide questions and edits take a channel number and have their counterparts in
 * CLocalMIDITrack. Results travel through out-pointers, since the return value is taken up by the
 * HRESULT.
 */
#pragma once
// A track of a sequence, as clients see it. The object holds no events: every member finds its
// track again by track ID in the sequence and answers E_FAIL once the track is gone (except
// GetParentSequence). Changes made here are announced to the track's listeners
// (IMIDITrackEvents) and to the sequence's. Called on the sequence's thread.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_event.h"
#include "tonebase/midi_types.h"

namespace tonebase {

// Only pointers to the sequence appear below, so the forward declaration is enough and this header
// need not include the sequence's own.
struct IMIDISequence;

struct IMIDITrack : com::IDispatch {
  using Base = com::IDispatch;
  // The virtual methods below fix the vtable layout that goes with this ID. Inserting, removing or
  // reordering one shifts the slots after it for all implementers and callers.
  static constexpr com::IID iid = com::make_guid("{A00BF510-5F33-46FD-85D3-82CB6F3C4DAD}");
  static const com::DispatchTable& dispatch_table();

  // Events passing the filters (-1 = any): a snapshot collection of event objects.
  virtual com::HRESULT EnumEvents(std::int32_t nChannelFilter, std::int32_t nCommandFilter,
                                  com::IUnknown** ppEnum) = 0;
  // An instrument here is a channel number from 0 to 15 that has at least one channel event, not a
  // program number.
  virtual com::HRESULT get_Instruments(com::IUnknown** ppEnum) = 0;
  // Entries come channel by channel, 0 to 15, and are not merged by time across channels.
  virtual com::HRESULT get_ProgChanges(com::IUnknown** ppEnum) = 0;
  virtual com::HRESULT GetProgChangesTest(std::uint8_t byChannel,
                                          com::IDispatch** ppCollection) = 0;
  virtual com::HRESULT GetEvent(std::uint32_t ulEventID, IMIDIEvent** ppEvent) = 0;
  virtual com::HRESULT get_TrackID(std::uint32_t* pulTrackID) = 0;
  // The channel travels apart from the status: a note-on for channel 3 is mcNoteOn (0x90) with
  // byChannel 3, not 0x93.
  virtual com::HRESULT InsertChannelEvent(MIDISTATUS stStatus, std::uint8_t byChannel,
                                          std::uint32_t ulTimeStamp, std::uint8_t byData1,
                                          std::uint8_t byData2, IMIDIEvent** ppEvent) = 0;
  // psData: VT_ARRAY | VT_UI1, else E_INVALIDARG.
  virtual com::HRESULT InsertMetaEvent(std::uint8_t byMetaType, std::uint32_t ulTime,
                                       const com::VARIANT& psData, IMIDIEvent** ppEvent) = 0;
  virtual com::HRESULT InsertSystemEvent(MIDISTATUS stStatus, std::uint32_t ulTimeStamp,
                                         const com::VARIANT& psData, IMIDIEvent** ppEvent) = 0;
  virtual com::HRESULT DestroyEvent(std::uint32_t dwEventID) = 0;
  virtual com::HRESULT SetNote(std::uint32_t ulNoteOnID, std::uint8_t byChannel,
                               std::uint32_t ulOnTime, std::uint32_t ulOffTime,
                               std::uint8_t byPitch, std::uint8_t byVelocity,
                               IMIDIChannelEvent** ppNoteOn) = 0;
  virtual com::HRESULT DestroyNote(std::uint32_t ulEventID) = 0;
  virtual com::HRESULT InsertNote(std::uint8_t byChannel, std::uint32_t ulOnTime,
                                  std::uint32_t ulOffTime, std::uint8_t byPitch,
                                  std::uint8_t byVelocity, IMIDIChannelEvent** ppNoteOn) = 0;
  // The answers are signed because either can be a marker in place of an event ID, when no program
  // change stands on that side of the given time.
  virtual com::HRESULT GetProgChangeID(std::uint32_t ulTimeDiv, std::uint8_t byChannel,
                                       std::int32_t* pnPrevProgChangeID,
                                       std::int32_t* pnNextProgChangeID) = 0;
  virtual com::HRESULT IsVibraAlert(std::uint8_t byChannel, std::int32_t* pbIsVibraAlert) = 0;
  virtual com::HRESULT EnableVibraAlert(std::uint8_t byChannel, std::int32_t bEnable) = 0;
  virtual com::HRESULT ShowAllEvents() = 0;
  virtual com::HRESULT SwapChannels(std::uint8_t byChannelA, std::uint8_t byChannelB) = 0;
  virtual com::HRESULT get_Trackname(com::BSTR* pbstrName) = 0;
  virtual com::HRESULT put_Trackname(com::BSTR bstrName) = 0;
  virtual com::HRESULT InsertStream(com::IUnknown* pStream, std::uint32_t ulStart,
                                    std::int32_t nStartPitch, std::int32_t nNewChannel,
                                    std::int32_t nNewController, IMIDIEvent** ppFirstEvent) = 0;
  virtual com::HRESULT InsertTrack(IMIDITrack* pOtherTrack, std::uint32_t ulStart,
                                   std::int32_t nStartPitch, std::int32_t nNewChannel) = 0;
  virtual com::HRESULT SaveEvents(com::IUnknown* pStream, const com::VARIANT& sarrayIDs) = 0;
  virtual com::HRESULT GetProgChanges(std::uint8_t byChannel, com::VARIANT* pvarProgChanges) = 0;
  // Takes out every channel event on the channel, notes and controllers included, not just its
  // program changes.
  virtual com::HRESULT RemoveInstrument(std::uint8_t byChannel) = 0;
  virtual com::HRESULT FindEvent(IMIDIEvent* pEvent, std::uint32_t* pulEventID) = 0;
  virtual com::HRESULT GetParentSequence(IMIDISequence** ppSequence) = 0;
  virtual com::HRESULT GetFinalEventID(std::uint32_t* pulEventID) = 0;
  virtual com::HRESULT ComputeDeltaTimes() = 0;
  // The answer is the highest count of notes sounding together on the channel, not a count of its
  // notes.
  virtual com::HRESULT GetPolyphony(std::int32_t nChannel, std::int32_t* pnPolyphony) = 0;
  virtual com::HRESULT ReplaceDataFromStream(com::IUnknown* pStream) = 0;
  // Both selectors must be exact here: nChannel -1 is refused, unlike the filters of EnumEvents.
  virtual com::HRESULT EnumControllers(std::int32_t nChannel, std::uint8_t byController,
                                       com::IUnknown** ppEnum) = 0;
  // The same kind of test as IsVibraAlert, made against a separate table of bank and program
  // values.
  virtual com::HRESULT IsLED(std::uint8_t byChannel, std::int32_t* pbIsLED) = 0;
  virtual com::HRESULT EnableLED(std::uint8_t byChannel, std::int32_t bEnable) = 0;
};

}  // namespace tonebase
