#pragma once
// IGridCtrlEvents, what the grid tells its host, through the connection point of the grid for
// this interface. The dispatch IDs are the event numbers of GridEvent; a host implements the
// interface as com::DispatchSink<IGridCtrlEvents> (linking grid_interfaces for the table) or
// listens late-bound. The grid never acts on the host's shared state itself: it reports the
// user's wish (a new position, selection or marker) and shows what the host sets back.

#include <cstdint>

#include "platform/com/bstr.h"
#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"

namespace grid {

enum GridEvent : std::int32_t {
  kEventPositionChanged = 1,
  kEventPitchUnderPointer = 3,
  kEventDataChanged = 4,
  kEventProgramInEffect = 5,
  kEventStateChanged = 6,
  kEventFileDropped = 7,
  kEventEditBegins = 8,
  kEventClicked = 9,
  kEventNoteTouched = 10,
  kEventTimeSelection = 11,
  kEventProgramChangeAsked = 12,
  kEventMarkerChanged = 13,
  kEventControllerUnderPointer = 15,
  kEventClipboardChanged = 16,
  kEventLowerPaneResized = 17,
  kEventPlayPauseAsked = 18,
};

// The kinds of StateChanged.
enum GridStateKind : std::int32_t {
  kStateEditMode = 1,
  kStateOption = 2,
  kStateSelection = 3,
  kStateZoom = 4,
  kStateChannel = 5,
};

// The controller kinds of ControllerUnderPointer: a controller number below 128, these two
// beside them.
inline constexpr std::int32_t kControllerVelocity = 128;
inline constexpr std::int32_t kControllerPitchBend = 142;

struct IGridCtrlEvents : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{D6A11009-3E2B-4CA4-84F2-21E1521BB47C}");
  static const com::DispatchTable& dispatch_table();

  // 1: the user put the position cursor at time (a click in the ruler).
  virtual com::HRESULT PositionChanged(std::int32_t time) = 0;
  // 3: the pointer is over pitch (128 when over no row), over a note of velocity (else -1).
  virtual com::HRESULT PitchUnderPointer(std::int32_t pitch, std::int32_t velocity) = 0;
  // 4: what the grid shows of the track changed.
  virtual com::HRESULT DataChanged() = 0;
  // 5: the program change in effect under the pointer (-1 none yet, -2 unknown).
  virtual com::HRESULT ProgramInEffect(std::int32_t event_id) = 0;
  // 6: a state of the grid changed (GridStateKind).
  virtual com::HRESULT StateChanged(std::int32_t kind) = 0;
  // 7: a file was dropped on the grid.
  virtual com::HRESULT FileDropped(com::BSTR path) = 0;
  // 8: the grid is about to change the track in one user action called name.
  virtual com::HRESULT EditBegins(com::BSTR name) = 0;
  // 9: a mouse button went down in the grid.
  virtual com::HRESULT Clicked() = 0;
  // 10: the user touched (drew, clicked, moved) the note whose note-on is event_id.
  virtual com::HRESULT NoteTouched(std::int32_t event_id) = 0;
  // 11: the user asks for the time selection start..end (-1, -1: none).
  virtual com::HRESULT TimeSelection(std::int32_t start, std::int32_t end) = 0;
  // 12: the user asks to edit the program change event_id at time (-1: a new one there).
  virtual com::HRESULT ProgramChangeAsked(std::int32_t time, std::int32_t event_id) = 0;
  // 13: the user asks marker id to move to time (id -1: a new marker; time -1: remove it).
  virtual com::HRESULT MarkerChanged(std::int32_t id, std::int32_t time) = 0;
  // 15: the controller lane shows value of kind under the pointer (value -1: nothing).
  virtual com::HRESULT ControllerUnderPointer(std::int32_t kind, std::int32_t value) = 0;
  // 16: the grid put events on the clipboard.
  virtual com::HRESULT ClipboardChanged() = 0;
  // 17: the user dragged the splitter; the lower pane is now pixels high.
  virtual com::HRESULT LowerPaneResized(std::int32_t pixels) = 0;
  // 18: the user pressed the play/pause key in the grid.
  virtual com::HRESULT PlayPauseAsked() = 0;
};

}  // namespace grid
