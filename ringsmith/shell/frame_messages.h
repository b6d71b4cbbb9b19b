#pragma once
// The private messages of the main frame: other parts of the editor (document windows, the side
// pane, the sequence sink, the players) post or send these to the frame's queue window instead of
// calling it, so that a sender never relies on the effect being done when its call returns. The
// numbers count from WM_USER and are the contract with every sender.

#include <cstdint>

#include "platform/msgqueue/message.h"

namespace ringsmith::shell::msg {

using msgqueue::WM_USER;

inline constexpr std::uint32_t kRestoreLayout = WM_USER + 0x02;  // creation: layout, start document
inline constexpr std::uint32_t kWindowPosition = WM_USER + 0x05;  // to every window: w = ticks
inline constexpr std::uint32_t kRefreshRequest =
    WM_USER + 0x06;  // pending refresh: title, then 0x408
inline constexpr std::uint32_t kPlayerPosition = WM_USER + 0x07;    // stream player position report
inline constexpr std::uint32_t kRefreshPolyphony = WM_USER + 0x08;  // recompute pane 4
inline constexpr std::uint32_t kPlaybackChanged = WM_USER + 0x09;   // change recorder -> player
inline constexpr std::uint32_t kPlayerBufferDone =
    WM_USER + 0x0A;                                              // stream player buffer came back
inline constexpr std::uint32_t kGridEvent6 = WM_USER + 0x0D;     // document window; no action
inline constexpr std::uint32_t kCursorEvent = WM_USER + 0x0C;    // w: window, l: event id
inline constexpr std::uint32_t kDropFile = WM_USER + 0x0E;       // w: path
inline constexpr std::uint32_t kWindowFocused = WM_USER + 0x0F;  // w: window
inline constexpr std::uint32_t kClearHistory = WM_USER + 0x10;   // after load and save
inline constexpr std::uint32_t kEventAdded = WM_USER + 0x32;     // w: track ID, l: event ID
inline constexpr std::uint32_t kNoteAdded = WM_USER + 0x33;      // w: track ID, l: event ID
inline constexpr std::uint32_t kEventOrderChanged = WM_USER + 0x34;
inline constexpr std::uint32_t kLoaded = WM_USER + 0x38;
inline constexpr std::uint32_t kSequencePropertyChanged = WM_USER + 0x3B;
inline constexpr std::uint32_t kInstrumentAdded = WM_USER + 0x3C;
inline constexpr std::uint32_t kInstrumentRemoved = WM_USER + 0x3D;
inline constexpr std::uint32_t kOpenPath = WM_USER + 0x66;       // w: path text, freed by the frame
inline constexpr std::uint32_t kShowChannel = WM_USER + 0x6B;    // w: track ID, l: channel
inline constexpr std::uint32_t kTimeSelection = WM_USER + 0x70;  // w: start, l: end
inline constexpr std::uint32_t kMergeTracks = WM_USER + 0x74;
inline constexpr std::uint32_t kRemoveChannel = WM_USER + 0x75;  // w: window, l: event
inline constexpr std::uint32_t kSetPriority = WM_USER + 0x7F;    // w: window, l: priority
inline constexpr std::uint32_t kChannelRemoved = 0x807F;         // w: track ID, l: channel

}  // namespace ringsmith::shell::msg
