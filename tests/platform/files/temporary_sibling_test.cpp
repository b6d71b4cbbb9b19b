/*
 * Checks the two halves of the life of a temporary file that stands beside its target: how it is
 * named when created, and which leftovers are later removed. The name carries the process number,
 * and that number decides whether a leftover is stale. The tests therefore need one number that is
 * surely running, their own, and one that is not, taken from a child that has been waited for.
 */
#include "platform/files/temporary_sibling.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;

// A process that has ended, so that its number names no running process.
pid_t DeadProcess() {
  // The child leaves through _exit, so it runs none of the test program's exit handlers. Waiting
  // for it matters too: until it is reaped, its number still names a process.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator gives no particular order, so the names are sorted to be comparable.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(TemporarySibling, IsAHiddenFileNamedAfterItsTargetAndProcess) {
  test_support::TempDir dir;
  fs::path made;
  int descriptor = -1;
  ASSERT_EQ(create_temporary_sibling(dir / "tune.mid", 0644, &made, &descriptor), 0);
  EXPECT_EQ(write_all(descriptor, "bytes"), 0);
  ::close(descriptor);
  const std::string name = made.filename().string();
  // For process 4242 the name begins ".tune.mid.4242-"; what follows the dash is left open here,
  // apart from the ".tmp" ending.
  const std::string start = ".tune.mid." + std::to_string(::getpid()) + "-";
  EXPECT_EQ(name.compare(0, start.size(), start), 0) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  EXPECT_EQ(made.parent_path(), dir.path());
  // A second one never takes the first one's name.
  fs::path second;
  ASSERT_EQ(create_temporary_sibling(dir / "tune.mid", 0644, &second, &descriptor), 0);
  ::close(descriptor);
  EXPECT_NE(second, made);
  // Failure comes back as the errno value itself, and the missing folder is not created.
  EXPECT_EQ(create_temporary_sibling(dir / "missing" / "tune.mid", 0644, &second, &descriptor),
            ENOENT);
}

TEST(TemporarySibling, OnlyThoseOfProcessesThatEndedAreRemoved) {
  test_support::TempDir dir;
  const std::string dead = std::to_string(DeadProcess());
  const std::string alive = std::to_string(::getpid());
  // Each name misses removal by one trait: a running process, a missing suffix, a letter where a
  // number belongs, no process number, or another target.
  const std::vector<std::string> kept = {
      "." + std::string("tune.mid.") + alive + "-3-99.tmp",  // a save at work
      ".tune.mid." + dead + "-0-1",                          // not of the form: no suffix
      ".tune.mid." + dead + "-x-1.tmp",                      // not of the form
      ".tune.mid.backup.tmp",                                // the user's
      ".other.mid." + dead + "-0-1.tmp",                     // another target's
      "tune.mid",
  };
  // The second name uses 4294967295, the largest 32-bit unsigned value, so the number parsing must
  // not stop at the signed range.
  const std::vector<std::string> removed = {
      ".tune.mid." + dead + "-0-1.tmp",
      ".tune.mid." + dead + "-17-4294967295.tmp",
  };
  for (const auto& names : {kept, removed})
    for (const std::string& name : names)
      std::ofstream(dir / name) << "x";
  // The name fits the removable form in full, so its kind alone must save it.
  fs::create_directory(dir / (".tune.mid." + dead + "-5-5.tmp"));  // not a file
  remove_stale_temporaries(dir / "tune.mid");
  std::vector<std::string> expected = kept;
  expected.push_back(".tune.mid." + dead + "-5-5.tmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.path()), expected);
}

}  // namespace
}  // namespace files
