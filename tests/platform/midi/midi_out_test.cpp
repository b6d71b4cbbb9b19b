// Devices, plain outputs and error texts: the device list and its names, the mapper, a device open
// only once at a time, short messages as the capture device records them, and the texts of the
// result codes.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/midi/capture_log.h"
#include "platform/midi/midi_out.h"
#include "tests/platform/midi/midi_test_support.h"
#include "tests/support/temp_dir.h"

namespace midi {
namespace {

using namespace std::chrono_literals;
using midi_test::find_device;

std::string device_name(std::uint32_t id) {
  MIDIOUTCAPSA caps;
  // A non-fatal expectation is used because ASSERT_EQ cannot be used in a function that returns a
  // value.
  EXPECT_EQ(midiOutGetDevCapsA(id, &caps, sizeof caps), MMSYSERR_NOERROR);
  return caps.szPname;
}

TEST(MidiDevices, SynthesizerComesFirstAndCaptureOnlyWhenAskedFor) {
  {
    // The inner scope ends this setting before the next one begins. Both halves run in one
    // process, so the device list has to follow the variable as it changes.
    test_support::ScopedEnv capture("RINGSMITH_MIDI_CAPTURE", "0");
    const std::uint32_t count = midiOutGetNumDevs();
    ASSERT_GE(count, 1u);
    EXPECT_EQ(device_name(0), kBuiltinSynthName);
    EXPECT_FALSE(find_device(kCaptureDeviceName).has_value());
    MIDIOUTCAPSA caps;
    // Numbers run from 0 to count - 1, which makes count itself the first bad one.
    EXPECT_EQ(midiOutGetDevCapsA(count, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
  }
  test_support::ScopedEnv capture("RINGSMITH_MIDI_CAPTURE", "1");
  ASSERT_GE(midiOutGetNumDevs(), 2u);
  EXPECT_EQ(device_name(0), kBuiltinSynthName);
  EXPECT_EQ(device_name(1), kCaptureDeviceName);

  MIDIOUTCAPSA caps;
  // The mapper answers to its own number, outside the range that midiOutGetNumDevs counts.
  ASSERT_EQ(midiOutGetDevCapsA(MIDI_MAPPER, &caps, sizeof caps), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, kMapperName);
  EXPECT_EQ(caps.wTechnology, MOD_MAPPER);
  EXPECT_EQ(midiOutGetDevCapsA(0, nullptr, sizeof caps), MMSYSERR_INVALPARAM);
}

TEST(MidiDevices, LookingForSequencerPortsPrintsNothing) {
  // Without /dev/snd/seq libasound would print its failure; with it there is nothing to say.
  testing::internal::CaptureStderr();
  midiOutGetNumDevs();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MidiDevices, MapperOpensTheBuiltInSynthesizerOnceAtATime) {
  HMIDIOUT mapper{};
  ASSERT_EQ(midiOutOpen(&mapper, MIDI_MAPPER), MMSYSERR_NOERROR);
  HMIDIOUT second{};
  // The mapper is no separate device: opening it takes device 0, and both a plain open and a
  // stream open of that device are refused until the mapper is closed.
  EXPECT_EQ(midiOutOpen(&second, 0), MMSYSERR_ALLOCATED) << "the mapper holds device 0";
  std::uint32_t device = 0;
  HMIDISTRM stream{};
  EXPECT_EQ(midiStreamOpen(&stream, &device, 1, nullptr), MMSYSERR_ALLOCATED);
  // The synthesizer takes messages whether or not the machine can play sound.
  EXPECT_EQ(midiOutShortMsg(mapper, short_message_event(0x90, 60, 100)), MMSYSERR_NOERROR);
  ASSERT_EQ(midiOutClose(mapper), MMSYSERR_NOERROR);

  // The same device opens as a stream once the mapper has let go of it, so the refusal above left
  // nothing behind.
  ASSERT_EQ(midiStreamOpen(&stream, &device, 1, nullptr), MMSYSERR_NOERROR);
  EXPECT_EQ(midiStreamClose(stream), MMSYSERR_NOERROR);
  EXPECT_EQ(midiOutOpen(&second, 12345), MMSYSERR_BADDEVICEID);
  EXPECT_EQ(midiOutOpen(nullptr, 0), MMSYSERR_INVALPARAM);
}

class PlainOutput : public midi_test::CaptureOnVirtualClock {
 protected:
  void SetUp() override {
    // The base class goes first because it looks up capture_id_, which the open below needs.
    CaptureOnVirtualClock::SetUp();
    ASSERT_EQ(midiOutOpen(&out_, capture_id_), MMSYSERR_NOERROR);
  }
  void TearDown() override {
    // A zero handle means that the test has closed the output itself.
    if (out_ != HMIDIOUT{}) midiOutClose(out_);
  }

  HMIDIOUT out_{};
};

// One sequence of packed messages and what becomes of it. The status is in the lowest byte and the
// data bytes follow above it, so 0x00643C90 is 90 3C 64.
struct ShortMessageRow {
  const char* what;
  std::vector<std::uint32_t> sent;
  // The result of the last message sent; earlier results in the row are not compared.
  MMRESULT last_result;
  std::vector<std::uint32_t> recorded;
};

TEST_F(PlainOutput, SendsShortMessagesAtOnceAndRefusesOthers) {
  // Under running status the lowest byte is data, so the word moves up one byte and the status
  // goes in below: after 0x90, 0x00503E is recorded as 0x00503E90. The system common row shows the
  // reverse: F3 is sent and recorded, and then the same 0x00503E is refused because there is no
  // status left to repeat.
  const std::vector<ShortMessageRow> rows = {
      {"a note-on", {0x00643C90}, MMSYSERR_NOERROR, {0x00643C90}},
      {"running status repeats the last channel status",
       {0x00643C90, 0x00503E},
       MMSYSERR_NOERROR,
       {0x00643C90, 0x00503E90}},
      {"a real-time message keeps the running status",
       {0x00643C91, 0xF8, 0x00503E},
       MMSYSERR_NOERROR,
       {0x00643C91, 0xF8, 0x00503E91}},
      {"a two-byte message drops the unused byte", {0x007F05C3}, MMSYSERR_NOERROR, {0x05C3}},
      {"no status to repeat", {0x00643C}, MMSYSERR_INVALPARAM, {}},
      {"a system common message ends the running status",
       {0x00643C90, 0x05F3, 0x00503E},
       MMSYSERR_INVALPARAM,
       {0x00643C90, 0x05F3}},
      {"system exclusive is not a short message", {0x0007F0}, MMSYSERR_INVALPARAM, {}},
      {"an undefined status", {0xF4}, MMSYSERR_INVALPARAM, {}},
      {"a data byte above 0x7F", {0x00803C90}, MMSYSERR_INVALPARAM, {}},
  };
  for (const ShortMessageRow& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh output: no running status carried over from the row before.
    ASSERT_EQ(midiOutClose(out_), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&out_, capture_id_), MMSYSERR_NOERROR);
    clear_captured_messages();
    // Starting from an error keeps a row that sends nothing from passing as a success.
    MMRESULT result = MMSYSERR_ERROR;
    for (std::uint32_t message : row.sent)
      result = midiOutShortMsg(out_, message);
    EXPECT_EQ(result, row.last_result);
    std::vector<std::uint32_t> recorded;
    for (const TimedMessage& message : captured_messages())
      recorded.push_back(message.message);
    EXPECT_EQ(recorded, row.recorded);
  }
}

TEST_F(PlainOutput, CloseEndsTheNotesItLeftSounding) {
  clock_->advance(2s);
  // In order: key 60 on, key 60 on again, key 62 on, key 60 off, and key 64 with velocity 0, which
  // counts as a note-off. Keys 60 and 62 are left sounding.
  for (std::uint32_t message : {0x00643C90u, 0x00643C90u, 0x00643E90u, 0x00003C80u, 0x00004090u}) {
    ASSERT_EQ(midiOutShortMsg(out_, message), MMSYSERR_NOERROR);
  }
  // Drops the five messages just sent, so that what is compared below comes from the close alone.
  clear_captured_messages();
  clock_->advance(1s);
  ASSERT_EQ(midiOutClose(out_), MMSYSERR_NOERROR);
  // The old value is kept for the refusals below, while out_ is zeroed so that TearDown does not
  // close it a second time.
  const HMIDIOUT closed = out_;
  out_ = HMIDIOUT{};

  // Key 60 was started twice and ended once; a note-on of velocity 0 started nothing.
  EXPECT_EQ(captured_messages(), (std::vector<TimedMessage>{{3s, 0x00003C80}, {3s, 0x00003E80}}));
  EXPECT_EQ(midiOutShortMsg(closed, 0x00643C90), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiOutClose(closed), MMSYSERR_INVALHANDLE);
  MIDIHDR header;
  EXPECT_EQ(midiOutPrepareHeader(closed, &header, sizeof header), MMSYSERR_INVALHANDLE);
}

TEST_F(PlainOutput, PreparesAndUnpreparesHeaders) {
  char data[12] = {};
  MIDIHDR header;
  header.lpData = data;
  header.dwBufferLength = sizeof data;
  EXPECT_EQ(midiOutUnprepareHeader(out_, &header, sizeof header), MMSYSERR_NOERROR)
      << "an unprepared header is left alone";
  ASSERT_EQ(midiOutPrepareHeader(out_, &header, sizeof header), MMSYSERR_NOERROR);
  // The whole flag word is compared, so preparing may set no other flag.
  EXPECT_EQ(header.dwFlags, MHDR_PREPARED);
  ASSERT_EQ(midiOutUnprepareHeader(out_, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags, 0u);
  // The pointer is still good here, so the length of 0 alone causes the refusal.
  header.dwBufferLength = 0;
  EXPECT_EQ(midiOutPrepareHeader(out_, &header, sizeof header), MMSYSERR_INVALPARAM);
  EXPECT_EQ(midiOutPrepareHeader(out_, nullptr, sizeof header), MMSYSERR_INVALPARAM);
}

TEST(MidiCapture, WritesEachMessageAsALineToTheFileNamed) {
  test_support::TempDir dir;
  const auto path = dir / "capture.txt";
  // The value selects the kind of capture: "0" hides the device, "1" keeps messages in memory, and
  // a path like this one sends them to a file.
  test_support::ScopedEnv capture("RINGSMITH_MIDI_CAPTURE", path.string());
  auto clock = std::make_shared<VirtualClock>();
  ScopedClock installed(clock);
  const auto id = find_device(kCaptureDeviceName);
  ASSERT_TRUE(id.has_value());

  clock->advance(10s);  // lines count from the first opening, not from the clock's origin
  HMIDIOUT out{};
  ASSERT_EQ(midiOutOpen(&out, *id), MMSYSERR_NOERROR);
  ASSERT_EQ(midiOutShortMsg(out, 0x00643C90), MMSYSERR_NOERROR);
  clock->advance(1500ms + 2us);
  ASSERT_EQ(midiOutShortMsg(out, 0x0010C1), MMSYSERR_NOERROR);
  // The close comes before the file is read because it adds the last line: the note-off for key
  // 60, which was still sounding on channel 0.
  ASSERT_EQ(midiOutClose(out), MMSYSERR_NOERROR);

  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  // Seconds have six decimals: 1500 ms and 2 us after the opening is 1.500002. The program change
  // has one data byte, so its line ends after 10.
  EXPECT_EQ(text.str(), "0.000000 90 3C 64\n1.500002 C1 10\n1.500002 80 3C 00\n");
  EXPECT_TRUE(captured_messages().empty()) << "a file capture keeps nothing in memory";
}

TEST(MidiErrorText, GivesEveryCodeItsOwnTextAndSaysWhenItKnowsNone) {
  const std::vector<MMRESULT> codes = {
      MMSYSERR_NOERROR,      MMSYSERR_ERROR,       MMSYSERR_BADDEVICEID, MMSYSERR_NOTENABLED,
      MMSYSERR_ALLOCATED,    MMSYSERR_INVALHANDLE, MMSYSERR_NODRIVER,    MMSYSERR_NOMEM,
      MMSYSERR_NOTSUPPORTED, MMSYSERR_BADERRNUM,   MMSYSERR_INVALFLAG,   MMSYSERR_INVALPARAM,
      MMSYSERR_HANDLEBUSY,   MIDIERR_UNPREPARED,   MIDIERR_STILLPLAYING, MIDIERR_NOMAP,
      MIDIERR_NOTREADY,      MIDIERR_NODEVICE,     MIDIERR_INVALIDSETUP, MIDIERR_BADOPENMODE,
      MIDIERR_DONT_CONTINUE};
  std::set<std::string> texts;
  for (MMRESULT code : codes) {
    char text[MAXERRORLENGTH];
    ASSERT_EQ(midiOutGetErrorTextA(code, text, sizeof text), MMSYSERR_NOERROR) << code;
    EXPECT_GT(std::string(text).size(), 10u) << code;
    texts.insert(text);
  }
  // A set drops duplicates, so equal sizes mean that no two codes share a text.
  EXPECT_EQ(texts.size(), codes.size());

  char text[MAXERRORLENGTH];
  // An unknown code fails, yet the buffer is still filled with a text that names the number.
  EXPECT_EQ(midiOutGetErrorTextA(1234, text, sizeof text), MMSYSERR_BADERRNUM);
  EXPECT_NE(std::string(text).find("1234"), std::string::npos);

  // Eight bytes leave room for seven characters and the terminator. Cutting the text is not an
  // error; a null buffer or a size of 0 is.
  char small[8];
  ASSERT_EQ(midiOutGetErrorTextA(MMSYSERR_INVALHANDLE, small, sizeof small), MMSYSERR_NOERROR);
  EXPECT_EQ(std::string(small), "The MID") << "cut to the buffer, NUL-terminated";
  EXPECT_EQ(midiOutGetErrorTextA(MMSYSERR_ERROR, nullptr, 8), MMSYSERR_INVALPARAM);
  EXPECT_EQ(midiOutGetErrorTextA(MMSYSERR_ERROR, small, 0), MMSYSERR_INVALPARAM);
}

}  // namespace
}  // namespace midi
