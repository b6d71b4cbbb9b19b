#pragma once
// ISelectorCtrl, the main interface of the side-pane control: the host gives it the document
// sequence, registers every document window under its window key together with the window's
// editing control, and keeps it informed of the current window, the transport state, the mute
// state and the polyphony limit of playback. The control shows one row per window and asks the
// host for every change through ISelectorCtrlEvents (selector_ctrl_events.h); it never edits the
// sequence itself. All members are called on the thread that created the control.

#include <cstdint>

#include "platform/com/dispatch.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/unknown.h"
#include "tonebase/midi_sequence.h"

namespace selector {

// A window key names one document window of the host; -1 names none. Keys are the host's to
// choose; the control only compares them.
using WindowKey = std::int32_t;
inline constexpr WindowKey kNoWindow = -1;

struct ISelectorCtrl : com::IDispatch {
  using Base = com::IDispatch;
  static constexpr com::IID iid = com::make_guid("{A5628715-D9FA-4461-88F1-3AF1156225E6}");
  // Dispatch IDs are the slot numbers after the dispatch base: SetSequence 1 ... GetTransportState
  // 14.
  static const com::DispatchTable& dispatch_table();

  // The document the rows describe; the control keeps a reference until the next call or Close.
  // Null forgets the sequence. Rows are re-read at once.
  virtual com::HRESULT SetSequence(tonebase::IMIDISequence* sequence) = 0;
  // Drops the sequence, every window and its control, and empties the view; the control answers
  // E_UNEXPECTED to every later call but Close, which then answers S_FALSE.
  virtual com::HRESULT Close() = 0;
  // The window was destroyed: its row goes. E_INVALIDARG for a key the control does not hold.
  virtual com::HRESULT RemoveWindow(WindowKey key) = 0;
  // The window became the host's current one: its row is selected and scrolled into view.
  // E_INVALIDARG for an unknown key (the selection stays).
  virtual com::HRESULT SelectWindow(WindowKey key) = 0;
  // Registers a window with the object that describes it: the window's grid, whose published
  // interface gives the channel, or an object that answers by name through IDispatch
  // ("GetChannel", required, and "GetTrackID", "GetMute", "GetSolo"; see the README). A key
  // already held is registered anew. E_POINTER without an object, E_INVALIDARG when it gives no
  // channel from 0 to 15, E_NOINTERFACE when it answers neither way (nothing is registered then).
  virtual com::HRESULT AddWindow(WindowKey key, com::IUnknown* control) = 0;
  // The document was replaced: the window's channel, track, mute and solo are read again and
  // the row counts as new (QueryWindow answers 0 for it). E_INVALIDARG for an unknown key.
  virtual com::HRESULT ResetWindow(WindowKey key) = 0;
  // *answer: 0 when the window's row has not been shown since it was added or reset (the host
  // shows such a window from its start), 1 when the user has gone to it from the control since.
  // Unknown key: S_FALSE with -1. E_POINTER without answer.
  virtual com::HRESULT QueryWindow(WindowKey key, std::int32_t* answer) = 0;
  // Reads every row again from the sequence and the windows' controls.
  virtual com::HRESULT Refresh() = 0;
  // 0 stopped, 1 playing, 2 paused (selector_transport.h); E_INVALIDARG for any other value.
  virtual com::HRESULT SetTransportState(std::int32_t state) = 0;
  // The limit against which playback masks SP-MIDI channels (the phone's polyphony, or the
  // host's own maximum), in force when bInForce is not 0. Channels whose cumulative MIP exceeds
  // it are shown in the warning colour. Any limit is taken, -1 included (it masks everything).
  virtual com::HRESULT SetPolyphonyLimit(std::int32_t nLimit, std::int32_t bInForce) = 0;
  // The window's mute, solo, name or profile-dependent names changed: its row is read again.
  // E_INVALIDARG for an unknown key.
  virtual com::HRESULT UpdateWindow(WindowKey key) = 0;
  // Lit (not 0) when some window is muted or soloed; the lit button clears them all.
  virtual com::HRESULT SetMuteIndicator(std::int32_t bOn) = 0;
  // The window whose row is selected, or -1. E_POINTER without key.
  virtual com::HRESULT GetCurrentWindow(WindowKey* key) = 0;
  // The state last given to SetTransportState (0 before any). E_POINTER without state.
  virtual com::HRESULT GetTransportState(std::int32_t* state) = 0;
};

}  // namespace selector
