/*
 * Explains a failed save by examining the file system after the event and falling back on the
 * status code. describe_save_failure settles whether the target exists, reason finds the first
 * obstacle, and the ending depends on that same existence check. The answer reflects the state at
 * the time of the call, not at the time of the save.
 */
#include "platform/files/save_failure_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace files {
namespace {

bool writable(const std::filesystem::path& path) {
  // AT_EACCESS checks with the effective user and group, as opening a file does; the default would
  // use the real ones.
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// Why the save failed, before what became of the file.
std::string reason(const std::filesystem::path& target, bool exists, com::HRESULT hr) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOTDIR) return "a part of the path is not a folder";
    return "the folder " + folder.string() + " does not exist";
  }
  if (!S_ISDIR(info.st_mode)) return "a part of the path is not a folder";
  // The folder is asked first: replacing a file needs the folder even when the file itself
  // could be written.
  if (!writable(folder)) return "the folder " + folder.string() + " is not writable";
  if (exists && !writable(target)) return "the file is read-only";
  if (hr == com::STG_E_ACCESSDENIED || hr == com::E_ACCESSDENIED) return "permission denied";
  if (hr == com::STG_E_MEDIUMFULL) return "the disk is full";
  // Codes of the form 0x8007xxxx carry a system error number in the low 16 bits: 0x8007001C gives
  // 28, which strerror puts into words.
  if ((static_cast<std::uint32_t>(hr) & 0xFFFF0000u) == 0x80070000u) {
    std::string text = std::strerror(static_cast<int>(static_cast<std::uint32_t>(hr) & 0xFFFFu));
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
      text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
  }
  return "the file could not be saved";
}

}  // namespace

std::string describe_save_failure(const std::filesystem::path& target, com::HRESULT hr) {
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) return "it is a folder; nothing was written";
  return reason(target, exists, hr) +
         (exists ? "; the file was not changed" : "; nothing was written");
}

}  // namespace files
