#pragma once
// The temporary files through which a file is replaced whole: written beside their target and
// renamed over it once complete. Each carries the number of the process that made it, so that
// when a process dies between creating and renaming one, the next writer of the same target
// can tell it from the file of a writer still at work and remove it.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace files {

// Creates a new, empty file ".<name>.<pid>-<count>-<random>.tmp" in the target's folder with
// `mode` (less the umask), open for writing. 0 and the path and descriptor, or the system
// error number.
int create_temporary_sibling(const std::filesystem::path& target, mode_t mode,
                             std::filesystem::path* temporary, int* descriptor);

// Removes the temporary siblings of `target` whose process no longer runs. Failures are
// ignored: a file left behind is removed by a later writer.
void remove_stale_temporaries(const std::filesystem::path& target);

// Writes all of `bytes` to the descriptor; 0 or the system error number.
int write_all(int descriptor, std::string_view bytes);

// Makes a rename in the folder survive a crash; a failure cannot undo the rename and is not
// reported.
void sync_folder(const std::filesystem::path& folder);

}  // namespace files
