// Loading and saving a sequence as a Standard MIDI File: the header, the chunks and what the
// sequence takes from them, the layouts of the two formats on saving, the file path and its
// errors, and the notifications of both.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/com/enum_unknown.h"
#include "platform/com/task_memory.h"
#include "platform/com/utf16.h"
#include "platform/files/save_failure_text.h"
#include "tests/support/run_without_privileges.h"
#include "tests/support/temp_dir.h"
#include "tests/tonebase/sequence/midi_file_bytes.h"
#include "tests/tonebase/support/recording_sinks.h"
#include "tonebase/model/byte_array.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

using file_testing::Bytes;
using file_testing::BytesOf;
using file_testing::FileHeader;
using file_testing::kEndOfTrack;
using file_testing::MidiFile;
using file_testing::operator+;
using file_testing::SequenceText;
using file_testing::StreamOf;
using file_testing::Texts;
using file_testing::TrackChunk;
using testing::CallLog;
using testing::Connection;
using testing::RecordingSequenceSink;
using Log = std::vector<std::string>;

// Two notes on channel 0 and a pitch bend: note-on 60 at 0, its note-off at 96, note-on 64 at 96.
const Bytes kNotes = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40,
                      0x00, 0x90, 0x40, 0x50, 0x10, 0xE0, 0x00, 0x40};
// The deltas 0, 0x60, 0 and 0x10 add up to the times 0, 96, 96 and 112. The end-of-track event
// that TrackChunk appends is not among the texts, since the loaded track does not list it.
const Texts kNotesText = {"0 90 3C 64", "96 80 3C 40", "96 90 40 50", "112 E0 00 40"};
// The data bytes 07 A1 20 are 500000 microseconds per quarter note, which is 120 beats per minute.
const Bytes kTempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};

// Delta and length are written as one plain byte each, so both have to stay below 128; a larger
// one would read as the start of a longer quantity. MetaText(0x03, "Lost") gives 00 FF 03 04 and
// the four letters.
Bytes MetaText(std::uint8_t type, const std::string& text, std::uint8_t delta = 0) {
  Bytes out = {delta, 0xFF, type, static_cast<std::uint8_t>(text.size())};
  for (const char c : text)
    out.push_back(static_cast<std::uint8_t>(c));
  return out;
}

// One sequence seen from several sides: object_ is the class itself, and seq_, stream_ and file_
// are interfaces queried from it, so a test that replaces object_ has to query again those it goes
// on using. Members are initialised in the order of their declaration, which is why object_ and
// log_ stand before what is made from them. connection_ stands last and is thus destroyed first,
// while the sequence and the sink still exist.
class MidiFileTest : public ::testing::Test {
 protected:
  MidiFileTest()
      : object_(com::make<CMIDISequence>()),
        seq_(object_.query<IMIDISequence>()),
        stream_(object_.query<com::IPersistStream>()),
        file_(object_.query<com::IPersistFile>()),
        log_(std::make_shared<CallLog>()),
        sink_(com::make<RecordingSequenceSink>(log_)) {}

  // The log stays empty until this is called, so tests call it after their preparations to record
  // just the step under test. A second call builds the new connection first and then destroys the
  // old one.
  void Listen() {
    connection_ = std::make_unique<Connection>(seq_.get(), IMIDISequenceEvents::iid, sink_.get());
  }

  com::HRESULT LoadBytes(const Bytes& bytes) { return stream_->Load(StreamOf(bytes).get()); }
  // Returns whatever reached the stream even when the save was expected to fail, so that a caller
  // can check that a refused save wrote nothing.
  Bytes SaveBytes(bool clear = true, com::HRESULT expected = com::S_OK) {
    com::ComPtr<com::MemoryStream> out = com::CreateMemoryStream();
    EXPECT_EQ(stream_->Save(out.get(), clear), expected);
    return BytesOf(*out);
  }
  std::vector<std::uint32_t> TrackIds() const {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, track] : object_->tracks())
      ids.push_back(id);
    return ids;
  }
  // Asking for the next ID really adds a track, so this belongs after the checks of the tracks
  // themselves. It answers 0 when no track came back.
  std::uint32_t NextTrackId() {
    com::ComPtr<IMIDITrack> track;
    EXPECT_EQ(seq_->AddTrack(track.put()), com::S_OK);
    std::uint32_t id = 0;
    if (track) track->get_TrackID(&id);
    return id;
  }
  std::uint32_t Ticks() {
    std::uint32_t ticks = 0;
    seq_->get_TicksPerQuarterNote(&ticks);
    return ticks;
  }
  MIDITYPES Type() {
    MIDITYPES type = mtZero;
    seq_->get_PersistType(&type);
    return type;
  }
  // A name is handed out with either result: the path with S_OK when there is a current file, the
  // pattern "*.mid" with S_FALSE when there is none. The string belongs to the caller, and the
  // TaskMemory object takes it over.
  std::string CurFile(com::HRESULT expected) {
    com::OLECHAR* name = nullptr;
    EXPECT_EQ(file_->GetCurFile(&name), expected);
    const com::TaskMemory<com::OLECHAR> owned(name);
    return name ? com::to_utf8(name) : "";
  }
  // The result of FindTrack is dereferenced unchecked, so the track has to exist. A new sequence
  // has track 0; after one load into it the first track of the file is 1.
  CLocalMIDITrack& Local(std::uint32_t id) { return *object_->FindTrack(id); }

  com::ComPtr<CMIDISequence> object_;
  com::ComPtr<IMIDISequence> seq_;
  com::ComPtr<com::IPersistStream> stream_;
  com::ComPtr<com::IPersistFile> file_;
  std::shared_ptr<CallLog> log_;
  com::ComPtr<RecordingSequenceSink> sink_;
  std::unique_ptr<Connection> connection_;
};

// --- Reading -------------------------------------------------------------------------------

TEST_F(MidiFileTest, HeaderFieldsSetTheFileProperties) {
  struct Case {
    const char* what;
    Bytes header;
    com::HRESULT result;
    MIDITYPES type;
    std::uint32_t ticks;  // as left by the load; 480 is the value before it
  };
  // The failing rows show how far the header gets before it is refused. The SMPTE division fails
  // after the format has been taken, so the type is already mtOne while the ticks stay 480. A
  // wrong header length or a header cut short changes neither, even though the short one still
  // holds the format bytes 0 and 1.
  const Case cases[] = {
      {"format 0", FileHeader(0, 0, 0x0060), com::S_OK, mtZero, 96},
      {"format 1", FileHeader(1, 0, 480), com::S_OK, mtOne, 480},
      {"format 2", FileHeader(2, 0, 240), com::S_OK, mtTwo, 240},
      {"format 5", FileHeader(5, 0, 120), com::S_OK, mtUnknown, 120},
      {"division 0 taken as it is", FileHeader(1, 0, 0), com::S_OK, mtOne, 0},
      {"SMPTE, 25 frames of 40 ticks", FileHeader(1, 0, 0xE728), com::E_FAIL, mtOne, 480},
      {"header length 7", FileHeader(1, 0, 96, 7) + Bytes{0}, com::E_FAIL, mtZero, 480},
      {"header cut short", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, com::E_FAIL, mtZero, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A load leaves type and ticks behind, so each case starts from a new sequence with its
    // default values. The interface pointers are queried again because the old ones would still
    // lead to the previous object.
    object_ = com::make<CMIDISequence>();
    seq_ = object_.query<IMIDISequence>();
    stream_ = object_.query<com::IPersistStream>();
    EXPECT_EQ(LoadBytes(c.header), c.result);
    EXPECT_EQ(Type(), c.type);
    EXPECT_EQ(Ticks(), c.ticks);
    // The default track is gone in the failing cases too: a load from a stream clears the sequence
    // even when the header is then refused.
    EXPECT_TRUE(TrackIds().empty());
  }
}

TEST_F(MidiFileTest, HeaderWithoutTracksLoadsCleanAndAnnouncesTheLoad) {
  Listen();
  ASSERT_EQ(LoadBytes(FileHeader(1, 0, 96)), com::S_OK);
  EXPECT_TRUE(TrackIds().empty());
  EXPECT_EQ(stream_->IsDirty(), com::S_FALSE);
  EXPECT_EQ(file_->IsDirty(), com::S_FALSE);
  // The default track goes first; nothing of the file is announced but its end.
  EXPECT_EQ(*log_, (Log{"seq.SequencePropertyChanged(1)", "seq.Loaded()"}));
}

TEST_F(MidiFileTest, LoadAnnouncesEveryClearedTrackBeforeTheNewContentAndLoadedOnceAtTheEnd) {
  // With the default track 0 these make three tracks, 0 to 2. That accounts for the three property
  // changes in the log and for the loaded tracks starting at 3.
  NextTrackId();
  NextTrackId();
  Listen();
  ASSERT_EQ(LoadBytes(MidiFile(1, 96, {kTempo, kNotes})), com::S_OK);
  EXPECT_EQ(*log_, (Log{"seq.SequencePropertyChanged(1)", "seq.SequencePropertyChanged(1)",
                        "seq.SequencePropertyChanged(1)", "seq.Loaded()"}));
  // Track IDs go on counting after those used before the load.
  EXPECT_EQ(TrackIds(), (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(SequenceText(*object_), (std::vector<Texts>{{"0 FF 51 07 A1 20"}, kNotesText}));
  EXPECT_EQ(Ticks(), 96u);
  EXPECT_EQ(stream_->IsDirty(), com::S_FALSE);
}

TEST_F(MidiFileTest, ChunkThatCannotBeReadIsDroppedAndUsesUpItsTrackId) {
  // The second chunk's length field is cut short.
  const Bytes file = MidiFile(1, 96, {kNotes}) + Bytes{'M', 'T', 'r', 'k', 0, 0};
  Bytes announcing_two = file;
  // Byte 11 is the low byte of the track count, after "MThd", four bytes of length, two of format
  // and the count's high byte. Without the change the header would announce one chunk, and the
  // broken one would not have to be read.
  announcing_two[11] = 2;
  ASSERT_EQ(LoadBytes(announcing_two), com::S_OK);
  ASSERT_EQ(TrackIds(), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(SequenceText(*object_), (std::vector<Texts>{kNotesText}));
  // ID 0 was the default track, 1 the good chunk and 2 the dropped one, so the next is 3.
  EXPECT_EQ(NextTrackId(), 3u);
}

TEST_F(MidiFileTest, DroppedChunkLeavesNothingOfItsEventsInTheSequence) {
  // Events without a chunk header, a name, a time signature and a note on channel 5, broken off
  // by a delta time that never ends; then a good chunk.
  const Bytes broken =
      MetaText(0x03, "Lost") + Bytes{0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08,
                                     0x00, 0x95, 0x3C, 0x64, 0x81, 0x81, 0x81, 0x81};
  ASSERT_EQ(LoadBytes(FileHeader(1, 2, 96) + broken + TrackChunk(kNotes)), com::S_OK);
  EXPECT_EQ(SequenceText(*object_), (std::vector<Texts>{kNotesText}));
  // The starting values differ from the expected ones, so a getter that wrote nothing would be
  // noticed.
  std::int32_t count = -1, numerator = 0;
  seq_->GetChannelEventCount(5, &count);
  EXPECT_EQ(count, 0);
  seq_->GetChannelEventCount(0, &count);
  // The four channel events of kNotes. Together with the count of 0 for channel 5 this shows that
  // the counts follow the tracks kept and not the events read.
  EXPECT_EQ(count, 4);
  seq_->get_TimeSigNumerator(&numerator);
  // 4 is the value of a sequence without a time signature; the dropped chunk held a 6, which would
  // show here if its reference had stayed behind.
  EXPECT_EQ(numerator, 4);
  com::BSTR name = nullptr;
  ASSERT_EQ(seq_->get_SequenceName(&name), com::S_OK);
  EXPECT_EQ(com::SysStringLen(name), 0u);
  com::SysFreeString(name);
}

TEST_F(MidiFileTest, AnnouncedChunksThatTheFileLacksMakeNoTracks) {
  Bytes file = MidiFile(1, 96, {kNotes});
  // Bytes 10 and 11 are the track count, which becomes 65535 for a file with one chunk.
  file[10] = 0xFF;
  file[11] = 0xFF;
  ASSERT_EQ(LoadBytes(file), com::S_OK);
  EXPECT_EQ(TrackIds(), (std::vector<std::uint32_t>{1}));
  // Each announced chunk takes an ID whether it is there or not: the load uses 1 to 65535, and the
  // next track gets 65536.
  EXPECT_EQ(NextTrackId(), 1u + 65535u);
}

TEST_F(MidiFileTest, ChunksOfOtherKindsAreSkippedWithoutUsingATrack) {
  const Bytes foreign = {'X', 'F', 'I', 'H', 0, 0, 0, 3, 0x90, 0x3C, 0x64};
  // The header announces two tracks, and both load although a foreign chunk lies between them, so
  // that chunk does not count as one of the two. Its data look like a note-on and are passed over
  // by its length. The last chunk claims 0x7FFFFFFF bytes that are not there, which must not turn
  // the load into a failure.
  const Bytes file = FileHeader(1, 2, 96) + TrackChunk(kTempo) + foreign + TrackChunk(kNotes) +
                     Bytes{'X', 'F', 'K', 'M', 0x7F, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(LoadBytes(file), com::S_OK);
  EXPECT_EQ(SequenceText(*object_), (std::vector<Texts>{{"0 FF 51 07 A1 20"}, kNotesText}));
}

TEST_F(MidiFileTest, ChunkLengthBoundsItsEventsAsFarAsTheFileReaches) {
  // A length far past the end reads to the end of the file; a length of 0 holds no events.
  const struct {
    std::uint8_t length;
    std::vector<Texts> tracks;
  } rows[] = {{0xFF, {kNotesText}}, {0x00, {Texts{}}}};
  // Bytes 18 to 21 are the chunk's length, after the 14 bytes of the file header and the four of
  // "MTrk". With all four at 0xFF the length is 0xFFFFFFFF. With all at 0 the track is still made,
  // but it is empty.
  for (const auto& row : rows) {
    Bytes file = MidiFile(0, 96, {kNotes});
    for (int i = 18; i < 22; ++i)
      file[i] = row.length;
    ASSERT_EQ(LoadBytes(file), com::S_OK);
    EXPECT_EQ(SequenceText(*object_), row.tracks) << int{row.length};
  }
}

// "MTrk", the length of the body, the body; no end-of-track event unless the body has one.
Bytes BareChunk(const Bytes& body) {
  // Only the body is counted, with nothing added for an end-of-track event as TrackChunk does, so
  // the length is exact for a body that ends without one.
  const auto n = static_cast<std::uint32_t>(body.size());
  return Bytes{'M',
               'T',
               'r',
               'k',
               static_cast<std::uint8_t>(n >> 24),
               static_cast<std::uint8_t>(n >> 16),
               static_cast<std::uint8_t>(n >> 8),
               static_cast<std::uint8_t>(n)} +
         body;
}

// Each chunk is read within its length: its end ends the track, and the next chunk starts
// where the length says, whatever the first one's last bytes were.
TEST_F(MidiFileTest, ChunkWithoutEndOfTrackOrWithACutLastEventEndsAtItsLength) {
  // These notes are on channel 1 while those of the first chunk are on channel 0, so an event that
  // strayed from one chunk into the other would show in the texts.
  const Bytes second = TrackChunk({0x00, 0x91, 0x40, 0x50, 0x10, 0x81, 0x40, 0x00});
  const Texts second_text = {"0 91 40 50", "16 81 40 00"};
  // In the second row the tempo event announces three data bytes and the chunk ends after one: the
  // event is dropped, not completed from the next chunk's header. In the third row the program
  // change after the end-of-track event is ignored, yet its bytes still count towards where the
  // next chunk starts.
  const struct {
    const char* what;
    Bytes first_chunk;
    Texts first_text;
  } rows[] = {
      {"without end-of-track", BareChunk(kNotes), kNotesText},
      {"last event cut", BareChunk(kNotes + Bytes{0x00, 0xFF, 0x51, 0x03, 0x07}), kNotesText},
      {"end-of-track before the end", BareChunk(kNotes + kEndOfTrack + Bytes{0x00, 0xC0, 0x01}),
       kNotesText},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(LoadBytes(FileHeader(1, 2, 96) + row.first_chunk + second), com::S_OK);
    EXPECT_EQ(SequenceText(*object_), (std::vector<Texts>{row.first_text, second_text}));
  }
}

TEST_F(MidiFileTest, StreamIsReadFromItsFirstByteWhateverItsPosition) {
  com::ComPtr<com::MemoryStream> in = StreamOf(MidiFile(0, 96, {kNotes}));
  // Position 20 lies inside the chunk's length field, so reading on from there would find neither
  // a file header nor a chunk header.
  in->Seek(20, com::STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(stream_->Load(in.get()), com::S_OK);
  EXPECT_EQ(SequenceText(*object_), (std::vector<Texts>{kNotesText}));
  EXPECT_EQ(stream_->Load(nullptr), com::E_INVALIDARG);
}

TEST_F(MidiFileTest, TrackWithoutFileHeaderBecomesOneTrackAndKeepsTheProperties) {
  // Both values differ from the defaults of a new sequence (format 0 and 480 ticks), so the checks
  // below can tell that they were kept and not set anew.
  seq_->put_PersistType(mtOne);
  seq_->put_TicksPerQuarterNote(240);
  Listen();
  ASSERT_EQ(LoadBytes(TrackChunk(kNotes)), com::S_OK);
  EXPECT_EQ(SequenceText(*object_), (std::vector<Texts>{kNotesText}));
  EXPECT_EQ(Type(), mtOne);
  EXPECT_EQ(Ticks(), 240u);
  // Unlike a load with a file header, this one leaves the sequence dirty and does not announce
  // Loaded; only the clearing of the default track is heard.
  EXPECT_EQ(stream_->IsDirty(), com::S_OK);
  EXPECT_EQ(*log_, (Log{"seq.SequencePropertyChanged(1)"}));

  // Events that cannot be read leave no track behind.
  EXPECT_EQ(LoadBytes({0x00, 0x3C, 0x40}), com::E_FAIL);
  // The track of the earlier load is gone as well, since the sequence was cleared before the
  // events were read. They are a delta of 0 and then the data byte 3C with no status before it.
  EXPECT_TRUE(TrackIds().empty());
}

TEST_F(MidiFileTest, ReferencesNameTheLastEventOfTheirKindAndTheNameComesFromTheFirstChunk) {
  // The second data byte of a time signature is a power of two: 03 02 means 3/4, and 06 03 below
  // means 6/8.
  const Bytes three_four = {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08};
  const Bytes six_eight = {0x00, 0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08};
  ASSERT_EQ(
      LoadBytes(MidiFile(1, 96,
                         {MetaText(0x03, "Tune") + three_four + MetaText(0x02, "(c) A"),
                          MetaText(0x03, "Bass") + MetaText(0x02, "(c) B"), six_eight + kNotes})),
      com::S_OK);
  com::BSTR text = nullptr;
  ASSERT_EQ(seq_->get_SequenceName(&text), com::S_OK);
  EXPECT_EQ(com::to_utf8(com::bstr_view(text)), "Tune");
  com::SysFreeString(text);
  ASSERT_EQ(seq_->get_CopyrightNotice(&text), com::S_OK);
  EXPECT_EQ(com::to_utf8(com::bstr_view(text)), "(c) B");
  com::SysFreeString(text);
  std::int32_t numerator = 0, denominator = 0;
  seq_->get_TimeSigNumerator(&numerator);
  seq_->get_TimeSigDenominator(&denominator);
  EXPECT_EQ(numerator, 6);
  EXPECT_EQ(denominator, 8);
  // Each track knows its own name event.
  EXPECT_EQ(com::to_utf8(Local(2).GetTrackname()), "Bass");
}

// A set-tempo event at a delta time, its data the microseconds per quarter note.
Bytes Tempo(std::uint32_t microseconds, std::uint8_t delta = 0) {
  // The value is written in 24 bits, high byte first, so it has to stay below 0x1000000: 500000
  // gives 07 A1 20. The delta is a single byte and has to stay below 128.
  return {delta,
          0xFF,
          0x51,
          0x03,
          static_cast<std::uint8_t>(microseconds >> 16),
          static_cast<std::uint8_t>(microseconds >> 8),
          static_cast<std::uint8_t>(microseconds)};
}

struct TempoOrderCase {
  const char* name;
  std::vector<Bytes> bodies;
  // The microseconds of the sequence's tempo events in the order of its tempo list.
  std::vector<std::uint32_t> order;
};

class TempoOrderTest : public MidiFileTest, public ::testing::WithParamInterface<TempoOrderCase> {};

// Of tempo events at one tick the later in the file is the one in force, so the tempo list
// keeps them in file order; a player that applies them in list order then plays 120 bpm
// followed by 60 bpm at 60 bpm.
TEST_P(TempoOrderTest, EqualTimesKeepTheFileOrder) {
  ASSERT_EQ(LoadBytes(MidiFile(1, 96, GetParam().bodies)), com::S_OK);
  std::vector<std::uint32_t> order;
  for (const EventRef& ref : object_->tempo_list()) {
    // The list holds references, which are resolved through the sequence; the data bytes are
    // fetched separately with the same reference.
    const CLocalMetaEvent* tempo = AsMeta(object_->Resolve(ref));
    ASSERT_NE(tempo, nullptr);
    const std::span<const std::uint8_t> data = object_->ResolvedData(ref);
    ASSERT_EQ(data.size(), 3u);
    order.push_back(std::uint32_t{data[0]} << 16 | std::uint32_t{data[1]} << 8 | data[2]);
  }
  EXPECT_EQ(order, GetParam().order);

  // The sequence-wide enumerator of tempo events hands them out in the same order.
  com::ComPtr<com::IUnknown> unknown;
  ASSERT_EQ(seq_->EnumMIDIEvents(-1, 0xFF51, 0, unknown.put()), com::S_OK);
  const auto events = unknown.query<com::IEnumUnknown>();
  ASSERT_TRUE(events);
  std::vector<std::uint32_t> enumerated;
  // Events are fetched one at a time until Next answers something other than S_OK. The item is
  // declared inside the loop, so put() gets an empty pointer in each pass.
  for (;;) {
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    if (events->Next(1, item.put(), &fetched) != com::S_OK) break;
    com::ComPtr<IMIDIMetaEvent> meta = item.query<IMIDIMetaEvent>();
    ASSERT_TRUE(meta);
    com::VARIANT data;
    ASSERT_EQ(meta->get_MetaData(&data), com::S_OK);
    // The name has to be qualified: the using declaration for file_testing::BytesOf at the top
    // hides the function of the same name in tonebase, which takes a VARIANT.
    const auto bytes = tonebase::BytesOf(data);
    ASSERT_TRUE(bytes && bytes->size() == 3);
    enumerated.push_back(std::uint32_t{(*bytes)[0]} << 16 | std::uint32_t{(*bytes)[1]} << 8 |
                         (*bytes)[2]);
  }
  EXPECT_EQ(enumerated, GetParam().order);
}

// At the 96 ticks per quarter these files use, the delta 0x60 makes the note exactly a quarter
// long.
const Bytes kQuarterNote = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40};

// The values are chosen so that sorting them would be noticed: three tempos at tick 0 run 300000,
// 400000, 200000. In the last case both tracks have events at ticks 0 and 10; time comes first and
// then the order of the tracks, which gives 400000, 700000, 450000, 800000.
INSTANTIATE_TEST_SUITE_P(
    MidiFile, TempoOrderTest,
    ::testing::Values(
        TempoOrderCase{
            "FastThenSlow", {Tempo(500000) + Tempo(1000000) + kQuarterNote}, {500000, 1000000}},
        TempoOrderCase{"ThreeAtZeroThenOneLater",
                       {Tempo(300000) + Tempo(400000) + Tempo(200000) + Tempo(600000, 96)},
                       {300000, 400000, 200000, 600000}},
        TempoOrderCase{"OneTickInTwoTracks",
                       {Tempo(400000) + Tempo(450000, 10), Tempo(700000) + Tempo(800000, 10)},
                       {400000, 700000, 450000, 800000}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Writing -------------------------------------------------------------------------------

TEST_F(MidiFileTest, NewSequenceSavesAHeaderAndOneEmptyChunk) {
  const Bytes empty_chunk = TrackChunk({});
  // A new sequence has format 0, 480 ticks per quarter and one empty track, so the chunk holds an
  // end-of-track event alone.
  EXPECT_EQ(SaveBytes(), FileHeader(0, 1, 480) + empty_chunk);
  // Format 1 splits no channel events out of an empty track.
  seq_->put_PersistType(mtOne);
  EXPECT_EQ(SaveBytes(), FileHeader(1, 1, 480) + empty_chunk);
}

TEST_F(MidiFileTest, FormatOneGivesTheChannelEventsOfTheFirstTrackAChunkOfTheirOwn) {
  // Optimised saving is switched off so that every status byte and note-off velocity is written as
  // it stands in kNotes and the bytes can be compared directly.
  seq_->put_OptimisedSaveMode(0);
  ASSERT_EQ(LoadBytes(MidiFile(1, 96, {kTempo + kNotes, kNotes})), com::S_OK);
  const Bytes saved = SaveBytes();
  // Two tracks are saved as three chunks: the tempo stays in the first, its notes follow as the
  // second, and the old second track becomes the third. The track count in the header has to
  // follow, from 2 to 3.
  EXPECT_EQ(saved, MidiFile(1, 96, {kTempo, kNotes, kNotes}));
  ASSERT_EQ(LoadBytes(saved), com::S_OK);
  EXPECT_EQ(SequenceText(*object_),
            (std::vector<Texts>{{"0 FF 51 07 A1 20"}, kNotesText, kNotesText}));
  // A conductor track stays one chunk.
  EXPECT_EQ(SaveBytes(), saved);
}

TEST_F(MidiFileTest, FormatZeroMergesEveryTrackIntoOneChunkInTimeOrder) {
  // An optimised save would write the note-offs as note-ons with velocity 0, and the velocity 40
  // expected below at tick 96 would be lost.
  seq_->put_OptimisedSaveMode(0);
  const Bytes late_notes = {0x50, 0x91, 0x30, 0x40, 0x20, 0x81, 0x30, 0x00};  // 80 on, 112 off
  ASSERT_EQ(LoadBytes(MidiFile(1, 96, {kTempo + kNotes, late_notes})), com::S_OK);
  seq_->put_PersistType(mtZero);
  ASSERT_EQ(LoadBytes(SaveBytes()), com::S_OK);
  // At 112 the note-off goes before the pitch bend, as the ordering rule places note-offs.
  EXPECT_EQ(SequenceText(*object_),
            (std::vector<Texts>{{"0 FF 51 07 A1 20", "0 90 3C 64", "80 91 30 40", "96 80 3C 40",
                                 "96 90 40 50", "112 81 30 00", "112 E0 00 40"}}));
}

TEST_F(MidiFileTest, OptimisedSaveUsesRunningStatusAndNoteOnsForNoteOffs) {
  ASSERT_EQ(LoadBytes(MidiFile(0, 96, {kNotes})), com::S_OK);
  // The mode is not set here, as a new sequence saves optimised. The note-off at 96 becomes a
  // note-on with velocity 0 (60 3C 00), so it and the next note-on share the status 90 and leave
  // it out. The pitch bend has another status and writes it.
  EXPECT_EQ(SaveBytes(), MidiFile(0, 96,
                                  {{0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00, 0x00, 0x40, 0x50,
                                    0x10, 0xE0, 0x00, 0x40}}));
}

TEST_F(MidiFileTest, OptimisedSaveKeepsTheStatusBeforeAFirstDataByteAbove127) {
  // The second note-on's pitch byte is 0x90: left without its status byte it would read as one.
  seq_->put_TicksPerQuarterNote(96);
  Local(0).InsertChannelEvent(0x90, 0, 0, 0x3C, 0x40, false);
  Local(0).InsertChannelEvent(0x90, 0, 0, 0x90, 0x40, false);
  Local(0).InsertChannelEvent(0x90, 0, 0, 0x40, 0x40, false);
  // The notes are saved with the pitches 3C, 40 and 90, not in the order of insertion. The middle
  // one goes without its status byte; the last repeats it although the status has not changed.
  EXPECT_EQ(SaveBytes(),
            MidiFile(0, 96, {{0x00, 0x90, 0x3C, 0x40, 0x00, 0x40, 0x40, 0x00, 0x90, 0x90, 0x40}}));
}

TEST_F(MidiFileTest, GapsLongerThanADeltaTimeHoldsAreNotSaved) {
  // 0x0FFFFFFF ticks fit in a delta time; one more would be written as a gap of 0.
  Local(0).InsertChannelEvent(0xC0, 0, 0x0FFFFFFF, 1, 0, false);
  ASSERT_EQ(LoadBytes(SaveBytes()), com::S_OK);
  EXPECT_EQ(SequenceText(*object_), (std::vector<Texts>{{"268435455 C0 01"}}));
  // The load replaced track 0, so the track is now 1. The new event lies 0x10000000 ticks after
  // the one at 0x0FFFFFFF, one more than a delta time can hold: it is the gap between neighbours
  // that counts, not the time itself.
  Local(1).InsertChannelEvent(0xC0, 0, 0x10000000 + 0x0FFFFFFF, 2, 0, false);
  SaveBytes(true, com::E_FAIL);
  EXPECT_EQ(stream_->IsDirty(), com::S_OK);
}

TEST_F(MidiFileTest, SequenceWithoutTracksWritesNothing) {
  ASSERT_EQ(seq_->Reset(), com::S_OK);
  // The save still answers S_OK, which SaveBytes checks by default; not even a file header is
  // written.
  EXPECT_TRUE(SaveBytes().empty());
}

TEST_F(MidiFileTest, SavesWithoutAFileLayoutAreRefusedBeforeAnyByteIsWritten) {
  struct Case {
    const char* what;
    MIDITYPES type;
    std::uint32_t ticks;
  };
  // 40000 lies above 0x7FFF and so sets the bit that marks an SMPTE division. 0x10000 + 480 would
  // pass as 480 if it were cut to 16 bits before the check.
  const Case cases[] = {
      {"format 2", mtTwo, 480},
      {"unknown format", mtUnknown, 480},
      {"division with bit 15 set", mtOne, 40000},
      {"division beyond 16 bits", mtZero, 0x10000 + 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seq_->put_PersistType(c.type);
    seq_->put_TicksPerQuarterNote(c.ticks);
    EXPECT_TRUE(SaveBytes(true, com::E_FAIL).empty());
    EXPECT_EQ(stream_->IsDirty(), com::S_OK);
  }
  EXPECT_EQ(stream_->Save(nullptr, true), com::E_INVALIDARG);
}

TEST_F(MidiFileTest, SaveClearsTheDirtyFlagsOnlyWhenAsked) {
  for (const MIDITYPES type : {mtZero, mtOne}) {
    seq_->put_PersistType(type);
    // Inserting makes sequence and track dirty again in the second pass, after the first has
    // cleared both flags. Saving replaces no tracks, so track 0 remains valid throughout.
    Local(0).InsertChannelEvent(0x90, 0, 0, 60, 100, false);
    SaveBytes(false);
    EXPECT_EQ(stream_->IsDirty(), com::S_OK);
    EXPECT_EQ(Local(0).IsDirty(), com::S_OK);
    SaveBytes(true);
    EXPECT_EQ(stream_->IsDirty(), com::S_FALSE);
    EXPECT_EQ(Local(0).IsDirty(), com::S_FALSE);
  }
}

TEST_F(MidiFileTest, ClassIdIsThatOfTheSequence) {
  com::CLSID clsid{};
  ASSERT_EQ(stream_->GetClassID(&clsid), com::S_OK);
  EXPECT_EQ(clsid, CLSID_MIDISequence);
  ASSERT_EQ(file_->GetClassID(&clsid), com::S_OK);
  EXPECT_EQ(clsid, CLSID_MIDISequence);
}

// Every note of the sequence as (channel, pitch, start, length), sorted; a note-on without a
// note-off has length -1.
std::vector<std::tuple<int, int, std::uint32_t, std::int64_t>> NotesOf(const CMIDISequence& seq) {
  // The track is left out of the tuple and the list is sorted, because a save may split or merge
  // tracks without changing the notes. The length is computed in 64 bits with a sign, which keeps
  // -1 for a missing note-off apart from the length 0 of a note that ends where it begins.
  std::vector<std::tuple<int, int, std::uint32_t, std::int64_t>> notes;
  for (const auto& [id, track] : seq.tracks()) {
    for (EventList::Iterator it = track->list().begin(); !it.at_end(); ++it) {
      const CLocalChannelEvent* on = AsChannel(track->Find(*it));
      if (!on || on->status() != status::kNoteOn) continue;
      const CLocalMIDIEvent* off = track->Find(on->note_off_id());
      notes.emplace_back(on->channel(), on->data1(), on->time_stamp(),
                         off ? std::int64_t{off->time_stamp()} - on->time_stamp() : -1);
    }
  }
  std::sort(notes.begin(), notes.end());
  return notes;
}

class NoteRoundTripTest : public MidiFileTest, public ::testing::WithParamInterface<MIDITYPES> {};

// Notes that begin and end at one tick, among others, in both tracks: a save of either format
// keeps each note-on before its note-off, so the notes read back as they were.
TEST_P(NoteRoundTripTest, SaveAndReloadKeepEveryNoteZeroLengthOnesIncluded) {
  const Bytes first = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xC0, 0x05, 0x00, 0x90,
                       0x3C, 0x64, 0x00, 0x80, 0x3C, 0x40, 0x00, 0x90, 0x3E, 0x64, 0x60, 0x80,
                       0x3E, 0x40, 0x00, 0x90, 0x40, 0x64, 0x00, 0x80, 0x40, 0x40};
  // On pitch 67 a note from 48 to 96 ends at the very tick where another begins and ends. Three
  // events of one pitch thus share tick 96, and a change in their order would give the notes other
  // lengths.
  const Bytes second = {0x00, 0x91, 0x3C, 0x64, 0x00, 0x81, 0x3C, 0x40, 0x30, 0x91, 0x43, 0x64,
                        0x30, 0x81, 0x43, 0x40, 0x00, 0x91, 0x43, 0x50, 0x00, 0x81, 0x43, 0x40};
  ASSERT_EQ(LoadBytes(MidiFile(1, 96, {first, second})), com::S_OK);
  const auto notes = NotesOf(*object_);
  ASSERT_EQ(notes, (decltype(notes){{0, 60, 0, 0},
                                    {0, 62, 0, 96},
                                    {0, 64, 96, 0},
                                    {1, 60, 0, 0},
                                    {1, 67, 48, 48},
                                    {1, 67, 96, 0}}));

  // The file was loaded as format 1, so the parameter alone decides the layout: format 0 merges
  // both tracks into one chunk, format 1 splits the channel events from the first.
  ASSERT_EQ(seq_->put_PersistType(GetParam()), com::S_OK);
  const Bytes saved = SaveBytes();
  const com::ComPtr<CMIDISequence> reread = com::make<CMIDISequence>();
  ASSERT_EQ(reread->Load(StreamOf(saved).get()), com::S_OK);
  EXPECT_EQ(NotesOf(*reread), notes);
}

INSTANTIATE_TEST_SUITE_P(MidiFile, NoteRoundTripTest, ::testing::Values(mtZero, mtOne),
                         [](const auto& info) {
                           return std::string(info.param == mtZero ? "FormatZero" : "FormatOne");
                         });

// --- Files ---------------------------------------------------------------------------------

class MidiFilePathTest : public MidiFileTest {
 protected:
  // The string is returned by value, so Path(...).c_str() is valid only until the end of the full
  // expression: fine as an argument, but not to be stored.
  std::u16string Path(const std::string& name) const {
    return com::to_utf16((dir_ / name).string());
  }
  void Write(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // whole file is there when the function returns.
    std::ofstream(dir_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened reads as empty, without an error.
  Bytes Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // A directory is listed in no particular order, so the names are sorted. Tests compare the full
  // list to notice temporary files that a save left behind.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TempDir dir_;
};

TEST_F(MidiFilePathTest, LoadReadsTheFileAndRemembersItsName) {
  Write("tune.mid", MidiFile(0, 96, {kNotes}));
  EXPECT_EQ(CurFile(com::S_FALSE), "*.mid");
  Listen();
  ASSERT_EQ(file_->Load(Path("tune.mid").c_str(), 0), com::S_OK);
  EXPECT_EQ(SequenceText(*object_), (std::vector<Texts>{kNotesText}));
  EXPECT_EQ(CurFile(com::S_OK), (dir_ / "tune.mid").string());
  EXPECT_EQ(file_->IsDirty(), com::S_FALSE);
  EXPECT_EQ(*log_, (Log{"seq.SequencePropertyChanged(1)", "seq.Loaded()"}));
}

TEST_F(MidiFilePathTest, LoadFailuresLeaveTheSequenceAsItWas) {
  Write("short.mid", {'M', 'T', 'h', 'd'});
  Write("huge.mid", {});
  // The file is lengthened to 1,000,000,001 bytes without writing any data from here.
  std::filesystem::resize_file(dir_ / "huge.mid", 1'000'000'001);
  std::filesystem::create_directory(dir_ / "folder.mid");
  struct Case {
    const char* name;
    com::HRESULT result;
  };
  const Case cases[] = {
      {"missing.mid", com::STG_E_FILENOTFOUND},
      {"no-folder/tune.mid", com::STG_E_FILENOTFOUND},
      {"short.mid", com::E_FAIL},
      {"huge.mid", com::E_FAIL},
      {"folder.mid", com::E_ACCESSDENIED},
  };
  Listen();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_->Load(Path(c.name).c_str(), 0), c.result);
  }
  // This is where a load by path differs from one by stream: a stream holding only "MThd" also
  // gives E_FAIL but leaves the sequence without tracks, whereas here track 0 survives and nothing
  // is announced.
  EXPECT_EQ(TrackIds(), (std::vector<std::uint32_t>{0}));
  EXPECT_EQ(CurFile(com::S_FALSE), "*.mid");
  EXPECT_TRUE(log_->empty());
  EXPECT_EQ(file_->Load(nullptr, 0), com::E_INVALIDARG);
}

TEST_F(MidiFilePathTest, RingtoneExtensionsInAnyCaseGoToTheRingtoneImport) {
  // A ringtone of one pattern: tempo, then the note A for a quarter.
  const Bytes ringtone = {0x02, 0x4A, 0x3A, 0x80, 0x40, 0x00, 0x51, 0x86, 0x90, 0x00};
  for (const char* name : {"tone.OTT", "tone.ota"}) {
    SCOPED_TRACE(name);
    Write(name, ringtone);
    // Both names share one fixture, so the log is emptied in each pass; otherwise the Loaded of
    // the first file would be counted again for the second.
    log_->clear();
    Listen();
    ASSERT_EQ(file_->Load(Path(name).c_str(), 0), com::S_OK);
    ASSERT_EQ(object_->tracks().size(), 1u);
    EXPECT_GT(object_->FirstTrack()->event_count(), 0u);
    // The import leaves the sequence dirty; the file load announces it once.
    EXPECT_EQ(file_->IsDirty(), com::S_OK);
    EXPECT_EQ(CurFile(com::S_OK), (dir_ / name).string());
    EXPECT_EQ(std::count(log_->begin(), log_->end(), "seq.Loaded()"), 1);
  }
  // The same bytes under another name are no Standard MIDI File.
  Write("tone.mid", ringtone);
  EXPECT_EQ(file_->Load(Path("tone.mid").c_str(), 0), com::E_FAIL);
}

TEST_F(MidiFilePathTest, DotInAFolderNameIsNoExtension) {
  std::filesystem::create_directory(dir_ / "ring.ott");
  Write("ring.ott/tune", MidiFile(0, 96, {kNotes}));
  ASSERT_EQ(file_->Load(Path("ring.ott/tune").c_str(), 0), com::S_OK);
  EXPECT_EQ(SequenceText(*object_), (std::vector<Texts>{kNotesText}));
  // Being clean shows which path was taken, since the ringtone import leaves the sequence dirty.
  EXPECT_EQ(file_->IsDirty(), com::S_FALSE);
}

TEST_F(MidiFilePathTest, SaveReplacesTheFileAndRemembersItsNameWhenAsked) {
  Write("tune.mid", {'o', 'l', 'd'});
  seq_->put_TicksPerQuarterNote(96);
  Listen();
  ASSERT_EQ(file_->Save(Path("tune.mid").c_str(), true), com::S_OK);
  // The body list holds one empty body, so the expected file is a header and a chunk with an
  // end-of-track event alone; nothing of the three old bytes remains.
  EXPECT_EQ(Read("tune.mid"), MidiFile(0, 96, {{}}));
  EXPECT_EQ(file_->IsDirty(), com::S_FALSE);
  EXPECT_EQ(CurFile(com::S_OK), (dir_ / "tune.mid").string());
  EXPECT_EQ(*log_, (Log{"seq.DataChanged()"}));

  // Without a name, the current file.
  seq_->put_TicksPerQuarterNote(120);
  // The second argument is false, yet the dirty flag is cleared: without a name the save goes to
  // the current file and does not count as a copy.
  ASSERT_EQ(file_->Save(nullptr, false), com::S_OK);
  EXPECT_EQ(Read("tune.mid"), MidiFile(0, 120, {{}}));
  EXPECT_EQ(file_->IsDirty(), com::S_FALSE);
  EXPECT_EQ(Files(), (std::vector<std::string>{"tune.mid"}));
}

TEST_F(MidiFilePathTest, SaveOfACopyKeepsTheDirtyFlagAndTheCurrentFile) {
  seq_->put_TicksPerQuarterNote(96);
  Local(0).InsertChannelEvent(0xC0, 0, 0, 5, 0, false);
  Listen();
  // With a name and false as the second argument the save is a copy. The data are written and
  // DataChanged is announced, but the flags of sequence and track and the current file stay as
  // they were.
  ASSERT_EQ(file_->Save(Path("copy.mid").c_str(), false), com::S_OK);
  EXPECT_EQ(Read("copy.mid"), MidiFile(0, 96, {{0x00, 0xC0, 0x05}}));
  EXPECT_EQ(file_->IsDirty(), com::S_OK);
  EXPECT_EQ(Local(0).IsDirty(), com::S_OK);
  EXPECT_EQ(CurFile(com::S_FALSE), "*.mid");
  EXPECT_EQ(*log_, (Log{"seq.DataChanged()"}));
}

TEST_F(MidiFilePathTest, SaveTargetsThatCannotBeWrittenAreRefused) {
  std::filesystem::create_directory(dir_ / "folder.mid");
  struct Case {
    const char* name;
    com::HRESULT result;
  };
  const Case cases[] = {
      {"no-folder/tune.mid", com::STG_E_FILENOTFOUND},
      {"folder.mid", com::STG_E_ACCESSDENIED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(file_->Save(Path(c.name).c_str(), true), c.result);
  }
  // No current file to save to.
  EXPECT_EQ(file_->Save(nullptr, true), com::STG_E_FILENOTFOUND);
  // The refused saves must not leave a temporary file in the folder either.
  EXPECT_EQ(Files(), (std::vector<std::string>{"folder.mid"}));
}

TEST_F(MidiFilePathTest, SavesKilledHalfWayLeaveNothingOnceTheNextSaveRuns) {
  // Big enough that a save takes a while: a kill lands anywhere in it.
  for (int i = 0; i < 20000; ++i)
    object_->FirstTrack()->InsertChannelEvent(0x90, 0, 10 * i, 60, 100, false);
  ASSERT_EQ(file_->Save(Path("big.mid").c_str(), true), com::S_OK);
  const Bytes saved = Read("big.mid");
  // The wait before the kill grows by 3 ms each round, from 2 to 35 ms, so that the kills fall at
  // different points of a save.
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child saves over and over until it is killed and so never returns into the test
    // framework. SIGKILL cannot be caught, so no cleanup runs in the child. The content is the
    // same each time, and a finished save therefore matches the saved bytes as well.
    if (child == 0) {
      while (true)
        file_->Save(Path("big.mid").c_str(), true);
    }
    ::usleep(static_cast<useconds_t>(2000 + 3000 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Whatever moment the kill took, the file is whole.
    EXPECT_EQ(Read("big.mid"), saved);
  }
  // Leftovers of the killed saves may lie in the folder until now; this save has to remove them,
  // which is why the list of files is checked only afterwards.
  ASSERT_EQ(file_->Save(Path("big.mid").c_str(), true), com::S_OK);
  EXPECT_EQ(Files(), (std::vector<std::string>{"big.mid"}));
}

TEST_F(MidiFilePathTest, SaveIntoAReadOnlyFolderIsRefusedAndSaysWhy) {
  Write("tune.mid", {'o', 'l', 'd'});
  // The file itself is open to everyone, so that a refusal can only come from the folder.
  std::filesystem::permissions(dir_ / "tune.mid", std::filesystem::perms::all);
  const std::filesystem::path folder = dir_.path();
  namespace fs = std::filesystem;
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
  const auto code = test_support::RunWithoutPrivileges(folder, [&] {
    // Still the superuser's folder: the ordinary user may write the file but not the folder,
    // and replacing the file needs the folder.
    const std::filesystem::path target = folder / "tune.mid";
    const com::HRESULT hr = file_->Save(Path("tune.mid").c_str(), true);
    const std::string text = files::describe_save_failure(target, hr);
    const bool said =
        text == "the folder " + folder.string() + " is not writable; the file was not changed";
    if (!said) std::fprintf(stderr, "%s\n", text.c_str());
    // The outcome travels as a number, 0 when both the result and the text were as expected, and
    // comes back in code; that is also why an unexpected text is printed directly.
    return hr == com::STG_E_ACCESSDENIED && said ? 0 : 1;
  });
  // Restored before the skip below, which returns from the test, so that the folder is writable
  // again on every path from here on.
  fs::permissions(folder, fs::perms::owner_all);
  if (!code) GTEST_SKIP() << "cannot run as an ordinary user here";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(Read("tune.mid"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(Files(), (std::vector<std::string>{"tune.mid"}));
}

TEST_F(MidiFilePathTest, ReadOnlyTargetIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  Write("locked.mid", {'o', 'l', 'd'});
  std::filesystem::permissions(dir_ / "locked.mid", std::filesystem::perms::owner_read);
  // On POSIX, replacing a file by renaming another over it needs permission for the folder only,
  // which this test leaves writable. The refusal therefore has to come from the permission of the
  // file itself.
  EXPECT_EQ(file_->Save(Path("locked.mid").c_str(), true), com::STG_E_ACCESSDENIED);
  EXPECT_EQ(Read("locked.mid"), (Bytes{'o', 'l', 'd'}));
}

TEST_F(MidiFilePathTest, FailedSaveLeavesTheOldFileAndTheDirtyFlag) {
  const Bytes old = MidiFile(0, 96, {kNotes});
  Write("tune.mid", old);
  ASSERT_EQ(file_->Load(Path("tune.mid").c_str(), 0), com::S_OK);
  // Each of the 200 events takes at least three bytes even with running status, so the file would
  // need over 600 bytes and the limit of 300 set below falls in the middle of the write.
  for (int i = 0; i < 200; ++i)
    object_->FindTrack(object_->FirstTrack()->track_id())
        ->InsertChannelEvent(0xB0, 1, 200 + i, 7, 100, false);
  ASSERT_EQ(file_->IsDirty(), com::S_OK);

  // A format without a layout is refused before the file is touched.
  seq_->put_PersistType(mtTwo);
  EXPECT_EQ(file_->Save(nullptr, true), com::E_FAIL);
  EXPECT_EQ(Read("tune.mid"), old);
  seq_->put_PersistType(mtZero);

  // A write that fails half-way: files may grow to no more than a few hundred bytes.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Only the soft limit is lowered, since a process may raise that back up to the hard one. By
  // default SIGXFSZ would end the process; with the signal ignored, the write that crosses the
  // limit fails with an error instead.
  rlimit small = saved;
  small.rlim_cur = 300;
  ::setrlimit(RLIMIT_FSIZE, &small);
  const com::HRESULT hr = file_->Save(nullptr, true);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  // Limit and handler are put back before the checks, because the limit holds for every file the
  // process writes, test output included.
  std::signal(SIGXFSZ, old_handler);

  EXPECT_EQ(hr, com::E_FAIL);
  EXPECT_EQ(Read("tune.mid"), old);
  EXPECT_EQ(file_->IsDirty(), com::S_OK);
  // A track's own flag must survive as well: clearing it before the write had succeeded would lose
  // the fact that the track is unsaved.
  EXPECT_EQ(Local(object_->FirstTrack()->track_id()).IsDirty(), com::S_OK);
  EXPECT_EQ(Files(), (std::vector<std::string>{"tune.mid"}));
}

}  // namespace
}  // namespace tonebase
