#pragma once
// The old-state streams that carry the places of their events (tonebase/event_places.h): a
// memory stream with the places beside it.

#include <cstdint>
#include <span>

#include "platform/com/com_ptr.h"
#include "platform/com/memory_stream.h"
#include "platform/com/stream.h"

namespace tonebase {

// The stream, answering IMIDIEventPlaces with places (one for each event it holds, in its
// order); null when memory runs out.
com::ComPtr<com::IStream> PlacedStream(com::ComPtr<com::MemoryStream> stream,
                                       std::span<const std::uint32_t> places);

}  // namespace tonebase
