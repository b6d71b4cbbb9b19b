// ringtone devices, play and render as their users run them: the real binary on the capture
// device (recording into a file) or rendering into a WAV file; its exit status, its output, what
// it sent, and a Ctrl+C in the middle of a note.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/ringtone/tool_fixture.h"

// Each test writes a small MIDI file of known timing, runs the ringtone binary on it as a child
// process, and compares the exit status, the output and the files left behind with values worked
// out from ticks and tempo. Play tests read back the capture device's text through ReadCapture;
// render tests parse the result through ReadWav. The fixture sets the capture variable before a
// test body starts, so children inherit it. Interrupt tests need the process id while the child
// runs, so they start it, signal it and reap it in separate steps. The status tells the outcomes
// apart: 0 success, 1 failure, 2 bad usage, 130 interrupted.
extern char** environ;

namespace {

using namespace std::chrono_literals;

using ringtone_test::Outcome;
using ringtone_test::Slurp;

// One line of the capture file: seconds since the device opened, then the message bytes.
struct Captured {
  double seconds = 0;
  std::vector<unsigned> bytes;
};

// Splits the file into lines and each line into a decimal time and hex bytes: "0.1 90 3E 64" gives
// 0.1 and {0x90, 0x3E, 0x64}. An empty file gives no lines. A line without readable bytes is still
// kept, with bytes empty, so callers must check before they index.
std::vector<Captured> ReadCapture(const std::string& path) {
  std::vector<Captured> lines;
  std::istringstream text(Slurp(path));
  for (std::string line; std::getline(text, line);) {
    std::istringstream fields(line);
    Captured captured;
    // std::hex comes after the seconds and stays set for the rest of the stream, so every later
    // field is read in base 16.
    fields >> captured.seconds >> std::hex;
    for (unsigned byte; fields >> byte;)
      captured.bytes.push_back(byte);
    lines.push_back(captured);
  }
  return lines;
}

// Format 0, 96 ticks per quarter note at 100,000 microseconds per quarter note (a quarter note
// lasts 0.1 s): program 5 on channel 1, then note 60 for a quarter note.
const std::vector<unsigned char> kShortTune = {
    'M',  'T',  'h',  'd',  0,  0,   0,    6,    0,    0,    0,    1,    0,    96,   'M',
    'T',  'r',  'k',  0,    0,  0,   19,   0x00, 0xFF, 0x51, 0x03, 0x01, 0x86, 0xA0, 0x00,
    0xC0, 0x05, 0x00, 0x90, 60, 100, 0x60, 0x80, 60,   64,   0x00, 0xFF, 0x2F, 0x00};

// Note 62 held for 60 quarter notes, 30 seconds at the default tempo.
const std::vector<unsigned char> kLongNote = {
    'M', 'T', 'h', 'd', 0,    0,    0,  6,   0,    0,    0,    1,  0,  96,   'M',  'T',  'r', 'k',
    0,   0,   0,   13,  0x00, 0x90, 62, 100, 0xAD, 0x00, 0x80, 62, 64, 0x00, 0xFF, 0x2F, 0x00};

class PlaybackCommands : public ringtone_test::ToolFixture {
 protected:
  // CapturePath() runs here before capture_ exists. That works because it uses only dir_, which
  // belongs to the base class and is already built.
  PlaybackCommands() : capture_("RINGSMITH_MIDI_CAPTURE", CapturePath()) {}

  std::string CapturePath() const { return (dir_ / "capture.txt").string(); }

  test_support::ScopedEnv capture_;
};

TEST_F(PlaybackCommands, DevicesListsTheBuiltInSynthesizerFirst) {
  const Outcome run = Ringtone({"devices"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("0  Built-in FluidSynth", 0), 0u) << run.out;
  // The play test depends on this order when it names the device by its index, "1".
  EXPECT_NE(run.out.find("1  MIDI Capture"), std::string::npos) << run.out;
}

// Status 2 is for a command line that is refused as written: missing or surplus operands,
// malformed or out-of-range values, or options that exclude each other. A well-formed command that
// fails at its work gives 1 instead.
TEST_F(PlaybackCommands, UsageErrorsAnswerStatusTwo) {
  const std::string tune = Write("tune.mid", kShortTune);
  const std::vector<std::vector<std::string>> rows = {
      {"devices", "extra"},
      {"play"},
      {"play", tune, tune},
      {"play", tune, "--loop", "96:96"},
      {"play", tune, "--loop", "96"},
      {"play", tune, "--from", "-3"},
      {"play", tune, "--limit-polyphony", "0"},
      {"play", tune, "--limit-polyphony", "2", "--profile", "p.ini"},
      {"render", tune},
      {"render", "-o", "out.wav"},
  };
  for (const auto& args : rows) {
    const Outcome run = Ringtone(args);
    EXPECT_EQ(run.status, 2) << args[0] << " " << (args.size() > 2 ? args[2] : "");
    EXPECT_FALSE(run.err.empty());
  }
}

TEST_F(PlaybackCommands, PlaySendsTheTuneToTheChosenDeviceAndEnds) {
  const std::string tune = Write("tune.mid", kShortTune);
  // The same device is chosen by index and by name. Both rounds use one capture path and each
  // expects exactly four messages, so a run has to start the capture afresh, not append to it.
  for (const std::string device : {"1", "MIDI Capture"}) {
    SCOPED_TRACE(device);
    const Outcome run = Ringtone({"play", tune, "--device", device});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "played to the end\n");
    std::vector<std::vector<unsigned>> notes;
    double before_start = -1, on = 0, off = 0;
    for (const Captured& line : ReadCapture(CapturePath())) {
      // Controller messages on any channel (status 0xB0 to 0xBF) are left out, so the comparison
      // below covers only program changes and notes.
      if (line.bytes.empty() || (line.bytes[0] & 0xF0) == 0xB0) continue;
      notes.push_back(line.bytes);
      // The first message kept is the program sent ahead of the stream, so its time is a lower
      // bound for the stream's start.
      if (before_start < 0) before_start = line.seconds;
      if (line.bytes[0] == 0x90) on = line.seconds;
      if (line.bytes[0] == 0x80) off = line.seconds;
    }
    EXPECT_EQ(notes, (std::vector<std::vector<unsigned>>{
                         {0xC0, 5}, {0xC0, 5}, {0x90, 60, 100}, {0x80, 60, 64}}))
        << "the program in effect, the program change, the note";
    // Every event is due a whole number of ticks after the stream's start, which comes after
    // the program in effect was sent: the note-off is at least a quarter note after that.
    // (From the note-on it may be less: on a busy machine the note-on itself may be late.)
    EXPECT_GE(off - before_start, 0.099) << "a quarter note at 100,000 microseconds";
    // Both times start at 0, so this also fails when no note-off was captured.
    EXPECT_GT(off, on);
  }
  // The command line is well formed and only the device is missing, hence 1 and not 2.
  EXPECT_EQ(Ringtone({"play", tune, "--device", "No Such Device"}).status, 1);
}

TEST_F(PlaybackCommands, InterruptStopsPlaybackAndReleasesTheNote) {
  const std::string tune = Write("long.mid", kLongNote);
  const std::string out = (dir_ / "out.txt").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output goes to a file, which can be read after the child is gone without a pipe to
  // drain while it plays.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The strings are not const because posix_spawn takes char* arguments. argv points into them, so
  // args must neither change nor go away before the spawn.
  std::vector<std::string> args = {RINGTONE_BINARY, "play", tune, "--device", "MIDI Capture"};
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  // The argument array has to end with a null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Passing environ hands the child the capture variable that the fixture set.
  ASSERT_EQ(posix_spawn(&pid, RINGTONE_BINARY, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // Interrupt once the note sounds.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  bool sounding = false;
  while (!sounding && std::chrono::steady_clock::now() < give_up) {
    for (const Captured& line : ReadCapture(CapturePath())) {
      // The file is read while the tool is still writing it, so a line may be incomplete and have
      // no bytes yet.
      sounding = sounding || (!line.bytes.empty() && line.bytes[0] == 0x90);
    }
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(sounding);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  int raw = 0;
  pid_t done = 0;
  // With WNOHANG, waitpid answers 0 while the child runs, its pid once it has ended, and -1 on
  // error. Polling this way keeps a hung tool from hanging the test.
  while ((done = waitpid(pid, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(20ms);
  }
  if (done == 0) kill(pid, SIGKILL);
  ASSERT_EQ(done, pid) << "the tool hangs after Ctrl+C";
  // The tool must handle the signal and exit by itself; a process killed by SIGINT would not count
  // as exited.
  ASSERT_TRUE(WIFEXITED(raw));
  // By shell convention the status is 128 plus the signal number, and SIGINT is 2.
  EXPECT_EQ(WEXITSTATUS(raw), 130) << "the status of a command stopped by Ctrl+C";
  EXPECT_EQ(Slurp(out).rfind("stopped at tick ", 0), 0u) << Slurp(out);

  const auto lines = ReadCapture(CapturePath());
  std::size_t note_on = lines.size(), note_off = lines.size(), all_notes_off = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto& bytes = lines[i].bytes;
    if (bytes.size() >= 2 && bytes[0] == 0x90 && bytes[1] == 62) note_on = i;
    if (bytes.size() >= 2 && bytes[0] == 0x80 && bytes[1] == 62) note_off = i;
    // Controller 123 is All Notes Off in the MIDI standard. It is counted across all channels, one
    // message for each of the 16.
    if (bytes.size() >= 2 && (bytes[0] & 0xF0) == 0xB0 && bytes[1] == 123) ++all_notes_off;
  }
  EXPECT_LT(note_on, note_off) << "the interrupted note is released";
  EXPECT_EQ(all_notes_off, 16u) << "and every channel is silenced";
  EXPECT_LT(lines.back().seconds, 25.0) << "long before the note would have ended";
}

struct Wav {
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
};

// Walks the RIFF chunks and keeps the format and the samples. Anything that is not a RIFF/WAVE
// file comes back as a default Wav, with zero channels, zero rate and no samples. A data chunk
// that claims more bytes than the file holds is passed over, so a wrong length in the header shows
// up as missing samples.
Wav ReadWav(const std::string& path) {
  const std::string bytes = Slurp(path);
  Wav wav;
  // Copies the bytes as they lie, which gives the right number only on a little-endian host, as
  // WAV fields are little-endian. The caller checks that four bytes are there.
  const auto u32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
    return wav;
  }
  // The chunks start after the 12-byte RIFF header, and each needs 8 bytes for its id and size
  // before it can be read.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    // Counted from the chunk's start, the channel count lies at byte 10 and the sample rate at
    // byte 12, after the 8-byte chunk header and the 2-byte format tag.
    if (id == "fmt " && size >= 16 && at + 24 <= bytes.size()) {
      std::memcpy(&wav.channels, bytes.data() + at + 10, 2);
      wav.rate = u32(at + 12);
    } else if (id == "data" && at + 8 + size <= bytes.size()) {
      wav.samples.resize(size / 2);
      std::memcpy(wav.samples.data(), bytes.data() + at + 8, size);
    }
    // Chunks are padded to an even length and the pad byte is not part of size: a chunk of 5 bytes
    // moves on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return wav;
}

TEST_F(PlaybackCommands, RenderWritesTheTuneAsAWavFileOfItsLength) {
  const std::string tune = Write("tune.mid", kShortTune);
  const std::string out = (dir_ / "tune.wav").string();
  const Outcome run = Ringtone({"render", tune, "-o", out});
  ASSERT_EQ(run.status, 0) << run.err;

  const Wav wav = ReadWav(out);
  EXPECT_EQ(wav.channels, 2);
  // Asserted, not just expected, because the rate is the divisor for the length below.
  ASSERT_EQ(wav.rate, 44100u);
  // Playback ends at the first position report past the last event plus a quarter note (at
  // tick 216, 0.225 s), and a second of the sounds dying away follows.
  const double seconds = static_cast<double>(wav.samples.size() / 2) / wav.rate;
  // Samples are interleaved, so half their number is the count of stereo frames. The tolerance of
  // 0.006 s is about 265 frames at 44,100 Hz.
  EXPECT_NEAR(seconds, 1.225, 0.006);
  std::int16_t loudest = 0;
  for (std::int16_t sample : wav.samples)
    loudest = std::max<std::int16_t>(loudest, sample);
  EXPECT_GT(loudest, 1000) << "not silent";

  EXPECT_EQ(
      Ringtone({"render", tune, "-o", out, "--soundfont", (dir_ / "none.sf2").string()}).status, 1);
}

// One note on channel 1 at the given time division: a quarter note long where a quarter note
// has at least one tick.
std::vector<unsigned char> OneNoteAt(std::uint16_t ticks_per_quarter_note) {
  // The length is written as a single delta-time byte, so the division may be at most 127; from
  // 128 on, the top bit would mark a continuation. The division field in the header stays 0 for
  // the caller to fill in.
  const auto length =
      static_cast<unsigned char>(std::max<std::uint16_t>(1, ticks_per_quarter_note));
  return {'M', 'T', 'h',    'd',  0,   0,   0,    6,    0,    0,   0,    1,
          0,   0,   'M',    'T',  'r', 'k', 0,    0,    0,    12,  0x00, 0x90,
          60,  100, length, 0x80, 60,  64,  0x00, 0xFF, 0x2F, 0x00};
}

TEST_F(PlaybackCommands, PlayAndRenderEndOrFailInBoundedTimeWhateverTheTimeDivision) {
  for (const std::uint16_t division : {0, 1, 3, 96}) {
    SCOPED_TRACE(division);
    std::vector<unsigned char> bytes = OneNoteAt(division);
    // Bytes 12 and 13 of the file are the header's time division, high byte first.
    bytes[12] = static_cast<unsigned char>(division >> 8);
    bytes[13] = static_cast<unsigned char>(division & 0xFF);
    const std::string file = Write("division.mid", bytes);
    const std::string wav = (dir_ / "division.wav").string();
    // All rounds share one path, so the WAV of the round before must go, or it could pass for this
    // round's result.
    std::filesystem::remove(wav);
    const Outcome play = RingtoneWithin({"play", file, "--device", "MIDI Capture"}, 20s);
    const Outcome render = RingtoneWithin({"render", file, "-o", wav}, 20s);
    ASSERT_FALSE(play.timed_out) << "play hangs";
    ASSERT_FALSE(render.timed_out) << "render hangs";
    if (division == 0) {
      for (const Outcome* run : {&play, &render}) {
        EXPECT_EQ(run->status, 1);
        EXPECT_EQ(run->err,
                  "ringtone: cannot play '" + file + "': time division 0 cannot be played\n");
      }
      EXPECT_FALSE(std::filesystem::exists(wav)) << "no file for what cannot be played";
    } else {
      EXPECT_EQ(play.status, 0) << play.err;
      EXPECT_EQ(play.out, "played to the end\n");
      EXPECT_EQ(render.status, 0) << render.err;
      // 44,100 stereo frames are one second, the tail alone, so more than that shows that the note
      // was rendered too.
      EXPECT_GT(ReadWav(wav).samples.size(), 44100u * 2) << "the note and its second of tail";
    }
  }
}

// Note 62 held for `quarters` quarter notes at the default tempo (half a second each), 96 ticks
// per quarter note.
std::vector<unsigned char> HeldNote(std::uint32_t quarters) {
  // For 2400 quarter notes this is 230,400 ticks, which the lines below encode as 8E 88 00: the
  // low seven bits are 0, the next group is 8 and the last is 14, the upper two with the
  // continuation bit 0x80 set.
  std::uint32_t ticks = quarters * 96;
  std::vector<unsigned char> delta;  // a variable-length quantity, most significant group first
  delta.insert(delta.begin(), static_cast<unsigned char>(ticks & 0x7F));
  // Shifts before it tests, so the loop ends once no higher bits are left. A length below 128
  // ticks keeps its single byte.
  while (ticks >>= 7)
    delta.insert(delta.begin(), static_cast<unsigned char>(0x80 | (ticks & 0x7F)));
  std::vector<unsigned char> track = {0x00, 0x90, 62, 100};
  track.insert(track.end(), delta.begin(), delta.end());
  track.insert(track.end(), {0x80, 62, 64, 0x00, 0xFF, 0x2F, 0x00});
  // Only the lowest byte of the four-byte track length is filled in. That is enough, as the track
  // is two short events, an end marker and a delta of a few bytes.
  std::vector<unsigned char> file = {
      'M', 'T', 'h', 'd', 0,   0,   0,   6, 0, 0, 0,
      1,   0,   96,  'M', 'T', 'r', 'k', 0, 0, 0, static_cast<unsigned char>(track.size())};
  // Room for all of it at once: growing the short vector makes GCC 12 warn of a copy out of
  // bounds that does not happen.
  file.reserve(file.size() + track.size());
  file.insert(file.end(), track.begin(), track.end());
  return file;
}

// The names of the files in folder.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted to give the same list every
  // time.
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(PlaybackCommands, InterruptedRenderEndsWith130AndLeavesNoFile) {
  // Long enough to be still rendering when the signal comes, yet below the 30-minute limit, which
  // would refuse it with status 1 before there was anything to interrupt.
  const std::string tune = Write("long.mid", HeldNote(2400));  // twenty minutes
  const std::string out = (dir_ / "long.wav").string();
  const pid_t pid = Start({"render", tune, "-o", out});
  ASSERT_GT(pid, 0);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(kill(pid, SIGINT), 0);
  const Outcome run = Finish(pid, 30s);
  ASSERT_FALSE(run.timed_out) << "render goes on after Ctrl+C";
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_EQ(run.err, "ringtone: render stopped; '" + out + "' was not written\n");
  // Searches for the name anywhere in each file name, so a temporary file with a prefix or suffix
  // around "long.wav" is caught as well.
  for (const std::string& name : FilesIn(dir_.path())) {
    EXPECT_EQ(name.find("long.wav"), std::string::npos) << "a partial or temporary file: " << name;
  }
}

TEST_F(PlaybackCommands, RenderRefusesWhatPlaysLongerThanTheLimitUnlessRaised) {
  const std::string tune = Write("hours.mid", HeldNote(14400));  // two hours
  const std::string out = (dir_ / "hours.wav").string();
  Outcome run = RingtoneWithin({"render", tune, "-o", out}, 20s);
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ringtone: '" + tune +
                         "' plays longer than 30:00, the longest render allowed (--max-length "
                         "raises it)\n");
  EXPECT_FALSE(std::filesystem::exists(out));

  const std::string short_tune = Write("short.mid", HeldNote(20));  // ten seconds
  run = RingtoneWithin({"render", short_tune, "-o", out, "--max-length", "5s"}, 20s);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("ringtone: '" + short_tune + "' plays longer than 0:05", 0), 0u)
      << run.err;
  run = RingtoneWithin({"render", short_tune, "-o", out, "--max-length", "1m"}, 60s);
  EXPECT_EQ(run.status, 0) << run.err;
  // The note ends at tick 1920 and a quarter note more makes 2016. The next position report is at
  // 2040, which is 10.625 s at half a second per 96 ticks, and the one-second tail makes 11.625.
  EXPECT_NEAR(static_cast<double>(ReadWav(out).samples.size() / 2) / 44100, 11.625, 0.006)
      << "ten seconds, the quarter note after the end up to its slice, and the tail";
  EXPECT_EQ(Ringtone({"render", short_tune, "-o", out, "--max-length", "soon"}).status, 2);
  // Seven hours at 44,100 frames of 4 bytes come to 4,445,280,000 bytes, more than a 32-bit chunk
  // size can state.
  EXPECT_EQ(Ringtone({"render", short_tune, "-o", out, "--max-length", "7h"}).status, 2)
      << "longer than a WAV file holds";
}

TEST_F(PlaybackCommands, RenderStreamsAWavFileToStandardOutput) {
  const std::string tune = Write("tune.mid", kShortTune);
  const Outcome piped = RingtoneWithin({"render", tune, "-o", "-"}, 20s);
  ASSERT_EQ(piped.status, 0) << piped.err;
  const std::string copy = (dir_ / "piped.wav").string();
  std::ofstream(copy, std::ios::binary) << piped.out;
  const Wav wav = ReadWav(copy);
  EXPECT_EQ(wav.channels, 2);
  EXPECT_NEAR(static_cast<double>(wav.samples.size() / 2) / wav.rate, 1.225, 0.006);
  // 44 bytes are the 12-byte RIFF header, a 24-byte format chunk and the 8-byte data header. A
  // pipe cannot be rewound to correct the length, so it must be right when first written.
  EXPECT_EQ(piped.out.size(), 44 + wav.samples.size() * 2) << "the header tells the true length";

  // The same samples as a render into a file.
  const std::string file = (dir_ / "file.wav").string();
  // The tune never sounds more than one note, so a limit of four voices must leave the output the
  // same byte for byte.
  ASSERT_EQ(Ringtone({"render", tune, "-o", file, "--limit-polyphony", "4"}).status, 0);
  EXPECT_EQ(Slurp(file), piped.out);
}

TEST_F(PlaybackCommands, PlaybackFailuresAndNoOpsAreSaidInWordsOnly) {
  const std::string tune = Write("tune.mid", kShortTune);
  const std::string out = (dir_ / "tune.wav").string();
  // A file that the SoundFont readers below the synthesizer try and fail on, loudly when let.
  const std::string dls =
      Write("bad.sf2", {'R', 'I', 'F', 'F', 0x10, 0, 0, 0, 'D', 'L', 'S', ' ', 'j', 'u', 'n', 'k'});
  const std::string missing = (dir_ / "none.sf2").string();
  struct Row {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Row> rows = {
      {{"render", tune, "-o", out, "--soundfont", dls},
       "ringtone: the SoundFont '" + dls + "' could not be loaded\n"},
      {{"render", tune, "-o", out, "--soundfont", missing},
       "ringtone: the SoundFont '" + missing + "' does not exist\n"},
      {{"render", tune, "-o", dir_.path().string()},
       "ringtone: cannot write '" + dir_.path().string() +
           "': it is a folder; nothing was written\n"},
      {{"play", tune, "--device", "No Such Device"},
       "ringtone: no MIDI output device 'No Such Device' (ringtone devices lists them)\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args.back());
    const Outcome run = RingtoneWithin(row.args, 20s);
    EXPECT_EQ(run.status, 1);
    // Compared whole, not by its start, so a single extra line from a library fails the row.
    EXPECT_EQ(run.err, row.err) << "one line of our own, nothing from the libraries below";
  }
  EXPECT_FALSE(std::filesystem::exists(out));

  // Starting past the end is not an error: the run succeeds and only warns.
  const Outcome late =
      RingtoneWithin({"play", tune, "--device", "MIDI Capture", "--from", "5000"}, 20s);
  EXPECT_EQ(late.status, 0) << late.err;
  EXPECT_EQ(late.err.rfind(
                "ringtone: warning: --from 5000 lies past the end of the ringtone (tick 96)", 0),
            0u)
      << late.err;
}

// Runs the tool on a pseudo-terminal (through script(1)) and answers all it wrote there.
std::string OnTerminal(const std::string& folder, const std::vector<std::string>& args) {
  // Each argument is put in single quotes, and the whole command then in double quotes for script,
  // so folder and arguments must not contain quotes, dollar signs, backticks or backslashes.
  std::string command = "'" + std::string(RINGTONE_BINARY) + "'";
  for (const std::string& a : args)
    command += " '" + a + "'";
  const std::string log = folder + "/terminal.txt";
  // With -e, script passes on the exit status of the command, so the check below fails when the
  // tool does. The typescript goes to /dev/null and the terminal output to the log.
  const std::string line = "script -qec \"" + command + "\" /dev/null >'" + log + "' 2>&1";
  // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
  // void.
  EXPECT_EQ(std::system(line.c_str()), 0) << line;
  return Slurp(log);
}

TEST_F(PlaybackCommands, ProgressShowsOnATerminalOnlyAndQuietSilencesIt) {
  const std::string tune = Write("tune.mid", HeldNote(8));
  const std::string out = (dir_ / "tune.wav").string();
  const std::string shown = OnTerminal(dir_.path().string(), {"render", tune, "-o", out});
  // Four seconds of playing, then 5.6 seconds of audio (the tail included) to render.
  EXPECT_NE(shown.find("\rplaying 0:01 of 0:04"), std::string::npos) << shown;
  // Eight quarter notes are 768 ticks. Playing on to the report at 888 takes 4.625 s, and the tail
  // makes 5.625, shown rounded as 0:06. The carriage return redraws the same line.
  EXPECT_NE(shown.find("\rrendering 0:06 of 0:06"), std::string::npos) << shown;
  const std::string quiet =
      OnTerminal(dir_.path().string(), {"--quiet", "render", tune, "-o", out});
  EXPECT_EQ(quiet.find("rendering"), std::string::npos) << quiet;
  // --quiet drops the progress display but keeps the final message that names the result.
  EXPECT_NE(quiet.find("wrote "), std::string::npos) << quiet;
  const Outcome piped = Ringtone({"render", tune, "-o", out});
  EXPECT_EQ(piped.err, "") << "nothing but errors and warnings in a pipe";
}

}  // namespace
