#include "platform/files/save_failure_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {
namespace {

bool writable(const std::filesystem::path& path) {
  return ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

}  // namespace

std::string describe_save_failure(const std::filesystem::path& target, com::HRESULT hr) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  const std::string outcome = exists ? "the file was not changed" : "nothing was written";
  struct stat folder_info {};
  if (::stat(folder.c_str(), &folder_info) != 0 || !S_ISDIR(folder_info.st_mode))
    return "the folder " + folder.string() + " does not exist; " + outcome;
  if (exists && S_ISDIR(info.st_mode)) return target.string() + " is a folder; nothing was written";
  // The folder is asked first: replacing a file needs the folder even when the file itself may
  // be written.
  if (!writable(folder)) return "the folder " + folder.string() + " is not writable; " + outcome;
  if (exists && !writable(target))
    return "the file " + target.string() + " is read-only; it was not changed";
  if (hr == com::STG_E_ACCESSDENIED || hr == com::E_ACCESSDENIED)
    return "access to " + target.string() + " was denied; " + outcome;
  return "the file " + target.string() + " could not be written; " + outcome;
}

}  // namespace files
