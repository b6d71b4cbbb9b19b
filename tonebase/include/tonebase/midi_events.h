#pragma once
// The outgoing interfaces of Tonebase: what a sequence, a track and an asynchronous command tell
// their listeners. Listeners implement them as dispatch interfaces; the library calls them
// through IDispatch::Invoke with the dispatch IDs of the type library (which names them
// _IMIDISequenceEvents, _IMIDITrackEvents and _IMIDIAsyncCommandEvents), so a listener may be a
// typed C++ object behind com::DispatchSink or a late-bound client. Notifications are delivered
// synchronously on the sequence's thread, after the change and before the call that made it
// returns. Old states are in-memory event streams positioned at their end.

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"
#include "tonebase/midi_types.h"

namespace tonebase {

struct IMIDISequenceEvents : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{51E116B7-ADC2-46C7-B838-6A9535326103}");
  static const com::DispatchTable& dispatch_table();

  virtual com::HRESULT DataChanged() = 0;
  virtual com::HRESULT Loaded() = 0;
  virtual com::HRESULT EventPropertyChanged(std::uint32_t ulTrackID, std::uint32_t dwEventID,
                                            com::IUnknown* pOldState) = 0;
  virtual com::HRESULT EventAdded(std::uint32_t ulTrackID, std::uint32_t dwEventID) = 0;
  virtual com::HRESULT EventRemoved(std::uint32_t ulTrackID, std::uint32_t dwEventID,
                                    std::int32_t nChannel, com::IUnknown* pOldEvent) = 0;
  virtual com::HRESULT InstrumentAdded(std::uint32_t ulTrackID, std::uint8_t byChannel) = 0;
  virtual com::HRESULT TrackPropertyChanged(std::uint32_t ulTrackID) = 0;
  virtual com::HRESULT SequencePropertyChanged(SEQUENCEPROPTYPE sptType) = 0;
  virtual com::HRESULT EventOrderChanged(std::uint32_t ulTrackID) = 0;
  virtual com::HRESULT InstrumentRemoved(std::uint32_t ulTrackID, std::uint8_t byChannel) = 0;
  virtual com::HRESULT NoteAdded(std::uint32_t ulTrackID, std::uint32_t dwEventID) = 0;
  virtual com::HRESULT NoteRemoved(std::uint32_t ulTrackID, std::uint32_t dwNoteOnID,
                                   std::int32_t nChannel, com::IUnknown* pOldNote) = 0;
  virtual com::HRESULT NotePropertyChanged(std::uint32_t ulTrackID, std::uint32_t dwNoteOnID,
                                           com::IUnknown* pOldState) = 0;
  // varEventArray: VT_ARRAY | VT_UI4 of the new event IDs in reading order.
  virtual com::HRESULT EventsAdded(std::uint32_t ulTrackID, std::int32_t nChannel,
                                   const com::VARIANT& varEventArray, com::IUnknown* pStm) = 0;
  virtual com::HRESULT GlobalChange(std::uint32_t ulTrackID, com::IUnknown* pOldState) = 0;
};

struct IMIDITrackEvents : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{362D894E-7436-4DFA-89B4-61F5804D1AA4}");
  static const com::DispatchTable& dispatch_table();

  virtual com::HRESULT DataChanged() = 0;
  virtual com::HRESULT EventPropertyChanged(std::uint32_t dwEventID, std::int32_t nChannel) = 0;
  virtual com::HRESULT NoteAdded(std::uint32_t dwEventID, std::int32_t nChannel) = 0;
  virtual com::HRESULT Loaded() = 0;
  virtual com::HRESULT EventOrderChanged() = 0;
  virtual com::HRESULT EventsChanged() = 0;
  virtual com::HRESULT SwapChannels(std::uint8_t byChannelA, std::uint8_t byChannelB) = 0;
  virtual com::HRESULT EventRemoved(std::uint32_t dwEventID, std::int32_t nChannel) = 0;
  virtual com::HRESULT EventAdded(std::uint32_t dwEventID, std::int32_t nChannel) = 0;
  virtual com::HRESULT EventsAdded(std::int32_t nChannel) = 0;
};

struct IMIDIAsyncCommandEvents : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{E1662A3A-E149-4DD2-BD6E-75799CF88367}");
  static const com::DispatchTable& dispatch_table();

  // Percentage 0..99 of the current step.
  virtual com::HRESULT Progress(std::int32_t nProg) = 0;
  virtual com::HRESULT End() = 0;
  // Text dwStringID at place dwPlacementID with a counter (item, count), -1 where none.
  virtual com::HRESULT SetString(std::uint32_t dwPlacementID, std::uint32_t dwStringID,
                                 std::int32_t nContextItem, std::int32_t nItemCount) = 0;
};

}  // namespace tonebase
