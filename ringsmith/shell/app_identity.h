#pragma once
// The names under which the editor presents itself and keeps its state: the product name that
// captions every message box, the registry key of its settings and the program's version. One
// place, so that the settings, the recent list and the window layout agree on their key.

#include <string_view>

namespace ringsmith::shell {

inline constexpr std::string_view kProductName = "Ringsmith Studio";
inline constexpr std::string_view kProgramName = "ringsmith";
inline constexpr std::string_view kVersion = "0.1.0";

// Under the current user's root of the registry.
inline constexpr std::string_view kApplicationKey = "Software\\Fenwright\\Ringsmith Studio";
inline constexpr std::string_view kRecentDocumentSubkey = "Recent Document List";
inline constexpr std::string_view kDockStatusSubkey = "Dock Status";

// The resource library beside the program, and the help pages' folder beside it.
inline constexpr std::string_view kResourceLibraryFileName = "RingsmithResEn.rcc";
inline constexpr std::string_view kHelpFolderName = "Tunebook";
inline constexpr std::string_view kOnlineHelpAddress = "https://ringsmith.fenwright.org/tunebook/";

}  // namespace ringsmith::shell
