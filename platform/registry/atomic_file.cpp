#include "platform/registry/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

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
    descriptor_ = -1;
    return result == 0 ? 0 : errno;
  }
  void keep() { path_.clear(); }

 private:
  int descriptor_;
  std::string path_;
};

int write_all(int descriptor, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(descriptor, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

// The rename is durable only once the folder's entry is on disk too; a failure here cannot
// undo the rename, so it is not reported.
void sync_folder(const std::filesystem::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return;
  ::fsync(descriptor);
  ::close(descriptor);
}

}  // namespace

com::HRESULT hresult_from_system_error(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) return com::E_ACCESSDENIED;
  return com::hresult_from_errno(error);
}

com::HRESULT write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  std::error_code created;
  std::filesystem::create_directories(folder, created);
  if (created) return hresult_from_system_error(created.value());

  std::string pattern = path.string() + ".XXXXXX";
  const int descriptor = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (descriptor < 0) return hresult_from_system_error(errno);
  TemporaryFile temporary(descriptor, pattern);

  if (const int error = write_all(temporary.descriptor(), content)) {
    return hresult_from_system_error(error);
  }
  if (::fsync(temporary.descriptor()) != 0) return hresult_from_system_error(errno);
  if (const int error = temporary.close()) return hresult_from_system_error(error);
  if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
    return hresult_from_system_error(errno);
  }
  temporary.keep();
  sync_folder(folder);
  return com::S_OK;
}

}  // namespace registry
