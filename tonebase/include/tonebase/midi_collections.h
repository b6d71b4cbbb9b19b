#pragma once
// The collection faces of the lists the library hands out: events, tracks, channels and
// program-change entries. A collection is also its own enumerator (IEnumUnknown or
// IEnumVARIANT); scripting clients use _NewEnum, Item and Count, the editor mostly Next. The
// objects behind these interfaces differ in what they copy when made and in a few answers, which
// each maker documents. Called on the sequence's thread.

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/variant.h"
#include "tonebase/identifiers.h"
#include "tonebase/midi_event.h"

namespace tonebase {

// A collection of objects (events or tracks), each handed out as IDispatch.
struct IDispCollection : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{052045C3-9A61-43AF-9E76-53E7D17F857E}");
  static const com::DispatchTable& dispatch_table();

  // "_NewEnum": a new enumerator over the same items at the start, owned by the caller.
  virtual com::HRESULT get_NewEnum(com::IUnknown** ppEnum) = 0;
  // The item at the 0-based Index.
  virtual com::HRESULT Item(std::int32_t Index, com::IDispatch** ppItem) = 0;
  virtual com::HRESULT get_Count(std::int32_t* pCount) = 0;
};

// A collection of values (channel numbers, program-change entries) handed out as VARIANTs.
struct IVARIANTCollection : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{18BE4CC1-811F-4B90-85A2-A740F3915174}");
  static const com::DispatchTable& dispatch_table();

  virtual com::HRESULT get_NewEnum(com::IUnknown** ppEnum) = 0;
  virtual com::HRESULT Item(std::int32_t Index, com::VARIANT* pvarItem) = 0;
  virtual com::HRESULT get_Count(std::int32_t* pCount) = 0;
};

// The events of a whole sequence in time order (IMIDISequence::EnumMIDIEvents). It has no
// members of its own: its enumerator face is IEnumUnknown, which the same object answers.
struct IEnumMIDISequenceEvents : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{25D20835-D206-4505-81E6-9862802A18FB}");
  static const com::DispatchTable& dispatch_table();
};

// Starts a time-ordered enumeration of a whole sequence at a time instead of walking it there:
// the enumerator that EnumMIDIEvents makes answers it (QueryInterface). It is not part of the
// type library; a client that does not get it walks the enumeration.
struct IMIDISequenceEventsSeek : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{82ED6AD4-D493-46A8-9B11-9F363E5F018A}");

  // Moves forward so that the next event handed out is the first one, in the enumeration's
  // order, whose time stamp is at or after ticks; an enumeration that stands there or later
  // stays. Costs O(log n) per track. S_OK, or S_FALSE when no event is left.
  virtual com::HRESULT SeekTime(std::uint32_t ticks) = 0;
  // The Set Tempo meta event in force just before ticks: of the sequence's Set Tempo events
  // earlier than ticks whose data holds a tempo (three bytes or more), the one a walk of all
  // events in time order meets last. S_OK with the event (owned by the caller), or S_FALSE and
  // null when there is none; E_POINTER for a null out-pointer.
  virtual com::HRESULT GetTempoBefore(std::uint32_t ticks, IMIDIEvent** event) = 0;
};

}  // namespace tonebase
