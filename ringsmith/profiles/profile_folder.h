#pragma once
// The folders that hold phone profile files (".ini") and the operations on them: listing the
// profiles to choose from, importing one from elsewhere, naming one for display. The profiles
// shipped with the program lie in its data folder, share/ringsmith/Profiles beside the folder of
// the program file, in the build tree as after installing, and are never written. The user's own
// profiles, every import among them, lie in $XDG_DATA_HOME/ringsmith/Profiles, created when first
// needed. There is no operation that deletes or renames a profile.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/hresult.h"

namespace ringsmith::profiles {

// The profile the program falls back on when the settings name no usable one; shipped.
inline constexpr std::string_view kDefaultProfileFileName = "General MIDI.ini";

struct ProfileFolders {
  std::filesystem::path shipped;  // read only: the profiles installed with the program
  std::filesystem::path user;     // the user's own profiles and every import
};

// The folders of the running program: `shipped` from the program file's own location
// (/proc/self/exe), `user` from $XDG_DATA_HOME when that is an absolute path, else from
// $HOME/.local/share (or the account's home folder when HOME is not set). Neither folder is
// created. E_FAIL when the program file or the home folder cannot be found, E_POINTER without
// `folders`.
com::HRESULT LocateProfileFolders(ProfileFolders* folders);

// The outcome of ImportProfile.
struct ImportResult {
  com::HRESULT status = com::S_OK;
  int index = -1;                     // the new entry of the list; -1 on failure
  std::filesystem::path destination;  // the copy in the user folder; empty on failure
  std::string message;                // on failure, one sentence naming the file and the cause
};

class ProfileFolder {
 public:
  // Tests give folders of their own; the program gives LocateProfileFolders().
  explicit ProfileFolder(ProfileFolders folders);

  // The folder that imports go to and that ListProfiles creates: the user's.
  const std::filesystem::path& GetProfileFolder() const { return folders_.user; }
  const std::filesystem::path& GetShippedFolder() const { return folders_.shipped; }

  // "General MIDI.ini" among the shipped profiles.
  std::filesystem::path GetDefaultProfilePath() const;

  // Empties `list`, creates the user folder when it is missing, and appends the full path of
  // every regular file named "*.ini" (the extension in any letter case): the shipped ones first,
  // then the user's, each group in file-name order (letter case aside). A folder that cannot be
  // made or read adds nothing and is not an error. E_POINTER without `list`, E_OUTOFMEMORY.
  com::HRESULT ListProfiles(std::vector<std::filesystem::path>* list) const;

  // Copies the regular file `source` into the user folder under its own file name (only the
  // last part of the path counts, so no name reaches outside the folder), replacing a profile of
  // that name, and appends the copy to `list`. The copy is written aside and moved into place,
  // so a failed import never leaves a half-written profile. Refused, with `list` unchanged: a
  // path that ends in no file name (E_INVALIDARG), a missing source (STG_E_FILENOTFOUND), a
  // folder or other non-regular file (E_INVALIDARG), an unreadable one (STG_E_ACCESSDENIED), a
  // user folder that cannot be made or written (its system error). E_POINTER without `list`.
  ImportResult ImportProfile(const std::filesystem::path& source,
                             std::vector<std::filesystem::path>* list) const;

 private:
  ProfileFolders folders_;
};

// The name a profile is shown by: the file name without folder and extension, so
// ".../General MIDI.ini" is "General MIDI".
std::string GetDisplayName(const std::filesystem::path& path);

}  // namespace ringsmith::profiles
