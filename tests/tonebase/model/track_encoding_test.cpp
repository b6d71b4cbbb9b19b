/*
 * Feeds hand-written MIDI bytes to a track's reader and compares the events as text, then writes
 * tracks to chunks and checks the bytes or reads them into a second track. The fixture's sequence
 * holds the track and the two settings that steer this work: the ticks per quarter note, which
 * reading scales to, and the optimised save mode, which writing follows. Both settings stay in
 * force until changed. An expected text gives the time in decimal, then status and data in hex;
 * "->#n" is the position, counted from 0, of the paired note-off. The last test covers the file
 * header without a track.
 */
#include "tonebase/model/track_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tonebase/model/track_text.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_file_header.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::StreamOf;
using testing::Texts;
using testing::TrackChunk;
using testing::TrackText;

class TrackEncodingTest : public ::testing::Test {
 protected:
  // track_ refers to a track inside the sequence, so sequence_ has to be declared, and thereby
  // built, before it.
  TrackEncodingTest() : sequence_(com::make<CMIDISequence>()), track_(*sequence_->FirstTrack()) {}

  // Reads the bytes into the track as a plain read (no parameters, no notifications).
  com::HRESULT Read(const Bytes& bytes) {
    // The reader reports the first inserted event here; these tests look at the track itself
    // instead.
    std::uint32_t first = kNoEvent;
    return track_.InsertFromStream(StreamOf(bytes).get(), InsertionParameters{}, false, &first);
  }
  // The mode is set on the sequence and stays set after the return. A failed write is recorded but
  // does not stop the caller, which still gets the bytes written so far.
  Bytes Written(bool optimised) {
    sequence_->set_optimised_save_mode(optimised ? 1 : 0);
    auto stream = com::CreateMemoryStream();
    EXPECT_EQ(track_.WriteTrackChunk(stream.get(), true), com::S_OK);
    return BytesOf(*stream);
  }
  // A failed ASSERT in here leaves only this helper; the calling test runs on.
  void Channel(std::int32_t st, std::uint8_t channel, std::uint32_t time, std::uint8_t d1,
               std::uint8_t d2) {
    ASSERT_EQ(track_.InsertChannelEvent(st, channel, time, d1, d2, false), com::S_OK);
  }

  com::ComPtr<CMIDISequence> sequence_;
  CLocalMIDITrack& track_;
};

TEST_F(TrackEncodingTest, ReadsEventStreamsAndStopsAtTheFirstBrokenEvent) {
  // The events are compared after failures as well, because a failed read keeps what came before
  // the broken event.
  struct Row {
    const char* what;
    Bytes bytes;
    com::HRESULT result;
    Texts events;
  };
  // In the row with the meta event, the deltas 0, 5 and 5 give the times 0, 5 and 10. The last
  // event has no status byte and takes 0x91 from before the meta event; its velocity 0 turns it
  // into the note-off 81, which the note-on at position 0 then points to as #2.
  const Row rows[] = {
      {"empty stream", {}, com::S_OK, {}},
      {"velocity 0 is a note-off", {0x00, 0x90, 0x3C, 0x00}, com::S_OK, {"0 80 3C 00"}},
      {"running status, paired",
       {0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00},
       com::S_OK,
       {"0 90 3C 40 ->#1", "16 80 3C 00"}},
      {"a meta event keeps running status",
       {0x00, 0x91, 0x3C, 0x40, 0x05, 0xFF, 0x01, 0x01, 0x41, 0x05, 0x3C, 0x00},
       com::S_OK,
       {"0 91 3C 40 ->#2", "5 FF 01 41", "10 81 3C 00"}},
      {"program change has one data byte", {0x00, 0xC0, 0x05}, com::S_OK, {"0 C0 05"}},
      {"set tempo", {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, com::S_OK, {"0 FF 51 07 A1 20"}},
      {"system exclusive",
       {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
       com::S_OK,
       {"0 F0 7E 7F 09 01 F7"}},
      {"timing clock has no data", {0x00, 0xF8}, com::S_OK, {"0 F8"}},
      {"song position has two data bytes", {0x00, 0xF2, 0x01, 0x02}, com::S_OK, {"0 F2 01 02"}},
      {"nothing after end of track is read",
       {0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0xC0, 0x06},
       com::S_OK,
       {"0 C0 05"}},
      {"data byte without running status", {0x00, 0x3C, 0x40}, com::E_FAIL, {}},
      {"system exclusive data byte 0x90", {0x00, 0xF0, 0x02, 0x7E, 0x90}, com::E_FAIL, {}},
      {"a system event ends running status",
       {0x00, 0x90, 0x3C, 0x40, 0x00, 0xF8, 0x10, 0x3C, 0x00},
       com::E_FAIL,
       {"0 90 3C 40", "0 F8"}},
      {"ends inside an event, earlier events kept unpaired",
       {0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C},
       com::E_FAIL,
       {"0 90 3C 40"}},
      {"ends after a delta time", {0x00, 0xC0, 0x05, 0x10}, com::E_FAIL, {"0 C0 05"}},
      {"delta time of five bytes", {0x81, 0x81, 0x81, 0x81, 0x00, 0xF8}, com::E_FAIL, {}},
      {"meta data shorter than its length", {0x00, 0xFF, 0x01, 0x05, 0x41, 0x42}, com::E_FAIL, {}},
      {"meta without its type", {0x00, 0xFF}, com::E_FAIL, {}},
      {"system exclusive of length 2^28 - 1 with one byte behind it",
       {0x00, 0xF0, 0xFF, 0xFF, 0xFF, 0x7F, 0x01},
       com::E_FAIL,
       {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Otherwise the events of the row before would show up in this row's texts.
    track_.ClearEvents();
    EXPECT_EQ(Read(row.bytes), row.result);
    EXPECT_EQ(TrackText(track_), row.events);
  }
}

TEST_F(TrackEncodingTest, TimesThatWouldPass32BitsAreBrokenInput) {
  // Sixteen deltas of 2^28 - 1 reach 0xFFFFFFF0; the seventeenth would wrap past 2^32.
  Bytes run;
  // FF FF FF 7F is the longest delta time of four bytes, 2^28 - 1, and F8 is an event without
  // data.
  for (int i = 0; i < 17; ++i)
    run.insert(run.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0xF8});
  EXPECT_EQ(Read(run), com::E_FAIL);
  // The sixteen events before the overflow are kept; the seventeenth is not stored with a wrapped
  // time.
  ASSERT_EQ(track_.event_count(), 16u);
  EXPECT_EQ(track_.Find(track_.list().back())->time_stamp(), 0xFFFFFFF0u);

  // A resolution ratio that scales one small delta past 32 bits.
  track_.ClearEvents();
  // From a source resolution of 1, the delta 2 scales to 8,000,000,000 ticks, past 2^32, while the
  // delta 0 before it stays 0 and its event is kept.
  ASSERT_EQ(sequence_->put_TicksPerQuarterNote(4'000'000'000u), com::S_OK);
  std::uint32_t first = kNoEvent;
  EXPECT_EQ(track_.ReadEvents(*StreamOf({0x00, 0xF8, 0x02, 0xF8}), InsertionParameters{}, 1, false,
                              &first),
            com::E_FAIL);
  EXPECT_EQ(TrackText(track_), (Texts{"0 F8"}));
}

TEST_F(TrackEncodingTest, ScalesDeltaTimesFromTheSourceResolution) {
  struct Row {
    std::uint32_t sequence_ticks;
    std::uint32_t source_ticks;
    std::uint8_t delta;
    Texts events;
  };
  // A delta becomes delta * sequence_ticks / source_ticks: 96 * 480 / 96 = 480 and 100 * 96 / 480
  // = 20. The second event adds the same amount again.
  const Row rows[] = {
      {480, 96, 96, {"480 F8", "960 F8"}},
      {96, 480, 100, {"20 F8", "40 F8"}},
      {480, 480, 7, {"7 F8", "14 F8"}},
      {0, 0, 7, {"7 F8", "14 F8"}},  // equal resolutions are never scaled, not even 0 by 0
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source_ticks);
    track_.ClearEvents();
    // The target resolution comes from the sequence and the source resolution from the argument,
    // so this must precede the read.
    sequence_->put_TicksPerQuarterNote(row.sequence_ticks);
    std::uint32_t first = kNoEvent;
    ASSERT_EQ(track_.ReadEvents(*StreamOf({row.delta, 0xF8, row.delta, 0xF8}),
                                InsertionParameters{}, row.source_ticks, false, &first),
              com::S_OK);
    EXPECT_EQ(TrackText(track_), row.events);
  }
  // Nothing scales from a resolution of 0 into another one.
  sequence_->put_TicksPerQuarterNote(480);
  // Fails even though the only delta is 0 and would need no scaling.
  std::uint32_t first = kNoEvent;
  EXPECT_EQ(track_.ReadEvents(*StreamOf({0x00, 0xF8}), InsertionParameters{}, 0, false, &first),
            com::E_FAIL);
}

TEST_F(TrackEncodingTest, TrackChunksEndAtTheirLengthAndKeepWhatPrecedesABrokenEvent) {
  const Bytes body = {0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00};
  struct Row {
    const char* what;
    Bytes chunk;
    com::HRESULT result;
    Texts events;
  };
  // Unlike in a bare event stream, a broken or cut event inside a chunk ends the reading with
  // S_OK. The length 5 covers 00 C0 05 00 B0, so the controller event loses its data bytes and
  // only the program change stays. A length beyond the stream is no error either; only an
  // incomplete header is.
  const Row rows[] = {
      {"right length", TrackChunk(body), com::S_OK, {"0 C0 05"}},
      {"length 0", {'M', 'T', 'r', 'k', 0, 0, 0, 0, 0x00, 0xC0, 0x05}, com::S_OK, {}},
      {"length 2^32 - 1 with a few bytes behind it",
       {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0x05},
       com::S_OK,
       {"0 C0 05"}},
      {"no end-of-track, more bytes after the chunk",
       {'M', 'T', 'r', 'k', 0, 0, 0, 3, 0x00, 0xC0, 0x05, 0x00, 0xC1, 0x06},
       com::S_OK,
       {"0 C0 05"}},
      {"last event cut by the length",
       {'M', 'T', 'r', 'k', 0, 0, 0, 5, 0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07, 0x64},
       com::S_OK,
       {"0 C0 05"}},
      {"broken event inside",
       TrackChunk({0x00, 0xC0, 0x05, 0x00, 0xF0, 0x02, 0x7E, 0x90}),
       com::S_OK,
       {"0 C0 05"}},
      {"header cut short", {'M', 'T', 'r', 'k', 0, 0}, com::E_FAIL, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    track_.ClearEvents();
    EXPECT_EQ(Read(row.chunk), row.result);
    EXPECT_EQ(TrackText(track_), row.events);
  }
  // A chunk with another tag read as a chunk is refused.
  std::uint32_t first = kNoEvent;
  // Calls the chunk reader directly, since InsertFromStream also takes streams that have no chunk
  // header.
  EXPECT_EQ(track_.ReadTrackChunk(*StreamOf({'M', 'T', 'r', 'x', 0, 0, 0, 0}),
                                  InsertionParameters{}, 480, false, &first),
            com::E_FAIL);
}

TEST_F(TrackEncodingTest, WritesChunksWithRunningStatusOnlyInOptimisedMode) {
  const Bytes header = {'M', 'T', 'r', 'k'};
  struct Row {
    const char* what;
    bool optimised;
    Bytes body;  // without the end of track
  };
  // A note-on at 0, its note-off at 5 and a note-on at 10 on channel 0; a timing clock at 10;
  // a note-on at 10 on channel 1.
  const Row rows[] = {
      {"plain",
       false,
       {0x00, 0x90, 0x3C, 0x64, 0x05, 0x80, 0x3C, 0x40, 0x05, 0x90, 0x3E, 0x64, 0x00, 0xF8, 0x00,
        0x91, 0x3E, 0x64}},
      {"optimised",
       true,
       {0x00, 0x90, 0x3C, 0x64, 0x05, 0x3C, 0x00, 0x05, 0x3E, 0x64, 0x00, 0xF8, 0x00, 0x91, 0x3E,
        0x64}},
  };
  Channel(0x90, 0, 0, 60, 100);
  Channel(0x80, 0, 5, 60, 64);
  Channel(0x90, 0, 10, 62, 100);
  ASSERT_EQ(track_.InsertSystemEvent(0xF8, 10, nullptr, 0, false), com::S_OK);
  Channel(0x90, 1, 10, 62, 100);
  const Texts before = TrackText(track_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes expected = header;
    // The chunk length includes the four bytes of the end of track: 18 + 4 = 22 for the plain row.
    // Only the lowest length byte is filled in below, so a body has to stay under 252 bytes.
    const std::uint32_t length = static_cast<std::uint32_t>(row.body.size() + 4);
    expected.insert(expected.end(), {0, 0, 0, static_cast<std::uint8_t>(length)});
    expected.insert(expected.end(), row.body.begin(), row.body.end());
    expected.insert(expected.end(), {0x00, 0xFF, 0x2F, 0x00});
    EXPECT_EQ(Written(row.optimised), expected);
    // The note-off written as a note-on of velocity 0 is a note-off again.
    EXPECT_EQ(TrackText(track_), before);
  }
}

TEST_F(TrackEncodingTest, RunningStatusAfterASystemEventIsNotUsedSoTheChunkReadsBack) {
  // The reader ends running status at every system event, real-time ones included; the writer
  // must therefore repeat the status after a timing clock.
  Channel(0x90, 0, 0, 60, 100);
  ASSERT_EQ(track_.InsertSystemEvent(0xF8, 0, nullptr, 0, false), com::S_OK);
  // Has the same status as the first note-on, so a writer that carried running status across the
  // clock would leave it out, and the read below would fail on a data byte without status.
  Channel(0x90, 0, 0, 62, 100);
  const Texts before = TrackText(track_);
  const Bytes chunk = Written(true);
  track_.ClearEvents();
  EXPECT_EQ(Read(chunk), com::S_OK);
  EXPECT_EQ(TrackText(track_), before);
}

TEST_F(TrackEncodingTest, WritesAnEmptyTrackAsItsEndOnly) {
  // The end of track, a delta of 0 and FF 2F 00, is the whole body, hence the length 4.
  EXPECT_EQ(Written(false),
            (Bytes{'M', 'T', 'r', 'k', 0x00, 0x00, 0x00, 0x04, 0x00, 0xFF, 0x2F, 0x00}));
  EXPECT_EQ(track_.WriteTrackChunk(nullptr, false), com::E_INVALIDARG);
}

TEST_F(TrackEncodingTest, ChunksRoundTripEveryKindOfEventInBothModes) {
  ASSERT_EQ(track_.InsertNote(0, 0, 480, 60, 100, false), com::S_OK);
  ASSERT_EQ(track_.InsertNote(0, 240, 480, 64, 90, false), com::S_OK);
  ASSERT_EQ(track_.InsertNote(3, 480, 960, 60, 80, false), com::S_OK);
  Channel(0xC0, 0, 0, 5, 0);
  Channel(0xB0, 0, 100, 7, 127);
  Channel(0xE0, 3, 700, 0x00, 0x40);
  Channel(0xD0, 3, 700, 0x30, 0);
  Channel(0xA0, 3, 700, 60, 0x20);
  const std::uint8_t tempo[] = {0x07, 0xA1, 0x20};
  const std::uint8_t sysex[] = {0x7E, 0x7F, 0x09, 0x01, 0xF7};
  const std::uint8_t song_position[] = {0x10, 0x20};
  ASSERT_EQ(track_.InsertMetaEvent(0x51, 0, tempo, 3, false, false), com::S_OK);
  ASSERT_EQ(track_.InsertMetaEvent(0x01, 500, nullptr, 0, false, false), com::S_OK);
  ASSERT_EQ(track_.InsertSystemEvent(0xF0, 600, sysex, 5, false), com::S_OK);
  ASSERT_EQ(track_.InsertSystemEvent(0xF2, 600, song_position, 2, false), com::S_OK);
  ASSERT_EQ(track_.InsertSystemEvent(0xFE, 600, nullptr, 0, false), com::S_OK);
  const Texts original = TrackText(track_);

  for (bool optimised : {false, true}) {
    SCOPED_TRACE(optimised);
    const Bytes chunk = Written(optimised);
    // The length field is big-endian in bytes 4 to 7 and counts what follows the header of 8
    // bytes.
    const std::uint32_t length = (std::uint32_t{chunk[4]} << 24) | (std::uint32_t{chunk[5]} << 16) |
                                 (std::uint32_t{chunk[6]} << 8) | chunk[7];
    EXPECT_EQ(length, chunk.size() - 8);
    EXPECT_LE(chunk.size(), track_.GetSizeMax() + 4);
    // A new sequence for each mode, so that the copy holds nothing but the events just read. It
    // must outlive the reference to its track.
    auto other = com::make<CMIDISequence>();
    CLocalMIDITrack& copy = *other->FirstTrack();
    std::uint32_t first = kNoEvent;
    ASSERT_EQ(copy.InsertFromStream(StreamOf(chunk).get(), InsertionParameters{}, false, &first),
              com::S_OK);
    // Optimised mode keeps no note-off velocity: a note-on of velocity 0 stands for the note-off.
    Texts expected = original;
    // The notes here are on channels 0 and 3 only, so the note-offs are the texts with status 80
    // or 83, and their last two characters are the velocity. A note on another channel needs its
    // status added here.
    if (optimised)
      for (std::string& text : expected)
        if (text.find(" 80 ") != std::string::npos || text.find(" 83 ") != std::string::npos)
          text.replace(text.size() - 2, 2, "00");
    EXPECT_EQ(TrackText(copy), expected);
    // The reader hands back the ID of the first event it inserted, which is the front of a list
    // that was empty.
    EXPECT_EQ(first, copy.list().front());
  }
}

// The data of meta and system exclusive events goes into the chunk whatever room is left: the
// chunk's buffer is sized from the track's estimate, so the data of the last events fills it to
// the end, and long data makes it grow.
TEST_F(TrackEncodingTest, ChunksRoundTripDataOfEveryLengthWhereverItStands) {
  // kAlone leaves the meta event as the only one. kFirst puts the data events at time 0, ahead of
  // the channel events at 10 and 20; kLast puts them at 1000, behind both.
  enum Place { kAlone, kFirst, kLast };
  // The lengths also vary the size of the length field in the event: one byte up to 127, two for
  // 569 and three for 70,000.
  for (const std::size_t length : {0u, 1u, 12u, 16u, 17u, 569u, 70'000u}) {
    for (const Place place : {kAlone, kFirst, kLast}) {
      SCOPED_TRACE(std::to_string(length) + " at place " + std::to_string(place));
      ASSERT_EQ(track_.ClearEvents(), com::S_OK);
      std::vector<std::uint8_t> data(length);
      // Keeps the bytes within 0 to 0x7E, because the reader refuses system exclusive data such as
      // 0x90.
      for (std::size_t i = 0; i < length; ++i)
        data[i] = static_cast<std::uint8_t>(i % 0x7F);
      const std::uint32_t at = place == kLast ? 1000 : 0;
      ASSERT_EQ(track_.InsertMetaEvent(0x01, at, data.data(), length, false, false), com::S_OK);
      if (place != kAlone) {
        Channel(0x90, 0, 10, 60, 100);
        ASSERT_EQ(track_.InsertSystemEvent(0xF0, at, data.data(), length, false), com::S_OK);
        Channel(0xB0, 1, 20, 7, 100);
      }
      const Texts original = TrackText(track_);
      // The track has a note-on but no note-off, so optimised mode loses no velocity and the texts
      // can be compared unchanged.
      const Bytes chunk = Written(true);
      const std::uint32_t field = (std::uint32_t{chunk[4]} << 24) |
                                  (std::uint32_t{chunk[5]} << 16) | (std::uint32_t{chunk[6]} << 8) |
                                  chunk[7];
      EXPECT_EQ(field, chunk.size() - 8);
      auto other = com::make<CMIDISequence>();
      CLocalMIDITrack& copy = *other->FirstTrack();
      std::uint32_t first = kNoEvent;
      ASSERT_EQ(copy.InsertFromStream(StreamOf(chunk).get(), InsertionParameters{}, false, &first),
                com::S_OK);
      EXPECT_EQ(TrackText(copy), original);
    }
  }
}

TEST_F(TrackEncodingTest, LoadReplacesTheEventsAndLeavesTheTrackClean) {
  // These two events take the IDs 0 and 1, so the loaded event gets 2 although it is alone in the
  // track.
  Channel(0x90, 0, 0, 60, 100);
  Channel(0x90, 0, 0, 61, 100);
  ASSERT_EQ(track_.Load(StreamOf(TrackChunk({0x00, 0xC0, 0x05, 0x00, 0xFF, 0x2F, 0x00})).get()),
            com::S_OK);
  EXPECT_EQ(TrackText(track_), (Texts{"0 C0 05"}));
  EXPECT_EQ(track_.list().front(), 2u);  // IDs go on counting
  // The load makes the track clean but marks the sequence that holds it as changed.
  EXPECT_EQ(track_.IsDirty(), com::S_FALSE);
  EXPECT_TRUE(sequence_->dirty());

  EXPECT_EQ(track_.Load(nullptr), com::E_INVALIDARG);
  // A data byte without a status breaks the read. The events from the earlier load do not come
  // back: the track ends up empty, and still clean.
  EXPECT_EQ(track_.Load(StreamOf({0x00, 0x3C}).get()), com::E_FAIL);
  EXPECT_EQ(track_.IsDirty(), com::S_FALSE);
  EXPECT_EQ(track_.event_count(), 0u);
}

// A chunk loaded into an empty track and the same events read with notifications take two
// ways through the reader; both pair notes first in first out per channel and pitch, pitches of
// 128 and more (a data byte the reader takes as it stands) included.
TEST_F(TrackEncodingTest, LoadPairsNotesAsAnAnnouncedReadDoes) {
  struct Row {
    const char* what;
    Bytes body;
    Texts events;
  };
  // In the first row, the note-off at 1 is on channel 1 and closes position 1. Those at 2 and 3
  // are on channel 0 and close positions 0 and 2 in that order. In the last row, pitch 0x90 cut to
  // seven bits would be 0x10, so a lookup by the low bits alone would confuse the two open notes.
  const Row rows[] = {
      {"channels and pitches pair apart, oldest first",
       {0x00, 0x90, 0x3C, 0x40, 0x00, 0x91, 0x3C, 0x40, 0x00, 0x90, 0x3C, 0x41,
        0x01, 0x81, 0x3C, 0x00, 0x01, 0x80, 0x3C, 0x00, 0x01, 0x80, 0x3C, 0x00},
       {"0 90 3C 40 ->#4", "0 91 3C 40 ->#3", "0 90 3C 41 ->#5", "1 81 3C 00", "2 80 3C 00",
        "3 80 3C 00"}},
      {"note-ons left open on many channels stay unpaired",
       {0x00, 0x90, 0x3C, 0x40, 0x00, 0x9F, 0x7F, 0x40, 0x00, 0x95, 0x00, 0x40, 0x01, 0x9F, 0x7F,
        0x00},
       {"0 90 3C 40", "0 9F 7F 40 ->#3", "0 95 00 40", "1 8F 7F 00"}},
      {"a pitch above 127 pairs with its own note-off only",
       {0x00, 0x92, 0x90, 0x40, 0x00, 0x92, 0x10, 0x40, 0x01, 0x82, 0x90, 0x00},
       {"0 92 90 40 ->#2", "0 92 10 40", "1 82 90 00"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Bytes chunk = TrackChunk(row.body);
    // The track is reused without clearing, since Load replaces its events. The expected texts
    // still hold because they name positions, while the IDs go on counting from row to row.
    ASSERT_EQ(track_.Load(StreamOf(chunk).get()), com::S_OK);
    EXPECT_EQ(TrackText(track_), row.events);

    const auto other = com::make<CMIDISequence>();
    CLocalMIDITrack& announced = *other->FirstTrack();
    std::uint32_t first = kNoEvent;
    // Takes the bare body without a chunk header, and with notifications on.
    ASSERT_EQ(
        announced.InsertFromStream(StreamOf(row.body).get(), InsertionParameters{}, true, &first),
        com::S_OK);
    EXPECT_EQ(TrackText(announced), row.events);
  }
}

TEST(MidiFileHeader, PeeksWithoutMovingAndReadsTheFields) {
  auto short_stream = StreamOf({'M', 'T'});
  // Both start at values that differ from the expected ones, so a peek that wrote nothing would be
  // noticed.
  std::uint32_t tag = 1, count = 0;
  // Fewer than four bytes are no error for a peek; the count tells the caller how many there were.
  ASSERT_EQ(PeekChunkTag(*short_stream, &tag, &count), com::S_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(short_stream->position(), 0u);

  // The top bit of 0x8060 marks an SMPTE division, and ticks_per_quarter_note gives the value
  // without that bit, 0x60.
  auto file = StreamOf(testing::MidiFile(1, 0x8060, {}));
  ASSERT_EQ(PeekChunkTag(*file, &tag, &count), com::S_OK);
  EXPECT_EQ(tag, kFileHeaderTag);
  EXPECT_EQ(count, 4u);
  MidiFileHeader header;
  // Reads the header from its tag on, which works only because the peek left the position at 0.
  ASSERT_EQ(ReadMidiFileHeader(*file, &header), com::S_OK);
  EXPECT_EQ(header.length, 6u);
  EXPECT_EQ(header.format, 1u);
  EXPECT_EQ(header.track_count, 0u);
  EXPECT_TRUE(header.smpte_division());
  EXPECT_EQ(header.ticks_per_quarter_note(), 0x60u);
  // The header announces six bytes of fields, but the stream ends right after the length.
  EXPECT_EQ(ReadMidiFileHeader(*StreamOf({'M', 'T', 'h', 'd', 0, 0, 0, 6}), &header), com::E_FAIL);
}

}  // namespace
}  // namespace tonebase
