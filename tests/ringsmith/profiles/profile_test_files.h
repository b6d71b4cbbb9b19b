#pragma once
// Small file helpers shared by the profile tests: writing and reading whole files, and running a
// piece of a test as an ordinary user, because root reads files whatever their permissions say.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace profile_test {

void WriteFile(const std::filesystem::path& path, const std::string& bytes);
std::string ReadFile(const std::filesystem::path& path);

// Runs `body` in a child process under the "nobody" account when the tests run as root (with
// `folder` opened to others so that the child can reach files in it), else in this process.
// Returns the exit code that `body` returned, or nullopt when the account could not be taken.
std::optional<int> RunWithoutPrivileges(const std::filesystem::path& folder,
                                        const std::function<int()>& body);

}  // namespace profile_test
