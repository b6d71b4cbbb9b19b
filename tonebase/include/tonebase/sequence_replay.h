#pragma once
// A replay of recorded changes (undo and redo) puts back, one change after the other, the states
// that the sequence's notifications reported, and among them every rewrite of the SP-MIDI MIP
// message that the original edits caused. The sequence's own upkeep of that message follows the
// channels' event counts; left running during a replay it would rewrite the message a second
// time, out of step with the recorded rewrites. A sequence object answers IMIDISequenceReplay,
// through which a replay holds that upkeep. It is not part of the dispatch interfaces.

#include "platform/com/unknown.h"

namespace tonebase {

struct IMIDISequenceReplay : com::IUnknown {
  using Base = com::IUnknown;
  static constexpr com::IID iid = com::make_guid("{AFC6E597-A430-4727-85B6-E88870143BB5}");

  // Holds are counted: the upkeep rests from the first BeginReplay to the EndReplay that matches
  // it. The channel event counters follow every change all the same. EndReplay without a
  // BeginReplay: E_UNEXPECTED.
  virtual com::HRESULT BeginReplay() = 0;
  virtual com::HRESULT EndReplay() = 0;
};

}  // namespace tonebase
