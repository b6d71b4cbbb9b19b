#pragma once
// The words for a file save that failed. The library answers a save with a status code only;
// the tool and the editor both turn it into a sentence here, looking at the file system to say
// which part refused: the folder, the file, or the writing itself. Saves replace the whole
// file or nothing, so the sentence also says that the old file is still as it was.

#include <filesystem>
#include <string>

#include "platform/com/hresult.h"

namespace files {

// For example "the folder /home/ann/Ringtones is not writable; the file was not changed".
// Starts in lower case, without a final full stop, so that callers can put it after a subject
// or capitalise it for a message box.
std::string describe_save_failure(const std::filesystem::path& target, com::HRESULT hr);

}  // namespace files
