/*
 * Resolves what the user typed to one profile file and loads it, testing the content before the
 * loader sees it. A name is first tried as a path, then compared with the display names of the
 * listed profiles. The listing and the content test also stand on their own, so other commands can
 * apply the same rules. Failures come back as a status plus a message or reason; nothing is
 * printed here.
 */
#include "tools/ringtone/profile_choice.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "ringsmith/profiles/profile_folder.h"
#include "tools/ringtone/report.h"

namespace ringtone {

namespace {

namespace profiles = ringsmith::profiles;

std::string Lower(std::string text) {
  // The cast matters: std::tolower is undefined for negative values other than EOF, which a plain
  // char above 127 may be.
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The text between blanks, for a line that may be a section header.
std::string Trimmed(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\v\f\r");
  // A line of blanks only has no first character to cut from and gives an empty string.
  if (first == std::string::npos) return {};
  const auto last = line.find_last_not_of(" \t\v\f\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

std::vector<std::filesystem::path> ListAllProfiles() {
  profiles::ProfileFolders folders;
  if (com::failed(profiles::LocateProfileFolders(&folders))) return {};
  std::vector<std::filesystem::path> list;
  profiles::ProfileFolder(folders).ListProfiles(&list);
  return list;
}

bool IsProfileFile(const std::filesystem::path& path, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = "it cannot be read";
    return false;
  }
  // A profile is a few kilobytes of text; what follows the first 256 KiB is not looked at.
  constexpr std::size_t kLooked = 256 << 10;
  std::string text(kLooked, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cut to what was really read: the buffer starts full of null characters, and leaving them would
  // make every shorter file fail the text test below.
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.find('\0') != std::string::npos) {
    *why = "it is not text";
    return false;
  }
  std::size_t at = 0;
  while (at < text.size()) {
    // Either character ends a line, so a CR LF pair yields an extra empty line, which the size
    // test below passes over.
    std::size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trimmed(text.substr(at, end - at));
    if (line.size() > 2 && line.front() == '[') {
      // With "[ General ]" the bracket is found at 10, so 9 characters are taken from position 1,
      // and trimming and lowering give "general".
      const std::string name = Lower(Trimmed(line.substr(1, line.find(']') - 1)));
      if (name == "general" || name == "program names" || name == "drum names") return true;
    }
    at = end + 1;
  }
  *why = "it has no [general], [program names] or [drum names] section";
  return false;
}

com::HRESULT LoadNamedProfile(const std::string& name_or_path, profiles::PhoneProfile* profile,
                              std::string* message) {
  std::error_code error;
  std::filesystem::path path;
  // An existing path wins over a profile with the same display name. The error_code overload does
  // not throw for a failed lookup; it counts as not existing, and the name search follows.
  if (std::filesystem::exists(name_or_path, error)) {
    path = name_or_path;
  } else {
    const std::string wanted = Lower(name_or_path);
    for (const std::filesystem::path& candidate : ListAllProfiles()) {
      if (Lower(profiles::GetDisplayName(candidate)) == wanted) {
        path = candidate;
        // The first match wins, so among equal display names the order of the list decides.
        break;
      }
    }
    if (path.empty()) {
      *message =
          "no phone profile named " + Quoted(name_or_path) + " (ringtone profiles lists them)";
      return com::STG_E_FILENOTFOUND;
    }
  }
  // Checked for both routes and before the content test, so that a folder gets its own message.
  if (std::filesystem::is_directory(path, error)) {
    *message = Quoted(path.string()) + " is a folder, not a phone profile";
    return com::E_INVALIDARG;
  }
  std::string why;
  if (!IsProfileFile(path, &why)) {
    *message = Quoted(path.string()) + " is not a phone profile (" + why + ")";
    return com::E_INVALIDARG;
  }
  // *profile is first touched here; every earlier failure leaves it as the caller passed it.
  if (const com::HRESULT hr = profile->Load(path); com::failed(hr)) {
    *message = "the phone profile " + Quoted(path.string()) + " could not be read";
    return hr;
  }
  return com::S_OK;
}

}  // namespace ringtone
