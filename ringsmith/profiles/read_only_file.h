#pragma once
// A file opened for reading that is known to be a regular file. Profiles and imports come from
// paths a user typed or picked, so a folder, a pipe or a device is refused when it is opened,
// never read (a pipe would block, a device might never end). The descriptor closes with the
// object.

#include <cstddef>
#include <filesystem>
#include <string>

#include "platform/com/hresult.h"

namespace ringsmith::profiles {

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile();
  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Opens `path` (symbolic links followed), closing what was open before. S_OK;
  // STG_E_FILENOTFOUND when no file is there, STG_E_ACCESSDENIED when it may not be read,
  // E_INVALIDARG when it is a folder or anything else that is not a regular file, a code from
  // the system error otherwise. `reason`, when given, receives a few words for a message
  // ("no such file", "it is a folder").
  com::HRESULT Open(const std::filesystem::path& path, std::string* reason = nullptr);

  // Reads up to `size` bytes; `*count` is 0 at the end of the file. STG_E_READFAULT when the
  // system fails the read, E_UNEXPECTED when nothing is open.
  com::HRESULT Read(char* buffer, std::size_t size, std::size_t* count);

  bool is_open() const { return descriptor_ >= 0; }
  int descriptor() const { return descriptor_; }

 private:
  void Close();

  int descriptor_ = -1;
};

}  // namespace ringsmith::profiles
