#pragma once
// The values that cross the control's boundary for the transport: the states the host reports
// with ISelectorCtrl::SetTransportState, and the actions the control asks for with
// ISelectorCtrlEvents::Transport and SkipMarkers. The numbers are the contract; the host's
// transport keeps its own names.

#include <cstdint>

namespace selector {

// What the host's stream player is doing.
enum TransportState : std::int32_t {
  kTransportStopped = 0,
  kTransportPlaying = 1,
  kTransportPaused = 2,
};

// What a transport button asks for. Pause is 3, not 2: 2 and -2 move between markers.
enum TransportAction : std::int32_t {
  kTransportActionStop = 0,
  kTransportActionPlay = 1,
  kTransportActionNextMarker = 2,
  kTransportActionPause = 3,
  kTransportActionPreviousMarker = -2,
};

}  // namespace selector
