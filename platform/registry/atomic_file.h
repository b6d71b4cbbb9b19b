#pragma once
// Replaces a file's whole content so that a crash or a failure at any moment leaves either the
// old content or the new, never a mix: the bytes go to a temporary file in the same folder,
// reach the disk (fsync) and only then take the file's name (rename). Temporary files that
// dead processes left beside the file are removed first.

#include <filesystem>
#include <string_view>

#include "platform/com/hresult.h"

namespace registry {

// Creates the folder (and its parents) when missing. On failure the old file is untouched, no
// temporary file is left behind, and the answer is E_ACCESSDENIED for permission errors or the
// system error number as a status code.
com::HRESULT write_file_atomically(const std::filesystem::path& path, std::string_view content);

// A system error number as the status code the registry answers.
com::HRESULT hresult_from_system_error(int error);

}  // namespace registry
