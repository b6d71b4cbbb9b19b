#pragma once
// What the control learns about a document window from the window's editing control, read
// late-bound by member name so that the selector depends on no other component's headers: the
// channel ("GetChannel", required), and where the editing control offers them, its track
// ("GetTrackID") and its mute and solo state ("GetMute", "GetSolo").

#include <cstdint>
#include <optional>

#include "platform/com/dispatch.h"
#include "platform/com/hresult.h"

namespace selector {

struct WindowControlState {
  std::uint8_t channel = 0;
  std::optional<std::uint32_t> track_id;  // empty when the control does not say
  bool mute = false;
  bool solo = false;
};

// Reads the state from control. E_POINTER for a null control; E_INVALIDARG when it gives no
// channel from 0 to 15 (then *state is unchanged). The optional members are left at their
// defaults when the control lacks them or its answer does not convert.
com::HRESULT ReadWindowControl(com::IDispatch* control, WindowControlState* state);

}  // namespace selector
