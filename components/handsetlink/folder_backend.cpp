/*
 * Serves listings, reads, uploads and deletions from a directory tree. Each operation first turns
 * a slash-separated ID into a real path through Resolve, which also refreshes the canonical root
 * that later containment checks in List compare against. Transfers move in parts of at most
 * kPartSize bytes and look at the cancellation flag before each part. An upload is written to a
 * temporary file in the target folder and gets its final name by a rename after the data has been
 * synced and closed.
 */
#include "components/handsetlink/folder_backend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "handsetlink/file_name_check.h"
#include "handsetlink/mime_type.h"
#include "platform/com/utf16.h"

namespace handsetlink {

namespace fs = std::filesystem;

namespace {

// Parts of a transfer between two progress reports and cancellation checks.
constexpr std::size_t kPartSize = 4096;

std::u16string Utf16(const std::string& text) {
  return com::to_utf16(text);
}

std::u16string SystemError(int error) {
  return Utf16(std::strerror(error));
}

// Closes a descriptor on every path.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Leaves -1 behind, so the destructor does not close the descriptor a second time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Compares whole path components, not characters: with the root /a/b, the path /a/b/c is inside
// and /a/bc is not. Both paths must be canonical already, since a ".." would be compared like an
// ordinary name. The root counts as inside itself.
bool IsInside(const fs::path& root, const fs::path& path) {
  const auto [root_end, unused] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
  (void)unused;
  return root_end == root.end();
}

class FolderBackend final : public PhoneBackend {
 public:
  explicit FolderBackend(fs::path root) : root_(std::move(root)) {}

  Status List(const std::u16string& folder_id, Listing* listing) override {
    fs::path folder;
    if (Status s = Resolve(folder_id, &folder); !s.ok()) return s;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return Gone(error);
    for (const fs::directory_entry& entry : it) {
      // Refused entries count towards the limit too. A folder with exactly the maximum still
      // lists; an entry beyond it fails the whole listing.
      if (listing->entries.size() + listing->refused.size() >= kMaxListingEntries)
        return Status::Failure(com::E_FAIL, u"The folder holds more than 10000 entries.");
      const std::string raw = entry.path().filename().string();
      std::u16string name = Utf16(raw);
      std::u16string why = CheckFileName(name);
      // Resolve later turns the ID back into a path with to_utf8, so a name that does not survive
      // the round trip byte for byte would lead to another file or to none.
      if (why.empty() && com::to_utf8(name) != raw) why = u"The name is not valid UTF-8 text.";
      fs::path resolved;
      if (why.empty()) {
        // Follows symbolic links, so a link is judged by its target. The size, type and folder
        // flag below are also those of the target, while the ID and name stay those of the link.
        resolved = fs::weakly_canonical(entry.path(), error);
        if (error || !IsInside(canonical_root_, resolved))
          why = u"The entry leads outside the phone's folder.";
      }
      if (!why.empty()) {
        listing->refused.push_back({std::move(name), std::move(why)});
        continue;
      }
      // Our own unfinished uploads are not files of the phone.
      if (raw.starts_with(".") && raw.find(".partial-") != std::string::npos) continue;
      PhoneEntry out;
      // IDs are relative to the root: "tone.mid" in the top folder, "Sounds/tone.mid" one level
      // down.
      out.id = folder_id.empty() ? name : folder_id + u"/" + name;
      out.name = name;
      out.folder = fs::is_directory(resolved, error);
      if (out.folder) {
        out.mime = kMimeDirectory;
      } else {
        out.size = fs::file_size(resolved, error);
        // On an error file_size returns the largest value its type can hold, which must not be
        // shown as a size.
        if (error) out.size = 0;
        out.mime = SniffFile(resolved, name);
      }
      listing->entries.push_back(std::move(out));
    }
    return {};
  }

  Status ReadFile(const std::u16string& id, TransferControl& control,
                  std::vector<std::uint8_t>* data) override {
    fs::path path;
    if (Status s = Resolve(id, &path); !s.ok()) return s;
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return Status::Failure(com::STG_E_FILENOTFOUND, CannotOpen(path, errno));
    struct stat info {};
    // Asks about the opened descriptor, not the path, so the answer belongs to the very file that
    // is read. A folder can be opened with O_RDONLY and is turned away here.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
      return Status::Failure(com::STG_E_FILENOTFOUND, u"The item is not a file.");
    const std::uint64_t total = static_cast<std::uint64_t>(info.st_size);
    // The limit is exclusive: a file of exactly kMaxFileSize bytes is refused.
    if (total >= kMaxFileSize)
      return Status::Failure(com::E_INVALIDARG, u"The file is larger than 16 MiB.");
    data->clear();
    data->reserve(total);
    std::array<std::uint8_t, kPartSize> part{};
    for (;;) {
      if (control.cancelled) return Status::Failure(com::E_ABORT, u"The transfer was aborted.");
      const ssize_t n = ::read(fd.get(), part.data(), part.size());
      // A signal came before any byte was read. Going round again also looks at the cancellation
      // flag once more.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0)
        return Status::Failure(com::STG_E_READFAULT, u"Reading failed: " + SystemError(errno));
      if (n == 0) break;
      // The file may have grown since fstat, so the limit is checked again on the bytes really
      // read, before they are added.
      if (data->size() + static_cast<std::size_t>(n) >= kMaxFileSize)
        return Status::Failure(com::E_INVALIDARG, u"The file is larger than 16 MiB.");
      data->insert(data->end(), part.begin(), part.begin() + n);
      // If the file grew, the total rises with it, so done is never more than total.
      if (control.progress)
        control.progress(data->size(), std::max<std::uint64_t>(total, data->size()));
    }
    return {};
  }

  Status WriteFile(const std::u16string& folder_id, const std::u16string& name,
                   std::span<const std::uint8_t> data, TransferControl& control,
                   std::u16string* id) override {
    // Resolve below checks only the folder's ID. The new name is joined to the path directly, so a
    // separator in it has to be caught here.
    if (std::u16string why = CheckFileName(name); !why.empty())
      return Status::Failure(com::E_INVALIDARG, why);
    fs::path folder;
    if (Status s = Resolve(folder_id, &folder); !s.ok()) return s;
    const fs::path target = folder / com::to_utf8(name);
    std::error_code error;
    // rename replaces an existing file without asking, hence this look beforehand. symlink_status
    // does not follow links, so a dangling link counts as a taken name too.
    if (fs::exists(fs::symlink_status(target, error)))
      return Status::Failure(com::STG_E_ACCESSDENIED, u"A file of that name exists already.");
    // The temporary file lies in the target folder because rename cannot cross file systems.
    // mkostemp fills in the six X in place, so the string afterwards holds the real name that
    // rename and unlink need.
    std::string temporary = (folder / ("." + com::to_utf8(name) + ".partial-XXXXXX")).string();
    FileDescriptor fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return Status::Failure(com::STG_E_ACCESSDENIED, CannotOpen(folder, errno));
    // mkostemp makes the file private; a ringtone on a phone is an ordinary file.
    (void)::fchmod(fd.get(), 0644);
    Status written = WriteAll(fd.get(), data, control);
    // EINVAL means that this kind of file cannot be synced, which says nothing against the data
    // written.
    if (written.ok() && ::fsync(fd.get()) != 0 && errno != EINVAL)
      written = Status::Failure(com::STG_E_WRITEFAULT, u"Writing failed: " + SystemError(errno));
    // Closed by hand because some file systems report a failed write only at close, and the
    // destructor ignores that result. The close also runs after an earlier failure, whose message
    // is then kept.
    if (::close(fd.release()) != 0 && written.ok())
      written = Status::Failure(com::STG_E_WRITEFAULT, u"Writing failed: " + SystemError(errno));
    // The last look at the flag before the file appears under its final name.
    if (written.ok() && control.cancelled)
      written = Status::Failure(com::E_ABORT, u"The transfer was aborted.");
    if (written.ok() && ::rename(temporary.c_str(), target.c_str()) != 0)
      written = Status::Failure(com::STG_E_WRITEFAULT, u"Writing failed: " + SystemError(errno));
    // Whatever step failed, the temporary file goes and the target name was never touched.
    if (!written.ok()) {
      ::unlink(temporary.c_str());
      return written;
    }
    *id = folder_id.empty() ? name : folder_id + u"/" + name;
    return {};
  }

  Status Delete(const std::u16string& id) override {
    fs::path path;
    if (Status s = Resolve(id, &path); !s.ok()) return s;
    // An empty ID resolves to the root itself, which would pass the containment check.
    if (id.empty()) return Status::Failure(com::E_INVALIDARG, u"The top folder cannot be deleted.");
    std::error_code error;
    // remove returns false both when it fails and when nothing was there; the error code tells the
    // two apart. A folder is removed only if it is empty.
    if (!fs::remove(path, error)) {
      if (error) return Status::Failure(com::STG_E_ACCESSDENIED, Utf16(error.message()));
      return Status::Failure(com::STG_E_FILENOTFOUND, u"The file is no longer on the phone.");
    }
    return {};
  }

 private:
  // The path of an ID made by List or WriteFile: names checked one by one, never a path taken
  // as it came, and the result still inside the root after following links.
  Status Resolve(const std::u16string& id, fs::path* path) {
    // Looked up anew on each call, so a phone unmounted since the last one is noticed here.
    std::error_code error;
    canonical_root_ = fs::canonical(root_, error);
    if (error || !fs::is_directory(canonical_root_, error))
      return Status::Failure(com::STG_E_PATHNOTFOUND,
                             u"The phone's folder " + Utf16(root_.string()) +
                                 u" is no longer there. Is the phone still connected?");
    fs::path result = canonical_root_;
    std::size_t start = 0;
    while (start < id.size()) {
      // For the last part find returns npos, which min turns into the ID's length. In "a/b" the
      // parts span 0 to 1 and 2 to 3, then start is 4 and the loop ends. An empty ID has no parts
      // and yields the root; a doubled slash gives an empty part, which is refused.
      const std::size_t end = std::min(id.find(u'/', start), id.size());
      const std::u16string part = id.substr(start, end - start);
      if (!CheckFileName(part).empty())
        return Status::Failure(com::E_INVALIDARG, u"The item's name cannot be used.");
      result /= com::to_utf8(part);
      start = end + 1;
    }
    const fs::path resolved = fs::weakly_canonical(result, error);
    if (error || !IsInside(canonical_root_, resolved))
      return Status::Failure(com::E_INVALIDARG, u"The entry leads outside the phone's folder.");
    *path = resolved;
    return {};
  }

  static Status Gone(const std::error_code& error) {
    return Status::Failure(com::STG_E_PATHNOTFOUND,
                           u"The folder cannot be read: " + Utf16(error.message()) + u".");
  }

  static std::u16string CannotOpen(const fs::path& path, int error) {
    return u"Cannot open " + Utf16(path.filename().string()) + u": " + SystemError(error) + u".";
  }

  static std::u16string SniffFile(const fs::path& path, const std::u16string& name) {
    // Without O_NONBLOCK, opening a named pipe that has no writer would hang the listing. Such a
    // pipe reads as empty here and gets its type from its name.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::u16string(MimeTypeOfName(name));
    std::array<std::uint8_t, kMimeSniffLength> head{};
    const ssize_t n = ::read(fd.get(), head.data(), head.size());
    if (n <= 0) return std::u16string(MimeTypeOfName(name));
    return std::u16string(MimeTypeOfContent(std::span(head.data(), static_cast<std::size_t>(n))));
  }

  static Status WriteAll(int fd, std::span<const std::uint8_t> data, TransferControl& control) {
    std::size_t done = 0;
    while (done < data.size()) {
      if (control.cancelled) return Status::Failure(com::E_ABORT, u"The transfer was aborted.");
      const std::size_t part = std::min(kPartSize, data.size() - done);
      // write may take fewer bytes than offered, so done advances by what it took. With full
      // writes, 10000 bytes go out as 4096, 4096 and 1808. Empty data skips the loop and leaves an
      // empty file.
      const ssize_t n = ::write(fd, data.data() + done, part);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        return Status::Failure(com::STG_E_WRITEFAULT, u"Writing failed: " + SystemError(errno));
      done += static_cast<std::size_t>(n);
      if (control.progress) control.progress(done, data.size());
    }
    return {};
  }

  fs::path root_;
  fs::path canonical_root_;
};

}  // namespace

std::unique_ptr<PhoneBackend> MakeFolderBackend(const std::string& root) {
  return std::make_unique<FolderBackend>(fs::path(root));
}

}  // namespace handsetlink
