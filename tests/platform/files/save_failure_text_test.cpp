/*
 * Lays out a small tree of locked, read-only, missing and misplaced targets, then checks the
 * sentence describe_save_failure gives for each target and result code. The expected texts depend
 * on the state of the disk as well as on the code, so the tree and its permissions have to stand
 * before the calls. The calls run inside RunWithoutPrivileges, which hands back the number of
 * mismatches, or nothing when the test has to be skipped.
 */
#include "platform/files/save_failure_text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_without_privileges.h"
#include "tests/support/temp_dir.h"

namespace files {
namespace {

namespace fs = std::filesystem;

TEST(SaveFailureText, SaysWhichPartRefusedAndThatNothingChanged) {
  test_support::TempDir dir;
  fs::create_directory(dir / "locked");
  // The file has to exist before its folder loses write permission below; afterwards an ordinary
  // user could not create it.
  std::ofstream(dir / "locked" / "tune.mid") << "old";
  fs::create_directory(dir / "open");
  std::ofstream(dir / "open" / "read-only.mid") << "old";
  fs::permissions(dir / "open" / "read-only.mid",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  // With the folder fully open, the file's own mode is the sole reason left for refusing
  // read-only.mid.
  fs::permissions(dir / "open", fs::perms::all);
  const std::string locked = (dir / "locked").string();
  const std::string open = (dir / "open").string();
  std::ofstream(dir / "plain") << "a file where a folder belongs";
  // The same code must give different texts: STG_E_ACCESSDENIED names the folder, the file's mode
  // or a folder as target. The ending follows the target: "the file was not changed" where a file
  // stands there, "nothing was written" otherwise.
  const struct {
    fs::path target;
    com::HRESULT hr;
    std::string text;
  } cases[] = {
      {dir / "locked" / "tune.mid", com::STG_E_ACCESSDENIED,
       "the folder " + locked + " is not writable; the file was not changed"},
      {dir / "locked" / "new.mid", com::STG_E_ACCESSDENIED,
       "the folder " + locked + " is not writable; nothing was written"},
      {dir / "open" / "read-only.mid", com::STG_E_ACCESSDENIED,
       "the file is read-only; the file was not changed"},
      {dir / "gone" / "tune.mid", com::STG_E_FILENOTFOUND,
       "the folder " + (dir / "gone").string() + " does not exist; nothing was written"},
      {dir / "plain" / "tune.mid", com::STG_E_FILENOTFOUND,
       "a part of the path is not a folder; nothing was written"},
      {dir / "open", com::STG_E_ACCESSDENIED, "it is a folder; nothing was written"},
      {dir / "open" / "new.mid", com::STG_E_MEDIUMFULL, "the disk is full; nothing was written"},
      {dir / "open" / "new.mid", com::hresult_from_errno(ENOSPC),
       "no space left on device; nothing was written"},
      {dir / "open" / "new.mid", com::E_FAIL, "the file could not be saved; nothing was written"},
  };
  // As root, permissions would not refuse anything.
  const auto code = test_support::RunWithoutPrivileges(dir.path(), [&] {
    int failures = 0;
    for (const auto& c : cases) {
      const std::string text = describe_save_failure(c.target, c.hr);
      if (text != c.text) {
        std::fprintf(stderr, "got \"%s\"\nwanted \"%s\"\n", text.c_str(), c.text.c_str());
        ++failures;
      }
    }
    // The count leaves the lambda as its result, and the expectation at the end turns it into a
    // failure.
    return failures;
  });
  // Write permission comes back before the skip below, so that the temporary folder can be emptied
  // on either way out.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  if (!code) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace files
