#pragma once
// What the control learns about a document window from the object the host registers for it:
// the window's grid, or any object that answers by name. An object with IDispatch is read
// late-bound: "GetChannel" (required), and where it offers them "GetTrackID", "GetMute" and
// "GetSolo". Without IDispatch, the grid's public interface (IGridCtrl) gives the channel
// (GetChannel) and nothing more.

#include <cstdint>
#include <optional>

#include "platform/com/hresult.h"
#include "platform/com/unknown.h"

namespace selector {

struct WindowControlState {
  std::uint8_t channel = 0;
  std::optional<std::uint32_t> track_id;  // empty when the control does not say
  bool mute = false;
  bool solo = false;
};

// Reads the state from control. E_POINTER for a null control; E_INVALIDARG when it gives no
// channel from 0 to 15, E_NOINTERFACE when it answers neither IDispatch nor the grid's
// interface (then *state is unchanged). The optional members are left at their
// defaults when the control lacks them or its answer does not convert.
com::HRESULT ReadWindowControl(com::IUnknown* control, WindowControlState* state);

}  // namespace selector
