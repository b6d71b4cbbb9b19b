/*
 * Finds the two profile folders, lists the ".ini" files in them and copies further ones into the
 * user's folder. LocateProfileFolders supplies the pair of paths that a ProfileFolder holds. The
 * object keeps no list of its own: the caller owns the vector that ListProfiles fills and
 * ImportProfile extends, and the returned index counts in that vector. An import flows from a
 * ReadOnlyFile through CopyInto into a temporary file, which is then renamed to its final name.
 */
#include "ringsmith/profiles/profile_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <system_error>
#include <utility>

#include "ringsmith/profiles/read_only_file.h"

namespace ringsmith::profiles {
namespace {

// Where the build and the installation put the shipped profiles, from the program's folder.
const std::filesystem::path kShippedFromProgramFolder = "../share/ringsmith/Profiles";
const std::filesystem::path kUserFromDataHome = "ringsmith/Profiles";

constexpr std::size_t kCopyChunk = 64 * 1024;

// Changes only A to Z, so the result does not depend on the locale and the bytes of non-ASCII
// characters pass unchanged.
char LowerAscii(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    c = LowerAscii(c);
  return text;
}

// The length test also keeps substr in range: "a.INI" has 5 bytes, so the last four start at 1 and
// compare as ".ini".
bool IsProfileFileName(const std::string& name) {
  // A bare ".ini" has no name to show.
  return name.size() > 4 && LowerAscii(name.substr(name.size() - 4)) == ".ini";
}

// A non-empty HOME wins over the account database. An empty result means that neither gave a
// folder, and the caller has to test for it.
std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // sysconf answers -1 when the system states no limit; 16384 bytes are used then.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  // getpwuid_r returns 0 with a null `found` when the user id has no entry, so the return value
  // alone does not prove success.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  // pw_dir points into `buffer`; the returned path copies the text before the buffer is destroyed.
  return found->pw_dir;
}

// Appends the profile files of one folder in file-name order.
void AppendProfiles(const std::filesystem::path& folder, std::vector<std::filesystem::path>* list) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) return;
  std::vector<std::pair<std::string, std::filesystem::path>> found;
  for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    if (error) break;
    const std::string name = entries->path().filename().string();
    std::error_code kind_error;
    // The type query follows symbolic links, so a link to a profile is listed. A dangling link
    // yields false and only that entry is skipped.
    if (!IsProfileFileName(name) || !entries->is_regular_file(kind_error)) continue;
    found.emplace_back(name, folder / name);
  }
  // Directory order is unspecified and std::sort is not stable, so names equal but for case need
  // the second comparison: "A.ini" comes before "a.ini".
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    const std::string lower_a = LowerAscii(a.first);
    const std::string lower_b = LowerAscii(b.first);
    return lower_a != lower_b ? lower_a < lower_b : a.first < b.first;
  });
  for (auto& entry : found)
    list->push_back(std::move(entry.second));
}

// Comparing with std::errc works for codes of both the system and the generic category. An error
// without a number is reported as EIO.
com::HRESULT StatusFromError(const std::error_code& error) {
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted)
    return com::STG_E_ACCESSDENIED;
  if (error == std::errc::no_space_on_device) return com::STG_E_MEDIUMFULL;
  return com::hresult_from_errno(error.value() != 0 ? error.value() : EIO);
}

ImportResult Failure(com::HRESULT status, std::string message) {
  ImportResult result;
  result.status = status;
  result.message = std::move(message);
  return result;
}

std::string Quoted(const std::filesystem::path& path) {
  std::string quoted = path.string();
  quoted.insert(quoted.begin(), '"');
  quoted.push_back('"');
  return quoted;
}

// Writes all of `size` bytes, or fails with the system's error.
std::error_code WriteAll(int descriptor, const char* data, std::size_t size) {
  // One write may take fewer bytes than asked: if 40000 of 65536 are taken, the next round starts
  // 40000 bytes further with 25536 left.
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::error_code(errno, std::generic_category());
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

// Copies the open source into a new file beside `destination` and moves it into place. On
// failure the aside file is gone and `destination` is as it was.
std::error_code CopyInto(ReadOnlyFile& source, const std::filesystem::path& destination,
                         bool* read_failed) {
  *read_failed = false;
  // A fixed short name: the source's own name might leave no room for a suffix.
  std::string aside = (destination.parent_path() / ".import-XXXXXX").string();
  // mkostemp replaces the six X in `aside` itself, so the string names the real file from here on.
  // The file lies in the destination's folder because rename cannot cross file systems, and its
  // name lacks ".ini", so a leftover would not be listed.
  const int descriptor = ::mkostemp(aside.data(), O_CLOEXEC);
  if (descriptor < 0) return std::error_code(errno, std::generic_category());

  std::error_code error;
  std::string chunk(kCopyChunk, '\0');
  for (;;) {
    std::size_t count = 0;
    if (com::failed(source.Read(chunk.data(), chunk.size(), &count))) {
      *read_failed = true;
      // The exact code matters little, as the caller tests `read_failed` first, but it must be
      // non-zero so that the rename is skipped and the temporary file removed.
      error = std::make_error_code(std::errc::io_error);
      break;
    }
    if (count == 0) break;
    error = WriteAll(descriptor, chunk.data(), count);
    if (error) break;
  }
  // mkostemp creates the file readable by its owner only; 0644 lets other accounts read it too.
  if (!error && ::fchmod(descriptor, 0644) != 0) error.assign(errno, std::generic_category());
  // The data is flushed before the rename, so that a crash does not leave the final name on
  // content that never reached the disk.
  if (!error && ::fsync(descriptor) != 0) error.assign(errno, std::generic_category());
  // Closes after a failure as well, but keeps the first error. A delayed write error can surface
  // here, so it has to be checked before the rename.
  if (::close(descriptor) != 0 && !error) error.assign(errno, std::generic_category());
  // rename replaces an existing file in one step: a reader opening the destination gets the old
  // profile or the complete new one.
  if (!error && ::rename(aside.c_str(), destination.c_str()) != 0)
    error.assign(errno, std::generic_category());
  if (error) ::unlink(aside.c_str());
  return error;
}

}  // namespace

com::HRESULT LocateProfileFolders(ProfileFolders* folders) {
  if (folders == nullptr) return com::E_POINTER;
  try {
    std::error_code error;
    // The link names the running executable, so the result depends on neither the working
    // directory nor the way the program was started.
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error || program.empty()) return com::E_FAIL;

    std::filesystem::path data_home;
    // A relative or empty XDG_DATA_HOME counts as unset, as the XDG base directory rules say.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
      if (std::filesystem::path(xdg).is_absolute()) data_home = xdg;
    }
    if (data_home.empty()) {
      const std::filesystem::path home = HomeFolder();
      if (home.empty()) return com::E_FAIL;
      data_home = home / ".local" / "share";
    }

    // Purely textual, with no disk access: a program in /opt/app/bin gives
    // /opt/app/share/ringsmith/Profiles. Both results are assigned only after the lookups that can
    // return E_FAIL.
    folders->shipped = (program.parent_path() / kShippedFromProgramFolder).lexically_normal();
    folders->user = data_home / kUserFromDataHome;
    return com::S_OK;
  } catch (const std::bad_alloc&) {
    return com::E_OUTOFMEMORY;
  }
}

ProfileFolder::ProfileFolder(ProfileFolders folders) : folders_(std::move(folders)) {}

std::filesystem::path ProfileFolder::GetDefaultProfilePath() const {
  return folders_.shipped / kDefaultProfileFileName;
}

com::HRESULT ProfileFolder::ListProfiles(std::vector<std::filesystem::path>* list) const {
  if (list == nullptr) return com::E_POINTER;
  try {
    list->clear();
    std::error_code error;
    std::filesystem::create_directories(folders_.user, error);
    AppendProfiles(folders_.shipped, list);
    // Both settings may name one folder; its files are listed once.
    if (!std::filesystem::equivalent(folders_.shipped, folders_.user, error))
      AppendProfiles(folders_.user, list);
    return com::S_OK;
  } catch (const std::bad_alloc&) {
    // Drops a partly filled list, so a caller never sees some of the profiles as if they were all.
    list->clear();
    return com::E_OUTOFMEMORY;
  }
}

ImportResult ProfileFolder::ImportProfile(const std::filesystem::path& source,
                                          std::vector<std::filesystem::path>* list) const {
  if (list == nullptr) return Failure(com::E_POINTER, "No profile list to add the import to.");
  try {
    // A path ending in a slash has an empty file name, and "a/.." has "..", which would lead out
    // of the user folder.
    const std::filesystem::path name = source.filename();
    if (name.empty() || name == "." || name == "..")
      return Failure(com::E_INVALIDARG,
                     "Cannot import " + Quoted(source) + ": the path does not end in a file name.");

    ReadOnlyFile file;
    std::string reason;
    // The source is opened before any folder is made, so a refused source leaves nothing behind on
    // disk.
    const com::HRESULT opened = file.Open(source, &reason);
    if (com::failed(opened))
      return Failure(opened, "Cannot import " + Quoted(source) + ": " + reason + ".");

    std::error_code error;
    std::filesystem::create_directories(folders_.user, error);
    if (error)
      return Failure(StatusFromError(error), "Cannot create the profile folder " +
                                                 Quoted(folders_.user) + ": " + error.message() +
                                                 ".");

    const std::filesystem::path destination = folders_.user / name;
    bool read_failed = false;
    error = CopyInto(file, destination, &read_failed);
    // Tested before `error`, which is set in this case too, so that the message blames the source
    // and not the destination.
    if (read_failed)
      return Failure(com::STG_E_READFAULT,
                     "Cannot import " + Quoted(source) + ": reading it failed.");
    if (error)
      return Failure(StatusFromError(error),
                     "Cannot write " + Quoted(destination) + ": " + error.message() + ".");

    list->push_back(destination);
    ImportResult result;
    // Computed after the append: a list of 5 entries grows to 6 and the import gets index 5.
    result.index = static_cast<int>(list->size() - 1);
    result.destination = destination;
    return result;
  } catch (const std::bad_alloc&) {
    return Failure(com::E_OUTOFMEMORY, "Out of memory while importing a profile.");
  }
}

// Only the last extension goes: "a.b.ini" is shown as "a.b".
std::string GetDisplayName(const std::filesystem::path& path) {
  return path.stem().string();
}

}  // namespace ringsmith::profiles
