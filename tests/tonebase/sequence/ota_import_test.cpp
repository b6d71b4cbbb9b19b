/*
 * Checks OTA ringtone reading at three levels: the bit reader, the parser's list of events, and
 * the import into a MIDI sequence. Inputs are mostly built from patterns by the ringtone writer,
 * while raw bytes and hand-placed bit fields cover special and malformed streams. The parser tests
 * compare events; the import tests feed bytes to a sequence object and compare its tracks, result
 * codes and the notifications recorded by a sink. The last suite runs the import beside a plain
 * insertion of each parsed event. Both of its sides rely on the same parser, so a parsing mistake
 * can show only in the earlier tests.
 */
#include "tonebase/sequence/ota_import.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tests/tonebase/sequence/track_state_text.h"
#include "tests/tonebase/support/recording_sinks.h"
#include "tonebase/sequence/midi_sequence.h"
#include "tonebase/sequence/ota_writer.h"

namespace tonebase {

// GoogleTest finds PrintTo by argument-dependent lookup, so this overload has to stay in the
// namespace of OtaEvent. It is what makes a mismatch between two event lists readable. The int{}
// conversions matter because a std::uint8_t streamed directly would print as a character.
void PrintTo(const OtaEvent& e, std::ostream* os) {
  if (e.kind == OtaEvent::Kind::Tempo)
    *os << "tempo(" << e.microseconds_per_quarter << ")";
  else
    *os << "note(" << e.time << "+" << e.length << ", pitch " << int{e.pitch} << ", velocity "
        << int{e.velocity} << ")";
}

namespace {

using testing::CallLog;
using testing::Connection;
using testing::RecordingSequenceSink;
using Bytes = std::vector<std::uint8_t>;
using Events = std::vector<OtaEvent>;
using Log = std::vector<std::string>;
using I = OtaInstruction;

// The kind is left at OtaEvent's default, which the tests rely on being a note. Velocity 55 is
// what the parser gives when no volume instruction came before, so only tests that change the
// volume pass their own.
OtaEvent NoteAt(std::uint32_t time, std::uint32_t length, std::uint8_t pitch,
                std::uint8_t velocity = 55) {
  OtaEvent e;
  e.time = time;
  e.length = length;
  e.pitch = pitch;
  e.velocity = velocity;
  return e;
}

// Only the kind and the tempo are set. The other fields keep their defaults, so comparing with a
// parsed tempo event also expects those to be untouched.
OtaEvent TempoOf(std::uint32_t microseconds) {
  OtaEvent e;
  e.kind = OtaEvent::Kind::Tempo;
  e.microseconds_per_quarter = microseconds;
  return e;
}

// At the default of 480 ticks per quarter note a whole note lasts 1920 ticks, and the expected
// times in the parser tests are worked out from that.
OtaRingtone Parse(const Bytes& bytes, std::uint32_t ticks_per_quarter_note = 480) {
  com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream(bytes);
  return ParseOtaRingtone(*stream, ticks_per_quarter_note);
}

// A ringtone of one basic song without title.
Bytes Tone(std::vector<OtaPattern> patterns) {
  return WriteOtaRingtone({OtaSong{true, u"", std::move(patterns)}});
}

// A ringtone of several command blocks: each one's closing zero count is left out but the last.
Bytes Blocks(const std::vector<Bytes>& tones) {
  Bytes out;
  for (const Bytes& tone : tones)
    out.insert(out.end(), tone.begin(), tone.end() - 1);
  // One zero count ends the whole stream. Were the zeros of the earlier tones kept, the parser
  // would stop after the first block. Each tone must hold at least one byte for the end() - 1
  // above to be valid.
  out.push_back(0);
  return out;
}

// --- Bits ----------------------------------------------------------------------------------

TEST(OtaBitReader, ReadsFieldsMostSignificantBitFirstAcrossBytes) {
  com::ComPtr<com::MemoryStream> stream =
      com::CreateMemoryStream(Bytes{0xA5, 0x3C, 0x12, 0x34, 0x56, 0x78});
  // The six bytes are used up exactly: 3 + 7 + 6 bits take the first two, 4 bits and an alignment
  // the third, and 24 bits the last three.
  OtaBitReader bits(*stream);
  std::uint32_t v = 0;
  ASSERT_TRUE(bits.Read(3, &v));
  EXPECT_EQ(v, 0b101u);
  ASSERT_TRUE(bits.Read(7, &v));  // 00101 from the first byte, 00 from the second
  EXPECT_EQ(v, 0b0010100u);
  ASSERT_TRUE(bits.Read(6, &v));
  EXPECT_EQ(v, 0b111100u);
  bits.AlignToByte();  // at a boundary already: nothing is skipped
  ASSERT_TRUE(bits.Read(4, &v));
  EXPECT_EQ(v, 0x1u);
  // Four bits of 0x12 have been read, so this skips its low half, the 2. Without the alignment the
  // next 24 bits would begin with that 2 instead of 0x34.
  bits.AlignToByte();
  ASSERT_TRUE(bits.Read(24, &v));
  EXPECT_EQ(v, 0x345678u);

  // A marker value shows that a failed read leaves the output alone. The stream is at its end
  // here, yet a width of 0 would need no more bits, so its failure comes from the width itself.
  v = 77;
  EXPECT_FALSE(bits.Read(1, &v));
  EXPECT_EQ(v, 77u);
  EXPECT_FALSE(bits.Read(0, &v));
  EXPECT_FALSE(bits.Read(33, &v));
}

TEST(OtaBitReader, AFieldCutShortByTheEndIsNotRead) {
  com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream(Bytes{0xFF, 0xFF});
  OtaBitReader bits(*stream);
  std::uint32_t v = 0;
  ASSERT_TRUE(bits.Read(12, &v));
  // Four of the sixteen bits remain, one fewer than the five asked for. The read has to fail as a
  // whole instead of returning the four bits or padding them.
  v = 5;
  EXPECT_FALSE(bits.Read(5, &v));
  EXPECT_EQ(v, 5u);
}

// --- The syntax and the rules --------------------------------------------------------------

TEST(OtaParse, ReadsAHandAssembledRingtone) {
  // 2 parts: programming; sound, temporary song, 1 pattern (A, no loop) of 2 instructions:
  // tempo 12, note A quarter. Then the closing zero.
  const OtaRingtone tone = Parse({0x02, 0x4A, 0x3A, 0x80, 0x40, 0x00, 0x51, 0x86, 0x90, 0x00});
  EXPECT_EQ(tone.error, OtaError::None);
  // The tempo takes no time, so the note still starts at 0. Note value 10 lies nine semitones
  // above value 1, which is 72 in the default scale, hence pitch 81.
  EXPECT_EQ(tone.events, (Events{TempoOf(600'000), NoteAt(0, 480, 81)}));
}

// One length of note as it is coded, with its expected ticks at 480 per quarter note. The duration
// halves a whole note as it grows: 0 gives 1920, 2 gives 480 and 7 gives 15. The specifier then
// scales the result: 1 by 3/2 (240 becomes 360), 2 by 7/4 (480 becomes 840) and 3 by 2/3 (480
// becomes 320).
struct DurationCase {
  std::uint8_t duration;
  std::uint8_t specifier;
  std::uint32_t ticks;
};

void PrintTo(const DurationCase& c, std::ostream* os) {
  *os << "duration " << int{c.duration} << " specifier " << int{c.specifier};
}

class OtaDurationTest : public ::testing::TestWithParam<DurationCase> {};

// A second note follows the one under test because its start shows how far the clock moved. A
// length that is right in the event but added wrongly to the time would fail there.
TEST_P(OtaDurationTest, LastsItsShareOfAWholeNoteAtTheResolution) {
  const DurationCase& c = GetParam();
  const OtaRingtone tone =
      Parse(Tone({{0, 0, {I::Note(1, c.duration, c.specifier), I::Note(3, 2)}}}));
  ASSERT_EQ(tone.error, OtaError::None);
  EXPECT_EQ(tone.events, (Events{NoteAt(0, c.ticks, 72), NoteAt(c.ticks, 480, 74)}));
}

INSTANTIATE_TEST_SUITE_P(OtaParse, OtaDurationTest,
                         ::testing::Values(DurationCase{0, 0, 1920}, DurationCase{2, 0, 480},
                                           DurationCase{3, 1, 360}, DurationCase{2, 2, 840},
                                           DurationCase{2, 3, 320}, DurationCase{5, 0, 60},
                                           DurationCase{7, 0, 15}, DurationCase{7, 3, 10}));

TEST(OtaParse, PausesTakeTimeWithoutNotes) {
  const OtaRingtone tone =
      Parse(Tone({{0, 0, {I::Pause(2), I::Note(1, 3), I::Pause(1, 1)}}, {1, 0, {I::Note(2, 2)}}}));
  // The first pause moves the note to 480 and its eighth ends at 720. The dotted half pause adds
  // 960 * 3 / 2 = 1440, and the time carries over into the second pattern, whose note starts at
  // 2160.
  EXPECT_EQ(tone.events, (Events{NoteAt(480, 240, 72), NoteAt(720 + 1440, 480, 73)}));
}

TEST(OtaParse, LoopsPlayAPatternOneTimeMoreThanTheirValue) {
  const OtaRingtone tone = Parse(Tone({{0, 2, {I::Note(1, 2), I::Note(5, 3)}}}));
  // Loop value 2 gives three passes. One pass lasts 480 + 240 = 720 ticks, so the passes start at
  // 0, 720 and 1440.
  EXPECT_EQ(tone.events,
            (Events{NoteAt(0, 480, 72), NoteAt(480, 240, 76), NoteAt(720, 480, 72),
                    NoteAt(1200, 240, 76), NoteAt(1440, 480, 72), NoteAt(1920, 240, 76)}));
}

TEST(OtaParse, AnEmptyPatternRepeatsItsSlot) {
  const OtaRingtone tone = Parse(Tone({{0, 0, {I::Note(1, 2)}},
                                       {1, 0, {}},  // slot B never received anything
                                       {2, 0, {I::Note(8, 2)}},
                                       {0, 1, {}},
                                       {0, 0, {I::Note(12, 3)}}}));  // slot A refilled
  // Slot B is empty and adds neither notes nor time, so pattern C starts at 480. The empty pattern
  // A with loop value 1 then plays the stored note twice, at 960 and 1440: the repeat takes its
  // own loop value, not the one the slot was filled with.
  EXPECT_EQ(tone.events, (Events{NoteAt(0, 480, 72), NoteAt(480, 480, 79), NoteAt(960, 480, 72),
                                 NoteAt(1440, 480, 72), NoteAt(1920, 240, 83)}));
}

TEST(OtaParse, EveryTempoInstructionPlayedGivesATempo) {
  const OtaRingtone tone =
      Parse(Tone({{0, 1, {I::Tempo(12), I::Note(1, 2)}}, {1, 0, {I::Tempo(0), I::Tempo(31)}}}));
  // The looped pattern reports its tempo on both passes, although the second changes nothing. The
  // lowest and highest codes give 2,400,000 and 66,666 microseconds a quarter note, which is 25
  // and 900 beats a minute, the latter rounded down.
  EXPECT_EQ(tone.events, (Events{TempoOf(600'000), NoteAt(0, 480, 72), TempoOf(600'000),
                                 NoteAt(480, 480, 72), TempoOf(2'400'000), TempoOf(66'666)}));
}

// The expected pitch is 60 + 12 * scale + note - 1, with scale 1 until an instruction changes it:
// scale 3 and note 12 give 60 + 36 + 11 = 107. The expected velocity is 8 * volume - 1, so 9 gives
// 71 and 15 gives 119, except that volume 0 gives 0.
struct SettingCase {
  const char* name;
  std::vector<OtaInstruction> before;  // instructions ahead of the note
  std::uint8_t note;
  std::uint8_t pitch;
  std::uint8_t velocity;
};

void PrintTo(const SettingCase& c, std::ostream* os) {
  *os << c.name;
}

// The case names also serve as test name suffixes through the lambda at the instantiation, so they
// must be unique and hold only characters GoogleTest accepts there.
class OtaSettingTest : public ::testing::TestWithParam<SettingCase> {};

TEST_P(OtaSettingTest, ScaleGivesThePitchAndVolumeTheVelocity) {
  std::vector<OtaInstruction> instructions = GetParam().before;
  instructions.push_back(I::Note(GetParam().note, 2));
  const OtaRingtone tone = Parse(Tone({{0, 0, instructions}}));
  // This has to be an ASSERT, because the checks below index the first event and would read past
  // an empty list.
  ASSERT_EQ(tone.events.size(), 1u);
  EXPECT_EQ(tone.events[0].pitch, GetParam().pitch);
  EXPECT_EQ(tone.events[0].velocity, GetParam().velocity);
}

INSTANTIATE_TEST_SUITE_P(
    OtaParse, OtaSettingTest,
    ::testing::Values(
        SettingCase{"Defaults", {}, 10, 81, 55},
        SettingCase{"LowestScale", {I::Scale(0)}, 10, 69, 55},
        SettingCase{"HighestScaleHighestNote", {I::Scale(3)}, 12, 107, 55},
        SettingCase{"LoudestVolume", {I::Volume(15)}, 1, 72, 119},
        SettingCase{"SilentVolume", {I::Volume(0)}, 1, 72, 0},
        SettingCase{
            "LastSettingWins", {I::Scale(0), I::Volume(3), I::Scale(2), I::Volume(9)}, 1, 84, 71},
        SettingCase{"StyleChangesNothing", {I::Style(2), I::Style(1)}, 1, 72, 55}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OtaParse, SettingsAndSlotsLastAcrossSongsAndBlocks) {
  const Bytes first =
      WriteOtaRingtone({OtaSong{true, u"x", {{0, 0, {I::Scale(2), I::Volume(15), I::Note(1, 2)}}}},
                        OtaSong{false, u"", {{0, 0, {}}}}});
  const Bytes second = Tone({{0, 0, {}}, {1, 0, {I::Note(1, 2)}}});
  const OtaRingtone tone = Parse(Blocks({first, second}));
  ASSERT_EQ(tone.error, OtaError::None);
  // The first note comes from the filled slot A. The second song and then the second block play
  // that slot again through empty patterns. The last note is in pattern B, which sets neither
  // scale nor volume and still gets 84 and 119, so the settings outlive the pattern that made
  // them.
  EXPECT_EQ(tone.events, (Events{NoteAt(0, 480, 84, 119), NoteAt(480, 480, 84, 119),
                                 NoteAt(960, 480, 84, 119), NoteAt(1440, 480, 84, 119)}));
}

TEST(OtaParse, UnicodeTitlesTakeSixteenBitsACharacter) {
  const OtaSong song{true, u"H\u00e9llo", {{0, 0, {I::Note(1, 2)}}}};
  const OtaRingtone wide = Parse(WriteOtaRingtone({song}, true));
  EXPECT_EQ(wide.error, OtaError::None);
  EXPECT_EQ(wide.events, (Events{NoteAt(0, 480, 72)}));

  // Unicode, then cancelled: the title is 8 bits a character again.
  OtaBitWriter out;
  // The four parts are programming, Unicode, its cancellation and the song. The cancellation is
  // one part made of two codes, 0x05 and 0x22, so no alignment comes between them.
  out.Put(4, 8);
  for (std::uint32_t code : {0x25u, 0x22u}) {
    out.Put(code, 7);
    out.Align();
  }
  out.Put(0x05, 7);
  out.Put(0x22, 7);
  out.Align();
  WriteOtaSong(out, song, false);
  // The next block starts without Unicode even after a block that switched it on.
  const Bytes narrow_again = WriteOtaRingtone({OtaSong{true, u"abc", {{0, 0, {I::Note(3, 2)}}}}});
  out.Put(2, 8);
  out.Put(0x25, 7);
  out.Align();
  out.Put(0x22, 7);
  out.Align();
  out.Put(0, 8);
  Bytes bytes = out.bytes();
  // Removes the closing zero just written, so that the parser goes on from the block that only
  // switches Unicode on to the one appended here. With the zero left in place the second note
  // would never be reached.
  bytes.pop_back();
  bytes.insert(bytes.end(), narrow_again.begin(), narrow_again.end());
  const OtaRingtone narrow = Parse(bytes);
  EXPECT_EQ(narrow.error, OtaError::None);
  EXPECT_EQ(narrow.events, (Events{NoteAt(0, 480, 72), NoteAt(480, 480, 74)}));
}

TEST(OtaParse, OtherSongTypesEndTheirPart) {
  OtaBitWriter out;
  out.Put(3, 8);
  out.Put(0x25, 7);
  out.Align();
  // The part's code and type take 7 + 3 = 10 bits, and the five filler bits below bring it to 15,
  // still inside its second byte. Skipping to the next byte boundary therefore passes over the
  // filler and lands on the following song.
  out.Put(0x1D, 7);
  out.Put(5, 3);  // a song type without meaning: nothing more is read, the part ends here
  out.Put(0x1F, 5);
  out.Align();
  WriteOtaSong(out, OtaSong{false, u"", {{0, 0, {I::Note(1, 2)}}}}, false);
  out.Put(0, 8);
  const OtaRingtone tone = Parse(out.bytes());
  EXPECT_EQ(tone.error, OtaError::None);
  // The one note starts at 0, so the part with the other song type has added no time either.
  EXPECT_EQ(tone.events, (Events{NoteAt(0, 480, 72)}));
}

// --- Malformed input -----------------------------------------------------------------------

Bytes Cut(Bytes bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// Writes a block with nothing but part codes: their count in 8 bits, each code in 7 bits padded to
// a byte, and the closing zero. The structure around the codes is complete, so an error found in
// it comes from the codes themselves.
Bytes Parts(std::initializer_list<std::uint32_t> codes) {
  OtaBitWriter out;
  out.Put(static_cast<std::uint32_t>(codes.size()), 8);
  for (std::uint32_t code : codes) {
    out.Put(code, 7);
    out.Align();
  }
  out.Put(0, 8);
  return out.bytes();
}

Bytes BadPatternHeader() {
  OtaBitWriter out;
  out.Put(2, 8);
  out.Put(0x25, 7);
  out.Align();
  out.Put(0x1D, 7);
  out.Put(2, 3);
  out.Put(1, 8);
  out.Put(1, 3);  // header code 1
  // Zero bits for the rest of the header keep the stream from ending early. The header code is
  // then the thing the parser has to object to, not a truncated field.
  out.Put(0, 14);
  out.Align();
  out.Put(0, 8);
  return out.bytes();
}

// Pattern A holding count copies of an instruction and played 16 times, then repeated.
std::vector<OtaPattern> Repeated(OtaInstruction instruction, std::size_t repeats) {
  // The pattern has 255 instructions and loop value 15 plays it 16 times, which makes 4080 played
  // instructions. Each empty pattern added below plays the stored slot another 4080 times at the
  // cost of a header, so a small stream can exceed the caps: 16 repeats make 17 * 4080 = 69,360.
  std::vector<OtaPattern> patterns = {{0, 15, std::vector<OtaInstruction>(255, instruction)}};
  for (std::size_t i = 0; i < repeats; ++i)
    patterns.push_back({0, 15, {}});
  return patterns;
}

// A broken stream with the error it must give and the number of events kept from before the break.
// The resolution matters only to the overflow case: at 0x80000000 ticks a quarter note the first
// note ends at 2^31, and the second would end at 2^32, which no longer fits in 32 bits.
struct MalformedCase {
  const char* name;
  Bytes bytes;
  OtaError error;
  std::size_t events;  // produced before the error
  std::uint32_t ticks_per_quarter_note = 480;
};

void PrintTo(const MalformedCase& c, std::ostream* os) {
  *os << c.name;
}

class OtaMalformedTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(OtaMalformedTest, StopsWithTheReasonAndKeepsWhatCameBefore) {
  const OtaRingtone tone = Parse(GetParam().bytes, GetParam().ticks_per_quarter_note);
  EXPECT_EQ(tone.error, GetParam().error);
  // Each reason for stopping maps to the same failure code, so a caller that needs to tell them
  // apart has to look at the error field.
  EXPECT_EQ(tone.status(), com::E_FAIL);
  EXPECT_EQ(tone.events.size(), GetParam().events);
}

// A complete tone that the cases below cut at different places. Losing just the last byte removes
// the closing zero after both notes were read, so that case expects two events together with
// Truncated.
const Bytes kTwoNotes = Tone({{0, 0, {I::Note(1, 2), I::Note(2, 2)}}});

INSTANTIATE_TEST_SUITE_P(
    OtaParse, OtaMalformedTest,
    ::testing::Values(
        MalformedCase{"Empty", {}, OtaError::Truncated, 0},
        MalformedCase{"NoClosingZero", Cut(kTwoNotes, kTwoNotes.size() - 1), OtaError::Truncated,
                      2},
        MalformedCase{"EndsInsideThePattern", Cut(kTwoNotes, 7), OtaError::Truncated, 0},
        MalformedCase{"EndsInsideTheTitle", Cut(WriteOtaRingtone({OtaSong{true, u"Title", {}}}), 5),
                      OtaError::Truncated, 0},
        MalformedCase{"FirstPartNotProgramming", Parts({0x1D}), OtaError::NotProgramming, 0},
        MalformedCase{"ProgrammingTwice", Parts({0x25, 0x25}), OtaError::UnknownPart, 0},
        MalformedCase{"UnknownPart", Parts({0x25, 0x30}), OtaError::UnknownPart, 0},
        MalformedCase{"PatternHeaderNotZero", BadPatternHeader(), OtaError::PatternHeader, 0},
        MalformedCase{"NoteValue13", Tone({{0, 0, {I::Note(1, 2), I::Note(13, 2), I::Note(1, 2)}}}),
                      OtaError::NoteValue, 1},
        MalformedCase{"NoteValue15", Tone({{0, 0, {I::Note(15, 2), I::Note(1, 2)}}}),
                      OtaError::NoteValue, 0},
        MalformedCase{"MoreNotesThanTheCap", Tone(Repeated(I::Note(1, 7), 16)),
                      OtaError::TooManyNotes, kMaxOtaNotes},
        MalformedCase{"MorePlayedInstructionsThanTheCap",
                      WriteOtaRingtone({OtaSong{true, u"", Repeated(I::Pause(7), 200)},
                                        OtaSong{true, u"", Repeated(I::Style(0), 200)}}),
                      OtaError::TooManyInstructions, 0},
        MalformedCase{"MoreTempoEventsThanTheCap", Tone(Repeated(I::Tempo(3), 1)),
                      OtaError::TooManyTempoEvents, kMaxOtaTempoEvents},
        MalformedCase{"TimeBeyondThirtyTwoBits", kTwoNotes, OtaError::TimeOverflow, 1, 0x80000000}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The import into a sequence ------------------------------------------------------------

class OtaImportTest : public ::testing::Test {
 protected:
  // The members are initialized in the order of their declaration, and this relies on it: the
  // interface is queried from the object, and the sink takes the log.
  OtaImportTest()
      : object_(com::make<CMIDISequence>()),
        seq_(object_.query<IMIDISequence>()),
        log_(std::make_shared<CallLog>()),
        sink_(com::make<RecordingSequenceSink>(log_)) {}

  // Kept out of the constructor so that a test can prepare the sequence first. Calls made before
  // Listen leave no entries in the log.
  void Listen() {
    connection_ = std::make_unique<Connection>(seq_.get(), IMIDISequenceEvents::iid, sink_.get());
  }
  com::HRESULT Import(const Bytes& bytes) {
    com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream(bytes);
    return seq_->ImportOtaRingtone(static_cast<com::IStream*>(stream.get()));
  }
  std::vector<std::uint32_t> TrackIds() const {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, track] : object_->tracks())
      ids.push_back(id);
    return ids;
  }
  // "on 0 ch0 60/55", "off 480 ch0 60/55", "tempo 0 [09 27 C0]" for every event of the track.
  std::vector<std::string> Describe(std::uint32_t track_id) const {
    std::vector<std::string> out;
    const CLocalMIDITrack& track = *object_->FindTrack(track_id);
    for (std::uint32_t id : track.list().ids()) {
      const CLocalMIDIEvent* e = track.Find(id);
      std::string line;
      if (const CLocalChannelEvent* c = AsChannel(e)) {
        // Every channel status other than note-on is shown as "off", which is unambiguous only
        // while the tracks under test hold no channel events but notes.
        line = (c->status() == status::kNoteOn ? "on " : "off ") + std::to_string(e->time_stamp()) +
               " ch" + std::to_string(c->channel()) + " " + std::to_string(c->data1()) + "/" +
               std::to_string(c->data2());
      } else if (const CLocalMetaEvent* m = AsMeta(e)) {
        char hex[8];
        line = "meta " + std::to_string(m->meta_type()) + " " + std::to_string(e->time_stamp());
        for (std::uint8_t b : track.DataOf(*m)) {
          std::snprintf(hex, sizeof hex, " %02X", b);
          line += hex;
        }
      }
      out.push_back(line);
    }
    return out;
  }

  com::ComPtr<CMIDISequence> object_;
  com::ComPtr<IMIDISequence> seq_;
  std::shared_ptr<CallLog> log_;
  com::ComPtr<RecordingSequenceSink> sink_;
  // Declared last and so destroyed first, while the sink and the sequence it was made from still
  // exist.
  std::unique_ptr<Connection> connection_;
};

TEST_F(OtaImportTest, FillsOneNewTrackOnChannelZeroAndAnnouncesEachEvent) {
  ASSERT_EQ(seq_->put_TicksPerQuarterNote(96), com::S_OK);
  ASSERT_EQ(seq_->put_PersistType(mtOne), com::S_OK);
  // Cleared so that the check for dirty at the end can be met only by the import, not by the two
  // properties set above.
  object_->SetDirty(false);
  Listen();

  ASSERT_EQ(Import(Tone({{0,
                          0,
                          {I::Tempo(12), I::Note(1, 2), I::Pause(3), I::Volume(15), I::Note(10, 3),
                           I::Tempo(14)}}})),
            com::S_OK);
  // A fresh sequence holds track 0. The import removes it and creates a new track, whose ID goes
  // on to 1 instead of starting over.
  EXPECT_EQ(TrackIds(), (std::vector<std::uint32_t>{1}));
  // Both tempo events at time 0, each placed after what stands at time 0 already.
  EXPECT_EQ(Describe(1), (std::vector<std::string>{"meta 81 0 09 27 C0", "on 0 ch0 72/55",
                                                   "meta 81 0 07 53 00", "off 96 ch0 72/55",
                                                   "on 144 ch0 81/119", "off 192 ch0 81/119"}));
  // The six events take the IDs 0 to 5 in the order they were inserted, not in list order: the
  // second tempo is number 5 though it stands third in the track. A note takes two IDs and is
  // announced once, so the two notes appear with 2 and 4.
  EXPECT_EQ(*log_, (Log{"seq.SequencePropertyChanged(1)", "seq.EventAdded(1,0)",
                        "seq.NoteAdded(1,2)", "seq.NoteAdded(1,4)", "seq.EventAdded(1,5)"}));
  std::uint32_t tpqn = 0;
  MIDITYPES type = mtZero;
  seq_->get_TicksPerQuarterNote(&tpqn);
  seq_->get_PersistType(&type);
  // A ringtone carries no resolution of its own, so the import works with the sequence's 96 ticks
  // and leaves it and the persist type as they were. The quarter note accordingly ends at 96, and
  // the eighth pause puts the next note at 144.
  EXPECT_EQ(tpqn, 96u);
  EXPECT_EQ(type, mtOne);
  EXPECT_TRUE(object_->dirty());
  ASSERT_EQ(object_->tempo_list().size(), 2u);
}

TEST_F(OtaImportTest, RefusesAMissingStreamBeforeClearing) {
  EXPECT_EQ(seq_->ImportOtaRingtone(nullptr), com::E_INVALIDARG);
  // The sequence object is a valid pointer but no stream. Track 0 is still there afterwards, so
  // the argument is checked before anything is cleared.
  EXPECT_EQ(seq_->ImportOtaRingtone(seq_.get()), com::E_INVALIDARG);
  EXPECT_EQ(TrackIds(), (std::vector<std::uint32_t>{0}));
}

// The track count tells how far the import got. With fewer than four bytes it fails with the old
// track already gone and no new one made. With four bytes the new track exists before parsing, so
// it remains, empty, even when the closing zero is missing.
struct ShortCase {
  const char* name;
  Bytes bytes;
  com::HRESULT result;
  std::size_t tracks;
};

void PrintTo(const ShortCase& c, std::ostream* os) {
  *os << c.name;
}

class OtaShortStreamTest : public OtaImportTest, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(OtaShortStreamTest, NeedsFourBytesAndAClosingZero) {
  EXPECT_EQ(Import(GetParam().bytes), GetParam().result);
  EXPECT_EQ(object_->tracks().size(), GetParam().tracks);
  if (!object_->tracks().empty()) {
    EXPECT_EQ(object_->FirstTrack()->event_count(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    OtaImport, OtaShortStreamTest,
    ::testing::Values(ShortCase{"FourZeroBytes", {0, 0, 0, 0}, com::S_OK, 1},
                      ShortCase{"ThreeZeroBytes", {0, 0, 0}, com::E_FAIL, 0},
                      ShortCase{"Empty", {}, com::E_FAIL, 0},
                      ShortCase{"FourBytesWithoutEnd", {1, 0x4A, 1, 0x4A}, com::E_FAIL, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OtaImportTest, ReadsFromTheFirstByteWhereverTheStreamStands) {
  com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream(Tone({{0, 0, {I::Note(1, 2)}}}));
  // Moves the stream into the middle of the data. Reading on from byte 3 would miss the block's
  // start, so the expected note proves that the import goes back to the beginning.
  ASSERT_EQ(stream->Seek(3, com::STREAM_SEEK_SET, nullptr), com::S_OK);
  ASSERT_EQ(seq_->ImportOtaRingtone(static_cast<com::IStream*>(stream.get())), com::S_OK);
  EXPECT_EQ(Describe(1), (std::vector<std::string>{"on 0 ch0 72/55", "off 480 ch0 72/55"}));
}

TEST_F(OtaImportTest, AFailureKeepsTheNotesBeforeIt) {
  EXPECT_EQ(Import(Tone({{0, 0, {I::Note(1, 2), I::Note(14, 2)}}})), com::E_FAIL);
  EXPECT_EQ(TrackIds(), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(Describe(1), (std::vector<std::string>{"on 0 ch0 72/55", "off 480 ch0 72/55"}));
}

TEST_F(OtaImportTest, AStandardMidiFileIsReadAsOneWithoutLoaded) {
  // A format 0 file with 0x60 = 96 ticks a quarter note and one track of 12 bytes: note 60 on at
  // time 0 with velocity 100, off after 96 ticks with velocity 64, then the end of track.
  const Bytes file = {'M',  'T',  'h',  'd',  0,    0,    0,    6,    0,    0,   0,    1,
                      0,    0x60, 'M',  'T',  'r',  'k',  0,    0,    0,    12,  0x00, 0x90,
                      0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
  Listen();
  ASSERT_EQ(Import(file), com::S_OK);
  ASSERT_EQ(TrackIds(), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(Describe(1), (std::vector<std::string>{"on 0 ch0 60/100", "off 96 ch0 60/64"}));
  std::uint32_t tpqn = 0;
  seq_->get_TicksPerQuarterNote(&tpqn);
  // Unlike a ringtone, a MIDI file brings its own resolution, and that replaces the one the
  // sequence had.
  EXPECT_EQ(tpqn, 96u);
  for (const std::string& call : *log_)
    EXPECT_NE(call, "seq.Loaded()");
}

// --- The import against inserting the events one by one ------------------------------------

// Every event of the ringtone inserted in turn into a new track through the track's note and
// meta operations, with their notifications: what the import must amount to.
com::HRESULT InsertOneByOne(CMIDISequence& sequence, const Bytes& bytes) {
  // Starts from the same state as the import, with the old tracks cleared and one new track made,
  // so that IDs and notifications can be compared directly.
  sequence.ClearAll();
  const std::uint32_t track_id = sequence.CreateTrack()->track_id();
  com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream(bytes);
  const OtaRingtone tone = ParseOtaRingtone(*stream, sequence.ticks_per_quarter_note());
  for (const OtaEvent& e : tone.events) {
    CLocalMIDITrack* track = sequence.FindTrack(track_id);
    if (e.kind == OtaEvent::Kind::Note) {
      EXPECT_EQ(track->InsertNote(0, e.time, e.time + e.length, e.pitch, e.velocity, true),
                com::S_OK);
    } else {
      // A tempo meta event stores its microseconds as three bytes, highest first: 600,000 is
      // 0x0927C0 and becomes 09 27 C0. It goes in at time 0 wherever the instruction stood in the
      // tone.
      const std::uint32_t us = e.microseconds_per_quarter;
      const std::uint8_t data[3] = {static_cast<std::uint8_t>(us >> 16),
                                    static_cast<std::uint8_t>(us >> 8),
                                    static_cast<std::uint8_t>(us)};
      EXPECT_EQ(track->InsertMetaEvent(0x51, 0, data, 3, false, true), com::S_OK);
    }
  }
  // Returned only after the events are inserted, because a broken tone keeps what came before the
  // error, just as the import does.
  return tone.status();
}

// Instructions of every kind at random: notes of every value, duration and specifier, pauses,
// scales, volumes and tempos, in patterns that loop and repeat.
Bytes RandomTone(unsigned seed) {
  // The C++ standard fixes the output sequence of mt19937, so a seed always gives the same tone
  // and a failure can be repeated.
  std::mt19937 rng(seed);
  std::vector<OtaPattern> patterns;
  for (int p = 0; p < 6; ++p) {
    OtaPattern pattern{
        static_cast<std::uint8_t>(rng() % 4), static_cast<std::uint8_t>(rng() % 3), {}};
    // The fifth pattern is left empty so that it plays whatever its slot holds; if nothing was
    // stored there, it adds nothing.
    const int count = p == 4 ? 0 : static_cast<int>(20 + rng() % 60);
    for (int i = 0; i < count; ++i) {
      const unsigned kind = rng() % 12;
      // Values stay within 0 to 12, with 0 being a pause. A value of 13 or more would be a parse
      // error and would cut the tone short at a random place.
      const auto value = static_cast<std::uint8_t>(rng() % 13);
      const auto duration = static_cast<std::uint8_t>(rng() % 8);
      const auto specifier = static_cast<std::uint8_t>(rng() % 4);
      if (kind == 0)
        pattern.instructions.push_back(I::Tempo(static_cast<std::uint8_t>(rng() % 32)));
      else if (kind == 1)
        pattern.instructions.push_back(I::Scale(static_cast<std::uint8_t>(rng() % 4)));
      else if (kind == 2)
        pattern.instructions.push_back(I::Volume(static_cast<std::uint8_t>(rng() % 16)));
      else
        pattern.instructions.push_back(I::Note(value, duration, specifier));
    }
    patterns.push_back(std::move(pattern));
  }
  return Tone(std::move(patterns));
}

struct SameAsOneByOneCase {
  const char* name;
  std::uint32_t ticks_per_quarter_note;
  Bytes bytes;
};

void PrintTo(const SameAsOneByOneCase& c, std::ostream* os) {
  *os << c.name;
}

class OtaImportSameAsOneByOneTest : public ::testing::TestWithParam<SameAsOneByOneCase> {};

// Records, IDs, note pairs, list order, indexes, counts, tempo list, delta times, the
// notifications and the bytes saved: all as if each event had been inserted in turn.
TEST_P(OtaImportSameAsOneByOneTest, EndsAsInsertingEachEventInTurn) {
  const SameAsOneByOneCase& c = GetParam();
  // Each run has its own sequence, log and sink, so nothing one side does can leak into the other.
  // The order of the members matters: the sink needs the log, and the connection must go before
  // the objects it joins.
  struct Run {
    com::ComPtr<CMIDISequence> sequence = com::make<CMIDISequence>();
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    com::ComPtr<RecordingSequenceSink> sink = com::make<RecordingSequenceSink>(log);
    std::unique_ptr<Connection> connection;
    com::HRESULT result = com::S_OK;
  };
  Run imported, inserted;
  for (Run* run : {&imported, &inserted}) {
    // The resolution is set before the connection is made, so both logs hold only what the import
    // or the insertion caused.
    ASSERT_EQ(run->sequence->put_TicksPerQuarterNote(c.ticks_per_quarter_note), com::S_OK);
    run->connection = std::make_unique<Connection>(run->sequence.query<IMIDISequence>().get(),
                                                   IMIDISequenceEvents::iid, run->sink.get());
  }
  com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream(c.bytes);
  imported.result = imported.sequence->ImportOtaRingtone(static_cast<com::IStream*>(stream.get()));
  inserted.result = InsertOneByOne(*inserted.sequence, c.bytes);
  EXPECT_EQ(imported.result, inserted.result);

  const CLocalMIDITrack* track = imported.sequence->FirstTrack();
  const CLocalMIDITrack* reference = inserted.sequence->FirstTrack();
  ASSERT_TRUE(track && reference);
  // Guards against a comparison that passes because both tracks are empty. That is why even the
  // case that ends in an error has valid notes ahead of the bad one.
  ASSERT_GT(reference->event_count(), 0u);
  EXPECT_EQ(testing::StateDump(*imported.sequence, track->track_id()),
            testing::StateDump(*inserted.sequence, reference->track_id()));
  // Delta times are asked for by event ID, in list order. ASSERT stops at the first difference,
  // since one wrong time would usually be followed by many more.
  for (const std::uint32_t id : reference->list().ids())
    ASSERT_EQ(track->DeltaTime(id), reference->DeltaTime(id)) << id;
  EXPECT_EQ(track->GetSizeMax(), reference->GetSizeMax());
  EXPECT_EQ(*imported.log, *inserted.log);

  std::vector<Bytes> saved;
  for (Run* run : {&imported, &inserted}) {
    com::ComPtr<com::MemoryStream> out = com::CreateMemoryStream();
    ASSERT_EQ(run->sequence->WriteSequence(*out, true), com::S_OK);
    saved.emplace_back(out->bytes().begin(), out->bytes().end());
  }
  EXPECT_EQ(saved[0], saved[1]);
}

// Many events at one time (resolutions 0 and 1 give most notes no length): note-offs and
// note-ons of equal pitches and tempo events between them.
const Bytes kCrowded =
    Tone({{0,
           1,
           {I::Tempo(3), I::Note(5, 2), I::Note(1, 7), I::Note(5, 0), I::Tempo(8), I::Note(12, 1),
            I::Note(3, 3), I::Tempo(9), I::Scale(0), I::Note(5, 2), I::Scale(3), I::Note(1, 6),
            I::Note(12, 2), I::Tempo(1)}},
          {1, 0, {I::Tempo(2), I::Note(12, 5), I::Note(2, 5)}},
          {0, 2, {}}});

// At resolution 0 every length is 0 and all events fall on time 0, which leaves their order wholly
// to the insertion rules. At 1 a whole note is 4 ticks, a quarter 1 and anything shorter 0, so
// only some events coincide. The last case stops at note value 14, so both sides must fail alike
// after one tempo and two notes.
INSTANTIATE_TEST_SUITE_P(
    OtaImport, OtaImportSameAsOneByOneTest,
    ::testing::Values(SameAsOneByOneCase{"CrowdedAtResolution0", 0, kCrowded},
                      SameAsOneByOneCase{"CrowdedAtResolution1", 1, kCrowded},
                      SameAsOneByOneCase{"CrowdedAtResolution480", 480, kCrowded},
                      SameAsOneByOneCase{"RandomAtResolution0", 0, RandomTone(1)},
                      SameAsOneByOneCase{"RandomAtResolution1", 1, RandomTone(2)},
                      SameAsOneByOneCase{"RandomAtResolution3", 3, RandomTone(3)},
                      SameAsOneByOneCase{"RandomAtResolution96", 96, RandomTone(4)},
                      SameAsOneByOneCase{"CutShortAtResolution0", 0,
                                         Tone({{0,
                                                0,
                                                {I::Tempo(4), I::Note(7, 3), I::Note(2, 3),
                                                 I::Note(14, 2), I::Note(9, 1)}}})}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tonebase
