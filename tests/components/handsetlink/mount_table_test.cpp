/*
 * Feeds FindMountedPhones hand-written mount tables and checks which entries it reports as phones.
 * The folders are real ones below a temporary runtime folder, because the gvfs mount is looked
 * into for its subfolders, while the other FUSE mounts are taken from the table text.
 */
#include "components/handsetlink/mount_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace handsetlink {
namespace {

TEST(MountTable, FindsPhonesMountedBelowTheRuntimeFolder) {
  test_support::TempDir runtime;
  const std::filesystem::path gvfs = runtime.path() / "gvfs";
  std::filesystem::create_directories(gvfs / "mtp:host=Nokia_6230i");
  std::filesystem::create_directories(gvfs / "obex:[00:11:22:33:44:55]");
  std::filesystem::create_directories(gvfs / "smb-share:server=nas");
  std::filesystem::create_directories(runtime.path() / "my phone");
  const std::string r = runtime.path().string();
  // Only the first two mounts yield phones. The gvfs one gives a phone for its mtp and its obex
  // subfolder but not for the smb-share, and jmtpfs is a phone itself, its \040 read as a space.
  // The tmpfs line is the runtime folder itself and sshfs lies outside it.
  const std::string table =
      "proc /proc proc rw,nosuid 0 0\n"
      "gvfsd-fuse " +
      r +
      "/gvfs fuse.gvfsd-fuse rw,nosuid,nodev 0 0\n"
      "jmtpfs " +
      r +
      "/my\\040phone fuse.jmtpfs rw 0 0\n"
      "tmpfs " +
      r +
      " tmpfs rw 0 0\n"
      "sshfs /home/user/remote fuse.sshfs rw 0 0\n"
      "broken line\n";
  std::vector<MountedPhone> phones = FindMountedPhones(table, runtime.path());
  // A folder listing has no fixed order, so the phones are sorted before they are compared by
  // index.
  std::sort(phones.begin(), phones.end(),
            [](const MountedPhone& a, const MountedPhone& b) { return a.name < b.name; });
  ASSERT_EQ(phones.size(), 3u);
  EXPECT_EQ(phones[0].name, "mtp:host=Nokia_6230i");
  EXPECT_EQ(phones[0].path, r + "/gvfs/mtp:host=Nokia_6230i");
  EXPECT_EQ(phones[1].name, "my phone");
  EXPECT_EQ(phones[1].path, r + "/my phone");
  EXPECT_EQ(phones[2].name, "obex:[00:11:22:33:44:55]");
}

TEST(MountTable, NoRuntimeFolderNoPhones) {
  // With an empty runtime folder nothing counts as lying below it, not even a well-formed phone
  // mount.
  EXPECT_TRUE(FindMountedPhones("jmtpfs /run/user/1/p fuse.jmtpfs rw 0 0\n", "").empty());
}

}  // namespace
}  // namespace handsetlink

namespace handsetlink {
namespace {

TEST(MountTable, MalformedLinesAreSkipped) {
  test_support::TempDir runtime;
  std::filesystem::create_directories(runtime.path() / "a b");
  const std::string r = runtime.path().string();
  const std::string table = "\n" + std::string(200000, 'x') + "\n" +       // one very long field
                            "fuse " + r + "/trailing\\ fuse.x rw 0 0\n" +  // escape cut short
                            "fuse " + r + "/bad\\999 fuse.x rw 0 0\n" +    // not octal: kept as is
                            "fuse " + r + "/a\\040b fuse.x rw 0 0\n" +     // a real one
                            "fuse " + r + "/.. fuse.x rw 0 0\n" +  // the runtime folder's parent
                            "fuse " + r + " fuse.x rw 0 0\n";      // the runtime folder itself
  const std::vector<MountedPhone> phones = FindMountedPhones(table, runtime.path());
  std::vector<std::string> names;
  for (const MountedPhone& phone : phones)
    names.push_back(phone.name);
  // The names come in table order. Only "a b" exists on disk, so a direct mount is reported from
  // its line alone, and a damaged escape stays in the name as it was written.
  EXPECT_EQ(names, (std::vector<std::string>{"trailing\\", "bad\\999", "a b"}));
}

}  // namespace
}  // namespace handsetlink
