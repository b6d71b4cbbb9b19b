// Runs the undo property over many seeded scripts (1 to 1000 unless told otherwise) and reports
// every script that fails, with its seed and edits, then the counts and the time taken.
//
//   undo_scripts_bench [first-seed [count]]
//
// Exit status 0 when every script passed, 1 otherwise. The library registers itself in a
// registry of the build tree, never the user's.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/ringsmith/editing/undo/undo_script.h"

int main(int argc, char** argv) {
  const std::string home = RINGSMITH_BENCH_HOME;
  std::filesystem::create_directories(home + "/config");
  setenv("RINGSMITH_CONFIG_DIR", (home + "/config").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);

  const std::uint64_t first = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1;
  const std::uint64_t count = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1000;
  undo_test::UndoScriptRunner runner(TONEBASE_LIBRARY_PATH, RINGSMITH_SAMPLES_DIR);
  if (!runner.ready()) {
    std::fprintf(stderr, "undo_scripts_bench: %s\n", runner.error().c_str());
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  std::uint64_t failures = 0, edits = 0;
  for (std::uint64_t seed = first; seed < first + count; ++seed) {
    const undo_test::ScriptResult result = runner.Run(seed);
    edits += result.edits;
    if (result.passed) continue;
    ++failures;
    std::printf("%s\n", result.report.c_str());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%llu scripts (seeds %llu to %llu), %llu edits: %llu failed, %.1f s\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(first),
              static_cast<unsigned long long>(first + count - 1),
              static_cast<unsigned long long>(edits), static_cast<unsigned long long>(failures),
              seconds);
  return failures == 0 ? 0 : 1;
}
