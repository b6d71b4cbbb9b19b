#include "ringsmith/editing/pointer_text.h"

#include <gtest/gtest.h>

namespace ringsmith::editing {
namespace {

TEST(PitchText, NamesThePitchWithItsOctaveAndVelocity) {
  struct Case {
    int pitch, velocity;
    const char* expected;
  };
  const Case cases[] = {
      {60, 100, "60 : C3, Vel 100"},
      {60, -1, "60 : C3"},
      {61, 0, "61 : C#3, Vel 0"},
      {0, 1, "0 : C-2, Vel 1"},
      {127, -1, "127 : G8"},
      {128, 100, ""},
      {-1, 100, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PitchText(c.pitch, c.velocity).toStdString(), c.expected) << c.pitch;
  }
}

TEST(AutoScroll, KeepsThePlayCursorInSight) {
  struct Case {
    std::int64_t position, first, last, selection_start;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {500, 0, 1000, -1, std::nullopt},   // inside the view
      {900, 0, 1000, -1, std::nullopt},   // at nine tenths exactly
      {901, 0, 1000, -1, 1301},           // past it: ahead by two fifths of the width
      {901, 0, 1000, 200, std::nullopt},  // looping over a selection that starts in view
      {901, 0, 1000, 1200, 1301},         // a selection that starts beyond the view
      {50, 100, 1100, -1, 50},            // behind the view
      {50, 100, 100, -1, std::nullopt},   // no width
      {-1, 0, 1000, -1, std::nullopt},    // no position
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AutoScrollTarget(c.position, c.first, c.last, c.selection_start), c.expected)
        << c.position << " in " << c.first << ".." << c.last;
  }
}

}  // namespace
}  // namespace ringsmith::editing
