/*
 * Checks the built-in General MIDI name lookups in two ways: program names against a reference
 * text file with one name per line, and chosen program and percussion names against small tables.
 * The tables also cover numbers just outside each range, where the lookup answers with an empty
 * name instead of failing. The file comparison skips itself when the list can't be opened.
 */
#include "ringsmith/profiles/general_midi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace ringsmith::profiles::general_midi {
namespace {

TEST(GeneralMidi, ProgramNamesMatchTheReferenceList) {
  std::ifstream reference(RINGSMITH_GM_PROGRAM_NAMES_FILE);
  if (!reference) GTEST_SKIP() << "reference list not found: " << RINGSMITH_GM_PROGRAM_NAMES_FILE;
  std::string line;
  int program = 0;
  while (std::getline(reference, line)) {
    // getline drops the LF but keeps the CR of a CR LF file, which would make each name differ.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Stops at a list that is too long; the check after the loop catches one that is too short.
    ASSERT_LT(program, kProgramCount);
    EXPECT_EQ(ProgramName(program), line) << "program " << program;
    ++program;
  }
  EXPECT_EQ(program, kProgramCount);
}

TEST(GeneralMidi, NamesByNumberAndNote) {
  const struct {
    int program;
    const char* name;
  } programs[] = {{0, "Acoustic Grand Piano"},
                  {7, "Clavi"},
                  {31, "Guitar harmonics"},
                  {50, "SynthStrings 1"},
                  {87, "Lead 8 (bass + lead)"},
                  {109, "Bag pipe"},
                  {111, "Shanai"},
                  {127, "Gunshot"},
                  {128, ""},
                  {-1, ""}};
  for (const auto& c : programs)
    EXPECT_EQ(ProgramName(c.program), c.name) << c.program;

  // Percussion is looked up by note number, not by index: 35 and 81 are the outermost named notes
  // here, and 34 and 82 already give an empty name.
  const struct {
    int note;
    const char* name;
  } notes[] = {{34, ""},       {35, "Acoustic Bass Drum"}, {42, "Closed Hi-hat"},
               {69, "Casaba"}, {81, "Open Triangle"},      {82, ""}};
  for (const auto& c : notes)
    EXPECT_EQ(PercussionName(c.note), c.name) << c.note;
}

}  // namespace
}  // namespace ringsmith::profiles::general_midi
