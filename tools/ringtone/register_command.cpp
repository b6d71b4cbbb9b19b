/*
 * Registers or unregisters the shipped component library, with one shared routine behind both
 * commands and a flag choosing the direction. Arguments are checked first, so a usage error leaves
 * the registration as it was.
 */
#include <cstdio>

#include "platform/com/hresult.h"
#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/component_library.h"
#include "tools/ringtone/report.h"

namespace ringtone {

namespace {

int Run(const std::vector<std::string>& args, bool unregister) {
  std::string error;
  const auto line = CommandLine::Parse(args, {}, &error);
  if (!line || !line->operands().empty())
    return UsageError(unregister ? "unregister" : "register",
                      line ? "no operands expected" : error);
  const std::string path = ShippedLibraryPath();
  std::string detail;
  const com::HRESULT hr = RegisterLibrary(path, unregister, &detail);
  // The detail text filled by the call becomes the error line, and the success line is printed
  // only past this point.
  if (com::failed(hr)) return Fail(detail, hr);
  std::printf("%s %s\n", unregister ? "Unregistered" : "Registered", path.c_str());
  return kExitSuccess;
}

}  // namespace

int RunRegister(const std::vector<std::string>& args) {
  return Run(args, false);
}
int RunUnregister(const std::vector<std::string>& args) {
  return Run(args, true);
}

}  // namespace ringtone
