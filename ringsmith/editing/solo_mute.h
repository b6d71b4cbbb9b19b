#pragma once
// The solo and mute rules of the document windows. Soloing a window silences every other one
// while it is the only one soloed, and remembers what each was before; unsoloing the last one
// gives every window its own mute back. Mute and solo exclude each other on one window. The
// rules work on the windows' states alone, so that the windows, the side pane and the player
// all read one answer.

#include <cstddef>
#include <vector>

namespace ringsmith::editing {

struct ChannelPlayState {
  bool mute = false;
  bool solo = false;
  // The window's own mute while another window's solo silences it.
  bool remembered_mute = false;
  // The mute button: usable only while no window is soloed; it shows the window's own choice.
  bool mute_button_enabled = true;
  bool mute_button_checked = false;
};

// Toggles solo of windows[index] and applies what follows to every window.
void ToggleSolo(std::vector<ChannelPlayState>& windows, std::size_t index);
// Toggles mute of windows[index] and applies what follows to every window.
void ToggleMute(std::vector<ChannelPlayState>& windows, std::size_t index);
// The state a window opens with, given the states of those open already: while any is soloed,
// a new window joins the solo (unmuted, its mute button unchecked and disabled).
ChannelPlayState StateOfNewWindow(const std::vector<ChannelPlayState>& windows);
// True when any window is muted or soloed (the side pane shows it).
bool AnyMutedOrSoloed(const std::vector<ChannelPlayState>& windows);

}  // namespace ringsmith::editing
