#pragma once
// What a drag of events carries, and how a drop is read. A grid that starts a drag of notes
// asks its clipboard for this interface, so that the drag carries the formats a copy puts on
// the clipboard and another program (or another copy of the program) can take it; a drop is
// read through it as a paste reads the clipboard. A clipboard without it leaves the grid to
// its own format alone.
// UI thread only: the data are Qt's drag-and-drop data of the Qt both sides link.

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/stream.h"
#include "platform/com/unknown.h"

class QMimeData;

namespace grid {

struct IGridDragData : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{C9795ABE-387E-4B6D-AF04-0D53E90C8516}");

  // Puts the events of stream (an event stream, from its start to its end) on data, in every
  // format the clipboard carries; data keeps what else it holds. E_POINTER for a null argument.
  virtual com::HRESULT PutEventsOn(com::IStream* stream, QMimeData* data) = 0;
  // A new stream positioned at 0 holding the events data carries, with the times in the
  // document's resolution; S_FALSE and null when data carries none; a failure when what it
  // carries cannot be read.
  virtual com::HRESULT GetEventsOf(const QMimeData* data, com::IStream** stream) = 0;
};

}  // namespace grid
