#pragma once
// The words for a file save that failed. The library answers a save with a status code only;
// the tool and the editor both turn it into words here, asking the file system which part
// refused: the folder, the file, or the writing itself. Saves replace the whole file or
// nothing, so the words also say that the old file is still as it was.

#include <filesystem>
#include <string>

#include "platform/com/hresult.h"

namespace files {

// What stood in the way and what became of the file, for example "the folder
// /home/ann/Ringtones is not writable; the file was not changed". In lower case, without the
// target's own name and without a final full stop, so that callers put it after their own
// subject: "cannot write 'tune.mid': ...".
std::string describe_save_failure(const std::filesystem::path& target, com::HRESULT hr);

}  // namespace files
