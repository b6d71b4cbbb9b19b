#pragma once
// The fixed identifiers of the side-pane control: its class, the ProgIDs that registration writes
// and the file name of the component library. Hosts create the control by CLSID_SelectorCtrl
// through the component runtime; the interface identifiers live with their interfaces. Stored
// registrations depend on these values; they never change.

#include <string_view>

#include "platform/com/guid.h"

namespace selector {

inline constexpr com::CLSID CLSID_SelectorCtrl =
    com::make_guid("{300820AB-C0B4-4700-969A-7936DD3143ED}");

inline constexpr std::string_view kSelectorCtrlDescription = "SelectorCtrl Class";
inline constexpr std::string_view kSelectorCtrlProgId = "Ringsmith.SelectorCtrl.1";
inline constexpr std::string_view kSelectorCtrlVersionIndependentProgId = "Ringsmith.SelectorCtrl";

// The component library's file name; it lies beside the other libraries of the program.
inline constexpr std::string_view kSelectorLibraryFileName = "libselectorctrl.so";

}  // namespace selector
