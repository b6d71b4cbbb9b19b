/*
 * Writes new content to a temporary sibling and renames it over the target once it is on disk.
 * TemporaryFile owns the descriptor and the path from creation on, so an early return after that
 * closes and unlinks; keep() ends that duty after the rename. System errors leave as status codes
 * through hresult_from_system_error.
 */
#include "platform/registry/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/files/temporary_sibling.h"

namespace registry {
namespace {

// Closes the descriptor and removes the temporary file unless the write went through.
class TemporaryFile {
 public:
  TemporaryFile(int descriptor, std::string path)
      : descriptor_(descriptor), path_(std::move(path)) {}
  ~TemporaryFile() {
    if (descriptor_ >= 0) ::close(descriptor_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int descriptor() const { return descriptor_; }
  const std::string& path() const { return path_; }
  // Closes the file; the system error number, or 0.
  int close() {
    const int result = ::close(descriptor_);
    // Cleared even when close fails, so that the destructor does not close a descriptor number
    // that may already belong to another file.
    descriptor_ = -1;
    return result == 0 ? 0 : errno;
  }
  void keep() { path_.clear(); }

 private:
  int descriptor_;
  std::string path_;
};

}  // namespace

com::HRESULT hresult_from_system_error(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) return com::E_ACCESSDENIED;
  return com::hresult_from_errno(error);
}

com::HRESULT write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  // A bare file name such as "a.reg" has an empty parent, which stands for the current folder.
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return hresult_from_system_error(created.value());

  files::remove_stale_temporaries(path);
  std::filesystem::path temporary_path;
  int descriptor = -1;
  if (const int error = files::create_temporary_sibling(path, 0600, &temporary_path, &descriptor))
    return hresult_from_system_error(error);
  TemporaryFile temporary(descriptor, temporary_path.string());

  if (const int error = files::write_all(temporary.descriptor(), content)) {
    return hresult_from_system_error(error);
  }
  // Renaming before the data is on disk could leave the target's name on an incomplete file after
  // a crash.
  if (::fsync(temporary.descriptor()) != 0) return hresult_from_system_error(errno);
  if (const int error = temporary.close()) return hresult_from_system_error(error);
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
    return hresult_from_system_error(errno);
  }
  // The temporary name no longer exists; with the path cleared the destructor unlinks nothing.
  temporary.keep();
  // The rename is an entry in the folder, which needs its own sync to survive a crash.
  files::sync_folder(folder);
  return com::S_OK;
}

}  // namespace registry
