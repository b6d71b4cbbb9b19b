// The bash completion that ships with the tool, run in a real bash: commands, each command's
// options as its --help names them, and profile names after --profile.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "tests/tools/ringtone/tool_fixture.h"

namespace {

using ringtone_test::Outcome;
using ringtone_test::Slurp;
using Completion = ringtone_test::ToolFixture;

// The words bash would offer for the command line `words`, the last one being completed.
std::set<std::string> Complete(const std::filesystem::path& folder, const std::string& words) {
  const std::string script = (folder / "complete.sh").string();
  const std::string output = (folder / "complete.txt").string();
  std::FILE* file = std::fopen(script.c_str(), "w");
  // Sets by hand the variables bash fills during completion, calls the completion function and
  // prints its replies one per line. The folder of the built tool comes first in PATH, so a call
  // to the tool by name finds this build. The index points at the last word, so "ringtone ''"
  // completes an empty second word.
  std::fprintf(file,
               "shopt -s extglob\n"
               "PATH='%s':$PATH\n"
               "source '%s'\n"
               "COMP_WORDS=(%s)\n"
               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
               "_ringtone\n"
               "printf '%%s\\n' \"${COMPREPLY[@]}\"\n",
               std::filesystem::path(RINGTONE_BINARY).parent_path().c_str(), COMPLETION_SCRIPT,
               words.c_str());
  // Closing flushes the buffered text, so bash reads the whole script.
  std::fclose(file);
  EXPECT_EQ(std::system(("bash '" + script + "' >'" + output + "' 2>&1").c_str()), 0);
  std::set<std::string> offered;
  const std::string text = Slurp(output);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    // With no replies printf still prints one empty line; skipping it gives an empty set.
    if (!line.empty()) offered.insert(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return offered;
}

TEST_F(Completion, OffersTheCommandsAndEachCommandsOptionsAsItsHelpNamesThem) {
  const std::set<std::string> commands = Complete(dir_.path(), "ringtone ''");
  for (const char* name :
       {"info", "convert", "events", "priority", "crop", "insert-time", "delete-time",
        "maximize-volume", "devices", "profiles", "play", "render", "register", "unregister"}) {
    EXPECT_TRUE(commands.count(name)) << name;
    const Outcome help = Ringtone({name, "--help"});
    // The usage is the text up to the first blank line, or the whole help if there is none.
    const std::string usage = help.out.substr(0, help.out.find("\n\n"));
    const std::set<std::string> offered =
        Complete(dir_.path(), std::string("ringtone ") + name + " -");
    // An option counts only at the start or after a space, a bracket or a bar. Group 2 leaves that
    // character out, so "[--profile" yields "--profile".
    const std::regex option("(^|[ \\[|])(-o|--[a-z-]+)");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option);
         it != std::sregex_iterator(); ++it) {
      EXPECT_TRUE(offered.count((*it)[2].str())) << name << " " << (*it)[2].str();
    }
    EXPECT_TRUE(offered.count("--help")) << name;
  }
  // Compares the whole set, so "register", which shares only "re", must not be offered.
  EXPECT_EQ(Complete(dir_.path(), "ringtone ren"), std::set<std::string>{"render"});
}

TEST_F(Completion, OffersProfileNamesAfterProfile) {
  const std::set<std::string> offered =
      Complete(dir_.path(), "ringtone play tune.mid --profile Kes");
  EXPECT_TRUE(offered.count("Kestrel Pip")) << offered.size();
  EXPECT_TRUE(offered.count("Kestrel K16"));
  // A name that does not start with the typed "Kes" has to be filtered out.
  EXPECT_FALSE(offered.count("General MIDI"));
}

}  // namespace
