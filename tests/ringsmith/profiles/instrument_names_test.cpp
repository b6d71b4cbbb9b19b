/*
 * Checks how instrument and drum names are chosen between a phone profile and the built-in General
 * MIDI table. The fixture writes a small profile to a temporary folder and loads it, and the tests
 * then pass it with different settings to the name, drum grid and program choice functions. They
 * also check the way back, from a chosen name to a program number, which works within the table in
 * use.
 */
#include "ringsmith/profiles/instrument_names.h"

#include <gtest/gtest.h>

#include <string>

#include "ringsmith/profiles/general_midi.h"
#include "tests/ringsmith/profiles/profile_test_files.h"
#include "tests/support/temp_dir.h"

namespace ringsmith::profiles {
namespace {

class InstrumentNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Programs 0 to 7 share "Keys"; the rest and every drum keep the defaults.
    std::string text = "[program names]\n";
    for (int program = 0; program < 8; ++program)
      text += std::to_string(program) + "=Keys\n";
    text += "[drum names]\n34=Kick\n";
    profile_test::WriteFile(dir_ / "phone.ini", text);
    // A fatal failure in SetUp keeps the test body from running on a profile that did not load.
    ASSERT_EQ(profile_.Load(dir_ / "phone.ini"), com::S_OK);
  }

  test_support::TempDir dir_;
  PhoneProfile profile_;
};

TEST_F(InstrumentNamesTest, SettingsChooseTheTable) {
  // The third column follows enable_profile alone; use_gm_mapping changes nothing in any of the
  // four combinations.
  const struct {
    bool enable_profile;
    bool use_gm_mapping;
    bool profile_names;
  } cases[] = {{true, true, true}, {true, false, true}, {false, true, false}, {false, false, true}};
  for (const auto& c : cases) {
    const NameSettings settings{c.enable_profile, c.use_gm_mapping};
    SCOPED_TRACE(testing::Message()
                 << "enable profile " << c.enable_profile << ", GM mapping " << c.use_gm_mapping);
    EXPECT_EQ(UsesProfileNames(settings), c.profile_names);

    std::string name;
    ASSERT_EQ(GetInstrumentName(profile_, settings, 5, &name), com::S_OK);
    EXPECT_EQ(name, c.profile_names ? "Keys" : "Electric Piano 2");

    const auto drums = GetGridDrumNames(profile_, settings);
    // Both grids have 47 rows but start at different notes: the profile's at 34, the built-in one
    // at 35. Row 46 is therefore note 80 in the profile, which has no name there, and note 81,
    // "Open Triangle", in the built-in table.
    ASSERT_EQ(drums.size(), 47u);
    EXPECT_EQ(drums[0], c.profile_names ? "Kick" : "Acoustic Bass Drum");
    EXPECT_EQ(drums[46], c.profile_names ? "Unknown Drum" : "Open Triangle");

    const auto choices = GetProgramChoices(profile_, settings, 5);
    // Equal names are merged in the profile's list: "Keys" for programs 0 to 7 and "Unknown
    // Instrument" for the rest make 2 choices.
    EXPECT_EQ(choices.names.size(), c.profile_names ? 2u : 128u);
    EXPECT_EQ(choices.selected, c.profile_names ? 0 : 5);
    // A shared name turns back into its first program, so program 5 comes back as 0 with the
    // profile and as 5 without it.
    EXPECT_EQ(ProgramForChoice(profile_, settings, choices.names[choices.selected]),
              c.profile_names ? 0 : 5);
  }
}

TEST_F(InstrumentNamesTest, InstrumentNameRefusesProgramsOutsideTheRange) {
  std::string name = "untouched";
  for (NameSettings settings : {NameSettings{true, true}, NameSettings{false, true}}) {
    EXPECT_EQ(GetInstrumentName(profile_, settings, 128, &name), com::E_INVALIDARG);
    EXPECT_EQ(GetInstrumentName(profile_, settings, -1, &name), com::E_INVALIDARG);
    EXPECT_EQ(GetInstrumentName(profile_, settings, 0, nullptr), com::E_POINTER);
  }
  // The refused calls must leave the caller's string as it was.
  EXPECT_EQ(name, "untouched");
}

TEST_F(InstrumentNamesTest, ChosenNamesTurnBackIntoProgramsOfTheirOwnTable) {
  const NameSettings profile_on{true, true};
  const NameSettings builtin{false, true};
  // Program 8 is the first one the profile leaves unnamed.
  EXPECT_EQ(ProgramForChoice(profile_, profile_on, "Unknown Instrument"), 8);
  EXPECT_EQ(ProgramForChoice(profile_, profile_on, "Clavi"), -1);
  EXPECT_EQ(ProgramForChoice(profile_, builtin, "Clavi"), 7);
  EXPECT_EQ(ProgramForChoice(profile_, builtin, "Keys"), -1);
  // Program 128 is in neither table, so no entry is selected.
  EXPECT_EQ(GetProgramChoices(profile_, builtin, 128).selected, -1);
  EXPECT_EQ(GetProgramChoices(profile_, profile_on, 128).selected, -1);
}

}  // namespace
}  // namespace ringsmith::profiles
