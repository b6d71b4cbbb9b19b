#include "tonebase/sequence/enum_midi_sequence_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tonebase/model/track_fixture.h"

namespace tonebase {
namespace {

using testing::Drain;
using testing::Where;
using Places = std::vector<std::string>;

class SequenceEvents : public testing::TrackFixture {
 protected:
  com::ComPtr<com::IEnumUnknown> Enum(std::int32_t channel, std::int32_t command) {
    com::ComPtr<com::IUnknown> e;
    EXPECT_EQ(seq_->EnumMIDIEvents(channel, command, 0, e.put()), com::S_OK);
    return e.query<com::IEnumUnknown>();
  }
  Places All(std::int32_t channel, std::int32_t command) {
    return Where(Drain(Enum(channel, command).get()));
  }
  void Tempo(std::uint32_t time, IMIDITrack* track) {
    com::ComPtr<IMIDIEvent> event;
    const com::VARIANT data(com::SafeArray::of<std::uint8_t>({0x07, 0xA1, 0x20}));
    ASSERT_EQ(track->InsertMetaEvent(0x51, time, data, event.put()), com::S_OK);
  }
};

TEST_F(SequenceEvents, MergeInterleavesTracksInTimeOrderEarlierTracksFirst) {
  com::ComPtr<IMIDITrack> second = AddTrack();
  Insert(mcNoteOn, 0, 0);
  Insert(mcNoteOff, 0, 960, 60, 0);
  Insert(mcNoteOn, 1, 0, 60, 100, second.get());
  Insert(mcControlChange, 1, 480, 7, 90, second.get());
  const struct {
    std::int32_t channel, command;
    Places expected;
  } rows[] = {
      {-1, -1, {"0@0", "1@0", "1@480", "0@960"}},
      {1, -1, {"1@0", "1@480"}},
      {-1, 9, {"0@0", "1@0"}},
      {-1, 11, {"1@480"}},
      {5, -1, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.channel) + ", " + std::to_string(row.command));
    EXPECT_EQ(All(row.channel, row.command), row.expected);
  }
}

TEST_F(SequenceEvents, TempoModeFollowsTheTempoList) {
  com::ComPtr<IMIDITrack> second = AddTrack();
  Insert(mcNoteOn, 0, 0);
  Tempo(480, second.get());
  Tempo(0, track_.get());
  Tempo(0, second.get());  // the newest of equal times comes last in the list: it is in force
  EXPECT_EQ(All(-1, CEnumMIDISequenceEvents::kTempoEvents), (Places{"0@0", "1@0", "1@480"}));

  // Destroying a track takes its entries out of the tempo list.
  ASSERT_EQ(seq_->DestroyTrack(1), com::S_OK);
  EXPECT_EQ(All(-1, CEnumMIDISequenceEvents::kTempoEvents), (Places{"0@0"}));
}

TEST_F(SequenceEvents, TempoFilterWithoutTempoEventsMergesAndFindsNothing) {
  Insert(mcNoteOn, 0, 0);
  com::ComPtr<com::IEnumUnknown> e = Enum(-1, CEnumMIDISequenceEvents::kTempoEvents);
  com::IUnknown* item = nullptr;
  std::uint32_t fetched = 1;
  EXPECT_EQ(e->Next(1, &item, &fetched), com::S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(SequenceEvents, EnumMIDIEventsChecksItsArguments) {
  com::ComPtr<com::IUnknown> e;
  EXPECT_EQ(seq_->EnumMIDIEvents(-1, 0x90, 0, e.put()), com::E_INVALIDARG);
  EXPECT_EQ(seq_->EnumMIDIEvents(-1, 16, 0, e.put()), com::E_INVALIDARG);
  EXPECT_EQ(seq_->EnumMIDIEvents(-1, -1, 0, nullptr), com::E_POINTER);
  EXPECT_EQ(seq_->EnumMIDITracks(0, nullptr), com::E_POINTER);
  EXPECT_EQ(seq_->get_Tracks(nullptr), com::E_FAIL);
  EXPECT_EQ(seq_->EnumMIDIEvents(-1, 15, 0, e.put()), com::S_OK);
  com::IUnknown* item = nullptr;
  EXPECT_EQ(e.query<com::IEnumUnknown>()->Next(1, &item, nullptr), com::E_POINTER);
}

TEST_F(SequenceEvents, SkipResetAndCloneKeepTheirPlace) {
  com::ComPtr<IMIDITrack> second = AddTrack();
  for (const std::uint32_t t : {0, 200, 400})
    Insert(mcNoteOn, 0, t);
  for (const std::uint32_t t : {100, 300})
    Insert(mcNoteOn, 1, t, 60, 100, second.get());
  com::ComPtr<com::IEnumUnknown> e = Enum(-1, -1);
  ASSERT_EQ(e->Skip(2), com::S_OK);

  com::ComPtr<com::IEnumUnknown> clone;
  ASSERT_EQ(e->Clone(clone.put()), com::S_OK);
  EXPECT_EQ(Where(Drain(e.get())), (Places{"0@200", "1@300", "0@400"}));
  // The clone has cursors of its own: draining the original did not move it.
  EXPECT_EQ(Where(Drain(clone.get())), (Places{"0@200", "1@300", "0@400"}));

  ASSERT_EQ(e->Reset(), com::S_OK);
  EXPECT_EQ(e->Skip(4), com::S_OK);
  EXPECT_EQ(e->Skip(2), com::S_FALSE);
  ASSERT_EQ(e->Reset(), com::S_OK);
  EXPECT_EQ(Where(Drain(e.get())).size(), 5u);
}

// Made, the enumeration hands out the events that were there then: one added later is not
// handed out, and a track ends at an event removed since.
TEST_F(SequenceEvents, HandsOutTheEventsOfWhenItWasMade) {
  com::ComPtr<IMIDITrack> second = AddTrack();
  std::vector<std::uint32_t> first_ids, second_ids;
  for (const std::uint32_t t : {0, 200, 400})
    first_ids.push_back(Insert(mcNoteOn, 0, t));
  for (const std::uint32_t t : {100, 300, 500})
    second_ids.push_back(Insert(mcNoteOn, 1, t, 60, 100, second.get()));
  com::ComPtr<com::IEnumUnknown> e = Enum(-1, -1);
  ASSERT_EQ(e->Skip(1), com::S_OK);
  com::ComPtr<com::IEnumUnknown> clone;
  ASSERT_EQ(e->Clone(clone.put()), com::S_OK);

  Insert(mcNoteOn, 0, 250);
  ASSERT_EQ(second->DestroyEvent(second_ids[2]), com::S_OK);
  ASSERT_EQ(track_->DestroyEvent(first_ids[2]), com::S_OK);
  EXPECT_EQ(Where(Drain(e.get())), (Places{"1@100", "0@200", "1@300"}));
  EXPECT_EQ(Where(Drain(clone.get())), (Places{"1@100", "0@200", "1@300"}));
  ASSERT_EQ(e->Reset(), com::S_OK);
  EXPECT_EQ(Where(Drain(e.get())), (Places{"0@0", "1@100", "0@200", "1@300"}));

  // A destroyed track hands out nothing more but the event it had fetched, whose handle then
  // finds nothing (read as 0@0); the others go on.
  com::ComPtr<com::IEnumUnknown> later = Enum(-1, -1);
  ASSERT_EQ(later->Skip(1), com::S_OK);
  ASSERT_EQ(seq_->DestroyTrack(0), com::S_OK);
  EXPECT_EQ(Where(Drain(later.get())), (Places{"1@100", "0@0", "1@300"}));
}

// Put at a time, the enumeration hands out what a walk would after passing every event before
// it, for the live lists and for the copies taken when a list changed.
TEST_F(SequenceEvents, SeekTimeStandsWhereTheWalkWould) {
  com::ComPtr<IMIDITrack> second = AddTrack();
  for (const std::uint32_t t : {0, 200, 200, 400})
    Insert(mcNoteOn, 0, t);
  for (const std::uint32_t t : {100, 200, 500})
    Insert(mcNoteOn, 1, t, 60, 100, second.get());
  const struct {
    std::uint32_t skip, ticks;
    Places expected;
  } rows[] = {
      {0, 0, {"0@0", "1@100", "0@200", "0@200", "1@200", "0@400", "1@500"}},
      {0, 150, {"0@200", "0@200", "1@200", "0@400", "1@500"}},
      {0, 200, {"0@200", "0@200", "1@200", "0@400", "1@500"}},
      {0, 201, {"0@400", "1@500"}},
      {5, 100, {"0@400", "1@500"}},  // never back
      {0, 501, {}},
  };
  for (const bool changed : {false, true}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::to_string(row.ticks) + (changed ? " after a change" : ""));
      com::ComPtr<com::IEnumUnknown> e = Enum(-1, -1);
      const std::uint32_t added = changed ? Insert(mcNoteOn, 1, 150, 60, 100, second.get()) : 0;
      auto seek = e.query<IMIDISequenceEventsSeek>();
      ASSERT_TRUE(seek);
      if (row.skip) {
        ASSERT_EQ(e->Skip(row.skip), com::S_OK);
      }
      EXPECT_EQ(seek->SeekTime(row.ticks), row.expected.empty() ? com::S_FALSE : com::S_OK);
      EXPECT_EQ(Where(Drain(e.get())), row.expected);
      if (changed) {
        ASSERT_EQ(second->DestroyEvent(added), com::S_OK);
      }
    }
  }
}

TEST_F(SequenceEvents, TempoBeforeIsTheLastOneTheWalkMeets) {
  com::ComPtr<IMIDITrack> second = AddTrack();
  Insert(mcNoteOn, 0, 0);
  com::ComPtr<IMIDIEvent> event;
  const com::VARIANT short_data(com::SafeArray::of<std::uint8_t>({0x07, 0xA1}));
  Tempo(100, track_.get());
  Tempo(300, second.get());
  Tempo(300, track_.get());  // at equal times the walk meets the later track last
  ASSERT_EQ(track_->InsertMetaEvent(0x51, 400, short_data, event.put()), com::S_OK);
  const struct {
    std::uint32_t ticks;
    const char* expected;  // nullptr: none
  } rows[] = {{0, nullptr},   {100, nullptr}, {101, "0@100"},
              {300, "0@100"}, {301, "1@300"}, {500, "1@300"}};
  com::ComPtr<com::IEnumUnknown> e = Enum(-1, -1);
  auto seek = e.query<IMIDISequenceEventsSeek>();
  ASSERT_TRUE(seek);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ticks);
    com::ComPtr<IMIDIEvent> tempo;
    const com::HRESULT hr = seek->GetTempoBefore(row.ticks, tempo.put());
    if (!row.expected) {
      EXPECT_EQ(hr, com::S_FALSE);
      EXPECT_FALSE(tempo);
      continue;
    }
    ASSERT_EQ(hr, com::S_OK);
    std::uint32_t track_id = 99;
    ASSERT_EQ(tempo->get_TrackID(&track_id), com::S_OK);
    std::uint32_t time = 0;
    ASSERT_EQ(tempo->get_TimeStamp(&time), com::S_OK);
    EXPECT_EQ(std::to_string(track_id) + "@" + std::to_string(time), row.expected);
  }
  EXPECT_EQ(seek->GetTempoBefore(10, nullptr), com::E_POINTER);
}

}  // namespace
}  // namespace tonebase
