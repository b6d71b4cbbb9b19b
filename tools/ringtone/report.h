#pragma once
// The tool's two kinds of error line, both on standard error:
//   ringtone: song.mid: E_FAIL (0x80004005): the file could not be read
//   ringtone crop: option --start needs a value (see ringtone crop --help)

#include <string>

#include "platform/com/hresult.h"

namespace ringtone {

// Writes the failure line and answers kExitFailure.
int Failure(const std::string& subject, com::HRESULT hr, const std::string& detail = {});
// Writes the usage line and answers kExitUsage.
int UsageError(const std::string& command, const std::string& message);

}  // namespace ringtone
