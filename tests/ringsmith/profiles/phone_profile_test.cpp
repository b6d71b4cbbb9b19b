/*
 * Loads small profile texts from a temporary folder and checks what PhoneProfile then answers
 * about program names, drum names, polyphony and vibra. LoadText writes phone.ini and loads it
 * into the shared profile_, so the getters show the result of the latest successful load. Drum
 * names have two numberings: the file's keys 34 to 80 become indexes 0 to 46, and the same names
 * belong to notes 35 to 81. The later tests check how equal names fold together in
 * FindProgramByName, MapProgram and the distinct lists.
 */
#include "ringsmith/profiles/phone_profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <string>
#include <vector>

#include "tests/ringsmith/profiles/profile_test_files.h"
#include "tests/support/temp_dir.h"

namespace ringsmith::profiles {
namespace {

using profile_test::WriteFile;

class PhoneProfileTest : public ::testing::Test {
 protected:
  // Writes `text` as a profile file and loads it into profile_.
  void LoadText(const std::string& text) {
    // The same path is overwritten on each call, so one test can load several texts in turn.
    const auto path = dir_ / "phone.ini";
    WriteFile(path, text);
    // A failed ASSERT leaves LoadText but not the test that called it, so the checks after it
    // still run.
    ASSERT_EQ(profile_.Load(path), com::S_OK);
  }

  test_support::TempDir dir_;
  PhoneProfile profile_;
};

// A profile naming programs 0 to 7 "Piano" and every other program "P<number>".
std::string PianoGroupProfile() {
  std::string text = "[program names]\n";
  for (int program = 0; program < 128; ++program)
    text += std::to_string(program) + "=" +
            (program < 8 ? "Piano" : "P" + std::to_string(program)) + "\n";
  return text;
}

// Before a load the names are empty strings; the "Unknown ..." names appear once a file without
// those keys has been loaded.
TEST_F(PhoneProfileTest, FreshProfileHasNoNamesAndDefaultNumbers) {
  EXPECT_TRUE(profile_.GetPath().empty());
  EXPECT_EQ(profile_.GetDescription(), "");
  EXPECT_EQ(profile_.GetProgramName(0), "");
  EXPECT_EQ(profile_.GetDrumName(0), "");
  EXPECT_EQ(profile_.GetPolyphony(), -1);
  EXPECT_EQ(profile_.GetVibra(), 1);
}

TEST_F(PhoneProfileTest, LoadsEveryNameAndValue) {
  // The section is spelled [General] here and [general] in other tests, and both must be read
  // alike.
  std::string text = "[General]\nDescription=A phone\nmip=16\nvibra=0\n[program names]\n";
  for (int program = 0; program < 128; ++program)
    text += std::to_string(program) + "=Sound " + std::to_string(program) + "\n";
  text += "[drum names]\n";
  for (int key = 34; key <= 80; ++key)
    text += std::to_string(key) + "=Drum " + std::to_string(key) + "\n";
  LoadText(text);

  EXPECT_EQ(profile_.GetPath(), dir_ / "phone.ini");
  EXPECT_EQ(profile_.GetDescription(), "A phone");
  EXPECT_EQ(profile_.GetPolyphony(), 16);
  EXPECT_EQ(profile_.GetVibra(), 0);
  EXPECT_EQ(profile_.GetProgramName(0), "Sound 0");
  EXPECT_EQ(profile_.GetProgramName(127), "Sound 127");
  EXPECT_EQ(profile_.GetProgramName(128), "");
  // The index is the file key minus 34: key 80 is index 46, and 47 is past the end, which gives an
  // empty name.
  EXPECT_EQ(profile_.GetDrumName(0), "Drum 34");
  EXPECT_EQ(profile_.GetDrumName(46), "Drum 80");
  EXPECT_EQ(profile_.GetDrumName(47), "");
  EXPECT_EQ(profile_.GetDrumNameForNote(81), "Drum 80");
}

TEST_F(PhoneProfileTest, MissingKeysTakeTheirDefaults) {
  LoadText("[general]\n");
  EXPECT_EQ(profile_.GetPath(), dir_ / "phone.ini");
  EXPECT_EQ(profile_.GetDescription(), "");
  EXPECT_EQ(profile_.GetPolyphony(), -1);
  EXPECT_EQ(profile_.GetVibra(), 1);
  for (int program = 0; program < 128; ++program)
    EXPECT_EQ(profile_.GetProgramName(program), "Unknown Instrument");
  for (int index = 0; index < 47; ++index)
    EXPECT_EQ(profile_.GetDrumName(index), "Unknown Drum");
}

// Key 35 names note 36, so note 35 looks for the absent key 34 and gets the default. Key 81 lies
// outside the range, so note 82 gives an empty string and not "Beyond". The smallest int is
// included because subtracting an offset from it would overflow.
TEST_F(PhoneProfileTest, DrumKeysNameTheNoteAboveThem) {
  LoadText("[drum names]\n35=Snare\n80=Triangle\n81=Beyond\n");
  EXPECT_EQ(profile_.GetDrumNameForNote(35), "Unknown Drum");
  EXPECT_EQ(profile_.GetDrumNameForNote(36), "Snare");
  EXPECT_EQ(profile_.GetDrumNameForNote(81), "Triangle");
  EXPECT_EQ(profile_.GetDrumNameForNote(82), "");
  EXPECT_EQ(profile_.GetDrumNameForNote(34), "");
  EXPECT_EQ(profile_.GetDrumNameForNote(std::numeric_limits<int>::min()), "");
}

TEST_F(PhoneProfileTest, PolyphonyAndVibraValues) {
  // Leading digits count and the rest is dropped ("4 voices" is 4), while text without digits
  // gives 0. An empty value takes the default like a missing key, a negative mip becomes 0, and
  // the first of two equal keys wins.
  const struct {
    const char* general;
    int polyphony;
    int vibra;
  } cases[] = {
      {"", -1, 1},
      {"mip=16\nvibra=0\n", 16, 0},
      {"mip=4 voices\nvibra=yes\n", 4, 0},
      {"mip=\nvibra=\n", -1, 1},
      {"mip=-1\nvibra=2\n", 0, 2},
      {"mip=64\nmip=8\n", 64, 1},
  };
  for (const auto& c : cases) {
    LoadText(std::string("[general]\n") + c.general);
    EXPECT_EQ(profile_.GetPolyphony(), c.polyphony) << c.general;
    EXPECT_EQ(profile_.GetVibra(), c.vibra) << c.general;
  }
}

TEST_F(PhoneProfileTest, FailedLoadChangesNothing) {
  LoadText("[general]\nmip=8\n[program names]\n0=Kept\n");
  const auto folder = dir_ / "folder.ini";
  std::filesystem::create_directory(folder);
  const auto pipe = dir_ / "pipe.ini";
  // A plain open of a pipe for reading waits for a writer, so Load has to refuse the pipe without
  // blocking or this test would hang.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  const struct {
    const char* what;
    std::filesystem::path path;
    com::HRESULT expected;
  } cases[] = {
      {"missing file", dir_ / "missing.ini", com::STG_E_FILENOTFOUND},
      {"empty path", "", com::STG_E_FILENOTFOUND},
      {"folder", folder, com::E_INVALIDARG},
      {"pipe without writer", pipe, com::E_INVALIDARG},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(profile_.Load(c.path), c.expected) << c.what;
    EXPECT_EQ(profile_.GetPath(), dir_ / "phone.ini") << c.what;
    EXPECT_EQ(profile_.GetProgramName(0), "Kept") << c.what;
    EXPECT_EQ(profile_.GetPolyphony(), 8) << c.what;
  }
}

TEST_F(PhoneProfileTest, UnreadableFileFailsToLoad) {
  const auto path = dir_ / "locked.ini";
  WriteFile(path, "[general]\nmip=8\n");
  ::chmod(path.c_str(), 0);
  // The lambda loads into its own profile and reports through its return value, 0 when access was
  // refused and the path stayed empty.
  const auto code = profile_test::RunWithoutPrivileges(dir_.path(), [&] {
    PhoneProfile profile;
    const bool refused = profile.Load(path) == com::STG_E_ACCESSDENIED;
    return refused && profile.GetPath().empty() ? 0 : 1;
  });
  if (!code) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(*code, 0);
}

// "5=" stores an empty name, which differs from a missing key: searching for "" finds 5, while the
// default name is first met at program 3.
TEST_F(PhoneProfileTest, FindProgramByNameIsExactAndTakesTheLowest) {
  LoadText("[program names]\n0=Piano\n1=piano\n2=Piano\n5=\n");
  EXPECT_EQ(profile_.FindProgramByName("Piano"), 0);
  EXPECT_EQ(profile_.FindProgramByName("piano"), 1);
  EXPECT_EQ(profile_.FindProgramByName("PIANO"), -1);
  EXPECT_EQ(profile_.FindProgramByName(""), 5);
  EXPECT_EQ(profile_.FindProgramByName("Unknown Instrument"), 3);
}

// Programs 0 to 7 share one name and so map to 0; program 8 has a name of its own and maps to
// itself. Numbers outside 0 to 127 give -1.
TEST_F(PhoneProfileTest, MapProgramSendsTheLowestProgramOfTheSameName) {
  LoadText(PianoGroupProfile());
  const struct {
    int program;
    int expected;
  } cases[] = {{0, 0}, {5, 0}, {7, 0}, {8, 8}, {127, 127}, {128, -1}, {-1, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(profile_.MapProgram(c.program), c.expected) << c.program;
}

TEST_F(PhoneProfileTest, ProfileWithoutNamesHasOneInstrumentForEveryProgram) {
  LoadText("[general]\nmip=4\n");
  EXPECT_EQ(profile_.GetDistinctProgramNames(), std::vector<std::string>{"Unknown Instrument"});
  EXPECT_EQ(profile_.GetDistinctDrumNames(), std::vector<std::string>{"Unknown Drum"});
  for (int program = 0; program < 128; ++program) {
    EXPECT_EQ(profile_.MapProgram(program), 0);
    EXPECT_EQ(profile_.GetDistinctIndex(program), 0);
  }
}

// "B" and "b" stay separate because names are compared by exact case. The default name comes last,
// since programs 5 and up and drum keys 37 and up are not in the text.
TEST_F(PhoneProfileTest, DistinctNamesKeepFirstOccurrencesInOrder) {
  LoadText(
      "[program names]\n0=A\n1=B\n2=A\n3=C\n4=b\n"
      "[drum names]\n34=Kick\n35=Kick\n36=Snare\n");
  std::vector<std::string> programs = {"A", "B", "C", "b", "Unknown Instrument"};
  EXPECT_EQ(profile_.GetDistinctProgramNames(), programs);
  std::vector<std::string> drums = {"Kick", "Snare", "Unknown Drum"};
  EXPECT_EQ(profile_.GetDistinctDrumNames(), drums);
}

// The distinct list is A, B, C, Unknown Instrument, so program 2 shares index 0 with program 0,
// and programs 4 to 127 share index 3.
TEST_F(PhoneProfileTest, DistinctIndexPointsAtTheProgramsOwnName) {
  LoadText("[program names]\n0=A\n1=B\n2=A\n3=C\n");
  const auto distinct = profile_.GetDistinctProgramNames();
  const struct {
    int program;
    int expected;
  } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 2}, {4, 3}, {127, 3}, {128, -1}, {-1, -1}};
  for (const auto& c : cases) {
    const int index = profile_.GetDistinctIndex(c.program);
    EXPECT_EQ(index, c.expected) << c.program;
    // An index of -1 must not be used to subscript the list.
    if (index >= 0) {
      EXPECT_EQ(distinct[index], profile_.GetProgramName(c.program)) << c.program;
    }
  }
}

}  // namespace
}  // namespace ringsmith::profiles
