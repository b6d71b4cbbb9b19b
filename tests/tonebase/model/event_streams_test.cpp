/*
 * Checks how a track's events travel to and from MIDI byte streams: a selection saved as a block,
 * blocks and whole files read back with changes, a track persisted as a chunk, and one track
 * copied into another. The fixture holds one track twice, as the local track that tests fill and
 * read as text, and as the COM object whose stream calls are tested. Both reach the same events
 * through one sequence. Recording sinks share one log and are attached after the setup edits, so
 * that it holds the announcements of the tested calls.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/tonebase/model/track_text.h"
#include "tests/tonebase/support/recording_sinks.h"
#include "tonebase/model/byte_array.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::CallLog;
using testing::Connection;
using testing::MidiFile;
using testing::RecordingSequenceSink;
using testing::RecordingTrackSink;
using testing::StreamOf;
using testing::Texts;
using testing::TrackChunk;
using testing::TrackText;

// Wraps the IDs as an array of unsigned 32-bit values; SaveEvents refuses an array with signed
// elements.
com::VARIANT Ids(std::vector<std::uint32_t> ids) {
  return com::VARIANT(com::SafeArray::of(ids));
}

class EventStreamsTest : public ::testing::Test {
 protected:
  EventStreamsTest()
      : sequence_(com::make<CMIDISequence>()),
        track_(*sequence_->FirstTrack()),
        object_(sequence_->TrackObjectFor(0)),
        log_(std::make_shared<CallLog>()) {}

  std::uint32_t Insert(std::int32_t st, std::uint8_t channel, std::uint32_t time,
                       std::uint8_t d1 = 60, std::uint8_t d2 = 100) {
    std::uint32_t id = kNoEvent;
    EXPECT_EQ(track_.InsertChannelEvent(st, channel, time, d1, d2, false, &id), com::S_OK);
    return id;
  }
  // InsertStream through the track object; the event handed out, or null.
  com::ComPtr<IMIDIEvent> InsertStream(com::IUnknown* stream, std::uint32_t start,
                                       std::int32_t pitch = -1, std::int32_t channel = -1,
                                       std::int32_t controller = -1,
                                       com::HRESULT expected = com::S_OK) {
    com::ComPtr<IMIDIEvent> first;
    EXPECT_EQ(object_->InsertStream(stream, start, pitch, channel, controller, first.put()),
              expected);
    return first;
  }
  // Call this after the setup edits, so that they stay out of the log. Both sinks get the same
  // log, so a test can compare the order of calls across the track and the sequence.
  void Listen() {
    sequence_sink_ = com::make<RecordingSequenceSink>(log_);
    track_sink_ = com::make<RecordingTrackSink>(log_);
    sequence_connection_ = std::make_unique<Connection>(
        sequence_->keep_alive(), IMIDISequenceEvents::iid, sequence_sink_.get());
    track_connection_ = std::make_unique<Connection>(static_cast<IMIDITrack*>(object_.get()),
                                                     IMIDITrackEvents::iid, track_sink_.get());
  }

  // Declared first because the constructor takes both track_ and object_ from it.
  com::ComPtr<CMIDISequence> sequence_;
  CLocalMIDITrack& track_;
  com::ComPtr<CMIDITrack> object_;
  std::shared_ptr<CallLog> log_;
  com::ComPtr<RecordingSequenceSink> sequence_sink_;
  com::ComPtr<RecordingTrackSink> track_sink_;
  // Declared after the sinks, so the connections are destroyed before the sinks they were given.
  std::unique_ptr<Connection> sequence_connection_;
  std::unique_ptr<Connection> track_connection_;
};

// The selected events stand at 480 and 960, with unselected ones at 0 and 480. Gaps are counted
// between selected events alone, so both delta times are 480, which is 3 * 128 + 96 and is written
// 83 60.
TEST_F(EventStreamsTest, SaveEventsWritesTheSelectionInTrackOrderFromTimeZero) {
  Insert(0xB0, 0, 0, 7, 1);
  const std::uint32_t at480 = Insert(0xB0, 0, 480, 7, 100);
  Insert(0xB0, 0, 480, 8, 1);
  const std::uint32_t at960 = Insert(0xE0, 0, 960, 0x00, 0x40);
  // Read before the save and compared after it: writing the selection needs gaps of its own, and
  // these must not stay behind in the track.
  const std::uint32_t delta_before = track_.DeltaTime(at960);

  auto stream = com::CreateMemoryStream();
  // Order and repeats do not matter; an ID the track does not hold is ignored.
  ASSERT_EQ(object_->SaveEvents(stream.get(), Ids({at960, 999, at480, at960})), com::S_OK);
  const Bytes saved = {0x83, 0x60, 0xB0, 0x07, 0x64, 0x83, 0x60, 0xE0, 0x00, 0x40};
  EXPECT_EQ(BytesOf(*stream), saved);
  EXPECT_EQ(track_.DeltaTime(at960), delta_before);

  auto empty = com::CreateMemoryStream();
  EXPECT_EQ(object_->SaveEvents(empty.get(), Ids({})), com::S_OK);
  EXPECT_TRUE(BytesOf(*empty).empty());
  // An event with ID 1 exists, but the elements are signed, and the type alone gets the array
  // refused.
  EXPECT_EQ(object_->SaveEvents(empty.get(), com::VARIANT(com::SafeArray::of<std::int32_t>({1}))),
            com::E_INVALIDARG);

  // Read back with a start time the block begins there; without one at its old times.
  struct Row {
    std::uint32_t start;
    Texts events;
  };
  // The saved block opens with a delta of 480. A start of 1920 takes its place, and the second
  // event follows 480 later at 2400; kKeepTimes counts the delta from 0.
  const Row rows[] = {
      {1920, {"1920 B0 07 64", "2400 E0 00 40"}},
      {kKeepTimes, {"480 B0 07 64", "960 E0 00 40"}},
  };
  for (const Row& row : rows) {
    track_.ClearEvents();
    InsertStream(StreamOf(saved).get(), row.start);
    EXPECT_EQ(TrackText(track_), row.events);
  }
}

TEST_F(EventStreamsTest, InsertStreamTransformsTheEventsItReads) {
  struct Row {
    const char* what;
    // In order: start time, start pitch, new channel, new controller. kKeepTimes for the first and
    // -1 for the others leave that property as the stream has it.
    InsertionParameters parameters;
    Bytes stream;
    // Each text is the time, then status and data in hex; ->#n gives the place of the note's
    // partner in the list, counted from 0. It is a place and not an ID, since IDs go on growing
    // across ClearEvents.
    Texts events;
  };
  // The tempo rows fit a scale whose full range is 300 bpm. Tempo bytes 07 A1 20 are 500000
  // microseconds a quarter, or 120 bpm: 120 / 300 * 16384 gives bend 6553, stored as 51 * 128 + 25
  // (bytes 19 33), and 120 / 300 * 128 gives controller value 51. Back again, 6553 * 300 / 16384
  // is 119.99, cut to 119, whose 504201 microseconds are 07 B1 89. Between controllers and bends
  // only the high seven bits pass: 65 becomes 00 41, and a bend of 10 33 becomes 33.
  const Row rows[] = {
      {"start time",
       {100, -1, -1, -1},
       {0x05, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00},
       {"100 90 3C 40 ->#1", "116 80 3C 00"}},
      {"start pitch 72 from a first note of 60; 120 + 12 is out of range",
       {kKeepTimes, 72, -1, -1},
       {0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x78, 0x40, 0x10, 0x80, 0x3C, 0x00, 0x00, 0x80, 0x78,
        0x00},
       {"0 90 48 40 ->#2", "0 90 00 40 ->#3", "16 80 48 00", "16 80 00 00"}},
      {"new channel 9 takes every channel event",
       {kKeepTimes, -1, 9, -1},
       {0x00, 0x90, 0x3C, 0x40, 0x00, 0xB1, 0x07, 0x64, 0x00, 0xFF, 0x01, 0x01, 0x41},
       {"0 99 3C 40", "0 B9 07 64", "0 FF 01 41"}},
      {"controller 1 to controller 7",
       {kKeepTimes, -1, -1, 7},
       {0x00, 0xB0, 0x01, 0x20, 0x05, 0xB0, 0x01, 0x30},
       {"0 B0 07 20", "5 B0 07 30"}},
      {"controller values to tempo: 64 is 150 bpm, 0 is at least 1 bpm",
       {kKeepTimes, -1, -1, kTempoController},
       {0x00, 0xB0, 0x07, 0x40, 0x00, 0xB0, 0x07, 0x00},
       {"0 FF 51 06 1A 80", "0 FF 51 93 87 00"}},
      {"tempo of 120 bpm to pitch bend",
       {kKeepTimes, -1, 0, kPitchBendController},
       {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
       {"0 E0 19 33"}},
      {"that pitch bend back to tempo is 119 bpm",
       {kKeepTimes, -1, -1, kTempoController},
       {0x00, 0xE0, 0x19, 0x33},
       {"0 FF 51 07 B1 89"}},
      {"tempo of 120 bpm to controller 7 on channel 3",
       {kKeepTimes, -1, 3, 7},
       {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
       {"0 B3 07 33"}},
      {"a tempo needs a new channel to become a channel event",
       {kKeepTimes, -1, -1, 7},
       {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20},
       {"0 FF 51 07 A1 20"}},
      {"a tempo of 0 has no rate and stays",
       {kKeepTimes, -1, 0, kPitchBendController},
       {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00},
       {"0 FF 51 00 00 00"}},
      {"controller 65 to pitch bend",
       {kKeepTimes, -1, -1, kPitchBendController},
       {0x00, 0xB0, 0x07, 0x41},
       {"0 E0 00 41"}},
      {"pitch bend to controller 7",
       {kKeepTimes, -1, -1, 7},
       {0x00, 0xE2, 0x10, 0x33},
       {"0 B2 07 33"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    track_.ClearEvents();
    std::uint32_t first = kNoEvent;
    ASSERT_EQ(track_.InsertFromStream(StreamOf(row.stream).get(), row.parameters, false, &first),
              com::S_OK);
    EXPECT_EQ(TrackText(track_), row.events);
  }
}

TEST_F(EventStreamsTest, InsertStreamRefusesChannelsAndControllersThatCannotBeStored) {
  const Bytes note = {0x00, 0x90, 0x3C, 0x40};
  // Channels run from 0 to 15 and a controller number is a seven-bit data byte, so 16 and 128 are
  // the first values past the end.
  InsertStream(StreamOf(note).get(), kKeepTimes, -1, 16, -1, com::E_INVALIDARG);
  InsertStream(StreamOf(note).get(), kKeepTimes, -1, -1, 128, com::E_INVALIDARG);
  InsertStream(nullptr, kKeepTimes, -1, -1, -1, com::E_POINTER);
  InsertStream(sequence_->keep_alive(), kKeepTimes, -1, -1, -1, com::E_INVALIDARG);  // not a stream
  // A data byte where a status byte is due, with no earlier status to carry on from, ends the
  // read.
  InsertStream(StreamOf({0x00, 0x3C}).get(), kKeepTimes, -1, -1, -1, com::E_FAIL);
  EXPECT_EQ(track_.event_count(), 0u);
}

TEST_F(EventStreamsTest, InsertStreamReadsAWholeFileIntoOneTrackAtTheSequenceResolution) {
  // The end-of-track metas FF 2F 00 close both chunks, yet the expected texts have none of them:
  // they are not stored as events.
  const Bytes tempo_track =
      TrackChunk({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
  const Bytes note_track =
      TrackChunk({0x00, 0x90, 0x3C, 0x40, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00});
  // Format 1 with 96 ticks to the quarter. The note-off comes 96 ticks after the note-on, so it
  // lands at 480 in a sequence of 480 ticks to the quarter.
  const Bytes file = MidiFile(1, 96, {tempo_track, note_track});
  struct Row {
    const char* what;
    Bytes stream;
    std::uint32_t start;
    com::HRESULT result;
    Texts events;
  };
  Bytes after_prefix = {0xAA, 0xBB};
  after_prefix.insert(after_prefix.end(), file.begin(), file.end());
  Bytes cut = file;
  // Takes off the whole note chunk and leaves the header and the tempo chunk as they were.
  cut.resize(file.size() - note_track.size());
  Bytes bad_second = file;
  // Offset 3 in the chunk is the last letter of its four-letter tag.
  bad_second[file.size() - note_track.size() + 3] = 'x';
  const Row rows[] = {
      {"two tracks scaled from 96",
       file,
       kKeepTimes,
       com::S_OK,
       {"0 FF 51 07 A1 20", "0 90 3C 40 ->#2", "480 80 3C 00"}},
      {"every chunk starts at the start time",
       file,
       1000,
       com::S_OK,
       {"1000 FF 51 07 A1 20", "1000 90 3C 40 ->#2", "1480 80 3C 00"}},
      {"a file after other bytes",
       after_prefix,
       kKeepTimes,
       com::S_OK,
       {"0 FF 51 07 A1 20", "0 90 3C 40 ->#2", "480 80 3C 00"}},
      {"the second chunk missing", cut, kKeepTimes, com::E_FAIL, {"0 FF 51 07 A1 20"}},
      {"the second chunk with another tag",
       bad_second,
       kKeepTimes,
       com::E_FAIL,
       {"0 FF 51 07 A1 20"}},
      {"a resolution of 0", MidiFile(0, 0, {note_track}), kKeepTimes, com::E_FAIL, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    track_.ClearEvents();
    auto stream = StreamOf(row.stream);
    // The read begins at the stream's current position, so this row is moved past its two leading
    // bytes to the file header.
    if (row.stream == after_prefix) stream->Seek(2, com::STREAM_SEEK_SET, nullptr);
    com::ComPtr<IMIDIEvent> first = InsertStream(stream.get(), row.start, -1, -1, -1, row.result);
    // Compared for failing rows as well: what was read before the failure stays in the track, such
    // as the tempo of the first chunk.
    EXPECT_EQ(TrackText(track_), row.events);
    if (row.result == com::S_OK) {
      // The first event of the first chunk is the one handed out.
      std::uint32_t id = kNoEvent;
      ASSERT_TRUE(first);
      ASSERT_EQ(first->get_EventID(&id), com::S_OK);
      // The tempo is read first and also stands first in the list, so the front is the event to
      // expect.
      EXPECT_EQ(id, track_.list().front());
    }
  }
}

TEST_F(EventStreamsTest, AnEmptyStreamLeavesTheFirstEventPointerAsItWas) {
  com::ComPtr<IMIDIEvent> first;
  ASSERT_EQ(object_->InsertChannelEvent(mcNoteOn, 0, 0, 60, 100, first.put()), com::S_OK);
  IMIDIEvent* before = first.get();
  // A plain pointer that already holds a value, to show that a call which inserts nothing does not
  // write to it. It borrows the reference held by first and must not be released.
  IMIDIEvent* out = before;
  EXPECT_EQ(object_->InsertStream(com::CreateMemoryStream().get(), kKeepTimes, -1, -1, -1, &out),
            com::S_OK);
  EXPECT_EQ(out, before);
}

TEST_F(EventStreamsTest, InsertStreamAnnouncesEachEventThenTheBlock) {
  Insert(0xC0, 0, 480, 5);  // channel 0 has an instrument from 480 on
  Listen();
  // Cleared after the setup insert, so that the dirty mark checked below can come only from the
  // insertion.
  sequence_->SetDirty(false);
  // Deltas of 0, 16 and 0 put the events at 100, 116 and 116. The announced block opens with 64
  // hex, the 100 ticks from time 0 to its first event.
  const Bytes stream = {0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00, 0x00, 0xB0, 0x07, 0x64};
  com::ComPtr<IMIDIEvent> first = InsertStream(StreamOf(stream).get(), 100);
  std::uint32_t id = kNoEvent;
  ASSERT_TRUE(first);
  ASSERT_EQ(first->get_EventID(&id), com::S_OK);
  // The program change of the setup took ID 0.
  EXPECT_EQ(id, 1u);
  // The block's stream counts from 0 again; the note before the program change gives channel 0
  // an implicit instrument.
  EXPECT_EQ(*log_,
            (CallLog{"track.EventAdded(1,0)", "track.EventAdded(2,0)", "track.EventAdded(3,0)",
                     "seq.EventsAdded(0,-1,VT_ARRAY|VT_UI4 [1, 2, 3],[64 90 3C 40 10 80 3C "
                     "00 00 B0 07 64])",
                     "seq.TrackPropertyChanged(0)"}));
  EXPECT_TRUE(sequence_->dirty());

  // With a new channel the block names it.
  log_->clear();
  InsertStream(StreamOf({0x00, 0xC1, 0x07}).get(), 0, -1, 4);
  // Status C1 is already rewritten to C4 in the announced block, and the second argument is 4
  // where it was -1 before. The block has no note, and no TrackPropertyChanged follows.
  EXPECT_EQ(*log_, (CallLog{"track.EventAdded(4,4)",
                            "seq.EventsAdded(0,4,VT_ARRAY|VT_UI4 [4],[00 C4 07])"}));
}

TEST_F(EventStreamsTest, ReplaceDataFromStreamAnnouncesOnlyLoaded) {
  Insert(0x90, 0, 0);
  Listen();
  // The old note must be gone afterwards, and neither its removal nor the two new events are
  // announced one by one.
  ASSERT_EQ(object_->ReplaceDataFromStream(StreamOf({0x00, 0xC0, 0x05, 0x10, 0xF8}).get()),
            com::S_OK);
  EXPECT_EQ(*log_, (CallLog{"track.Loaded()"}));
  EXPECT_EQ(TrackText(track_), (Texts{"0 C0 05", "16 F8"}));
  EXPECT_EQ(object_->IsDirty(), com::S_OK);  // the read itself marks the track

  log_->clear();
  // Neither failure may announce a load. A null stream is E_POINTER here, while Load of
  // IPersistStream answers E_INVALIDARG for it.
  EXPECT_EQ(object_->ReplaceDataFromStream(nullptr), com::E_POINTER);
  EXPECT_EQ(object_->ReplaceDataFromStream(StreamOf({0x00, 0x3C}).get()), com::E_FAIL);
  EXPECT_TRUE(log_->empty());
}

TEST_F(EventStreamsTest, PersistStreamLoadsSavesAndTellsIfDirty) {
  Insert(0x90, 0, 0);
  Listen();
  com::ComPtr<com::IPersistStream> persist = object_.query<com::IPersistStream>();
  ASSERT_TRUE(persist);
  // Load is given a chunk with its header, not bare events as ReplaceDataFromStream is. It also
  // differs in its effect: it announces EventsChanged before Loaded and leaves the track unmarked.
  ASSERT_EQ(persist->Load(StreamOf(TrackChunk({0x00, 0xC0, 0x05})).get()), com::S_OK);
  EXPECT_EQ(*log_, (CallLog{"track.EventsChanged()", "track.Loaded()"}));
  EXPECT_EQ(persist->IsDirty(), com::S_FALSE);
  EXPECT_EQ(persist->Load(nullptr), com::E_INVALIDARG);

  Insert(0x90, 0, 10);
  EXPECT_EQ(persist->IsDirty(), com::S_OK);
  std::uint64_t size = 0;
  ASSERT_EQ(persist->GetSizeMax(&size), com::S_OK);
  // A chunk header of 8 bytes, tag and length, then 7 for each of the two events. The program
  // change counts as much as the note-on though it has one data byte less, since this is an upper
  // bound and not the exact size.
  EXPECT_EQ(size, 8u + 7u + 7u);
  auto saved = com::CreateMemoryStream();
  // The second argument decides about the dirty mark: false leaves it set, true clears it.
  ASSERT_EQ(persist->Save(saved.get(), false), com::S_OK);
  EXPECT_EQ(persist->IsDirty(), com::S_OK);
  ASSERT_EQ(persist->Save(saved.get(), true), com::S_OK);
  EXPECT_EQ(persist->IsDirty(), com::S_FALSE);
  EXPECT_EQ(persist->Save(nullptr, true), com::E_INVALIDARG);

  // The object outlives its track here. Its stream calls must then answer E_FAIL, even with a
  // valid stream or size pointer.
  ASSERT_EQ(sequence_->DestroyTrack(0), com::S_OK);
  EXPECT_EQ(persist->Load(StreamOf({}).get()), com::E_FAIL);
  EXPECT_EQ(persist->Save(saved.get(), true), com::E_FAIL);
  EXPECT_EQ(persist->GetSizeMax(&size), com::E_FAIL);
}

// The other track lives in a sequence of half the resolution, so its times double.
class InsertTrackTest : public EventStreamsTest {
 protected:
  InsertTrackTest() : other_sequence_(com::make<CMIDISequence>()) {
    other_sequence_->put_TicksPerQuarterNote(240);
    other_sequence_->GetTrack(0, other_.put());
  }
  void OtherChannel(MIDISTATUS st, std::uint8_t channel, std::uint32_t time, std::uint8_t d1,
                    std::uint8_t d2) {
    com::ComPtr<IMIDIEvent> e;
    // A failed ASSERT_EQ leaves only this helper; the test that called it goes on.
    ASSERT_EQ(other_->InsertChannelEvent(st, channel, time, d1, d2, e.put()), com::S_OK);
  }

  com::ComPtr<CMIDISequence> other_sequence_;
  com::ComPtr<IMIDITrack> other_;
};

TEST_F(InsertTrackTest, CopiesEventByEventAndRebuildsNotesFromTheStart) {
  OtherChannel(mcControlChange, 1, 240, 7, 100);  // the first channel event, at 480 here
  com::ComPtr<IMIDIChannelEvent> note;
  // Scaled to 960 and 1200, then moved by 0 - 480, because the first channel event lands at 480:
  // the copy runs from 480 to 720. The start pitch lifts this first note from 60 to 72, and so the
  // other note by 12 as well.
  ASSERT_EQ(other_->InsertNote(1, 480, 600, 60, 90, note.put()), com::S_OK);
  // Not a note, so it is scaled to 960 but not moved, and ends up after both notes.
  OtherChannel(mcControlChange, 1, 480, 10, 64);
  // Scaled to 1400, moved to 920, and raised to 62 + 12 = 74 (4A hex). Its note-off gets the same
  // time, and note-offs stand before note-ons there, so the note-on points back to place 4.
  OtherChannel(mcNoteOn, 1, 700, 62, 80);  // unpaired: a note of no length
  com::ComPtr<IMIDIEvent> e;
  ASSERT_EQ(other_->InsertMetaEvent(0x01, 0, ByteArrayVariant({}), e.put()), com::S_OK);
  const std::uint8_t sysex[] = {0x43, 0xF7};
  ASSERT_EQ(other_->InsertSystemEvent(msSystemExclusive, 600, ByteArrayVariant(sysex), e.put()),
            com::S_OK);

  Listen();
  ASSERT_EQ(object_->InsertTrack(other_.get(), 0, 72, 2), com::S_OK);
  // Notes move by (start - first channel event) and take the new pitch; the other events keep
  // their scaled times.
  EXPECT_EQ(TrackText(track_),
            (Texts{"0 FF 01", "480 B2 07 64", "480 92 48 5A ->#3", "720 82 48 5A", "920 82 4A 50",
                   "920 92 4A 50 ->#4", "960 B2 0A 40", "1200 F0 43 F7"}));
  // The copy ends with one announcement of the whole change, and the implicit instrument that
  // the notes gave channel 2.
  ASSERT_GE(log_->size(), 2u);
  // Only the last two entries are compared; what the copy announces before them is left open.
  EXPECT_EQ(CallLog(log_->end() - 2, log_->end()),
            (CallLog{"track.EventsChanged()", "seq.TrackPropertyChanged(0)"}));
  EXPECT_EQ(object_->IsDirty(), com::S_OK);

  EXPECT_EQ(object_->InsertTrack(nullptr, 0, -1, -1), com::E_POINTER);
  // The interface pointer is still held after its track is destroyed; the copy must then fail and
  // announce nothing.
  ASSERT_EQ(other_sequence_->DestroyTrack(0), com::S_OK);
  log_->clear();
  EXPECT_EQ(object_->InsertTrack(other_.get(), 0, -1, -1), com::E_FAIL);
  EXPECT_TRUE(log_->empty());
}

}  // namespace
}  // namespace tonebase
