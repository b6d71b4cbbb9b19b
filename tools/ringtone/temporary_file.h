#pragma once
// A file written under a temporary name that exists only until it is committed: Commit renames it
// over its target in one step, so that readers of the target see the old file or the whole new
// one, never a part; anything else (a failure, Ctrl+C, an early return) removes it.

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/com/hresult.h"

namespace ringtone {

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Creates stem + ".XXXXXX" + suffix, with a fresh unique part. A system error as a status (errno
  // says which) when it cannot.
  com::HRESULT Create(const std::filesystem::path& stem, const std::string& suffix);
  // Writes all of data at the end; a system error as a status when the disk refuses.
  com::HRESULT Write(const void* data, std::size_t size);
  // Closes the file, keeping it until this object goes. A system error when the last data could
  // not be written.
  com::HRESULT Close();
  // Closes the file and renames it to target; it is then no longer removed.
  com::HRESULT Commit(const std::filesystem::path& target);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool committed_ = false;
};

// Copies the file at path to standard output; a system error as a status.
com::HRESULT CopyToStandardOutput(const std::string& path);

// Writes all of data to the descriptor, through interruptions; a system error as a status.
com::HRESULT WriteAll(int fd, const void* data, std::size_t size);

}  // namespace ringtone
