/*
 * Works out from the argument list what the program should do, and builds the texts for help and
 * version. The first word alone decides the action; a second word counts only after a bare "--".
 * Parsing opens nothing and prints nothing: it returns a value for the caller to act on.
 */
#include "ringsmith/shell/command_line.h"

#include <filesystem>
#include <system_error>

#include "ringsmith/shell/app_identity.h"

namespace ringsmith::shell {

namespace {

constexpr std::size_t kMaxPath = 260;

// When the path cannot be made absolute it is kept as given. Normalising is purely textual, so
// "/a/./b/../c.mid" becomes "/a/c.mid" without looking at the disk.
std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  std::string result = error ? path : absolute.lexically_normal().string();
  if (result.size() > kMaxPath - 1) result.resize(kMaxPath - 1);
  return result;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  if (args.empty()) return line;
  const std::string& first = args.front();
  if (first == "--help" || first == "-h") {
    line.action = CommandLine::Action::help;
  } else if (first == "--version") {
    line.action = CommandLine::Action::version;
  } else if (first.size() > 2 && first.starts_with("--")) {
    // A bare "--" has size 2 and so passes on to the path branch, as does a word with a single
    // dash such as "-x".
    line.action = CommandLine::Action::usage_error;
    line.error = first;
  } else if (!first.empty()) {
    // "--" ends the options, so that a file named "--x" can still be opened.
    const std::string& path = first == "--" ? (args.size() > 1 ? args[1] : first) : first;
    // "--" with nothing after it leaves the path empty, and the action stays run.
    if (path != "--") line.document_path = AbsolutePath(path);
  }
  return line;
}

std::string UsageText() {
  return std::string("usage: ") + std::string(kProgramName) +
         " [RINGTONE]\n"
         "       " +
         std::string(kProgramName) +
         " --help | --version\n\n"
         "Starts Ringsmith Studio, the editor for polyphonic phone ringtones, and opens RINGTONE\n"
         "(a Standard MIDI File .mid, or a Smart Messaging ringtone .ott or .ota) when given.\n"
         "Words after RINGTONE are ignored. Exit status: 1 after a normal exit, 0 when the\n"
         "editor could not start, 2 for a usage error.\n";
}

std::string VersionText() {
  return std::string(kProgramName) + " (" + std::string(kProductName) + ") " +
         std::string(kVersion) + "\n";
}

}  // namespace ringsmith::shell
