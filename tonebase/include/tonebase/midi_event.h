#pragma once
// The event objects that clients hold: handles that name one event by (track ID, event ID) and
// look it up on every call. A handle works exactly as long as its event exists; afterwards every
// call that needs the event answers E_FAIL, except EventID and TrackID. Every handle keeps its
// sequence alive. All members are called on the sequence's thread.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_types.h"

namespace tonebase {

struct IMIDIEvent : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{A2EF984A-8F4B-4906-A7C9-1FE84CBBC05A}");
  static const com::DispatchTable& dispatch_table();

  virtual com::HRESULT get_Status(MIDISTATUS* status) = 0;
  // Channel events: stores the value as it is, unmarked and unannounced. Meta and system events
  // answer E_NOTIMPL.
  virtual com::HRESULT put_Status(MIDISTATUS status) = 0;
  virtual com::HRESULT get_EventID(std::uint32_t* id) = 0;
  virtual com::HRESULT get_TrackID(std::uint32_t* id) = 0;
  // Ticks from the start of the track.
  virtual com::HRESULT get_TimeStamp(std::uint32_t* ticks) = 0;
  // Moves the event in its track and announces the change.
  virtual com::HRESULT put_TimeStamp(std::uint32_t ticks) = 0;
  virtual com::HRESULT get_DeltaTime(std::uint32_t* ticks) = 0;
  // Stores the delta time field only; the next delta computation overwrites it.
  virtual com::HRESULT put_DeltaTime(std::uint32_t ticks) = 0;
};

struct IMIDIChannelEvent : IMIDIEvent {
  using Base = IMIDIEvent;
  static constexpr com::IID iid = com::make_guid("{A3925A9C-ACE5-4C15-B524-A587FDFE8F77}");
  static const com::DispatchTable& dispatch_table();

  virtual com::HRESULT get_Channel(std::uint8_t* channel) = 0;
  virtual com::HRESULT get_Data1(std::uint8_t* value) = 0;
  virtual com::HRESULT put_Data1(std::uint8_t value) = 0;
  virtual com::HRESULT get_Data2(std::uint8_t* value) = 0;
  virtual com::HRESULT put_Data2(std::uint8_t value) = 0;
  // Note-ons only (E_FAIL otherwise): the time of the paired note-off, the note-on's own time
  // while unpaired; put moves the note-off.
  virtual com::HRESULT get_StopTimeStamp(std::uint32_t* ticks) = 0;
  virtual com::HRESULT put_StopTimeStamp(std::uint32_t ticks) = 0;
  // Note-ons only: the event ID of the paired note-off, 0xFFFFFFFF while unpaired.
  virtual com::HRESULT get_EventStopID(std::uint32_t* id) = 0;
  virtual com::HRESULT put_EventStopID(std::uint32_t id) = 0;
};

struct IMIDIMetaEvent : IMIDIEvent {
  using Base = IMIDIEvent;
  static constexpr com::IID iid = com::make_guid("{CF117B08-5727-4ABC-9FBF-ADD674660857}");
  static const com::DispatchTable& dispatch_table();

  virtual com::HRESULT get_MetaType(std::uint8_t* type) = 0;
  // A new VT_ARRAY | VT_UI1 copy of the data; with no data the VARIANT is left as it was.
  virtual com::HRESULT get_MetaData(com::VARIANT* data) = 0;
  // The VARIANT must be exactly VT_ARRAY | VT_UI1, else E_INVALIDARG.
  virtual com::HRESULT put_MetaData(const com::VARIANT& data) = 0;
};

struct IMIDISystemEvent : IMIDIEvent {
  using Base = IMIDIEvent;
  static constexpr com::IID iid = com::make_guid("{B2A33F77-EC5C-4B93-ACA4-61A01129A58B}");
  static const com::DispatchTable& dispatch_table();

  // A new VT_ARRAY | VT_UI1 copy of the data, an empty array when there is none.
  virtual com::HRESULT get_MetaData(com::VARIANT* data) = 0;
  // System exclusive only (E_FAIL otherwise): the first data byte; E_UNEXPECTED without data.
  virtual com::HRESULT get_ManufacturerID(std::uint32_t* id) = 0;
};

}  // namespace tonebase
