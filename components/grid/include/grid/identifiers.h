#pragma once
// The fixed identifiers of the grid component: its class, the ProgIDs registration writes and
// the number of its published version. Hosts create the grid by CLSID_GridCtrl through the
// component runtime; the interface identifiers live with their interfaces (the iid members).

#include <string_view>

#include "platform/com/guid.h"

namespace grid {

inline constexpr com::CLSID CLSID_GridCtrl =
    com::make_guid("{DCA24BCE-A54D-439B-B1FF-A3710695A572}");

inline constexpr std::string_view kGridCtrlDescription = "GridCtrl Class";
inline constexpr std::string_view kGridCtrlProgId = "Ringsmith.GridCtrl.1";
inline constexpr std::string_view kGridCtrlVersionIndependentProgId = "Ringsmith.GridCtrl";

}  // namespace grid
