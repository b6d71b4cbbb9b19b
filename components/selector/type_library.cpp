// The dispatch tables of the control's two interfaces: what late-bound hosts call by name and
// what the control's connection point fires by number.

#include "platform/com/dispatch_table.h"
#include "selector/selector_ctrl.h"
#include "selector/selector_ctrl_events.h"

namespace selector {

using com::dispatch_method;
using com::DispatchTable;

// Builds the table on the first call and answers the same object from then on; the language makes
// that first initialisation safe across threads. Each entry ties a number and a name to a member
// function that is fixed at compile time, so a renamed C++ method breaks the build here while the
// published string stays as written.
const DispatchTable& ISelectorCtrl::dispatch_table() {
  using C = ISelectorCtrl;
  // The numbers are part of the interface: a late-bound caller may look a name up once and keep
  // its number, so an existing entry must not be renumbered. They run from 1 to 14 without a gap.
  static const DispatchTable table(
      iid, "ISelectorCtrl",
      {
          dispatch_method<&C::SetSequence>(1, "SetSequence", {"pSequence"}),
          dispatch_method<&C::Close>(2, "Close"),
          dispatch_method<&C::RemoveWindow>(3, "RemoveWindow", {"nWindowKey"}),
          dispatch_method<&C::SelectWindow>(4, "SelectWindow", {"nWindowKey"}),
          dispatch_method<&C::AddWindow>(5, "AddWindow", {"nWindowKey", "pControl"}),
          dispatch_method<&C::ResetWindow>(6, "ResetWindow", {"nWindowKey"}),
          dispatch_method<&C::QueryWindow>(7, "QueryWindow", {"nWindowKey"}),
          dispatch_method<&C::Refresh>(8, "Refresh"),
          dispatch_method<&C::SetTransportState>(9, "SetTransportState", {"nState"}),
          dispatch_method<&C::SetPolyphonyLimit>(10, "SetPolyphonyLimit", {"nLimit", "bInForce"}),
          dispatch_method<&C::UpdateWindow>(11, "UpdateWindow", {"nWindowKey"}),
          dispatch_method<&C::SetMuteIndicator>(12, "SetMuteIndicator", {"bOn"}),
          dispatch_method<&C::GetCurrentWindow>(13, "GetCurrentWindow"),
          dispatch_method<&C::GetTransportState>(14, "GetTransportState"),
      });
  return table;
}

// Built once like the table above, but numbered independently of it: 7 is QueryWindow there and
// Transport here. A number therefore means something only together with its interface.
const DispatchTable& ISelectorCtrlEvents::dispatch_table() {
  using E = ISelectorCtrlEvents;
  // The published name starts with an underscore, unlike the C++ type. Number 9 has no entry, so
  // the entries after OpenChannel continue at 10; closing that gap would shift the numbers that
  // event sinks recognise.
  static const DispatchTable table(
      iid, "_ISelectorCtrlEvents",
      {
          dispatch_method<&E::GoToTrackEvent>(1, "GoToTrackEvent",
                                              {"ulTrackID", "nChannel", "nEventID"}),
          dispatch_method<&E::GoToWindowEvent>(2, "GoToWindowEvent", {"nWindowKey", "nEventID"}),
          dispatch_method<&E::ShowStatusText>(3, "ShowStatusText", {"bstrText"}),
          dispatch_method<&E::ReturnFocus>(4, "ReturnFocus"),
          dispatch_method<&E::OpenFile>(5, "OpenFile", {"bstrPath"}),
          dispatch_method<&E::HidePane>(6, "HidePane"),
          dispatch_method<&E::Transport>(7, "Transport", {"nAction"}),
          dispatch_method<&E::OpenChannel>(8, "OpenChannel", {"ulTrackID", "byChannel"}),
          dispatch_method<&E::InstrumentProperties>(10, "InstrumentProperties",
                                                    {"nWindowKey", "nProgChangeID"}),
          dispatch_method<&E::InstrumentName>(11, "InstrumentName", {"nProgram"}),
          dispatch_method<&E::ClearMuteSolo>(12, "ClearMuteSolo"),
          dispatch_method<&E::SkipMarkers>(13, "SkipMarkers", {"nDirection"}),
          dispatch_method<&E::MergeTracks>(14, "MergeTracks", {"ulSourceKey", "ulTargetKey"}),
          dispatch_method<&E::RemoveChannel>(15, "RemoveChannel", {"nWindowKey", "nProgChangeID"}),
          dispatch_method<&E::SetPriority>(16, "SetPriority", {"nWindowKey", "nPriority"}),
      });
  return table;
}

}  // namespace selector
