// ringtone profiles [--json]: the phone profiles that --profile can name, the shipped ones first,
// then the user's: display name, polyphony, vibra alert and file.

#include <cstdio>
#include <string>
#include <vector>

#include "ringsmith/profiles/phone_profile.h"
#include "ringsmith/profiles/profile_folder.h"
#include "tools/ringtone/command_line.h"
#include "tools/ringtone/commands.h"
#include "tools/ringtone/json_text.h"
#include "tools/ringtone/profile_choice.h"
#include "tools/ringtone/report.h"

namespace ringtone {

// Gathers all entries before printing any, so both output forms work from the same checked list. A
// file that fails the check or the load costs a warning and is left out, and the command still
// succeeds.
int RunProfiles(const std::vector<std::string>& args) {
  std::string error;
  const auto line = CommandLine::Parse(args, {{"--json"}, {}}, &error);
  if (!line || !line->operands().empty()) {
    // Parse fills error only for the missing line, so the text depends on which of the two tests
    // failed.
    return UsageError("profiles", line ? "no operands expected" : error);
  }
  const bool json = line->has("--json");
  struct Entry {
    std::string name;
    // A negative value means no polyphony to show: null in JSON, a dash in the table.
    std::int32_t polyphony = -1;
    bool vibra = false;
    std::string file;
  };
  std::vector<Entry> entries;
  for (const std::filesystem::path& path : ListAllProfiles()) {
    std::string why;
    ringsmith::profiles::PhoneProfile profile;
    // The content test runs first and short-circuits, so a file that fails it is never loaded.
    if (!IsProfileFile(path, &why) || com::failed(profile.Load(path))) {
      Warn(Quoted(path.string()) + " is not a phone profile (" + why + "); left out");
      continue;
    }
    entries.push_back({ringsmith::profiles::GetDisplayName(path), profile.GetPolyphony(),
                       profile.GetVibra() != 0, path.string()});
  }
  if (json) {
    std::printf("[");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const Entry& e = entries[i];
      // The separator goes before each entry except the first, so no comma trails the last one.
      // The temporary strings behind the c_str() calls live until printf returns.
      std::printf("%s\n  {\"name\": %s, \"polyphony\": %s, \"vibra_alert\": %s, \"file\": %s}",
                  i ? "," : "", JsonString(e.name).c_str(),
                  e.polyphony < 0 ? "null" : std::to_string(e.polyphony).c_str(),
                  e.vibra ? "true" : "false", JsonString(e.file).c_str());
    }
    // An empty list prints as [] on one line; otherwise the closing bracket gets a line of its
    // own.
    std::printf("%s]\n", entries.empty() ? "" : "\n");
    return kExitSuccess;
  }
  std::printf("%-24s %-10s %-6s %s\n", "Name", "Polyphony", "Vibra", "File");
  for (const Entry& e : entries) {
    // Kept in a named string because the pointer is used in the next statement, after a temporary
    // would be gone.
    const std::string polyphony = e.polyphony < 0 ? "-" : std::to_string(e.polyphony);
    std::printf("%-24s %-10s %-6s %s\n", e.name.c_str(), polyphony.c_str(), e.vibra ? "yes" : "no",
                e.file.c_str());
  }
  return kExitSuccess;
}

}  // namespace ringtone
