#include "tonebase/sequence/enum_midi_sequence_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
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
  // The check is EXPECT_EQ because gtest's ASSERT macros only compile in functions that return
  // void.
  com::ComPtr<com::IEnumUnknown> Enum(std::int32_t channel, std::int32_t command) {
    com::ComPtr<com::IUnknown> e;
    EXPECT_EQ(seq_->EnumMIDIEvents(channel, command, 0, e.put()), com::S_OK);
    return e.query<com::IEnumUnknown>();
  }
  Places All(std::int32_t channel, std::int32_t command) {
    return Where(Drain(Enum(channel, command).get()));
  }
  // The three data bytes are the tempo in microseconds per quarter note, high byte first: 0x07A120
  // is 500000, or 120 beats per minute.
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
  // -1 lets every channel or command through. A command is the high half of the status byte: 9 is
  // note on and 11 control change, so the note off at 960 is missing from the row for 9.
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
  // The latest event goes in first, so the expected list shows order by time, not by insertion.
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
  // Starts at 1 so that the check for 0 proves Next wrote the count.
  std::uint32_t fetched = 1;
  EXPECT_EQ(e->Next(1, &item, &fetched), com::S_FALSE);
  EXPECT_EQ(fetched, 0u);
}

TEST_F(SequenceEvents, EnumMIDIEventsChecksItsArguments) {
  com::ComPtr<com::IUnknown> e;
  // 0x90 is a whole status byte, not a command; 16 is the first value past the half byte, and 15
  // below is still accepted.
  EXPECT_EQ(seq_->EnumMIDIEvents(-1, 0x90, 0, e.put()), com::E_INVALIDARG);
  EXPECT_EQ(seq_->EnumMIDIEvents(-1, 16, 0, e.put()), com::E_INVALIDARG);
  EXPECT_EQ(seq_->EnumMIDIEvents(-1, -1, 0, nullptr), com::E_POINTER);
  EXPECT_EQ(seq_->EnumMIDITracks(0, nullptr), com::E_POINTER);
  EXPECT_EQ(seq_->get_Tracks(nullptr), com::E_FAIL);
  EXPECT_EQ(seq_->EnumMIDIEvents(-1, 15, 0, e.put()), com::S_OK);
  com::IUnknown* item = nullptr;
  // The count pointer is required even when a single item is asked for.
  EXPECT_EQ(e.query<com::IEnumUnknown>()->Next(1, &item, nullptr), com::E_POINTER);
}

TEST_F(SequenceEvents, SkipResetAndCloneKeepTheirPlace) {
  com::ComPtr<IMIDITrack> second = AddTrack();
  for (const std::uint32_t t : {0, 200, 400})
    Insert(mcNoteOn, 0, t);
  for (const std::uint32_t t : {100, 300})
    Insert(mcNoteOn, 1, t, 60, 100, second.get());
  com::ComPtr<com::IEnumUnknown> e = Enum(-1, -1);
  // The merged order is 0@0, 1@100, 0@200, 1@300, 0@400, so skipping two moves the cursor of both
  // tracks.
  ASSERT_EQ(e->Skip(2), com::S_OK);

  com::ComPtr<com::IEnumUnknown> clone;
  ASSERT_EQ(e->Clone(clone.put()), com::S_OK);
  EXPECT_EQ(Where(Drain(e.get())), (Places{"0@200", "1@300", "0@400"}));
  // The clone has cursors of its own: draining the original did not move it.
  EXPECT_EQ(Where(Drain(clone.get())), (Places{"0@200", "1@300", "0@400"}));

  ASSERT_EQ(e->Reset(), com::S_OK);
  EXPECT_EQ(e->Skip(4), com::S_OK);
  // Only one of the five events is left, so a skip of two falls short.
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
  // Every event is a note-on: the walk of note-ons reads a copy taken when it was made.
  for (const std::int32_t command : {-1, 9}) {
    for (const bool changed : {false, true}) {
      for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.ticks) + (changed ? " after a change" : "") +
                     (command == -1 ? "" : ", note-ons"));
        com::ComPtr<com::IEnumUnknown> e = Enum(-1, command);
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

// What a handle names: (track ID, event ID) and whether it is a meta event.
struct Named {
  std::uint32_t track = 0, id = 0;
  bool meta = false;
  std::uint32_t time = 0;
  friend bool operator==(const Named&, const Named&) = default;
};

Named NameOf(const com::ComPtr<com::IUnknown>& item) {
  Named n;
  com::ComPtr<IMIDIEvent> event = item.query<IMIDIEvent>();
  EXPECT_TRUE(event);
  if (!event) return n;
  EXPECT_EQ(event->get_TrackID(&n.track), com::S_OK);
  EXPECT_EQ(event->get_EventID(&n.id), com::S_OK);
  EXPECT_EQ(event->get_TimeStamp(&n.time), com::S_OK);
  n.meta = static_cast<bool>(item.query<IMIDIMetaEvent>());
  // An object of the other kind would not resolve.
  EXPECT_EQ(!n.meta, static_cast<bool>(item.query<IMIDIChannelEvent>()));
  return n;
}

// Against a plain model: every track's own filtered events in list order, merged by a stable
// sort on time with the tracks in sequence order. Random sizes of Next and Skip, a clone taken
// on the way, events added after it, and handles kept by the caller while the walk goes on: each
// kept handle still names its own event at the end, however many were handed out after it.
TEST_F(SequenceEvents, MergeMatchesAStableSortOfTheTracksWhateverTheCallerHolds) {
  std::mt19937 rng(11);
  const struct {
    int tracks;
    std::int32_t channel, command;
    int keep_every;  // 1: the caller keeps every handle
    bool change;     // an event added to every track once the clone is made: not handed out
  } rows[] = {
      {1, -1, -1, 7, false}, {2, -1, -1, 1, true},   {5, -1, 9, 3, true},  {16, -1, -1, 5, false},
      {16, 2, -1, 1, true},  {37, -1, -1, 1, false}, {37, 1, 11, 2, true}, {37, -1, -1, 1000, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.tracks) + " tracks, filters " + std::to_string(row.channel) +
                 ", " + std::to_string(row.command) + ", keeping every " +
                 std::to_string(row.keep_every));
    com::ComPtr<IMIDISequence> seq = com::make<CMIDISequence>().query<IMIDISequence>();
    ASSERT_TRUE(seq);
    std::vector<com::ComPtr<IMIDITrack>> tracks;
    for (int t = 0; t < row.tracks; ++t) {
      com::ComPtr<IMIDITrack> track;
      ASSERT_EQ(t == 0 ? seq->GetTrack(0, track.put()) : seq->AddTrack(track.put()), com::S_OK);
      // Some tracks empty, times bunched so that tracks and events tie often.
      const int events = static_cast<int>(rng() % 70);
      for (int i = 0; i < events; ++i) {
        const auto time = static_cast<std::uint32_t>(rng() % 400);
        if (rng() % 6 == 0) {
          InsertMeta(0x01, time, track.get());
          continue;
        }
        constexpr MIDISTATUS kinds[] = {mcNoteOn, mcNoteOff, mcControlChange, mcProgramChange};
        Insert(kinds[rng() % 4], static_cast<std::uint8_t>(rng() % 4), time,
               static_cast<std::uint8_t>(rng() % 128), 100, track.get());
      }
      tracks.push_back(track);
    }
    std::vector<Named> expected;
    for (const com::ComPtr<IMIDITrack>& track : tracks) {
      com::ComPtr<com::IUnknown> own;
      ASSERT_EQ(track->EnumEvents(row.channel, row.command, own.put()), com::S_OK);
      for (const auto& item : Drain(own.query<com::IEnumUnknown>().get()))
        expected.push_back(NameOf(item));
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Named& a, const Named& b) { return a.time < b.time; });

    com::ComPtr<com::IUnknown> made;
    ASSERT_EQ(seq->EnumMIDIEvents(row.channel, row.command, 0, made.put()), com::S_OK);
    com::ComPtr<com::IEnumUnknown> e = made.query<com::IEnumUnknown>();
    std::size_t clone_at = rng() % (expected.size() + 1);
    com::ComPtr<com::IEnumUnknown> clone;
    std::size_t at = 0;
    std::vector<std::pair<com::ComPtr<com::IUnknown>, Named>> kept;
    for (;;) {
      if (!clone && at >= clone_at) {
        ASSERT_EQ(e->Clone(clone.put()), com::S_OK);
        clone_at = at;
        for (const com::ComPtr<IMIDITrack>& track : tracks) {
          if (row.change)
            Insert(mcNoteOn, 2, static_cast<std::uint32_t>(rng() % 400), 60, 100, track.get());
        }
      }
      if (rng() % 5 == 0) {
        const std::uint32_t skip = 1 + rng() % 4;
        const std::size_t left = expected.size() - at;
        EXPECT_EQ(e->Skip(skip), skip <= left ? com::S_OK : com::S_FALSE);
        at += std::min<std::size_t>(skip, left);
        continue;
      }
      com::IUnknown* items[40] = {};
      const std::uint32_t celt = 1 + rng() % 40;
      std::uint32_t fetched = 0;
      const com::HRESULT hr = e->Next(celt, items, &fetched);
      EXPECT_EQ(hr, fetched == celt ? com::S_OK : com::S_FALSE);
      for (std::uint32_t i = 0; i < fetched; ++i, ++at) {
        auto item = com::ComPtr<com::IUnknown>::adopt(items[i]);
        ASSERT_LT(at, expected.size());
        EXPECT_EQ(NameOf(item), expected[at]) << "event " << at;
        if (at % row.keep_every == 0) kept.emplace_back(std::move(item), expected[at]);
      }
      if (fetched < celt) break;
    }
    EXPECT_EQ(at, expected.size());
    for (const auto& [item, named] : kept)
      EXPECT_EQ(NameOf(item), named);

    if (!clone) {
      ASSERT_EQ(e->Clone(clone.put()), com::S_OK);
      clone_at = at;
    }
    const std::vector<com::ComPtr<com::IUnknown>> rest = Drain(clone.get());
    ASSERT_EQ(rest.size(), expected.size() - clone_at);
    for (std::size_t i = 0; i < rest.size(); ++i)
      EXPECT_EQ(NameOf(rest[i]), expected[clone_at + i]) << "clone's event " << i;
  }
}

}  // namespace
}  // namespace tonebase
