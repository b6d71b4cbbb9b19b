/*
 * Wraps one POSIX descriptor through which only a regular file can be read. Open stores the
 * descriptor after its kind has been checked, so descriptor_ is either -1 or an open regular file,
 * and Read relies on that. Moving hands the descriptor over and leaves -1 behind, so just one
 * object closes it.
 */
#include "ringsmith/profiles/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace ringsmith::profiles {
namespace {

void SetReason(std::string* reason, std::string text) {
  if (reason != nullptr) *reason = std::move(text);
}

std::string SystemErrorText(int error) {
  return std::generic_category().message(error);
}

}  // namespace

ReadOnlyFile::~ReadOnlyFile() {
  Close();
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  // Without this test a self-move would close the descriptor it is about to keep.
  if (this != &other) {
    Close();
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

// Descriptor 0 is valid, hence the test against 0 and the -1 marker, which makes a repeated Close
// harmless.
void ReadOnlyFile::Close() {
  if (descriptor_ >= 0) ::close(descriptor_);
  descriptor_ = -1;
}

com::HRESULT ReadOnlyFile::Open(const std::filesystem::path& path, std::string* reason) {
  Close();
  if (path.empty()) {
    SetReason(reason, "no file named");
    return com::STG_E_FILENOTFOUND;
  }
  // Non-blocking so that opening a pipe with no writer returns at once; the flag is cleared
  // again before any read.
  int descriptor = -1;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) {
    // Saved at once, since later calls may overwrite errno.
    const int error = errno;
    switch (error) {
      case ENOENT:
      case ENOTDIR:
        SetReason(reason, "no such file");
        return com::STG_E_FILENOTFOUND;
      case EACCES:
      case EPERM:
        SetReason(reason, "permission denied");
        return com::STG_E_ACCESSDENIED;
      default:
        SetReason(reason, SystemErrorText(error));
        return com::hresult_from_errno(error);
    }
  }
  struct stat status {};
  // Queries the open descriptor, not the path, so the file checked is the file read even if the
  // path is replaced meanwhile.
  if (::fstat(descriptor, &status) != 0) {
    const int error = errno;
    ::close(descriptor);
    SetReason(reason, SystemErrorText(error));
    return com::hresult_from_errno(error);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    SetReason(reason, S_ISDIR(status.st_mode) ? "it is a folder" : "it is not a regular file");
    return com::E_INVALIDARG;
  }
  const int flags = ::fcntl(descriptor, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  descriptor_ = descriptor;
  return com::S_OK;
}

// Fewer bytes than `size` do not mean the end; callers go on until the count is 0.
com::HRESULT ReadOnlyFile::Read(char* buffer, std::size_t size, std::size_t* count) {
  *count = 0;
  if (descriptor_ < 0) return com::E_UNEXPECTED;
  ssize_t got = -1;
  do {
    got = ::read(descriptor_, buffer, size);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return com::STG_E_READFAULT;
  *count = static_cast<std::size_t>(got);
  return com::S_OK;
}

}  // namespace ringsmith::profiles
