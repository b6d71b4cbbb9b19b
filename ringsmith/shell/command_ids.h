#pragma once
// The command identifiers of the main frame. Menus, accelerators and toolbar buttons of the
// resource library name their commands by these numbers, and the document windows and the side
// pane post them to the frame; the numbers are the contract with both, so they never change.

#include <cstdint>

namespace ringsmith::shell {

using CommandId = std::uint32_t;

// The message that carries a command through the frame's queue: wparam is the command id.
inline constexpr std::uint32_t WM_COMMAND = 0x0111;

namespace cmd {

inline constexpr CommandId kFileNew = 0xE100;
inline constexpr CommandId kFileOpen = 0xE101;
inline constexpr CommandId kFileSave = 0xE103;
inline constexpr CommandId kFileSaveAs = 0xE104;
inline constexpr CommandId kFileRecentFirst = 0xE110;  // recent document 1 ...
inline constexpr CommandId kFileRecentLast = 0xE11F;   // ... recent document 16
inline constexpr CommandId kAppExit = 0xE141;
inline constexpr CommandId kFileProperties = 269;

inline constexpr CommandId kEditUndo = 0xE12B;
inline constexpr CommandId kEditRedo = 0xE12C;
inline constexpr CommandId kUndoHistory = 233;
inline constexpr CommandId kEditCut = 0xE123;
inline constexpr CommandId kEditCopy = 0xE122;
inline constexpr CommandId kEditPaste = 0xE125;
inline constexpr CommandId kCrop = 277;
inline constexpr CommandId kDeleteLoop = 273;
inline constexpr CommandId kInsertTime = 275;
inline constexpr CommandId kMaximizeVolume = 304;
inline constexpr CommandId kAddInstrument = 209;
inline constexpr CommandId kTogglePointerMode = 32810;

inline constexpr CommandId kPlay = 289;
inline constexpr CommandId kStop = 290;
inline constexpr CommandId kPause = 291;
inline constexpr CommandId kPauseKey = 32772;  // the accelerator's twin of kPause
inline constexpr CommandId kTransportLast = 293;
inline constexpr CommandId kPreviousMarker = 32801;
inline constexpr CommandId kNextMarker = 32803;
inline constexpr CommandId kEnableProfile = 296;
inline constexpr CommandId kSettings = 283;

inline constexpr CommandId kPhoneConnection = 222;
inline constexpr CommandId kPhoneUpload = 223;
inline constexpr CommandId kPhoneImport = 231;

inline constexpr CommandId kViewToolbar = 0xE800;
inline constexpr CommandId kViewStatusBar = 0xE801;
inline constexpr CommandId kViewSidePane = 232;

inline constexpr CommandId kWindowCascade = 0xE132;
inline constexpr CommandId kWindowTile = 0xE133;
inline constexpr CommandId kWindowArrange = 0xE131;

inline constexpr CommandId kHelp = 279;
inline constexpr CommandId kAbout = 0xE140;

// Commands without an action; 219 is taken out of the fourth top-level menu at start.
inline constexpr CommandId kReserved219 = 219;
inline constexpr CommandId kReserved268 = 268;

}  // namespace cmd

}  // namespace ringsmith::shell
