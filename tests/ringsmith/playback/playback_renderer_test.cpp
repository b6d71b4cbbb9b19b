// The buffers the renderer makes from a sequence: their slices and markers, the tempo in effect
// at each buffer start, positioning, and what it does at the end of the sequence.

#include "ringsmith/playback/playback_renderer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/ringsmith/playback/playback_test_support.h"

namespace midi {

// Records compare field by field; gtest finds both through the record's namespace.
bool operator==(const MIDIStreamEvent& a, const MIDIStreamEvent& b) {
  return a.delta == b.delta && a.stream_id == b.stream_id && a.event == b.event;
}

void PrintTo(const MIDIStreamEvent& e, std::ostream* out) {
  *out << "{" << e.delta << ", 0x" << std::hex << e.event << std::dec << "}";
}

}  // namespace midi

namespace ringsmith::playback {
namespace {

using playback_test::SequenceBuilder;
using playback_test::TestOwner;
using Records = std::vector<midi::MIDIStreamEvent>;

midi::MIDIStreamEvent Marker(std::uint32_t delta) {
  return {delta, 0, 0x42000000};
}
midi::MIDIStreamEvent Tempo(std::uint32_t delta, std::uint32_t microseconds) {
  return {delta, 0, 0x01000000 | microseconds};
}
midi::MIDIStreamEvent Short(std::uint32_t delta, std::uint8_t status, std::uint8_t data1,
                            std::uint8_t data2) {
  return {delta, 0, midi::short_message_event(status, data1, data2)};
}

class Renderer : public ::testing::Test {
 protected:
  // A renderer positioned at start for generation 1.
  com::HRESULT Start(SequenceBuilder& sequence, std::uint32_t start) {
    std::uint32_t ticks = 0;
    sequence.get()->get_TicksPerQuarterNote(&ticks);
    EXPECT_EQ(renderer_.SetTicksPerQuarterNote(ticks), com::S_OK);
    renderer_.set_emit_cursor(start);
    return renderer_.Seek(*sequence.get(), start, 1);
  }
  Records Fill(std::uint32_t generation = 1) {
    Records records;
    EXPECT_EQ(renderer_.Fill(generation, records), com::S_OK);
    return records;
  }

  TestOwner owner_;
  PlaybackRenderer renderer_{owner_};
};

TEST_F(Renderer, BufferHoldsFourQuarterNotesInSixteenSlicesThatEachEndWithAMarker) {
  SequenceBuilder sequence(96);
  sequence.Note(0, 0, 0, 24, 60);     // its note-off lies exactly at the first slice end
  sequence.Note(0, 0, 384, 400, 62);  // exactly at the buffer end
  ASSERT_EQ(Start(sequence, 0), com::S_OK);

  Records first = {Short(0, 0x90, 60, 100), Short(24, 0x80, 60, 100), Marker(0)};
  for (int slice = 1; slice < 16; ++slice)
    first.push_back(Marker(24));
  EXPECT_EQ(Fill(), first) << "an event at a slice end goes into that slice";
  EXPECT_EQ(renderer_.emit_cursor(), 384u);

  Records second = {Short(0, 0x90, 62, 100), Short(16, 0x80, 62, 100), Marker(8)};
  for (int slice = 1; slice < 16; ++slice)
    second.push_back(Marker(24));
  EXPECT_EQ(Fill(), second) << "an event at a buffer end goes into the next buffer";
  EXPECT_EQ(renderer_.emit_cursor(), 768u);
}

TEST_F(Renderer, SpansFollowTheTimeDivisionAndNeverDivideByZero) {
  struct Row {
    std::uint32_t division;
    com::HRESULT result;
    std::uint32_t slice, buffer, covered;  // covered: ticks one fill moves the cursor
  };
  const Row rows[] = {
      {96, com::S_OK, 24, 384, 384},
      {97, com::S_OK, 24, 388, 384},  // 16 whole slices; the rest starts the next buffer
      {3, com::S_OK, 1, 12, 12},      // below 4 ticks a slice is still one tick
      {1, com::S_OK, 1, 4, 4},
      {0, com::E_INVALIDARG, 0, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.division);
    SequenceBuilder sequence(row.division);
    sequence.Note(0, 0, 0, 1, 60);
    PlaybackRenderer renderer(owner_);
    EXPECT_EQ(renderer.SetTicksPerQuarterNote(row.division), row.result);
    EXPECT_EQ(renderer.slice_span(), row.slice);
    EXPECT_EQ(renderer.buffer_span(), row.buffer);
    ASSERT_EQ(renderer.Seek(*sequence.get(), 0, 1), com::S_OK);
    Records records;
    EXPECT_EQ(renderer.Fill(1, records), row.result == com::S_OK ? com::S_OK : com::E_UNEXPECTED);
    EXPECT_EQ(renderer.emit_cursor(), row.covered);
  }
}

TEST_F(Renderer, EachBufferStartsWithTheTempoInEffect) {
  SequenceBuilder sequence(96);
  sequence.Tempo(0, 0, 600000);
  sequence.Tempo(0, 500, 400000);
  sequence.Meta(0, 0x51, 900, {0x07, 0xA1});  // too short to hold a tempo: never sent
  sequence.Note(0, 0, 1000, 1010, 60);
  struct Row {
    std::uint32_t start;
    Records tempo_records;  // the tempo records of the first buffer from start
  };
  const Row rows[] = {
      {0, {Tempo(0, 600000), Tempo(0, 600000)}},     // in effect at the start, and the event
      {384, {Tempo(0, 600000), Tempo(20, 400000)}},  // 20 ticks after the slice end at 480
      {768, {Tempo(0, 400000)}},
      {960, {Tempo(0, 400000)}},  // the short one changes nothing
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    ASSERT_EQ(Start(sequence, row.start), com::S_OK);
    Records tempos;
    for (const auto& record : Fill()) {
      if (midi::stream_event_kind(record.event) == midi::MEVT_TEMPO) tempos.push_back(record);
    }
    EXPECT_EQ(tempos, row.tempo_records);
  }
}

TEST_F(Renderer, BuffersRenderedOnFromTheStartEqualThoseOfAFreshStartAtEachBuffer) {
  SequenceBuilder sequence(96);
  sequence.Tempo(0, 0, 550000);
  sequence.Program(1, 3, 0, 12);
  for (std::uint32_t i = 0; i < 40; ++i) {
    sequence.Note(i % 2, static_cast<std::uint8_t>(i % 4), i * 37, i * 37 + 50,
                  static_cast<std::uint8_t>(50 + i));
    if (i % 9 == 0) sequence.Tempo(1, i * 37 + 5, 400000 + i * 1000);
  }
  ASSERT_EQ(Start(sequence, 0), com::S_OK);
  for (std::uint32_t start = 0; start < 1536; start += 384) {
    SCOPED_TRACE(start);
    const Records continued = Fill();
    PlaybackRenderer fresh(owner_);
    fresh.SetTicksPerQuarterNote(96);
    fresh.set_emit_cursor(start);
    ASSERT_EQ(fresh.Seek(*sequence.get(), start, 7), com::S_OK);
    Records records;
    ASSERT_EQ(fresh.Fill(7, records), com::S_OK);
    EXPECT_EQ(records, continued);
  }
}

TEST_F(Renderer, SeekPastTheLastEventFailsAndLeavesOnlyMarkers) {
  SequenceBuilder sequence(96);
  sequence.Note(0, 0, 0, 96, 60);
  EXPECT_EQ(Start(sequence, 97), com::E_FAIL);
  EXPECT_TRUE(renderer_.HasEnumerator());
  EXPECT_EQ(Fill(), Records(16, Marker(24)));
}

TEST_F(Renderer, FillWithoutAnEnumerationFailsAndWritesNothing) {
  ASSERT_EQ(renderer_.SetTicksPerQuarterNote(96), com::S_OK);
  Records records{Marker(1)};
  EXPECT_EQ(renderer_.Fill(1, records), com::E_UNEXPECTED);
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(renderer_.emit_cursor(), 0u);
}

TEST_F(Renderer, AnEventKeptBackByAnOlderGenerationIsNotPlayed) {
  SequenceBuilder sequence(96);
  sequence.Note(0, 0, 0, 10, 60);
  sequence.Note(0, 0, 400, 410, 62);
  ASSERT_EQ(Start(sequence, 0), com::S_OK);
  Fill(1);  // keeps the note-on at 400 back for generation 1
  const Records later = Fill(2);
  Records played;
  for (const auto& record : later) {
    if (midi::stream_event_kind(record.event) == midi::MEVT_SHORTMSG) played.push_back(record);
  }
  EXPECT_EQ(played, (Records{Short(2, 0x80, 62, 100)}))
      << "the note-on at 400 was kept back by generation 1; the enumeration goes on after it";
}

}  // namespace
}  // namespace ringsmith::playback
