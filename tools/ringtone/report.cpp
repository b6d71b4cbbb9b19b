#include "tools/ringtone/report.h"

#include <cstdio>

#include "tools/ringtone/commands.h"

namespace ringtone {

int Failure(const std::string& subject, com::HRESULT hr, const std::string& detail) {
  std::fprintf(stderr, "ringtone: %s: %s%s%s\n", subject.c_str(), com::describe_hresult(hr).c_str(),
               detail.empty() ? "" : ": ", detail.c_str());
  return kExitFailure;
}

int UsageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "ringtone %s: %s (see ringtone %s --help)\n", command.c_str(),
               message.c_str(), command.c_str());
  return kExitUsage;
}

}  // namespace ringtone
