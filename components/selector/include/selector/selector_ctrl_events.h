#pragma once
// ISelectorCtrlEvents ("_ISelectorCtrlEvents" in the type library), the outgoing interface of
// the side-pane control: every request the user makes in the control reaches the host as one of
// these numbered calls, through the control's connection point. The control changes nothing
// itself; the host does the work and tells the control what changed (Refresh, UpdateWindow,
// SetTransportState ...). Calls arrive on the control's thread, synchronously, while the user's
// gesture is being handled; a host that needs the effect later posts it to itself.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace selector {

struct ISelectorCtrlEvents : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{B645E5AE-2913-411B-A42A-D7B6A15C33E1}");
  // Dispatch IDs 1 to 16 as listed here; 9 is not used.
  static const com::DispatchTable& dispatch_table();

  // 1: go to an event of a track's channel (the start for a negative event ID).
  virtual com::HRESULT GoToTrackEvent(std::uint32_t ulTrackID, std::int32_t nChannel,
                                      std::int32_t nEventID) = 0;
  // 2: activate the window and go to the event's time (the start for a negative ID).
  virtual com::HRESULT GoToWindowEvent(std::int32_t nWindowKey, std::int32_t nEventID) = 0;
  // 3: a text for the host's status bar (empty when the pointer left the rows).
  virtual com::HRESULT ShowStatusText(com::BSTR bstrText) = 0;
  // 4: give the focus back to the current document window (Escape in the control).
  virtual com::HRESULT ReturnFocus() = 0;
  // 5: open that file as the document (a file dropped on the control).
  virtual com::HRESULT OpenFile(com::BSTR bstrPath) = 0;
  // 6: hide the pane.
  virtual com::HRESULT HidePane() = 0;
  // 7: 0 stop, 1 play, 3 pause, 2 next marker, -2 previous marker (selector_transport.h).
  virtual com::HRESULT Transport(std::int32_t nAction) = 0;
  // 8: create or activate the window of that track and channel and register it with AddWindow.
  virtual com::HRESULT OpenChannel(std::uint32_t ulTrackID, std::uint8_t byChannel) = 0;
  // 10: instrument properties of the window, for that program change (-1 none).
  virtual com::HRESULT InstrumentProperties(std::int32_t nWindowKey,
                                            std::int32_t nProgChangeID) = 0;
  // 11: the instrument name the host shows for a program 0 to 127 (empty above 127). The
  // control asks this while it reads its rows; a host that does not answer leaves the control
  // to show the program number.
  virtual com::HRESULT InstrumentName(std::int32_t nProgram, com::BSTR* pbstrName) = 0;
  // 12: clear every mute and solo.
  virtual com::HRESULT ClearMuteSolo() = 0;
  // 13: move two markers: 2 forward, -2 back.
  virtual com::HRESULT SkipMarkers(std::int32_t nDirection) = 0;
  // 14: merge the source window's channel into the target window's.
  virtual com::HRESULT MergeTracks(std::uint32_t ulSourceKey, std::uint32_t ulTargetKey) = 0;
  // 15: remove the window's channel (program change -1), or only that program change.
  virtual com::HRESULT RemoveChannel(std::int32_t nWindowKey, std::int32_t nProgChangeID) = 0;
  // 16: set the SP-MIDI priority of the window's channel (0 is the highest).
  virtual com::HRESULT SetPriority(std::int32_t nWindowKey, std::int32_t nPriority) = 0;
};

}  // namespace selector
