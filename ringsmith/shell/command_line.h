#pragma once
// The editor's command line: one optional document path, opened at start (anything after it is
// ignored), or --help or --version, answered on standard output without opening a window. A
// word that starts with "--" and is neither is a usage error rather than a path, so that a
// mistyped option never turns into a "file not found".

#include <string>
#include <vector>

namespace ringsmith::shell {

struct CommandLine {
  enum class Action { run, help, version, usage_error };
  Action action = Action::run;
  // The start-up document as an absolute path; empty when none was given.
  std::string document_path;
  // For usage_error: the offending word.
  std::string error;
};

// args: the arguments after the program name. A path is made absolute against the current
// folder (symbolic links are kept); at most 260 characters are kept, as the platform's paths.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The texts that --help and --version print.
std::string UsageText();
std::string VersionText();

}  // namespace ringsmith::shell
