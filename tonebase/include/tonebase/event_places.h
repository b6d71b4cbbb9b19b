#pragma once
// The place of an event among the events of its time stamp in a track: 0 for the first event of
// its time, 1 for the one after it, and so on. The ordering rule decides where a new event goes
// among the events of its time, so an event removed and inserted again from its old state may
// come back elsewhere; its place puts it back where it stood.
//
// The old states that the library hands to listeners (the snapshot streams of a removed or
// changed event or note) answer IMIDIEventPlaces with the places their events had when the
// snapshot was taken. A track object answers IMIDITrackPlaces, which tells the place of an event,
// puts the events of a stream at given places, and gives an event a recorded state at its place.
// Neither is part of the dispatch interfaces.

#include <cstdint>

#include "platform/com/unknown.h"
#include "platform/com/variant.h"
#include "tonebase/midi_event.h"

namespace tonebase {

struct IMIDIEventPlaces : com::IUnknown {
  using Base = com::IUnknown;
  static constexpr com::IID iid = com::make_guid("{175FAF69-DD1D-42E7-896F-2682DEB9AE17}");

  // The place of each event of the stream, in the order of the stream: VT_ARRAY | VT_UI4.
  // E_POINTER for a null out.
  virtual com::HRESULT GetPlaces(com::VARIANT* pvarPlaces) = 0;
};

struct IMIDITrackPlaces : com::IUnknown {
  using Base = com::IUnknown;
  static constexpr com::IID iid = com::make_guid("{4881E302-7B85-494F-A44C-4917171FD0BF}");

  // The place of an event of the track; E_FAIL when the track has no such event.
  virtual com::HRESULT GetEventPlace(std::uint32_t ulEventID, std::uint32_t* pulPlace) = 0;
  // Inserts the events of an event stream at the times the stream gives, each at its place
  // (varPlaces: VT_ARRAY | VT_UI4, one place for each event of the stream, in stream order);
  // a place beyond the events of its time puts the event after them. Notifies as InsertStream
  // does. E_INVALIDARG when the count of places is not the count of events; E_FAIL for a broken
  // stream (the events are then not inserted). ppFirstEvent as InsertStream.
  virtual com::HRESULT InsertStreamAt(com::IUnknown* pStream, const com::VARIANT& varPlaces,
                                      IMIDIEvent** ppFirstEvent) = 0;
  // FindEvent, preferring the equal event at the given place: answers that one when it is equal,
  // otherwise the first equal event, as FindEvent does.
  virtual com::HRESULT FindEventAt(IMIDIEvent* pEvent, std::uint32_t ulPlace,
                                   std::uint32_t* pulEventID) = 0;
  // Gives an event of the track the state of the one event of an event stream, keeping its ID,
  // as the property puts change an event: the time stamp (the event then stands at the given
  // place among the events of that time; a place beyond them puts it after them), the data bytes
  // of a channel event, the data of a meta or system event. What the track found in the event
  // when it was added (the vibra-alert and LED tables, the sequence's references) stays, as it
  // does for the puts. Notifies EventPropertyChanged with the old state. E_INVALIDARG when the
  // stream holds not exactly one event or one of another status, channel or meta type (nothing
  // is changed); E_FAIL for an unknown ID or a broken stream.
  virtual com::HRESULT ChangeEventFromStream(std::uint32_t ulEventID, com::IUnknown* pStream,
                                             std::uint32_t ulPlace) = 0;
};

}  // namespace tonebase
