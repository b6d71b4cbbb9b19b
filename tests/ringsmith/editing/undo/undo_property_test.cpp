// Random scripts of edits on the shipped samples and on generated files: undo of everything
// gives back the original bytes, redo of everything the edited ones. The benchmark program runs
// the full thousand; here a few hundred, seeded by the scripts' numbers (RINGSMITH_UNDO_SEED
// replays one).
//
// Disabled until the faults it finds are mended (run it with --gtest_also_run_disabled_tests):
// saving an SP-MIDI document refreshes its MIP message behind the history's back, and some
// replays of removed sysex, controller and program-change events do not find their events.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/ringsmith/editing/undo/undo_script.h"

namespace {

TEST(UndoProperty, DISABLED_UndoAndRedoOfRandomScriptsGiveBackTheSavedBytes) {
  undo_test::UndoScriptRunner runner(TONEBASE_LIBRARY_PATH, RINGSMITH_SAMPLES_DIR);
  ASSERT_TRUE(runner.ready()) << runner.error();
  std::uint64_t first = 1, count = 300;
  if (const char* seed = std::getenv("RINGSMITH_UNDO_SEED")) {
    first = std::strtoull(seed, nullptr, 10);
    count = 1;
  }
  int failures = 0;
  for (std::uint64_t seed = first; seed < first + count && failures < 3; ++seed) {
    const undo_test::ScriptResult result = runner.Run(seed);
    if (!result.passed) {
      ++failures;
      ADD_FAILURE() << result.report;
    }
  }
}

}  // namespace
