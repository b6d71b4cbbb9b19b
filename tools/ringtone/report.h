#pragma once
// How the tool tells what went wrong, on standard error, in words a user reads first:
//   ringtone: cannot open 'song.mid': no such file
//   ringtone crop: option --start needs a value (see ringtone crop --help)
//   ringtone: warning: the crop lies outside the ringtone; the result is empty
// With --verbose a failure line ends with the library's status, name and code:
//   ringtone: cannot open 'song.mid': no such file [STG_E_FILENOTFOUND (0x80030002)]

#include <string>

#include "platform/com/hresult.h"

namespace ringtone {

// --verbose: failure lines carry the status code.
void SetVerbose(bool verbose);
bool Verbose();
// --quiet: no progress and no warnings.
void SetQuiet(bool quiet);
bool Quiet();

// A path as error lines show it, quoted; "-" is standard input or output.
std::string Quoted(const std::string& path);

// Writes "ringtone: message" (with the status when verbose) and answers kExitFailure.
int Fail(const std::string& message, com::HRESULT hr);
// Writes "ringtone: warning: message" unless quiet.
void Warn(const std::string& message);
// Writes the usage line and answers kExitUsage.
int UsageError(const std::string& command, const std::string& message);

// What a system error number means, in the words of the error lines ("no such file").
std::string ErrnoText(int error);

}  // namespace ringtone
