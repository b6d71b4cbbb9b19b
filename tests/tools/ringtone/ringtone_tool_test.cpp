// The ringtone tool as its users run it: the real binary, its exit status, its output and its
// error line. Each test gets a registry and a folder of its own.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/ringtone/tool_fixture.h"

namespace {

using ringtone_test::Outcome;
using ringtone_test::Slurp;
using RingtoneTool = ringtone_test::ToolFixture;

// Format 0, 96 ticks per quarter: a tempo of 500000, a program change on channel 2 and one
// note on it, a quarter note long.
// clang-format off
const std::vector<unsigned char> kSmallFile = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
    'M', 'T', 'r', 'k', 0, 0, 0, 22,
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
    0x00, 0xC1, 0x05,
    0x00, 0x91, 0x3C, 0x64,
    0x60, 0x81, 0x3C, 0x40,
    0x00, 0xFF, 0x2F, 0x00};
// clang-format on

TEST_F(RingtoneTool, AnswersUsageErrorsWithStatusTwo) {
  // None of the files named here is created by the test. Status 2 and not 1 shows that the
  // arguments are judged before a file is opened.
  const std::vector<std::vector<std::string>> rows = {
      {},
      {"frobnicate"},
      {"info"},
      {"info", "a.mid", "b.mid"},
      {"info", "--nope", "a.mid"},
      {"convert", "in.mid"},
      {"convert", "in.mid", "out.mid", "--format", "3"}};
  for (const auto& args : rows) {
    const Outcome run = Ringtone(args);
    EXPECT_EQ(run.status, 2) << (args.empty() ? "(none)" : args[0]);
    // The call without arguments is left out here; NoArgumentsPrintTheUsageOnStandardError checks
    // its error text.
    if (!args.empty()) {
      EXPECT_FALSE(run.err.empty());
    }
  }
}

TEST_F(RingtoneTool, HelpAndVersion) {
  Outcome run = Ringtone({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("info"), std::string::npos);
  run = Ringtone({"--version"});
  EXPECT_EQ(run.status, 0);
  // Only the beginning is compared, so a new version number does not break the test.
  EXPECT_EQ(run.out.rfind("ringtone ", 0), 0u);
  // info without a file is a usage error in the rows above; with --help the missing file does not
  // matter and the status is 0.
  run = Ringtone({"info", "--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("usage: ringtone info FILE"), std::string::npos);
}

TEST_F(RingtoneTool, RegistersAndUnregistersTheLibrary) {
  Outcome run = Ringtone({"register"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The class must be found here first; only then does its absence after unregister show that an
  // entry was removed.
  EXPECT_NE(Slurp((dir_ / "config" / "classes.reg").string()).find("Tonebase.MIDISequence"),
            std::string::npos);
  run = Ringtone({"unregister"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Slurp((dir_ / "config" / "classes.reg").string()).find("Tonebase.MIDISequence"),
            std::string::npos);
}

TEST_F(RingtoneTool, InfoDescribesTheFileAndItsChannels) {
  const std::string file = Write("small.mid", kSmallFile);
  const Outcome run = Ringtone({"info", file});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Tracks:          1"), std::string::npos) << run.out;
  // 96 ticks at 96 per quarter note are one quarter note, and the tempo of 500000 microseconds
  // makes it 0.50 s.
  EXPECT_NE(run.out.find("96 ticks (0.50 s)"), std::string::npos) << run.out;
  // Channel 2 as musicians count it, program 5 (Electric Piano 2), one note at a time.
  EXPECT_NE(run.out.find("1      2        Electric Piano 2"), std::string::npos) << run.out;

  const Outcome json = Ringtone({"info", file, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The status byte 0xC1 carries channel number 1 counted from 0, which the JSON reports as 2, as
  // the table does. The program stays the number in the file, 5.
  EXPECT_NE(json.out.find("\"channel\": 2, \"instrument\": \"Electric Piano 2\", \"program\": 5"),
            std::string::npos)
      << json.out;
}

TEST_F(RingtoneTool, ConvertWritesAFileThatReadsBackTheSame) {
  const std::string in = Write("small.mid", kSmallFile);
  const std::string out = (dir_ / "copy.mid").string();
  ASSERT_EQ(Ringtone({"convert", in, out, "--format", "1", "--plain"}).status, 0);
  const Outcome original = Ringtone({"events", in, "--csv"});
  const Outcome copy = Ringtone({"events", out, "--csv"});
  ASSERT_EQ(copy.status, 0) << copy.err;
  // Format 1 puts the tempo in a track of its own; the events are the same.
  EXPECT_NE(copy.out.find("0, 0, Header, 1, 2, 96"), std::string::npos) << copy.out;
  // The leading comma leaves the track number open, so the record is found in whichever track the
  // tempo was put.
  EXPECT_NE(copy.out.find(", 0, Tempo, 500000"), std::string::npos);
  // CSV records count channels from 0, so channel 1 here is the one that info calls 2. The values
  // 60 and 64 are the 0x3C and 0x40 of the input.
  EXPECT_NE(copy.out.find(", 96, Note_off_c, 1, 60, 64"), std::string::npos) << copy.out;
  EXPECT_NE(original.out.find("1, 0, Program_c, 1, 5"), std::string::npos) << original.out;
}

// Two notes on channel 2, one quarter note each, after a tempo and a program change.
// clang-format off
const std::vector<unsigned char> kTwoNotes = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
    'M', 'T', 'r', 'k', 0, 0, 0, 30,
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
    0x00, 0xC1, 0x05,
    0x00, 0x91, 60, 100, 0x60, 0x81, 60, 64,
    0x00, 0x91, 62, 100, 0x60, 0x81, 62, 64,
    0x00, 0xFF, 0x2F, 0x00};
// clang-format on

TEST_F(RingtoneTool, EditingCommandsChangeTimeAndSaveInPlace) {
  const std::string file = Write("two.mid", kTwoNotes);
  struct Row {
    std::vector<std::string> command;
    std::vector<std::string> expected;  // CSV records that must be there afterwards
    std::vector<std::string> absent;
  };
  // The notes start at ticks 0 and 96. Cropping to 96 ticks from tick 96 drops the first and moves
  // the second to 0, so its end goes from 192 to 96; deleting the first 96 ticks shifts it the
  // same way. Inserting 48 ticks at 96 leaves the first note and moves the second to 144. The last
  // command lifts velocity 100 to 127.
  const std::vector<Row> rows = {
      {{"crop", "--start", "96", "--length", "96"},
       {"1, 0, Note_on_c, 1, 62, 100", "1, 96, Note_off_c, 1, 62"},
       {"Note_on_c, 1, 60"}},
      {{"delete-time", "--start", "0", "--length", "96"},
       {"1, 0, Note_on_c, 1, 62, 100"},
       {"Note_on_c, 1, 60"}},
      {{"insert-time", "--at", "96", "--length", "48"},
       {"1, 0, Note_on_c, 1, 60, 100", "1, 144, Note_on_c, 1, 62, 100"},
       {}},
      {{"maximize-volume", "--velocities"}, {"1, 0, Note_on_c, 1, 60, 127"}, {}},
  };
  for (const Row& row : rows) {
    // Written anew for each row, because the command saves over it; otherwise an edit would work
    // on the result of the one before.
    const std::string copy = Write("edited.mid", kTwoNotes);
    // The file comes right after the command name and the options follow, as in: crop FILE --start
    // 96 --length 96 -o FILE.
    std::vector<std::string> args = {row.command[0], copy};
    args.insert(args.end(), row.command.begin() + 1, row.command.end());
    args.insert(args.end(), {"-o", copy});  // the output may be the input
    const Outcome run = Ringtone(args);
    ASSERT_EQ(run.status, 0) << row.command[0] << ": " << run.err;
    const Outcome events = Ringtone({"events", copy, "--csv"});
    for (const std::string& record : row.expected)
      EXPECT_NE(events.out.find(record), std::string::npos) << row.command[0] << "\n" << events.out;
    for (const std::string& record : row.absent)
      EXPECT_EQ(events.out.find(record), std::string::npos) << row.command[0] << "\n" << events.out;
  }
  // Looks through the folder once all the saves are done, so a temporary file left by one of them
  // is found.
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
        << "a save left " << entry.path();
  (void)file;
}

TEST_F(RingtoneTool, PrioritiesAreSetAndCleared) {
  const std::string file = Write("two.mid", kTwoNotes);
  const std::string out = (dir_ / "sp.mid").string();
  // In 2=1 the channel stands first, counted from 1, and its priority second.
  ASSERT_EQ(Ringtone({"priority", file, "--set", "2=1", "-o", out}).status, 0);
  Outcome info = Ringtone({"info", out});
  EXPECT_NE(info.out.find("SP-MIDI:         yes"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Electric Piano 2           5        1          no     5       1"),
            std::string::npos)
      << info.out;
  // Input and output are the same file again. The priorities set above are in it, so the "no" that
  // info then reports comes from clearing them.
  ASSERT_EQ(Ringtone({"priority", out, "--clear", "-o", out}).status, 0);
  info = Ringtone({"info", out});
  EXPECT_NE(info.out.find("SP-MIDI:         no"), std::string::npos) << info.out;
  // Channels run from 1 to 16, so 17 is refused as a usage error. So is the next call, which asks
  // for neither --set nor --clear.
  EXPECT_EQ(Ringtone({"priority", file, "--set", "17=1", "-o", out}).status, 2);
  EXPECT_EQ(Ringtone({"priority", file, "-o", out}).status, 2);
}

TEST_F(RingtoneTool, BadInputsAreNamedInWordsOnOneLine) {
  // Unknown content is quoted as text if it is printable, like these eight characters; the three
  // bytes of the next file are not, and are shown in hexadecimal.
  const std::string garbage = Write("garbage.mid", {'n', 'o', 't', ' ', 'm', 'i', 'd', 'i'});
  const std::string binary = Write("binary.ott", {0x00, 0xFF, 0x10});
  const std::string empty = Write("empty.mid", {});
  // Ten bytes of a header that needs fourteen. The "MThd" at the start is enough to recognize the
  // format, so the message says that the file cannot be read and not that it is something else.
  const std::string cut = Write("cut.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
  const std::string small = Write("small.mid", kSmallFile);
  const std::string missing = (dir_ / "missing.mid").string();
  const std::string folder = dir_.path().string();
  const std::string not_profile = Write("notes.ini", {'j', 'u', 's', 't', '\n'});
  // The byte 0xE9 followed by a full stop is not valid UTF-8. The content is a good MIDI file, so
  // only the name can be the reason for the failure.
  const std::string latin1 = Write("caf\xE9.mid", kSmallFile);  // a name that is not UTF-8
  struct Row {
    std::vector<std::string> args;
    std::string first_words;  // the error line starts so
  };
  const std::vector<Row> rows = {
      {{"info", missing}, "ringtone: cannot open '" + missing + "': no such file"},
      {{"info", folder}, "ringtone: '" + folder + "' is a folder"},
      {{"info", garbage},
       "ringtone: '" + garbage +
           "' is not a Standard MIDI File or an OTA ringtone (it starts with \"not midi\")"},
      {{"events", binary},
       "ringtone: '" + binary +
           "' is not a Standard MIDI File or an OTA ringtone (it starts with 00 FF 10)"},
      {{"info", empty}, "ringtone: '" + empty + "' is empty"},
      {{"info", cut}, "ringtone: '" + cut + "' is a Standard MIDI File that cannot be read"},
      {{"convert", small, "-o", folder},
       "ringtone: cannot write '" + folder + "': it is a folder; nothing was written"},
      {{"convert", small, "-o", folder + "/no/such/out.mid"},
       "ringtone: cannot write '" + folder + "/no/such/out.mid': the folder " + folder +
           "/no/such does not exist; nothing was written"},
      {{"crop", missing, "--start", "0", "--length", "1", "-o", small},
       "ringtone: cannot open '" + missing + "'"},
      {{"info", small, "--profile", "No Such Phone"},
       "ringtone: no phone profile named 'No Such Phone' (ringtone profiles lists them)"},
      {{"info", small, "--profile", not_profile},
       "ringtone: '" + not_profile + "' is not a phone profile (it has no [general]"},
      {{"info", small, "--profile", small},
       "ringtone: '" + small + "' is not a phone profile (it is not text)"},
      {{"info", latin1}, "ringtone: cannot open '" + latin1 + "': its name is not UTF-8 text"},
  };
  for (const Row& row : rows) {
    // Reads args[1] without a check, so a new row needs at least two arguments.
    SCOPED_TRACE(row.args[0] + " " + row.args[1]);
    const Outcome run = Ringtone(row.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(row.first_words, 0), 0u) << run.err;
    // Exactly one newline: a second line, from the tool or a library, fails the row, and so does a
    // message without its line end.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    // Failure codes of this kind have their top bit set and so print as 0x8..., like the
    // 0x80030002 in the verbose check below.
    EXPECT_EQ(run.err.find("0x8"), std::string::npos) << "the code only with --verbose";
  }
  // --verbose adds the library's status to the same line.
  const Outcome verbose = Ringtone({"--verbose", "info", missing});
  EXPECT_EQ(verbose.status, 1);
  EXPECT_EQ(verbose.err, "ringtone: cannot open '" + missing +
                             "': no such file [STG_E_FILENOTFOUND (0x80030002)]\n");
  // Nothing was left where the failed saves would have gone.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "no"));
}

TEST_F(RingtoneTool, NoArgumentsPrintTheUsageOnStandardError) {
  const Outcome run = Ringtone({});
  EXPECT_EQ(run.status, 2);
  // The usage goes to standard error when it answers a mistake, so a program reading the tool's
  // output gets nothing. With --help the text is the requested result and goes to standard output.
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(run.err.rfind("usage: ringtone COMMAND", 0), 0u) << run.err;
}

}  // namespace
