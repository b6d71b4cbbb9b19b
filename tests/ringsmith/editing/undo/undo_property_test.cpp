// Random scripts of edits on the shipped samples and on generated files: undo of everything
// gives back the original bytes, redo of everything the edited ones. The benchmark program
// (bench/ringsmith/undo) runs the full thousand; here a few hundred, seeded by the scripts'
// numbers (RINGSMITH_UNDO_SEED replays one, RINGSMITH_UNDO_DUMP names a folder for the saved
// bytes of a failing one). A failure reports the shortest start of its script that fails too.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/ringsmith/editing/undo/undo_script.h"

namespace {

void Dump(const char* folder, std::uint64_t seed, const undo_test::ScriptResult& result) {
  const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(std::string(folder) + "/seed" + std::to_string(seed) + "-" + name + ".mid",
                      std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  };
  write("original", result.original);
  write("undone", result.undone);
  write("edited", result.edited);
  write("redone", result.redone);
}

TEST(UndoProperty, UndoAndRedoOfRandomScriptsGiveBackTheSavedBytes) {
  undo_test::UndoScriptRunner runner(TONEBASE_LIBRARY_PATH, RINGSMITH_SAMPLES_DIR);
  ASSERT_TRUE(runner.ready()) << runner.error();
  std::uint64_t first = 1, count = 200;
  if (const char* seed = std::getenv("RINGSMITH_UNDO_SEED")) {
    first = std::strtoull(seed, nullptr, 10);
    count = 1;
  }
  int failures = 0;
  for (std::uint64_t seed = first; seed < first + count && failures < 3; ++seed) {
    undo_test::ScriptResult result = runner.Run(seed);
    if (result.passed) continue;
    ++failures;
    // The shortest start of the script that fails too says most about the fault.
    for (std::size_t cut = 1; cut < result.edits; ++cut) {
      undo_test::ScriptResult shorter = runner.Run(seed, 200, cut);
      if (!shorter.passed) {
        result = std::move(shorter);
        break;
      }
    }
    if (const char* folder = std::getenv("RINGSMITH_UNDO_DUMP")) Dump(folder, seed, result);
    ADD_FAILURE() << result.report;
  }
}

}  // namespace
