#pragma once
// A fixture for tests that run the real ringtone binary: each test gets a folder and a registry
// of its own, runs the tool with arguments, and reads back its exit status and its output.

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ringtone_test {

struct Outcome {
  int status = -1;         // the exit status, -1 when the tool did not exit normally
  bool timed_out = false;  // killed for running past its time limit
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path);

class ToolFixture : public ::testing::Test {
 protected:
  ToolFixture();

  // Runs RINGTONE_BINARY with args and waits for it.
  Outcome Ringtone(const std::vector<std::string>& args);
  // Starts RINGTONE_BINARY with args, its standard input read from stdin_path (/dev/null when
  // empty), its output into files of the test folder; answers its process ID.
  pid_t Start(const std::vector<std::string>& args, const std::string& stdin_path = {});
  // Waits for what Start started, at most limit; past it the tool is killed and timed_out set.
  Outcome Finish(pid_t pid, std::chrono::milliseconds limit);
  // Start and Finish.
  Outcome RingtoneWithin(const std::vector<std::string>& args, std::chrono::milliseconds limit,
                         const std::string& stdin_path = {});
  // Writes bytes to a file of the test folder and answers its path.
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes);

  test_support::TempDir dir_;
  test_support::ScopedEnv registry_;
};

}  // namespace ringtone_test
