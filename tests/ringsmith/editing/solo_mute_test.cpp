/*
 * Checks the rules that tie mute and solo together across the windows of a document. Each case
 * starts from untouched windows, applies a list of toggles and compares the resulting states as
 * short texts, so that a failure shows the whole row of windows at once. Two further tests cover
 * the state given to a window that opens later and indexes out of range.
 */
#include "ringsmith/editing/solo_mute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ringsmith::editing {
namespace {

// A window's state as text: M muted, S soloed, r its mute remembered, a mute button that is
// checked (x) or not (-) and usable (e) or not (d).
std::string Describe(const ChannelPlayState& s) {
  std::string text;
  text += s.mute ? 'M' : '.';
  text += s.solo ? 'S' : '.';
  text += s.remembered_mute ? 'r' : '.';
  text += s.mute_button_checked ? 'x' : '-';
  text += s.mute_button_enabled ? 'e' : 'd';
  return text;
}

std::vector<std::string> Describe(const std::vector<ChannelPlayState>& windows) {
  std::vector<std::string> texts;
  for (const auto& w : windows)
    texts.push_back(Describe(w));
  return texts;
}

struct Step {
  char what;  // 's' solo, 'm' mute
  std::size_t window;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> expected;
};

// In the fourth case muting window 2 gives "M..xe", soloing window 0 turns that into "M.r-d", and
// ending the solo restores "M..xe", while window 1, muted only by the solo, returns to "...-e".
TEST(SoloMute, RulesAcrossThreeWindows) {
  const Case cases[] = {
      {"mute one", {{'m', 1}}, {"...-e", "M..xe", "...-e"}},
      {"solo one silences the others and locks their mute buttons",
       {{'s', 0}},
       {".S.-d", "M..-d", "M..-d"}},
      {"a solo remembers an earlier mute", {{'m', 2}, {'s', 0}}, {".S.-d", "M..-d", "M.r-d"}},
      {"unsoloing the last solo gives every mute back",
       {{'m', 2}, {'s', 0}, {'s', 0}},
       {"...-e", "...-e", "M..xe"}},
      {"a second solo joins the first", {{'s', 0}, {'s', 1}}, {".S.-d", ".S.-d", "M..-d"}},
      {"unsoloing one of two mutes it",
       {{'s', 0}, {'s', 1}, {'s', 0}},
       {"M..-d", ".S.-d", "M..-d"}},
      {"muting the only soloed window ends the solo",
       {{'s', 0}, {'m', 0}},
       {"M..xe", "...-e", "...-e"}},
      {"unmuting while another is soloed solos it",
       {{'s', 0}, {'m', 1}},
       {".S.-d", ".S.-d", "M..-d"}},
  };
  for (const Case& c : cases) {
    // Fresh windows for each case, so no state carries over.
    std::vector<ChannelPlayState> windows(3);
    for (const Step& step : c.steps) {
      if (step.what == 's') {
        ToggleSolo(windows, step.window);
      } else {
        ToggleMute(windows, step.window);
      }
    }
    EXPECT_EQ(Describe(windows), c.expected) << c.name;
  }
}

TEST(SoloMute, ANewWindowJoinsARunningSolo) {
  std::vector<ChannelPlayState> windows(2);
  EXPECT_EQ(Describe(StateOfNewWindow(windows)), "...-e");
  ToggleSolo(windows, 1);
  // The newcomer is soloed too, not silenced like the windows that were open when the solo began.
  EXPECT_EQ(Describe(StateOfNewWindow(windows)), ".S.-d");
  EXPECT_TRUE(AnyMutedOrSoloed(windows));
}

TEST(SoloMute, AnIndexOutsideTheWindowsChangesNothing) {
  std::vector<ChannelPlayState> windows(2);
  ToggleSolo(windows, 5);
  // 2 is the first index past the end of two windows.
  ToggleMute(windows, 2);
  EXPECT_FALSE(AnyMutedOrSoloed(windows));
}

}  // namespace
}  // namespace ringsmith::editing
