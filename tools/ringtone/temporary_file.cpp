/*
 * Writes output under a temporary name and renames it over the target once complete. The order is
 * Create, any number of Write calls, then Commit; destruction without a successful Commit deletes
 * the file. The same retrying write loop also serves standard output.
 */
#include "tools/ringtone/temporary_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace ringtone {

namespace {

// Callers clear errno before the system call, so an old error is not reported; a failure that sets
// none becomes EIO.
com::HRESULT ErrnoStatus() {
  return com::hresult_from_errno(errno ? errno : EIO);
}

}  // namespace

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) close(fd_);
  if (!path_.empty() && !committed_) unlink(path_.c_str());
}

com::HRESULT TemporaryFile::Create(const std::filesystem::path& stem, const std::string& suffix) {
  std::string name = stem.string() + ".XXXXXX" + suffix;
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  errno = 0;
  // The length tells mkstemps how many characters follow the six X's it replaces.
  const int fd = mkstemps(buffer.data(), static_cast<int>(suffix.size()));
  if (fd < 0) return ErrnoStatus();
  // The file becomes the user's output: the permissions a new file gets, not mkstemp's 0600.
  const mode_t mask = umask(0);
  // The mask can only be read by setting it, so it is put back at once.
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  fd_ = fd;
  path_ = buffer.data();
  return com::S_OK;
}

com::HRESULT WriteAll(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (size > 0) {
    errno = 0;
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    // Zero bytes written counts as a failure, since retrying could loop forever.
    if (written <= 0) return ErrnoStatus();
    // A write may take only part of the data; the loop continues with the rest.
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return com::S_OK;
}

com::HRESULT TemporaryFile::Write(const void* data, std::size_t size) {
  if (fd_ < 0) return com::E_UNEXPECTED;
  return WriteAll(fd_, data, size);
}

com::HRESULT TemporaryFile::Close() {
  if (fd_ < 0) return com::S_OK;
  errno = 0;
  const int result = close(fd_);
  // Cleared even when close fails, so the destructor does not close the descriptor again.
  fd_ = -1;
  return result == 0 ? com::S_OK : ErrnoStatus();
}

com::HRESULT TemporaryFile::Commit(const std::filesystem::path& target) {
  if (path_.empty()) return com::E_UNEXPECTED;
  // Closing comes first because it can still report a write error, and the old target must survive
  // that.
  if (const com::HRESULT hr = Close(); com::failed(hr)) return hr;
  errno = 0;
  if (std::rename(path_.c_str(), target.c_str()) != 0) return ErrnoStatus();
  // Set only after the rename; until then the destructor removes the temporary file.
  committed_ = true;
  return com::S_OK;
}

com::HRESULT CopyToStandardOutput(const std::string& path) {
  errno = 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ErrnoStatus();
  unsigned char block[1 << 16];
  com::HRESULT hr = com::S_OK;
  for (;;) {
    const ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      hr = ErrnoStatus();
      break;
    }
    if (got == 0) break;
    if (hr = WriteAll(STDOUT_FILENO, block, static_cast<std::size_t>(got)); com::failed(hr)) break;
  }
  close(fd);
  return hr;
}

}  // namespace ringtone
