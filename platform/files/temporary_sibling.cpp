/*
 * Supports replacing a file whole through a temporary file in the same folder. A writer creates
 * the sibling, fills it with write_all, renames it over the target itself and then calls
 * sync_folder. The name links creation and cleanup: create_temporary_sibling puts the process
 * number into it, and remove_stale_temporaries reads it back through owner_of, so a change to the
 * name's form must be made in both.
 */
#include "platform/files/temporary_sibling.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

namespace files {
namespace {

constexpr std::string_view kSuffix = ".tmp";

std::filesystem::path folder_of(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// ".<name>." : what every temporary sibling of the target starts with.
std::string prefix_of(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".";
}

bool process_runs(pid_t pid) {
  // EPERM: it runs under another user.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

// The process number in "<pid>-<count>-<random>.tmp", or 0 when the rest of the name is not of
// that form (a file of the user's that happens to start alike).
pid_t owner_of(std::string_view rest) {
  if (rest.size() <= kSuffix.size() || rest.substr(rest.size() - kSuffix.size()) != kSuffix)
    return 0;
  rest.remove_suffix(kSuffix.size());
  std::uint64_t numbers[3] = {};
  // Reads three unsigned numbers, with a dash after the first two: "4711-0-99" gives 4711.
  // from_chars skips no blanks and takes no sign for an unsigned type, so looser forms are
  // refused.
  for (int i = 0; i < 3; ++i) {
    const char* end = rest.data() + rest.size();
    const auto [stop, error] = std::from_chars(rest.data(), end, numbers[i]);
    if (error != std::errc() || stop == rest.data()) return 0;
    rest.remove_prefix(static_cast<std::size_t>(stop - rest.data()));
    if (i < 2) {
      if (rest.empty() || rest.front() != '-') return 0;
      rest.remove_prefix(1);
    }
  }
  // Nothing may follow the third number. The range keeps the result a positive pid_t, since kill
  // takes 0 and negative values as process groups; 0 is also the answer for "not ours".
  if (!rest.empty() || numbers[0] == 0 || numbers[0] > 0x7FFFFFFF) return 0;
  return static_cast<pid_t>(numbers[0]);
}

}  // namespace

int create_temporary_sibling(const std::filesystem::path& target, mode_t mode,
                             std::filesystem::path* temporary, int* descriptor) {
  // Shared by all threads of the process, so two of them saving the same target at once get
  // different names.
  static std::atomic<std::uint32_t> counter{0};
  std::random_device entropy;
  const std::filesystem::path folder = folder_of(target);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix_of(target);
    name += std::to_string(::getpid());
    name += '-';
    name += std::to_string(counter++);
    name += '-';
    name += std::to_string(entropy());
    name += kSuffix;
    std::filesystem::path candidate = folder / name;
    int fd = -1;
    do {
      // O_EXCL makes creation fail when the name exists, so no other file or link is opened by
      // mistake. Only that failure leads to another attempt, with a new count and random number.
      fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
      *temporary = std::move(candidate);
      *descriptor = fd;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

void remove_stale_temporaries(const std::filesystem::path& target) {
  const std::string prefix = prefix_of(target);
  std::error_code error;
  std::filesystem::directory_iterator entries(folder_of(target), error);
  if (error) return;
  for (const std::filesystem::directory_entry& entry : entries) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const pid_t owner = owner_of(std::string_view(name).substr(prefix.size()));
    // Files of the calling process are kept as well, since another of its threads may still be
    // writing one.
    if (owner == 0 || process_runs(owner)) continue;
    struct stat info {};
    // lstat does not follow links, so a symbolic link or a folder with a matching name is left
    // alone.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    ::unlink(entry.path().c_str());
  }
}

int write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    // write may take only part of the bytes; the loop goes on with the rest, and repeats a call
    // that a signal interrupted.
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

void sync_folder(const std::filesystem::path& folder) {
  // A rename is a change to the folder, so it is the folder that is synced; this has an effect
  // only after the rename.
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace files
