#pragma once
// A stream over a file on disk, for the persistence of documents by path. A file is opened
// either for reading (it must exist) or created afresh for writing; clones share the open file
// and keep positions of their own.

#include <filesystem>

#include "platform/com/stream.h"

namespace com {

enum class FileStreamMode {
  Read,    // an existing file, read only; others may read it too
  Create,  // created, or emptied when it exists; write only
};

// Opens `path` as a stream positioned at 0 and hands out its one reference in *stream (null on
// failure). A missing file or folder answers STG_E_FILENOTFOUND, a refused permission, a
// read-only medium or a folder where a file was meant STG_E_ACCESSDENIED, a full medium
// STG_E_MEDIUMFULL, any other system error that error as a status code (0x8007xxxx).
//
// On the stream: Read answers S_OK with the count read (0 at or past the end); Write on a
// stream opened for reading, and Read on one opened for writing, answer STG_E_ACCESSDENIED;
// writing past the end fills the gap with zeros; Commit flushes written bytes to the medium;
// Stat gives the size, the times and STGM_READ or STGM_WRITE, never a name. A stream object is
// used from one thread at a time; clones may be used on different threads.
HRESULT OpenFileStream(const std::filesystem::path& path, FileStreamMode mode, IStream** stream);

}  // namespace com
