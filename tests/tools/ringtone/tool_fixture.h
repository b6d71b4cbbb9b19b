#pragma once
// A fixture for tests that run the real ringtone binary: each test gets a folder and a registry
// of its own, runs the tool with arguments, and reads back its exit status and its output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace ringtone_test {

struct Outcome {
  int status = -1;  // the exit status, -1 when the tool did not exit normally
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path);

class ToolFixture : public ::testing::Test {
 protected:
  ToolFixture();

  // Runs RINGTONE_BINARY with args and waits for it.
  Outcome Ringtone(const std::vector<std::string>& args);
  // Writes bytes to a file of the test folder and answers its path.
  std::string Write(const std::string& name, const std::vector<unsigned char>& bytes);

  test_support::TempDir dir_;
  test_support::ScopedEnv registry_;
};

}  // namespace ringtone_test
