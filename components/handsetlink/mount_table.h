#pragma once
// Phones that the desktop mounts as folders: MTP and OBEX mounts under the user's runtime folder
// (gvfs puts each phone in a folder "mtp:host=..." of its mount "<runtime>/gvfs"; FUSE file
// systems such as jmtpfs mount the phone itself there), found through the mount table.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace handsetlink {

struct MountedPhone {
  std::string path;  // the phone's folder
  std::string name;  // for the list of phones
};

// The most bytes of the mount table that are read.
inline constexpr std::size_t kMaxMountTableSize = 1u << 20;

// From mount-table text (the format of /proc/self/mounts, octal escapes decoded): every FUSE
// mount strictly below runtime_folder, or for a gvfs mount its "mtp:" and "obex:" folders.
std::vector<MountedPhone> FindMountedPhones(std::string_view mount_table,
                                            const std::filesystem::path& runtime_folder);

// The phones mounted now: /proc/self/mounts below $XDG_RUNTIME_DIR (none without it).
std::vector<MountedPhone> MountedPhonesNow();

}  // namespace handsetlink
