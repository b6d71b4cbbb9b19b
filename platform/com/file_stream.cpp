/*
 * Implements IStream over a POSIX file descriptor. OpenFileStream opens the path, checks the
 * descriptor and hands out a FileStream; once an OpenFile holds the descriptor, every early return
 * closes it. Clones share that OpenFile, but reads and writes pass explicit offsets to pread and
 * pwrite, so the kernel's shared file offset plays no part and each stream's position_ stands
 * alone.
 */
#include "platform/com/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <memory>
#include <new>

#include "platform/com/object.h"

namespace com {

namespace {

HRESULT hresult_from_file_error(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return STG_E_FILENOTFOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return STG_E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return STG_E_MEDIUMFULL;
    default:
      // Other errors keep their number: EINVAL, 22 on Linux, becomes 0x80070016.
      return hresult_from_errno(error);
  }
}

// Seconds and nanoseconds since 1970 as 100-nanosecond units since 1601; 0 before 1601.
std::uint64_t file_time(const timespec& t) {
  // 134,774 days of 86,400 seconds each.
  constexpr std::int64_t seconds_1601_to_1970 = 11644473600;
  const std::int64_t seconds = t.tv_sec + seconds_1601_to_1970;
  if (seconds < 0) return 0;
  // For 1 s and 500 ns after 1970 this gives 11644473601 * 10,000,000 + 5.
  return static_cast<std::uint64_t>(seconds) * 10'000'000u +
         static_cast<std::uint64_t>(t.tv_nsec / 100);
}

// The open file shared by a stream and its clones; closed with the last of them.
class OpenFile {
 public:
  // Takes over fd; copying is deleted below because two owners would close it twice.
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The largest value a signed 64-bit file offset can hold.
constexpr std::uint64_t max_position = std::numeric_limits<std::int64_t>::max();

class FileStream final : public Object<IStream> {
 public:
  FileStream(std::shared_ptr<OpenFile> file, FileStreamMode mode, std::uint64_t position)
      : file_(std::move(file)), mode_(mode), position_(position) {}

  HRESULT Read(void* buffer, std::uint32_t cb, std::uint32_t* read) override {
    // Cleared first, so that each early return below reports no bytes.
    if (read) *read = 0;
    if (mode_ != FileStreamMode::Read) return STG_E_ACCESSDENIED;
    // Tested before the buffer, so a null buffer is fine when nothing is asked for.
    if (cb == 0) return S_OK;
    if (!buffer) return STG_E_INVALIDPOINTER;
    // No file reaches the largest offset; reading there finds the end.
    if (position_ > max_position - cb) cb = static_cast<std::uint32_t>(max_position - position_);
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    // One pread may return less than asked. With 10 bytes in the file, position 8 and cb 4, the
    // first call gives 2, the next gives 0, and the stream ends at position 10 with a count of 2.
    while (done < cb) {
      const ssize_t n =
          ::pread(file_->fd(), out + done, cb - done, static_cast<off_t>(position_ + done));
      // Nothing was transferred and done is unchanged, so the same range is simply asked for
      // again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        // Bytes that arrived before the failure still count: the position and *read move past them
        // although the call fails.
        position_ += done;
        if (read) *read = done;
        return hresult_from_file_error(error);
      }
      if (n == 0) break;
      done += static_cast<std::uint32_t>(n);
    }
    position_ += done;
    if (read) *read = done;
    return S_OK;
  }

  HRESULT Write(const void* buffer, std::uint32_t cb, std::uint32_t* written) override {
    if (written) *written = 0;
    if (mode_ != FileStreamMode::Create) return STG_E_ACCESSDENIED;
    if (cb == 0) return S_OK;
    if (!buffer) return STG_E_INVALIDPOINTER;
    // Unlike Read, which shortens its request, a write that would pass the largest offset is
    // refused whole. Subtracting cb from the limit avoids the wrap that position_ + cb could have.
    if (position_ > max_position - cb) return STG_E_MEDIUMFULL;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < cb) {
      const ssize_t n =
          ::pwrite(file_->fd(), in + done, cb - done, static_cast<off_t>(position_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A return of 0 sets no errno; treating it as a full medium also keeps the loop from
        // spinning without progress.
        const int error = n < 0 ? errno : ENOSPC;
        position_ += done;
        if (written) *written = done;
        return hresult_from_file_error(error);
      }
      done += static_cast<std::uint32_t>(n);
    }
    position_ += done;
    if (written) *written = done;
    return S_OK;
  }

  HRESULT Seek(std::int64_t move, std::uint32_t origin, std::uint64_t* new_position) override {
    std::uint64_t size = 0;
    // Only a seek from the end needs the size, so the other origins cost no system call.
    if (origin == STREAM_SEEK_END) {
      const HRESULT hr = file_size(&size);
      if (failed(hr)) {
        if (new_position) *new_position = position_;
        return hr;
      }
    }
    std::uint64_t target = 0;
    const HRESULT hr = seek_target(position_, size, move, origin, &target);
    // A refused seek leaves the position alone, and *new_position then reports the old one.
    if (succeeded(hr)) position_ = target;
    if (new_position) *new_position = position_;
    return hr;
  }

  HRESULT SetSize(std::uint64_t size) override {
    if (mode_ != FileStreamMode::Create) return STG_E_ACCESSDENIED;
    // A larger size would turn negative in the cast to off_t.
    if (size > max_position) return STG_E_MEDIUMFULL;
    // Cuts the file or extends it with zeros. position_ stays put, so after a cut it may lie past
    // the end.
    while (::ftruncate(file_->fd(), static_cast<off_t>(size)) != 0) {
      if (errno != EINTR) return hresult_from_file_error(errno);
    }
    return S_OK;
  }

  HRESULT CopyTo(IStream* target, std::uint64_t cb, std::uint64_t* read,
                 std::uint64_t* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    return copy_stream(*this, *target, cb, read, written);
  }

  HRESULT Commit(std::uint32_t) override {
    // A stream opened for reading has nothing to flush.
    if (mode_ != FileStreamMode::Create) return S_OK;
    while (::fdatasync(file_->fd()) != 0) {
      if (errno != EINTR) return hresult_from_file_error(errno);
    }
    return S_OK;
  }
  // Writes have already gone to the file, so this succeeds without undoing them.
  HRESULT Revert() override { return S_OK; }

  HRESULT LockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT UnlockRegion(std::uint64_t, std::uint64_t, std::uint32_t) override {
    return STG_E_INVALIDFUNCTION;
  }

  HRESULT Stat(STATSTG* stat, std::uint32_t) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    struct stat info {};
    // Queried before *stat is touched, so a failure here leaves the caller's structure as it was.
    if (::fstat(file_->fd(), &info) != 0) return hresult_from_file_error(errno);
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize = static_cast<std::uint64_t>(info.st_size);
    stat->mtime = file_time(info.st_mtim);
    stat->ctime = file_time(info.st_ctim);
    stat->atime = file_time(info.st_atim);
    stat->grfMode = mode_ == FileStreamMode::Read ? STGM_READ : STGM_WRITE;
    return S_OK;
  }

  HRESULT Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    // An exception must not cross the interface, so a failed allocation becomes a status code and
    // *clone stays null.
    try {
      *clone = make<FileStream>(file_, mode_, position_).detach();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

 private:
  HRESULT file_size(std::uint64_t* size) const {
    struct stat info {};
    // Asked afresh on each call, since a clone may have changed the size meanwhile.
    if (::fstat(file_->fd(), &info) != 0) return hresult_from_file_error(errno);
    *size = static_cast<std::uint64_t>(info.st_size);
    return S_OK;
  }

  std::shared_ptr<OpenFile> file_;
  FileStreamMode mode_;
  // Offset of the next byte to read or write; it moves only by the count transferred or by a
  // successful Seek.
  std::uint64_t position_;
};

}  // namespace

HRESULT OpenFileStream(const std::filesystem::path& path, FileStreamMode mode, IStream** stream) {
  if (!stream) return E_POINTER;
  *stream = nullptr;
  // Non-blocking only while opening, so that a named pipe without a partner cannot hang us.
  const int flags = (mode == FileStreamMode::Read ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC) |
                    O_CLOEXEC | O_NONBLOCK;
  int fd = -1;
  do {
    // The process umask narrows the 0666 permissions of a newly created file.
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return hresult_from_file_error(errno);
  std::shared_ptr<OpenFile> file;
  // Until the OpenFile exists nothing else owns fd, so this handler closes it by hand; later
  // returns leave that to file.
  try {
    file = std::make_shared<OpenFile>(fd);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return E_OUTOFMEMORY;
  }
  struct stat info {};
  // Examines the open descriptor rather than the path, so the answer concerns the very file that
  // was opened.
  if (::fstat(fd, &info) != 0) return hresult_from_file_error(errno);
  // Opening a folder for reading succeeds on this system; a document path never names one.
  if (S_ISDIR(info.st_mode)) return STG_E_ACCESSDENIED;
  const int status = ::fcntl(fd, F_GETFL);
  // Clears just the one flag and keeps the rest; left set, a read from an empty pipe would fail
  // with EAGAIN instead of waiting.
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    return hresult_from_file_error(errno);
  }
  try {
    *stream = make<FileStream>(std::move(file), mode, 0).detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

}  // namespace com
