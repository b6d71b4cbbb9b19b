#include "platform/com/library_file.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace com {

HRESULT library_file_path(const void* address, std::string* path) {
  if (!path) return E_POINTER;
  Dl_info info{};
  if (!address || !::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return E_FAIL;
  // The loader keeps the name it was given, which may be relative to the folder at load time.
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(info.dli_fname, error);
  if (error || !std::filesystem::is_regular_file(full, error)) return E_FAIL;
  *path = full.lexically_normal().string();
  return S_OK;
}

}  // namespace com
