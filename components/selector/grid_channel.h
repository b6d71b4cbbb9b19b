#pragma once
// The part of the editing grid's published interface that the selector calls: the grid's main
// interface, known by its identifier {FBA92057-CB9C-4740-938C-ABFAADAAAD77}, whose first members
// are AttachTrack, Detach, SetChannel and GetChannel, in that order. Only those four are declared
// here, so that the selector depends on the grid's published contract and not on its headers; the
// selector calls GetChannel alone.

#include <cstdint>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace selector {

struct IGridChannel : com::IUnknown {
  static constexpr com::IID iid = com::make_guid("{FBA92057-CB9C-4740-938C-ABFAADAAAD77}");

  virtual com::HRESULT AttachTrack(com::IUnknown* track, std::int32_t channel) = 0;
  virtual com::HRESULT Detach() = 0;
  virtual com::HRESULT SetChannel(std::int32_t channel) = 0;
  // The channel the grid shows, 0 to 15.
  virtual com::HRESULT GetChannel(std::int32_t* channel) = 0;

 protected:
  ~IGridChannel() = default;
};

}  // namespace selector
