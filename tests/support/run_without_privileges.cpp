/*
 * Forks a child that gives up root before it runs the body, and carries the body's result back as
 * the child's exit status.
 */
#include "tests/support/run_without_privileges.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

std::optional<int> RunWithoutPrivileges(const std::filesystem::path& folder,
                                        const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  constexpr int kCannotDrop = 125;
  ::chmod(folder.c_str(), 0755);
  const pid_t child = ::fork();
  if (child < 0) return std::nullopt;
  if (child == 0) {
    constexpr uid_t kNobody = 65534;
    // The group goes first, since after setuid the process may no longer change it.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(kCannotDrop);
    ::_exit(body());
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
  if (WEXITSTATUS(status) == kCannotDrop) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace test_support
