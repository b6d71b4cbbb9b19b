/*
 * Turns the system's mount table into a list of phone folders. MountedPhonesNow reads the
 * environment and the table, then hands both to FindMountedPhones, which does the parsing and
 * filtering. A table line must pass the path and type tests before its folder is opened. Missing
 * inputs give an empty list, not an error.
 */
#include "components/handsetlink/mount_table.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace handsetlink {

namespace fs = std::filesystem;

namespace {

// The mount table writes space, tab, newline and backslash as \ooo.
std::string Unescape(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string_view::npos) {
        out.push_back(static_cast<char>(std::stoi(std::string(digits), nullptr, 8)));
        // With the loop's own increment this skips all four characters: "My\040Phone" becomes "My
        // Phone", octal 40 being 32.
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

// Compares whole path components, so /run/user/10001 is not below /run/user/1000; equal paths fail
// the final test.
bool StrictlyBelow(const fs::path& folder, const fs::path& path) {
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (p == path.end() || *f != *p) return false;
  }
  return p != path.end();
}

}  // namespace

std::vector<MountedPhone> FindMountedPhones(std::string_view mount_table,
                                            const fs::path& runtime_folder) {
  std::vector<MountedPhone> phones;
  // An empty folder has no components, so StrictlyBelow would accept every non-empty mount path.
  if (runtime_folder.empty()) return phones;
  const fs::path runtime = runtime_folder.lexically_normal();
  std::istringstream lines{std::string(mount_table)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string source, point, type;
    if (!(fields >> source >> point >> type)) continue;
    // Unescaping comes after the split into fields; done earlier, a decoded space would cut the
    // mount point in two.
    const fs::path mount = fs::path(Unescape(point)).lexically_normal();
    if (!StrictlyBelow(runtime, mount) || !type.starts_with("fuse")) continue;
    if (mount.filename() == "gvfs") {
      std::error_code error;
      for (const fs::directory_entry& entry : fs::directory_iterator(mount, error)) {
        const std::string name = entry.path().filename().string();
        if ((name.starts_with("mtp:") || name.starts_with("obex:")) && entry.is_directory(error))
          phones.push_back({entry.path().string(), name});
      }
    } else {
      phones.push_back({mount.string(), mount.filename().string()});
    }
  }
  return phones;
}

std::vector<MountedPhone> MountedPhonesNow() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return {};
  std::ifstream table("/proc/self/mounts");
  if (!table) return {};
  std::string text(kMaxMountTableSize, '\0');
  table.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A table shorter than the buffer ends the read early, so gcount gives the length to keep.
  text.resize(static_cast<std::size_t>(table.gcount()));
  return FindMountedPhones(text, runtime);
}

}  // namespace handsetlink
