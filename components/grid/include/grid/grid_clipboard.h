#pragma once
// The clipboard the grid's cut, copy and paste use: it holds one event stream (the track-body
// encoding of the events, delta times from 0, as IMIDITrack::SaveEvents writes it). The grid
// has a clipboard of its own, shared by every grid of the process; a host that owns the system
// clipboard hands the grid its own IGridClipboard (IGridHost::SetClipboard).

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"

namespace grid {

// The MIME type of the "Ringtone MIDI Event List" format: an event stream as the clipboard and
// the drags between grids carry it.
inline constexpr char kEventListMimeType[] = "application/x-ringtone-midi-event-list";

struct IGridClipboard : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{5B0E6C1D-7A43-4E0B-9F39-2C8D4A61E7B2}");

  // Replaces the clipboard's content with the bytes of stream from its start to its end.
  virtual com::HRESULT PutEvents(com::IStream* stream) = 0;
  // A new stream positioned at 0 holding the clipboard's events; S_FALSE and null when the
  // clipboard holds none.
  virtual com::HRESULT GetEvents(com::IStream** stream) = 0;
};

}  // namespace grid
