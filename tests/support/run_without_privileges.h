#pragma once
// Runs a piece of a test as an ordinary user: the superuser writes and reads files whatever
// their permissions say, so tests of refused access take an ordinary account when run as root.

#include <filesystem>
#include <functional>
#include <optional>

namespace test_support {

// Runs `body` in a child process under the "nobody" account when the tests run as root (with
// `folder` opened to others so that the child can reach files in it), else in this process.
// Returns the exit code that `body` returned, or nullopt when the account could not be taken.
std::optional<int> RunWithoutPrivileges(const std::filesystem::path& folder,
                                        const std::function<int()>& body);

}  // namespace test_support
