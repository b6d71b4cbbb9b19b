/*
 * Feeds argument lists without the program name to ParseCommandLine and checks the chosen action
 * and the document path, then checks the fixed help and version texts.
 */
#include "ringsmith/shell/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace ringsmith::shell {
namespace {

using Action = CommandLine::Action;

TEST(CommandLine, TheCasesOfTheEditorsCommandLine) {
  // Relative paths are made absolute against the current folder, so the expected values are built
  // from it.
  const std::string cwd = std::filesystem::current_path().string();
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string path;
  };
  // The first argument decides: an option selects its action and leaves the path empty, an unknown
  // option is a usage error, and anything else is a document. After "--" the next word is a path
  // even if it starts with dashes.
  const Case cases[] = {
      {{}, Action::run, ""},
      {{"/music/tune.mid"}, Action::run, "/music/tune.mid"},
      // A path with blanks is one argument; a further word is ignored.
      {{"/music/my tune.mid", "further"}, Action::run, "/music/my tune.mid"},
      {{"tune.mid", "word"}, Action::run, cwd + "/tune.mid"},
      // A lone double quote is taken whole, as a (relative) path.
      {{"\""}, Action::run, cwd + "/\""},
      {{"\"/music/unclosed.mid"}, Action::run, cwd + "/\"/music/unclosed.mid"},
      {{"/a/../b/./tune.ott"}, Action::run, "/b/tune.ott"},
      {{"--", "--odd name.mid"}, Action::run, cwd + "/--odd name.mid"},
      {{"--help"}, Action::help, ""},
      {{"-h"}, Action::help, ""},
      {{"--version", "x"}, Action::version, ""},
      {{"--frobnicate"}, Action::usage_error, ""},
  };
  for (const Case& c : cases) {
    const CommandLine line = ParseCommandLine(c.args);
    EXPECT_EQ(line.action, c.action) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(line.document_path, c.path) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(CommandLine, APathIsCutAtThePlatformLimit) {
  // The argument has 401 characters with its slash, and the first 259 are expected to remain.
  const CommandLine line = ParseCommandLine({"/" + std::string(400, 'x')});
  EXPECT_EQ(line.document_path.size(), 259u);
}

TEST(CommandLine, HelpNamesTheOptionsAndVersionTheProgram) {
  EXPECT_NE(UsageText().find("--version"), std::string::npos);
  EXPECT_EQ(VersionText(), "ringsmith (Ringsmith Studio) 0.1.0\n");
}

}  // namespace
}  // namespace ringsmith::shell
