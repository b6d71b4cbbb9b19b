/*
 * Formats the tool's error, warning and usage lines and hands back the matching exit status, so a
 * command can report and return in one statement. Two process-wide flags shape the output: one
 * adds the status code to failures, the other silences warnings. They affect only lines written
 * after they are set.
 */
#include "tools/ringtone/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/ringtone/commands.h"

namespace ringtone {

namespace {

// Plain globals without locking, so they should be set before other threads read them.
bool verbose_ = false;
bool quiet_ = false;

}  // namespace

void SetVerbose(bool verbose) {
  verbose_ = verbose;
}
bool Verbose() {
  return verbose_;
}
void SetQuiet(bool quiet) {
  quiet_ = quiet;
}
bool Quiet() {
  return quiet_;
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// Not subject to the quiet flag: a failure is printed even when warnings are off.
int Fail(const std::string& message, com::HRESULT hr) {
  if (verbose_) {
    std::fprintf(stderr, "ringtone: %s [%s]\n", message.c_str(), com::describe_hresult(hr).c_str());
  } else {
    std::fprintf(stderr, "ringtone: %s\n", message.c_str());
  }
  return kExitFailure;
}

void Warn(const std::string& message) {
  if (!quiet_) std::fprintf(stderr, "ringtone: warning: %s\n", message.c_str());
}

int UsageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "ringtone %s: %s (see ringtone %s --help)\n", command.c_str(),
               message.c_str(), command.c_str());
  return kExitUsage;
}

// Common errors get fixed wording; the rest fall back to the system's own text.
std::string ErrnoText(int error) {
  switch (error) {
    case ENOENT:
      return "no such file";
    case EISDIR:
      return "is a folder";
    case ENOTDIR:
      return "a part of the path is not a folder";
    case EACCES:
    case EPERM:
      return "permission denied";
    case ENOSPC:
      return "the disk is full";
    case EROFS:
      return "the file system is read-only";
    case EFBIG:
      return "the file is too large";
    default:
      return std::strerror(error);
  }
}

}  // namespace ringtone
