#pragma once
// Small file helpers shared by the profile tests: writing and reading whole files, and running a
// piece of a test as an ordinary user, because root reads files whatever their permissions say.

#include <filesystem>
#include <string>

#include "tests/support/run_without_privileges.h"

namespace profile_test {

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

using test_support::RunWithoutPrivileges;

}  // namespace profile_test
