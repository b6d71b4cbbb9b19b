// The dispatch table of IGridCtrlEvents: the event numbers are its dispatch IDs.

#include "grid/grid_ctrl_events.h"

namespace grid {

// Ties each event number to its method, its name and the names of its parameters. The member
// pointer gives dispatch_method the argument types, while the strings carry the names, so changing
// an event's signature means changing its entry here too. Parameter names stand in argument order:
// MarkerChanged takes the id first and then the time. Events without arguments, such as
// DataChanged and Clicked, have no name list.
const com::DispatchTable& IGridCtrlEvents::dispatch_table() {
  using I = IGridCtrlEvents;
  // A function-local static: it is built on the first call and only once, even if several threads
  // arrive together.
  static const com::DispatchTable table(
      iid, "_IGridCtrlEvents",
      {
          com::dispatch_method<&I::PositionChanged>(kEventPositionChanged, "PositionChanged",
                                                    {"time"}),
          com::dispatch_method<&I::PitchUnderPointer>(kEventPitchUnderPointer, "PitchUnderPointer",
                                                      {"pitch", "velocity"}),
          com::dispatch_method<&I::DataChanged>(kEventDataChanged, "DataChanged"),
          com::dispatch_method<&I::ProgramInEffect>(kEventProgramInEffect, "ProgramInEffect",
                                                    {"eventId"}),
          com::dispatch_method<&I::StateChanged>(kEventStateChanged, "StateChanged", {"kind"}),
          com::dispatch_method<&I::FileDropped>(kEventFileDropped, "FileDropped", {"path"}),
          com::dispatch_method<&I::EditBegins>(kEventEditBegins, "EditBegins", {"name"}),
          com::dispatch_method<&I::Clicked>(kEventClicked, "Clicked"),
          com::dispatch_method<&I::NoteTouched>(kEventNoteTouched, "NoteTouched", {"eventId"}),
          com::dispatch_method<&I::TimeSelection>(kEventTimeSelection, "TimeSelection",
                                                  {"start", "end"}),
          com::dispatch_method<&I::ProgramChangeAsked>(kEventProgramChangeAsked,
                                                       "ProgramChangeAsked", {"time", "eventId"}),
          com::dispatch_method<&I::MarkerChanged>(kEventMarkerChanged, "MarkerChanged",
                                                  {"id", "time"}),
          com::dispatch_method<&I::ControllerUnderPointer>(
              kEventControllerUnderPointer, "ControllerUnderPointer", {"kind", "value"}),
          com::dispatch_method<&I::ClipboardChanged>(kEventClipboardChanged, "ClipboardChanged"),
          com::dispatch_method<&I::LowerPaneResized>(kEventLowerPaneResized, "LowerPaneResized",
                                                     {"pixels"}),
          com::dispatch_method<&I::PlayPauseAsked>(kEventPlayPauseAsked, "PlayPauseAsked"),
      });
  // The reference stays valid after the return because the table has static storage; callers share
  // this one table and don't own it.
  return table;
}

}  // namespace grid
