/*
 * Checks how ProfileFolder lists and imports phone profiles across a shipped folder and a user
 * folder, how display names are cut from paths, and how LocateProfileFolders finds both folders.
 * ProfileFolderTest works on a temporary tree whose user folder does not exist at first. The list
 * belongs to the caller: ListProfiles replaces its contents, while a successful ImportProfile
 * copies the file and appends the path of the copy. ShippedProfiles instead loads the profiles
 * that come with the program and compares them with the general_midi names and with fixed figures.
 */
#include "ringsmith/profiles/profile_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ringsmith/profiles/general_midi.h"
#include "ringsmith/profiles/phone_profile.h"
#include "tests/ringsmith/profiles/profile_test_files.h"
#include "tests/support/temp_dir.h"

namespace ringsmith::profiles {
namespace {

namespace fs = std::filesystem;
using profile_test::ReadFile;
using profile_test::WriteFile;

class ProfileFolderTest : public ::testing::Test {
 protected:
  // The paths are built from dir_, so dir_ has to stay declared before folder_, as members are
  // initialised in order of declaration. The user folder data/Profiles is left out on purpose,
  // because several tests depend on it being absent.
  ProfileFolderTest() : folder_({dir_ / "share", dir_ / "data" / "Profiles"}) {
    fs::create_directories(dir_ / "share");
    fs::create_directories(dir_ / "elsewhere");
  }

  std::vector<fs::path> List() const {
    // The stale entry shows that a listing replaces what the list held before.
    std::vector<fs::path> list = {"stale entry"};
    EXPECT_EQ(folder_.ListProfiles(&list), com::S_OK);
    return list;
  }

  // The names of the files in the user folder, in any order.
  std::vector<std::string> UserFiles() const {
    std::vector<std::string> names;
    // With an error code the iterator over a missing folder is simply empty instead of throwing,
    // so an absent user folder counts as having no files.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder_.GetProfileFolder(), error))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempDir dir_;
  ProfileFolder folder_;
};

// The extension is matched without regard to case, so A.INI is listed. The names notes.txt and
// c.ini.bak end differently, .ini is a bare name with no extension, and folder.ini is a folder, so
// all four are left out. Sorting ignores case as well: byte order would put C.ini before a.ini.
TEST_F(ProfileFolderTest, ListsShippedThenUserProfilesEachInNameOrder) {
  for (const char* name : {"b.ini", "A.INI", "notes.txt", ".ini", "c.ini.bak"})
    WriteFile(dir_ / "share" / name, "[general]\n");
  fs::create_directories(dir_ / "share" / "folder.ini");
  fs::create_directories(folder_.GetProfileFolder());
  for (const char* name : {"z.ini", "C.ini", "a.ini"})
    WriteFile(folder_.GetProfileFolder() / name, "[general]\n");

  const std::vector<fs::path> expected = {
      dir_ / "share" / "A.INI",
      dir_ / "share" / "b.ini",
      folder_.GetProfileFolder() / "a.ini",
      folder_.GetProfileFolder() / "C.ini",
      folder_.GetProfileFolder() / "z.ini",
  };
  EXPECT_EQ(List(), expected);
}

TEST_F(ProfileFolderTest, ListingCreatesAMissingUserFolder) {
  ASSERT_FALSE(fs::exists(folder_.GetProfileFolder()));
  EXPECT_TRUE(List().empty());
  EXPECT_TRUE(fs::is_directory(folder_.GetProfileFolder()));
}

TEST_F(ProfileFolderTest, ListingSkipsFoldersThatCannotBeRead) {
  // The first folder does not exist, and the second cannot be created because its parent "a file"
  // is written as a regular file before the listing. Both are passed over and the call still
  // succeeds with an empty list.
  const ProfileFolder nowhere({dir_ / "no such folder", dir_ / "a file" / "Profiles"});
  WriteFile(dir_ / "a file", "");
  std::vector<fs::path> list = {"stale entry"};
  EXPECT_EQ(nowhere.ListProfiles(&list), com::S_OK);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(nowhere.ListProfiles(nullptr), com::E_POINTER);
}

TEST_F(ProfileFolderTest, ImportCopiesIntoTheUserFolderAndListsTheCopy) {
  const std::string text = "[general]\nmip=6\n";
  WriteFile(dir_ / "elsewhere" / "Phone.ini", text);
  // The listing is empty at this point. Shipped.ini is written afterwards and added to the list by
  // hand, so the import has one entry to append to and must return index 1.
  std::vector<fs::path> list = List();
  WriteFile(dir_ / "share" / "Shipped.ini", "");
  list.push_back(dir_ / "share" / "Shipped.ini");

  const ImportResult result = folder_.ImportProfile(dir_ / "elsewhere" / "Phone.ini", &list);
  ASSERT_EQ(result.status, com::S_OK) << result.message;
  EXPECT_EQ(result.destination, folder_.GetProfileFolder() / "Phone.ini");
  EXPECT_EQ(result.index, 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1], result.destination);
  EXPECT_EQ(GetDisplayName(list[1]), "Phone");
  EXPECT_EQ(ReadFile(result.destination), text);
  EXPECT_EQ(UserFiles(), std::vector<std::string>{"Phone.ini"});
  // The import is a copy, not a move, so the source keeps its text.
  EXPECT_EQ(ReadFile(dir_ / "elsewhere" / "Phone.ini"), text);
}

// The second import overwrites the file in the user folder but still appends to the list, so the
// list holds the same path twice and the new index is 1.
TEST_F(ProfileFolderTest, ImportReplacesAProfileOfTheSameName) {
  WriteFile(dir_ / "elsewhere" / "Phone.ini", "new");
  std::vector<fs::path> list;
  ASSERT_EQ(folder_.ImportProfile(dir_ / "elsewhere" / "Phone.ini", &list).status, com::S_OK);
  WriteFile(dir_ / "elsewhere" / "Phone.ini", "newer");
  const ImportResult again = folder_.ImportProfile(dir_ / "elsewhere" / "Phone.ini", &list);
  ASSERT_EQ(again.status, com::S_OK) << again.message;
  EXPECT_EQ(again.index, 1);
  EXPECT_EQ(list[0], list[1]);
  EXPECT_EQ(ReadFile(again.destination), "newer");
  EXPECT_EQ(UserFiles(), std::vector<std::string>{"Phone.ini"});

  // Importing the copy itself leaves it whole.
  const ImportResult itself = folder_.ImportProfile(again.destination, &list);
  ASSERT_EQ(itself.status, com::S_OK) << itself.message;
  EXPECT_EQ(ReadFile(again.destination), "newer");
}

// The source path contains "sub/..", and only Phone.ini may be carried over. If the ".." part were
// joined to the user folder as well, the copy would land one level up in data, which the last
// check rules out.
TEST_F(ProfileFolderTest, ImportTakesOnlyTheLastPartOfThePath) {
  fs::create_directories(dir_ / "elsewhere" / "sub");
  WriteFile(dir_ / "elsewhere" / "Phone.ini", "x");
  std::vector<fs::path> list;
  const ImportResult result =
      folder_.ImportProfile(dir_ / "elsewhere" / "sub" / ".." / "Phone.ini", &list);
  ASSERT_EQ(result.status, com::S_OK) << result.message;
  EXPECT_EQ(result.destination, folder_.GetProfileFolder() / "Phone.ini");
  EXPECT_EQ(UserFiles(), std::vector<std::string>{"Phone.ini"});
  EXPECT_FALSE(fs::exists(dir_ / "data" / "Phone.ini"));
}

// Each refused import must leave the caller's list as it was, return index -1, put nothing in the
// user folder, and name both the source path and the reason in its message.
TEST_F(ProfileFolderTest, ImportRefusesWhatIsNotAReadableFile) {
  const fs::path folder = dir_ / "elsewhere" / "Folder.ini";
  fs::create_directories(folder);
  const fs::path pipe = dir_ / "elsewhere" / "Pipe.ini";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  WriteFile(dir_ / "elsewhere" / "Phone.ini", "x");

  // Joining an empty path adds a trailing slash, which leaves no file name, and ".." is not
  // accepted as a name either. A path that runs through a regular file, Phone.ini/x.ini, is
  // reported as missing like any absent file.
  const struct {
    const char* what;
    fs::path source;
    com::HRESULT expected;
    const char* says;
  } cases[] = {
      {"missing file", dir_ / "elsewhere" / "Missing.ini", com::STG_E_FILENOTFOUND, "no such file"},
      {"folder", folder, com::E_INVALIDARG, "it is a folder"},
      {"pipe", pipe, com::E_INVALIDARG, "not a regular file"},
      {"path ending in ..", dir_ / "elsewhere" / "..", com::E_INVALIDARG, "file name"},
      {"path ending in /", folder / "", com::E_INVALIDARG, "file name"},
      {"file below a file", dir_ / "elsewhere" / "Phone.ini" / "x.ini", com::STG_E_FILENOTFOUND,
       "no such file"},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> list = {"kept"};
    const ImportResult result = folder_.ImportProfile(c.source, &list);
    EXPECT_EQ(result.status, c.expected) << c.what;
    EXPECT_EQ(result.index, -1) << c.what;
    EXPECT_NE(result.message.find(c.source.string()), std::string::npos) << result.message;
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    EXPECT_EQ(list, std::vector<fs::path>{"kept"}) << c.what;
    // This holds whether the user folder is empty or was not created at all, as UserFiles treats
    // both alike.
    EXPECT_TRUE(UserFiles().empty()) << c.what;
  }
  EXPECT_EQ(folder_.ImportProfile(dir_ / "elsewhere" / "Phone.ini", nullptr).status,
            com::E_POINTER);
}

TEST_F(ProfileFolderTest, ImportRefusesAnUnreadableFile) {
  const fs::path source = dir_ / "elsewhere" / "Locked.ini";
  WriteFile(source, "[general]\n");
  ::chmod(source.c_str(), 0);
  ::chmod((dir_ / "elsewhere").c_str(), 0755);
  // The folder was opened to mode 0755 above so that an ordinary user can reach the file; the
  // refusal then comes from the file's own mode of 0.
  const auto code = profile_test::RunWithoutPrivileges(dir_.path(), [&] {
    std::vector<fs::path> list;
    const ImportResult result = folder_.ImportProfile(source, &list);
    const bool refused = result.status == com::STG_E_ACCESSDENIED && list.empty() &&
                         result.message.find("permission denied") != std::string::npos;
    return refused ? 0 : 1;
  });
  // An empty result means the lambda could not be run as another user, which skips the test
  // instead of failing it.
  if (!code) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(UserFiles().empty());
}

// A regular file named data stands where the parent of the user folder should be, so the folder
// cannot be created. The message has to name that folder, and the list stays empty.
TEST_F(ProfileFolderTest, ImportSaysWhenTheUserFolderCannotBeMade) {
  WriteFile(dir_ / "data", "a file where the folder should be");
  WriteFile(dir_ / "elsewhere" / "Phone.ini", "x");
  std::vector<fs::path> list;
  const ImportResult result = folder_.ImportProfile(dir_ / "elsewhere" / "Phone.ini", &list);
  EXPECT_TRUE(com::failed(result.status));
  EXPECT_NE(result.message.find(folder_.GetProfileFolder().string()), std::string::npos)
      << result.message;
  EXPECT_TRUE(list.empty());
}

// Only the last extension is removed, so "Kestrel K16.v2.ini" keeps its ".v2", and a name without
// an extension is returned whole.
TEST(ProfileDisplayName, IsTheFileNameWithoutFolderAndExtension) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {
      {"/usr/share/ringsmith/Profiles/General MIDI.ini", "General MIDI"},
      {"Phone.ini", "Phone"},
      {"/p/Kestrel K16.v2.ini", "Kestrel K16.v2"},
      {"/p/NoExtension", "NoExtension"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetDisplayName(c.path), c.name) << c.path;
}

TEST(ProfileFolders, ComeFromTheProgramAndTheEnvironment) {
  test_support::TempDir home;
  // The shipped folder is found relative to the running program, not to the current folder. For a
  // program in /x/bin the expected path is /x/share/ringsmith/Profiles, once the ".." has been
  // folded away.
  const fs::path program = fs::read_symlink("/proc/self/exe");
  const fs::path shipped =
      (program.parent_path() / ".." / "share/ringsmith/Profiles").lexically_normal();
  // An empty or relative XDG_DATA_HOME is ignored in favour of .local/share below HOME, as the XDG
  // base directory rules ask.
  const struct {
    const char* what;
    std::string data_home;
    fs::path user;
  } cases[] = {
      {"absolute XDG_DATA_HOME", (home / "xdg").string(), home / "xdg/ringsmith/Profiles"},
      {"empty XDG_DATA_HOME", "", home / ".local/share/ringsmith/Profiles"},
      {"relative XDG_DATA_HOME", "relative/data", home / ".local/share/ringsmith/Profiles"},
  };
  for (const auto& c : cases) {
    test_support::ScopedEnv home_env("HOME", home.path().string());
    test_support::ScopedEnv data_env("XDG_DATA_HOME", c.data_home);
    ProfileFolders folders;
    ASSERT_EQ(LocateProfileFolders(&folders), com::S_OK) << c.what;
    EXPECT_EQ(folders.shipped, shipped) << c.what;
    EXPECT_EQ(folders.user, c.user) << c.what;
    // Locating the folders must not create them; that is left to listing and importing.
    EXPECT_FALSE(fs::exists(folders.user)) << c.what;
  }
  EXPECT_EQ(LocateProfileFolders(nullptr), com::E_POINTER);
}

// The profiles the build copies beside the test programs, as the installation does beside the
// editor.
class ShippedProfiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ProfileFolders folders;
    ASSERT_EQ(LocateProfileFolders(&folders), com::S_OK);
    shipped_ = folders.shipped;
    // A missing folder stops the test here with its path, before the loads fail one by one.
    ASSERT_TRUE(fs::is_directory(shipped_)) << shipped_;
  }

  // EXPECT is used because gtest's ASSERT macros need a function that returns void. After a failed
  // load the caller still receives the profile, without names.
  PhoneProfile Load(const char* name) {
    PhoneProfile profile;
    EXPECT_EQ(profile.Load(shipped_ / name), com::S_OK) << name;
    return profile;
  }

  fs::path shipped_;
};

TEST_F(ShippedProfiles, GeneralMidiNamesEveryProgramAndDrum) {
  // The user folder may be empty here, since the default profile is looked up in the shipped
  // folder.
  const ProfileFolder folder({shipped_, {}});
  EXPECT_EQ(folder.GetDefaultProfilePath(), shipped_ / "General MIDI.ini");
  PhoneProfile profile;
  ASSERT_EQ(profile.Load(folder.GetDefaultProfilePath()), com::S_OK);
  EXPECT_EQ(profile.GetPolyphony(), 24);
  EXPECT_EQ(profile.GetVibra(), 1);
  EXPECT_FALSE(profile.GetDescription().empty());
  for (int program = 0; program < 128; ++program)
    EXPECT_EQ(profile.GetProgramName(program), general_midi::ProgramName(program)) << program;
  // Notes 35 to 81 are the 47 drum names a profile holds.
  for (int note = 35; note <= 81; ++note)
    EXPECT_EQ(profile.GetDrumNameForNote(note), general_midi::PercussionName(note)) << note;
}

TEST_F(ShippedProfiles, ExamplePhonesShareSoundsAndSayTheyAreExamples) {
  const struct {
    const char* file;
    int polyphony;
    int vibra;
    // How many different names the 128 programs share; a smaller number means more programs sound
    // alike.
    std::size_t distinct_programs;
  } cases[] = {
      {"Kestrel K16.ini", 16, 0, 32},
      {"Kestrel Pip.ini", 4, 1, 8},
  };
  for (const auto& c : cases) {
    const PhoneProfile profile = Load(c.file);
    EXPECT_EQ(profile.GetPolyphony(), c.polyphony) << c.file;
    EXPECT_EQ(profile.GetVibra(), c.vibra) << c.file;
    EXPECT_EQ(profile.GetDistinctProgramNames().size(), c.distinct_programs) << c.file;
    EXPECT_NE(profile.GetDescription().find("Example"), std::string::npos) << c.file;
    for (int program = 0; program < 128; ++program) {
      EXPECT_NE(profile.GetProgramName(program), "Unknown Instrument") << c.file << program;
      // A program maps to the lowest one with its name, which can be itself but not a higher one.
      EXPECT_LE(profile.MapProgram(program), program);
    }
    for (int index = 0; index < 47; ++index)
      EXPECT_NE(profile.GetDrumName(index), "Unknown Drum") << c.file << index;
  }
}

}  // namespace
}  // namespace ringsmith::profiles
