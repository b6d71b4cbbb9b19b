/*
 * Applies one solo or mute click to the vector of window states, where a toggle may change entries
 * other than the one clicked. Both toggles flip the clicked window first and then count the soloed
 * ones; that count decides whether solo mode begins, continues or ends. An index past the end
 * changes nothing.
 */
#include "ringsmith/editing/solo_mute.h"

#include <algorithm>

namespace ringsmith::editing {
namespace {

std::size_t CountSoloed(const std::vector<ChannelPlayState>& windows) {
  return static_cast<std::size_t>(
      std::count_if(windows.begin(), windows.end(), [](const auto& w) { return w.solo; }));
}

// The last solo went: every window takes its own mute back and its button again.
void EndSolo(std::vector<ChannelPlayState>& windows, std::size_t index) {
  for (std::size_t i = 0; i < windows.size(); ++i) {
    ChannelPlayState& w = windows[i];
    w.mute_button_enabled = true;
    // The window at index keeps the mute its caller has just set: off after ToggleSolo, on after
    // ToggleMute.
    if (i != index) w.mute = w.remembered_mute;
    w.mute_button_checked = w.mute;
    w.remembered_mute = false;
  }
}

}  // namespace

void ToggleSolo(std::vector<ChannelPlayState>& windows, std::size_t index) {
  if (index >= windows.size()) return;
  ChannelPlayState& self = windows[index];
  self.solo = !self.solo;
  if (self.solo) self.mute = false;
  const std::size_t soloed = CountSoloed(windows);
  if (self.solo) {
    if (soloed != 1) return;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      ChannelPlayState& w = windows[i];
      // Read from the button because self.mute is already cleared: a muted window stores true here
      // even when it is the one being soloed.
      w.remembered_mute = w.mute_button_checked;
      w.mute_button_checked = false;
      w.mute_button_enabled = false;
      if (i != index) w.mute = true;
    }
    return;
  }
  if (soloed > 0) {
    self.mute = true;
  } else {
    EndSolo(windows, index);
  }
}

void ToggleMute(std::vector<ChannelPlayState>& windows, std::size_t index) {
  if (index >= windows.size()) return;
  ChannelPlayState& self = windows[index];
  const bool was_soloed = self.solo;
  self.mute = !self.mute;
  if (self.mute) self.solo = false;
  const std::size_t soloed = CountSoloed(windows);
  // With A soloed and B silenced, unmuting B makes B soloed too, so both sound.
  if (!self.mute && soloed > 0) {
    self.solo = true;
  } else if (was_soloed && soloed == 0) {
    EndSolo(windows, index);
    return;
  }
  if (self.mute_button_enabled) self.mute_button_checked = self.mute;
}

ChannelPlayState StateOfNewWindow(const std::vector<ChannelPlayState>& windows) {
  ChannelPlayState state;
  if (CountSoloed(windows) > 0) {
    state.solo = true;
    state.mute_button_enabled = false;
  }
  return state;
}

bool AnyMutedOrSoloed(const std::vector<ChannelPlayState>& windows) {
  return std::any_of(windows.begin(), windows.end(),
                     [](const auto& w) { return w.mute || w.solo; });
}

}  // namespace ringsmith::editing
