// The conventions the ringtone tool shares with the command-line tools people know: the midicsv
// text of events --csv, JSON that parses from every --json, "-" for standard input and output,
// profiles found by name, warnings for commands that change nothing, and the synthesizer left
// unloaded by the commands that neither play nor render.

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonParseError>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tools/ringtone/tool_fixture.h"

namespace {

using namespace std::chrono_literals;
using ringtone_test::Outcome;
using ringtone_test::Slurp;
using ToolConventions = ringtone_test::ToolFixture;

// Format 0, 96 ticks per quarter note: a title, a time signature, a tempo, then on channel 2 a
// program change, a volume, a note a quarter note long and a pitch bend in its middle. The text
// that midicsv(5) gives for it is data/small.csv, written out by hand.
// clang-format off
const std::vector<unsigned char> kSmall = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
    'M', 'T', 'r', 'k', 0, 0, 0, 47,
    0x00, 0xFF, 0x03, 0x05, 'S', 'm', 'a', 'l', 'l',
    0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08,
    0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,
    0x00, 0xC1, 0x05,
    0x00, 0xB1, 0x07, 0x64,
    0x00, 0x91, 0x3C, 0x64,
    0x30, 0xE1, 0x00, 0x50,
    0x30, 0x81, 0x3C, 0x40,
    0x00, 0xFF, 0x2F, 0x00};
// clang-format on

const std::string kExpectedCsv = Slurp(std::string(TEST_DATA_DIR) + "/small.csv");

bool ParsesAsJson(const std::string& text, std::string* why) {
  QJsonParseError error;
  const QJsonDocument document =
      QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())), &error);
  if (error.error != QJsonParseError::NoError) {
    *why = error.errorString().toStdString() + " at " + std::to_string(error.offset);
    return false;
  }
  return !document.isNull();
}

TEST_F(ToolConventions, EventsCsvIsTheMidicsvTextAndCsvmidiRebuildsTheSameFile) {
  ASSERT_FALSE(kExpectedCsv.empty());
  const std::string file = Write("small.mid", kSmall);
  const Outcome csv = Ringtone({"events", file, "--csv"});
  ASSERT_EQ(csv.status, 0) << csv.err;
  EXPECT_EQ(csv.out, kExpectedCsv);

  ASSERT_EQ(std::system("command -v csvmidi >/dev/null"), 0)
      << "csvmidi (Debian package midicsv, installed by scripts/setup) is missing";
  const std::string text = (dir_ / "small.csv").string(), rebuilt = (dir_ / "rebuilt.mid").string();
  std::ofstream(text) << csv.out;
  ASSERT_EQ(std::system(("csvmidi '" + text + "' '" + rebuilt + "'").c_str()), 0);
  const Outcome again = Ringtone({"events", rebuilt, "--csv"});
  EXPECT_EQ(again.out, kExpectedCsv) << "the rebuilt file holds the same events, as long";
  const Outcome info = Ringtone({"info", rebuilt});
  EXPECT_NE(info.out.find("Duration:        96 ticks"), std::string::npos) << info.out;
}

TEST_F(ToolConventions, EveryJsonOutputParses) {
  // A name with a quote, a backslash, a control character and a letter beyond ASCII.
  const std::string odd = Write("odd \"name\" \\ \t \xC3\xA9.mid", kSmall);
  const std::string sample = std::string(SAMPLES_DIR) + "/ringsmith-polyphony.mid";
  const std::vector<std::vector<std::string>> commands = {
      {"info", odd, "--json"},   {"info", sample, "--json", "--profile", "kestrel pip"},
      {"events", odd, "--json"}, {"events", sample, "--json"},
      {"devices", "--json"},     {"profiles", "--json"},
  };
  for (const auto& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const Outcome run = Ringtone(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string why;
    EXPECT_TRUE(ParsesAsJson(run.out, &why)) << why << "\n" << run.out;
  }
  const Outcome events = Ringtone({"events", odd, "--json"});
  EXPECT_NE(
      events.out.find("{\"tick\": 48, \"kind\": \"pitch_bend\", \"channel\": 2, \"data1\": 0, "
                      "\"data2\": 80}"),
      std::string::npos)
      << events.out;
  const Outcome profiles = Ringtone({"profiles", "--json"});
  EXPECT_NE(
      profiles.out.find("{\"name\": \"Kestrel Pip\", \"polyphony\": 4, \"vibra_alert\": true"),
      std::string::npos)
      << profiles.out;
}

TEST_F(ToolConventions, DashReadsStandardInputAndWritesStandardOutput) {
  const std::string file = Write("small.mid", kSmall);
  Outcome run = RingtoneWithin({"events", "-", "--csv"}, 20s, file);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, kExpectedCsv);

  run = RingtoneWithin({"info", "-"}, 20s, file);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("File:            standard input\n", 0), 0u) << run.out;
  EXPECT_NE(run.out.find("Duration:        96 ticks"), std::string::npos) << run.out;

  // An OTA ringtone through a pipe is known by its content.
  run = RingtoneWithin({"info", "-"}, 20s, std::string(SAMPLES_DIR) + "/ringsmith-demo.ott");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("Tracks:          1"), std::string::npos) << run.out;

  // convert - -o -: a Standard MIDI File from a pipe to a pipe.
  run = RingtoneWithin({"convert", "-", "-o", "-", "--format", "1"}, 20s, file);
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(run.out.rfind("MThd", 0), 0u);
  const std::string piped = (dir_ / "piped.mid").string();
  std::ofstream(piped, std::ios::binary) << run.out;
  const Outcome events = Ringtone({"events", piped, "--csv"});
  EXPECT_NE(events.out.find("0, 0, Header, 1, 2, 96"), std::string::npos) << events.out;
  EXPECT_NE(events.out.find(", 96, Note_off_c, 1, 60"), std::string::npos) << events.out;

  // convert IN OUT still works beside convert IN -o OUT.
  const std::string copy = (dir_ / "copy.mid").string();
  ASSERT_EQ(Ringtone({"convert", file, copy, "--plain"}).status, 0);
  EXPECT_EQ(Ringtone({"events", copy, "--csv"}).out, kExpectedCsv);

  // Garbage on standard input is named as such.
  const std::string garbage = Write("garbage.bin", {'h', 'e', 'l', 'l', 'o'});
  run = RingtoneWithin({"info", "-"}, 20s, garbage);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "ringtone: standard input is not a Standard MIDI File or an OTA ringtone (it starts "
            "with \"hello\")\n");
  run = RingtoneWithin({"info", "-"}, 20s);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ringtone: standard input is empty\n");
}

TEST_F(ToolConventions, ProfilesAreListedAndFoundByNameOrPath) {
  const Outcome list = Ringtone({"profiles"});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_EQ(list.out.rfind("Name", 0), 0u) << list.out;
  EXPECT_NE(list.out.find("Kestrel Pip              4          yes"), std::string::npos)
      << list.out;

  const std::string sample = std::string(SAMPLES_DIR) + "/ringsmith-polyphony.mid";
  const Outcome by_name = Ringtone({"info", sample, "--profile", "KESTREL pip"});
  ASSERT_EQ(by_name.status, 0) << by_name.err;
  const std::string path = std::string(SAMPLES_DIR) + "/../profiles/Kestrel Pip.ini";
  const Outcome by_path = Ringtone({"info", sample, "--profile", path});
  ASSERT_EQ(by_path.status, 0) << by_path.err;
  EXPECT_EQ(by_name.out, by_path.out);

  // A profile of the user's own is listed after the shipped ones and found the same way.
  const std::filesystem::path user = dir_ / "data" / "ringsmith" / "Profiles";
  std::filesystem::create_directories(user);
  std::ofstream(user / "My Phone.ini") << "[general]\nmip=2\nvibra=0\n";
  test_support::ScopedEnv data("XDG_DATA_HOME", (dir_ / "data").string());
  const Outcome mine = Ringtone({"profiles"});
  EXPECT_NE(mine.out.find("My Phone                 2          no     " +
                          (user / "My Phone.ini").string()),
            std::string::npos)
      << mine.out;
  EXPECT_EQ(Ringtone({"info", sample, "--profile", "my phone"}).status, 0);
}

TEST_F(ToolConventions, CommandsThatChangeNothingSaySo) {
  const std::string file = Write("small.mid", kSmall);
  const std::string out = (dir_ / "out.mid").string();
  struct Row {
    std::vector<std::string> args;
    std::string warning;
  };
  const std::vector<Row> rows = {
      {{"crop", file, "--start", "500", "--length", "10", "-o", out},
       "ringtone: warning: the crop from tick 500 lies outside the ringtone, which ends at tick "
       "96"},
      {{"delete-time", file, "--start", "500", "--length", "10", "-o", out},
       "ringtone: warning: tick 500 lies past the end of the ringtone (tick 96)"},
      {{"priority", file, "--set", "5=1", "-o", out},
       "ringtone: warning: channel 5 has no events; its priority changes nothing that plays"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0]);
    Outcome run = Ringtone(row.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.rfind(row.warning, 0), 0u) << run.err;
    std::vector<std::string> quiet = row.args;
    quiet.push_back("--quiet");
    run = Ringtone(quiet);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "") << "--quiet silences warnings";
  }
  // A change that does something warns of nothing.
  const Outcome fine = Ringtone({"priority", file, "--set", "2=1", "-o", out});
  EXPECT_EQ(fine.status, 0);
  EXPECT_EQ(fine.err, "");
}

TEST_F(ToolConventions, OnlyTheCommandsThatPlayOrRenderLoadTheSynthesizer) {
  const std::string file = Write("small.mid", kSmall);
  // The dynamic loader names every library it loads.
  const auto loads_synthesizer = [&](const std::vector<std::string>& args) {
    test_support::ScopedEnv debug("LD_DEBUG", "files");
    const Outcome run = Ringtone(args);
    EXPECT_EQ(run.status, 0) << args[0];
    return run.err.find("libfluidsynth") != std::string::npos;
  };
  EXPECT_FALSE(loads_synthesizer({"info", file}));
  EXPECT_FALSE(loads_synthesizer({"events", file}));
  EXPECT_FALSE(loads_synthesizer({"convert", file, "-o", (dir_ / "c.mid").string()}));
  EXPECT_FALSE(loads_synthesizer({"devices"}));
  EXPECT_TRUE(loads_synthesizer({"render", file, "-o", (dir_ / "r.wav").string()}));
}

// The dynamic loader's account of the libraries that a run of the tool loads.
struct LoadedLibraries {
  Outcome run;
  // Whether a library of that file name (versioned or not) was loaded, by name or by path.
  bool Has(const std::string& library) const {
    for (std::size_t at = run.err.find("file="); at != std::string::npos;
         at = run.err.find("file=", at + 1)) {
      const std::size_t end = run.err.find_first_of(" \n", at);
      const std::string file =
          run.err.substr(at + 5, end == std::string::npos ? end : end - at - 5);
      if (std::filesystem::path(file).filename().string().rfind(library, 0) == 0) return true;
    }
    return false;
  }
};

TEST_F(ToolConventions, OnlyTheCommandsThatPlayListDevicesOrRenderLoadTheMidiOutput) {
  const std::string file = Write("small.mid", kSmall);
  const std::string out = (dir_ / "out.mid").string();
  const test_support::ScopedEnv capture("RINGSMITH_MIDI_CAPTURE", (dir_ / "capture.txt").string());
  struct Row {
    std::vector<std::string> args;
    bool reads_a_ringtone;
    bool needs_midi_output;
  };
  const std::vector<Row> rows = {
      {{"info", file}, true, false},
      {{"info", file, "--json", "--profile", "Kestrel Pip"}, true, false},
      {{"events", file, "--csv"}, true, false},
      {{"convert", file, "-o", out}, true, false},
      {{"crop", file, "--start", "0", "--length", "48", "-o", out}, true, false},
      {{"priority", file, "--set", "2=1", "-o", out}, true, false},
      {{"profiles"}, false, false},
      {{"devices"}, false, true},
      {{"play", file, "--device", "MIDI Capture"}, true, true},
      {{"render", file, "-o", (dir_ / "r.wav").string()}, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[0]);
    LoadedLibraries loaded;
    {
      const test_support::ScopedEnv debug("LD_DEBUG", "files");
      loaded.run = Ringtone(row.args);
    }
    ASSERT_EQ(loaded.run.status, 0) << loaded.run.err;
    // The loader's account is there at all: every run loads the component runtime.
    ASSERT_TRUE(loaded.Has("libplatform_com.so"));
    EXPECT_EQ(loaded.Has("libtonebase.so"), row.reads_a_ringtone);
    EXPECT_EQ(loaded.Has("libringtone_playback.so"), row.needs_midi_output);
    EXPECT_EQ(loaded.Has("libplatform_midi.so"), row.needs_midi_output);
    EXPECT_EQ(loaded.Has("libasound.so"), row.needs_midi_output);
  }
}

// A program whose playback module is missing still does all the rest, and says what is missing
// when a command needs the module.
TEST_F(ToolConventions, AMissingPlaybackModuleFailsOnlyTheCommandsThatNeedIt) {
  namespace fs = std::filesystem;
  const fs::path built = fs::path(RINGTONE_BINARY).parent_path().parent_path();
  const fs::path prefix = dir_ / "prefix";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "lib" / "ringsmith");
  fs::copy_file(RINGTONE_BINARY, prefix / "bin" / "ringtone");
  for (const fs::directory_entry& entry : fs::directory_iterator(built / "lib" / "ringsmith")) {
    const std::string name = entry.path().filename().string();
    if (name == "libringtone_playback.so") continue;
    fs::create_symlink(entry.path(), prefix / "lib" / "ringsmith" / name);
  }
  const std::string file = Write("small.mid", kSmall);
  const auto run = [&](const std::string& args) {
    const std::string err = (dir_ / "err.txt").string();
    const int raw = std::system(
        ((prefix / "bin" / "ringtone").string() + " " + args + " >/dev/null 2>" + err).c_str());
    return std::make_pair(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(err));
  };
  EXPECT_EQ(run("info " + file).first, 0);
  for (const std::string& command :
       {std::string("devices"), "render " + file + " -o " + (dir_ / "r.wav").string()}) {
    SCOPED_TRACE(command);
    const auto [status, err] = run(command);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err.rfind("ringtone: cannot load libringtone_playback.so: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

TEST_F(ToolConventions, HelpDocumentsTheEnvironmentAndGivesExamples) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"render", "--help"}}) {
    const Outcome run = Ringtone(args);
    EXPECT_EQ(run.status, 0);
    for (const char* word : {"RINGSMITH_SOUNDFONT", "RINGSMITH_MIDI_CAPTURE",
                             "RINGSMITH_CONFIG_DIR", "ringsmith/Profiles",
                             "Examples:", "ringtone info", "ringtone convert", "ringtone render"}) {
      EXPECT_NE(run.out.find(word), std::string::npos) << args[0] << ": " << word;
    }
  }
}

}  // namespace
