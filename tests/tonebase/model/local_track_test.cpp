/*
 * Checks a track on its own: the order of its event list, the indexes kept beside it (program
 * changes, controllers, bank setups, track name), copies, and delta times. The first tests make a
 * few edits through the fixture and compare the resulting list of event IDs. The later ones make
 * random edits from fixed seeds and compare the track with a plain model that is slow but easy to
 * follow. An index must agree with the list after inserts, moves, removals, channel swaps and
 * clears, so a change to one of these edits usually concerns several tests.
 */
#include "tonebase/model/local_track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "platform/ui/message_box.h"
#include "tonebase/model/local_event.h"

namespace tonebase {
namespace {

// A track of its own, without a sequence: the list, its ordering and its indexes.
class LocalTrackTest : public testing::Test {
 protected:
  std::uint32_t Insert(std::int32_t st, std::uint8_t channel, std::uint32_t time,
                       std::uint8_t d1 = 60, std::uint8_t d2 = 100) {
    std::uint32_t id = kNoEvent;
    EXPECT_EQ(track_.InsertChannelEvent(st, channel, time, d1, d2, false, &id), com::S_OK);
    return id;
  }
  // The first of the two flags asks for a place before the first channel event; it is off here, so
  // the event is placed by its time.
  std::uint32_t InsertMeta(std::uint8_t type, std::uint32_t time) {
    std::uint32_t id = kNoEvent;
    const std::uint8_t data[] = {1, 2};
    EXPECT_EQ(track_.InsertMetaEvent(type, time, data, 2, false, false, &id), com::S_OK);
    return id;
  }
  std::vector<std::uint32_t> Order() const { return track_.list().ids(); }

  // The owner is null, so what is tested here must work without a sequence behind the track.
  CLocalMIDITrack track_{0, nullptr};
};

TEST_F(LocalTrackTest, OrdersEventsOfOneTimeByKind) {
  const auto on64 = Insert(0x90, 0, 100, 64);
  const auto off60 = Insert(0x80, 0, 100, 60);
  const auto off67 = Insert(0x80, 0, 100, 67);
  const auto program = Insert(0xC0, 0, 100, 5);
  // The program change came last but stands before the note-on of its time; the note-offs stand
  // ahead of both, in order of pitch.
  EXPECT_EQ(Order(), (std::vector{off60, off67, program, on64}));
}

// The four events are on four channels, which shows that the order goes by time and kind and not
// by channel. A controller passes a note-on of its time but stops in front of a program change,
// which keeps a bank select ahead of the program change it applies to.
TEST_F(LocalTrackTest, PlacesControllersAgainstNotesAndProgramChanges) {
  const auto note = Insert(0x90, 0, 100, 64);
  const auto cc_after_note = Insert(0xB0, 1, 100, 7);
  EXPECT_EQ(Order(), (std::vector{note, cc_after_note}));

  const auto program = Insert(0xC0, 2, 200, 1);
  const auto cc_before_program = Insert(0xB0, 3, 200, 7);
  EXPECT_EQ(Order(), (std::vector{note, cc_after_note, cc_before_program, program}));
}

TEST_F(LocalTrackTest, NoteOnsOfOneTimeStandByPitchAndOthersGoLast) {
  const auto on60 = Insert(0x90, 0, 0, 60);
  const auto on72 = Insert(0x90, 0, 0, 72);
  // Equal pitches keep the order in which they were inserted: this 60 passes the first one and
  // stops at 72.
  const auto second60 = Insert(0x90, 0, 0, 60);
  // Pitch bends, metas and system events have no rule for equal times, so each goes after what is
  // already there.
  const auto bend = Insert(0xE0, 0, 0, 0);
  const auto meta = InsertMeta(0x01, 0);
  const std::uint8_t sysex[] = {0x7E, 0xF7};
  std::uint32_t system = kNoEvent;
  ASSERT_EQ(track_.InsertSystemEvent(0xF0, 0, sysex, 2, false, &system), com::S_OK);
  EXPECT_EQ(Order(), (std::vector{on60, second60, on72, bend, meta, system}));
}

// IDs are not handed out again, so one kept from before a clear cannot come to mean a new event.
TEST_F(LocalTrackTest, EventIdsGrowAcrossClearEvents) {
  EXPECT_EQ(Insert(0x90, 0, 0), 0u);
  EXPECT_EQ(Insert(0x90, 0, 10), 1u);
  track_.ClearEvents();
  EXPECT_EQ(track_.event_count(), 0u);
  EXPECT_EQ(Insert(0x90, 0, 0), 2u);
}

TEST_F(LocalTrackTest, MarkerComesWithEarlyNotesAndStaysWhenTheLastProgramGoes) {
  // A note before the only program change: the channel starts with an implicit instrument.
  const auto program = Insert(0xC0, 4, 480, 10);
  EXPECT_EQ(track_.program_changes(4).entries(),
            (std::vector<std::int32_t>{std::int32_t(program)}));
  // This note at 0 comes before the program change at 480, so the next sort puts the marker, -5
  // for channel 4, in front of the list.
  Insert(0x90, 4, 0);
  track_.SortProgChanges(4);
  EXPECT_EQ(track_.program_changes(4).entries(),
            (std::vector<std::int32_t>{-5, std::int32_t(program)}));

  // The marker goes when a program change comes first again.
  const auto early_program = Insert(0xC0, 4, 0, 11);
  // A program change stands before a note-on of the same time, so at 0 it covers the early note
  // and the marker is dropped.
  track_.SortProgChanges(4);
  EXPECT_EQ(track_.program_changes(4).entries(),
            (std::vector<std::int32_t>{std::int32_t(early_program), std::int32_t(program)}));

  ASSERT_EQ(track_.RemoveEvent(early_program, false), com::S_OK);
  ASSERT_EQ(track_.RemoveEvent(program, false), com::S_OK);
  // No sort has run since the removals: the marker is there as soon as the last program change is
  // gone, with the note still on the channel.
  EXPECT_EQ(track_.program_changes(4).entries(), (std::vector<std::int32_t>{-5}));
}

// A bank MSB of 121 fits both setups, so both tables take the event. The LSB tells them apart: 6
// fits the vibra table and leaves the led table at kNoEvent. Removing one event of a complete
// setup makes it incomplete again.
TEST_F(LocalTrackTest, RecognisesVibraAndLedSetups) {
  const auto msb = Insert(0xB0, 5, 0, 0, 121);
  EXPECT_EQ(track_.vibra_table().bank_msb[5], msb);
  EXPECT_EQ(track_.led_table().bank_msb[5], msb);
  const auto lsb = Insert(0xB0, 5, 0, 32, 6);
  EXPECT_EQ(track_.vibra_table().bank_lsb[5], lsb);
  EXPECT_EQ(track_.led_table().bank_lsb[5], kNoEvent);
  Insert(0xC0, 5, 0, 125);
  EXPECT_TRUE(track_.vibra_table().complete(5));
  EXPECT_FALSE(track_.led_table().complete(5));
  ASSERT_EQ(track_.RemoveEvent(lsb, false), com::S_OK);
  EXPECT_FALSE(track_.vibra_table().complete(5));
}

TEST_F(LocalTrackTest, ControllerListsFollowTimeOrder) {
  const auto late = Insert(0xB0, 0, 300, 7, 1);
  const auto early = Insert(0xB0, 0, 100, 7, 2);
  const auto middle = Insert(0xB0, 0, 200, 7, 3);
  Insert(0xB0, 0, 150, 10, 3);  // another controller
  // Inserted at 300, 100 and 200, listed as 100, 200, 300. The event at 150 belongs to controller
  // 10 and has no place in this list.
  EXPECT_EQ(track_.controllers(7, 0).ids, (std::vector{early, middle, late}));
  ASSERT_EQ(track_.RemoveEvent(middle, false), com::S_OK);
  EXPECT_EQ(track_.controllers(7, 0).ids, (std::vector{early, late}));
}

TEST_F(LocalTrackTest, ControllerListsFollowSwapsAndStayApartInACopy) {
  const auto on_zero = Insert(0xB0, 0, 100, 7, 1);
  const auto on_three = Insert(0xB0, 3, 50, 7, 2);
  const auto pan = Insert(0xB0, 3, 10, 10, 3);
  // The events keep their IDs; what changes is the channel whose list holds them, for controller 7
  // in both directions and for controller 10, which only channel 3 had.
  ASSERT_EQ(track_.SwapChannels(0, 3), com::S_OK);
  EXPECT_EQ(track_.controllers(7, 3).ids, (std::vector{on_zero}));
  EXPECT_EQ(track_.controllers(7, 0).ids, (std::vector{on_three}));
  EXPECT_EQ(track_.controllers(10, 0).ids, (std::vector{pan}));
  EXPECT_TRUE(track_.controllers(10, 3).ids.empty());

  auto copy = track_.Copy(nullptr);
  // Made after the copy and at time 0, so it goes ahead of on_three at 50 in the original and must
  // not show in the copy.
  const auto added = Insert(0xB0, 0, 0, 7, 4);
  EXPECT_EQ(track_.controllers(7, 0).ids, (std::vector{added, on_three}));
  EXPECT_EQ(copy->controllers(7, 0).ids, (std::vector{on_three})) << "the copy has its own lists";
  ASSERT_EQ(track_.ClearEvents(), com::S_OK);
  EXPECT_TRUE(track_.controllers(7, 0).ids.empty());
  EXPECT_EQ(copy->controllers(10, 0).ids, (std::vector{pan}));
}

TEST_F(LocalTrackTest, MetaBeforeFirstChannelEventKeepsTimeOrder) {
  const auto tempo = InsertMeta(0x51, 0);
  const auto note = Insert(0x90, 0, 0);
  std::uint32_t name = kNoEvent;
  // The first true asks for a place directly before the first channel event. By time alone, a meta
  // at 0 would go after the note, as the last of its time. A null payload of length 0 is accepted.
  ASSERT_EQ(track_.InsertMetaEvent(0x03, 0, nullptr, 0, true, false, &name), com::S_OK);
  EXPECT_EQ(Order(), (std::vector{tempo, name, note}));

  // With an event of a later time before the first channel event, the new one may not go
  // after it: it takes its place by time instead.
  CLocalMIDITrack other(1, nullptr);
  std::uint32_t marker = kNoEvent, later_name = kNoEvent, first_note = kNoEvent;
  const std::uint8_t data[] = {'x'};
  ASSERT_EQ(other.InsertMetaEvent(0x06, 480, data, 1, false, false, &marker), com::S_OK);
  ASSERT_EQ(other.InsertChannelEvent(0x90, 0, 960, 60, 90, false, &first_note), com::S_OK);
  // Directly before the note at 960 would be after the marker at 480, and an event of time 0 there
  // would break the time order of the list.
  ASSERT_EQ(other.InsertMetaEvent(0x03, 0, data, 1, true, false, &later_name), com::S_OK);
  EXPECT_EQ(other.list().ids(), (std::vector{later_name, marker, first_note}));
}

TEST_F(LocalTrackTest, TrackNameRoundTripsAndIsForgottenWhenItsEventGoes) {
  // The answer for a track that has no name event.
  EXPECT_EQ(track_.GetTrackname(), u"Unknown");
  ASSERT_EQ(track_.PutTrackname(u"Bass"), com::S_OK);
  EXPECT_EQ(track_.GetTrackname(), u"Bass");
  const auto id = track_.trackname_event_id();
  ASSERT_EQ(track_.PutTrackname(u"Lead"), com::S_OK);
  EXPECT_EQ(track_.trackname_event_id(), id) << "the same event takes the new name";
  EXPECT_EQ(track_.GetTrackname(), u"Lead");

  ASSERT_EQ(track_.RemoveEvent(id, false), com::S_OK);
  EXPECT_EQ(track_.GetTrackname(), u"Unknown");
  ASSERT_EQ(track_.PutTrackname(u"Again"), com::S_OK);
  // Once the name event has been removed, a put still answers S_OK but adds no event.
  EXPECT_EQ(track_.event_count(), 0u);
}

TEST_F(LocalTrackTest, RepositionMovesOnlyTheEvent) {
  const auto a = Insert(0x90, 0, 0, 60);
  const auto b = Insert(0x90, 0, 100, 62);
  const auto c = Insert(0x90, 0, 200, 64);
  // From 0 to 150: past b at 100 and before c at 200.
  ASSERT_EQ(track_.SetEventTime(a, 150, false), com::S_OK);
  EXPECT_EQ(Order(), (std::vector{b, a, c}));
  EXPECT_TRUE(track_.modified());
  // An ID the track does not hold makes both calls fail; it is not passed over in silence.
  EXPECT_EQ(track_.RepositionEvent(999, false), com::E_FAIL);
  EXPECT_EQ(track_.RemoveEvent(999, false), com::E_FAIL);
}

TEST_F(LocalTrackTest, CopyKeepsIdsIndexesAndContent) {
  Insert(0x90, 1, 0, 60);
  const auto program = Insert(0xC0, 1, 100, 3);
  track_.PutTrackname(u"Piano");
  auto copy = track_.Copy(nullptr);
  EXPECT_EQ(copy->list().ids(), track_.list().ids());
  // With the same counter, the copy gives its next event an ID that none of the copied events has.
  EXPECT_EQ(copy->next_event_id(), track_.next_event_id());
  EXPECT_EQ(copy->GetTrackname(), u"Piano");
  EXPECT_EQ(copy->program_changes(1).entries(), track_.program_changes(1).entries());
  EXPECT_EQ(copy->Find(program)->time_stamp(), 100u);
  // Two objects under one ID, so that an edit in one track does not reach the event of the other.
  EXPECT_NE(copy->Find(program), track_.Find(program));
}

TEST_F(LocalTrackTest, DescribesEveryEventForShowAllEvents) {
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(track_.DescribeAllEvents().rfind("No events.\r\n", 0), 0u);
  Insert(0x90, 2, 96, 0x3C, 0x64);
  InsertMeta(0x51, 120);
  const std::string text = track_.DescribeAllEvents();
  // KEY shows the event's ID, 0 here and 1 for the meta below. The meta type is printed in
  // decimal, so 51 hex reads 81.
  EXPECT_NE(text.find("Start : 96,\t KEY : 0,\t STATUS : 0x90,\t CHANNEL : 2,\t DATA1 : 0x3C,\t "
                      "DATA2 : 0x64\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("Start : 120,\t KEY : 1,\t STATUS : 0xFF,\t META TYPE : 81\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\nCommon Status Bytes: \r\n\r\n\t0x80 == NoteOff,\r\n"),
            std::string::npos);

  std::string shown;
  // Captures the text that would otherwise be presented to a user. The old presenter must be put
  // back before the test ends, because the lambda holds shown by reference.
  const ui::MessagePresenter previous = ui::SetMessagePresenter(
      [&](std::string_view caption, std::string_view body, ui::MessageIcon) {
        shown = std::string(caption) + ":" + std::string(body);
      });
  track_.ShowAllEvents();
  ui::SetMessagePresenter(previous);
  EXPECT_EQ(shown, "Info:" + text);
}

// The ordering rule as a plain walk from the start position, the way it reads: the reference
// for the indexed search.
CLocalMIDITrack::Position ReferenceInsertPosition(const CLocalMIDITrack& track,
                                                  const CLocalMIDIEvent& n,
                                                  CLocalMIDITrack::Position start) {
  // As a start, kNone leaves nothing to walk over; as an answer it means that no event has to come
  // after n.
  if (start == CLocalMIDITrack::kNone) return CLocalMIDITrack::kNone;
  const std::vector<std::uint32_t> ids = track.list().ids();
  auto it = std::find(ids.begin(), ids.end(), start);
  for (; it != ids.end(); ++it) {
    const CLocalMIDIEvent& x = *track.Find(*it);
    // The first event of a later time is the last place that still keeps time order.
    if (x.time_stamp() > n.time_stamp()) return *it;
    // Earlier events are passed, and so is everything of the same time when n is no channel event:
    // metas and system events go last.
    if (x.time_stamp() < n.time_stamp() || !n.is_channel()) continue;
    // -1 equals no status, so a meta or system event in the list matches none of the comparisons
    // below.
    const auto xs = x.is_channel() ? x.status() : -1;
    if (n.status() == 0xC0 && xs == 0x90) return *it;
    if (n.status() == 0xB0 && xs == 0xC0) return *it;
    if (n.status() != 0x90 && n.status() != 0x80) continue;
    // Within note-offs or note-ons of one time the pitch decides. With 60 and 72 in the list, a 64
    // passes 60 and stops at 72.
    if (xs == n.status()) {
      const auto xp = static_cast<const CLocalChannelEvent&>(x).data1();
      const auto np = static_cast<const CLocalChannelEvent&>(n).data1();
      if (xp > np) return *it;
      if (xp < np) continue;
    }
    // Reached at an equal pitch or at another kind of event. A note-off stops here, so it goes
    // before a note-off of its own pitch; a note-on walks on and goes after its equals.
    if (n.status() == 0x80) return *it;
  }
  return CLocalMIDITrack::kNone;
}

TEST(LocalTrackOrdering, IndexedSearchAgreesWithThePlainWalk) {
  // The seed is fixed, so a failing round and probe come up again in the next run.
  std::mt19937 rng(2024);
  const std::int32_t statuses[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xFF, 0xF0};
  for (int track_round = 0; track_round < 20; ++track_round) {
    CLocalMIDITrack track(0, nullptr);
    const std::uint32_t span = 20 + rng() % 200;  // few distinct times: many ties
    const int events = 200 + static_cast<int>(rng() % 800);
    for (int i = 0; i < events; ++i) {
      const std::int32_t st = statuses[rng() % std::size(statuses)];
      const std::uint32_t time = rng() % span;
      // Six pitches, 58 to 63, so that equal pitches at equal times are common.
      const auto pitch = static_cast<std::uint8_t>(58 + rng() % 6);
      if (st == 0xFF)
        track.InsertMetaEvent(0x01, time, nullptr, 0, false, false);
      else if (st == 0xF0)
        track.InsertSystemEvent(0xF0, time, nullptr, 0, false);
      else
        track.InsertChannelEvent(st, static_cast<std::uint8_t>(rng() % 3), time, pitch, 64, false);
    }
    const std::vector<std::uint32_t> ids = track.list().ids();
    // The probes are not inserted: the track stays as it is and only the two answers are compared.
    for (int probe = 0; probe < 300; ++probe) {
      const std::int32_t st = statuses[rng() % std::size(statuses)];
      CLocalMIDIEvent n;
      if (st == 0xFF) {
        // Times reach up to span + 4, beyond every event in the track, so that a place at the very
        // end is probed too.
        n = CLocalMIDIEvent::Meta(rng() % (span + 5), 0x01);
      } else if (st == 0xF0) {
        n = CLocalMIDIEvent::System(rng() % (span + 5), 0xF0);
      } else {
        n = CLocalMIDIEvent::Channel(rng() % (span + 5), st);
        n.set_channel(0);
        n.set_data1(static_cast<std::uint8_t>(58 + rng() % 6));
      }
      // One value past the last index stands for the head. Any other value starts the search at
      // some event of the list, possibly one later than the probe, and then that event itself is
      // the answer.
      const std::size_t pick = rng() % (ids.size() + 1);
      const auto start = pick == ids.size() ? track.head() : ids[pick];
      ASSERT_EQ(track.FindInsertPosition(n, start).position(),
                ReferenceInsertPosition(track, n, start))
          << "round " << track_round << " probe " << probe;
    }
  }
}

// The program-change lists against a plain model under random edits: a list holds the program
// changes inserted on its channel that are still there (a Status put or SetNote keeps an event in
// the list it is in, its removal takes it out), and, whenever it is read, those in time order
// (equal times by ID) with at most one marker, first.
TEST_F(LocalTrackTest, ProgramChangeListsEqualAFullSortUnderRandomEdits) {
  constexpr unsigned kChannels = 3;
  const std::int32_t statuses[] = {0x80, 0x90, 0xB0, 0xC0, 0xE0};
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    CLocalMIDITrack track(0, nullptr);
    std::mt19937 random(seed);
    // A number from 0 to n - 1; n must not be 0.
    const auto next = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<std::vector<std::uint32_t>> model(kChannels);
    std::vector<std::uint32_t> ids;  // every channel event, live or gone

    const auto check = [&](unsigned channel) {
      const std::vector<std::int32_t> sorted = track.SortedProgChanges(channel);
      std::vector<std::uint32_t> events;
      for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (ProgramChangeList::IsMarker(sorted[i])) {
          EXPECT_EQ(i, 0u) << "a marker after the first entry of channel " << channel;
        } else {
          events.push_back(static_cast<std::uint32_t>(sorted[i]));
        }
      }
      // Sorted afresh at each check, since events may have moved in time after they were inserted.
      // Find has an event for each of these IDs because a removal also takes the ID out of the
      // model.
      std::vector<std::uint32_t> expected = model[channel];
      std::sort(expected.begin(), expected.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ta = track.Find(a)->time_stamp(), tb = track.Find(b)->time_stamp();
        return ta != tb ? ta < tb : a < b;
      });
      EXPECT_EQ(events, expected) << "channel " << channel;
    };

    for (int step = 0; step < 300; ++step) {
      const auto channel = static_cast<std::uint8_t>(next(kChannels));
      const std::uint32_t time = next(40);
      // May name an event already removed, or be kNoEvent while there are none. Edits of those
      // must leave the lists alone, so the edits below do not assert success.
      const std::uint32_t any =
          ids.empty() ? kNoEvent : ids[next(static_cast<std::uint32_t>(ids.size()))];
      switch (next(8)) {
        case 0:
        case 1: {
          std::uint32_t id = kNoEvent;
          ASSERT_EQ(track.InsertChannelEvent(0xC0, channel, time, 5, 0, false, &id), com::S_OK);
          // The model grows only here: an event that becomes C0 through a status put is not
          // expected in a list.
          model[channel].push_back(id);
          ids.push_back(id);
          break;
        }
        case 2: {
          std::uint32_t on = kNoEvent;
          // Only the note-on's ID is kept, so a note-off is not picked for an edit of its own. The
          // length may be 0.
          ASSERT_EQ(track.InsertNote(channel, time, time + next(20), 60, 90, false, &on),
                    com::S_OK);
          ids.push_back(on);
          break;
        }
        case 3:
          track.PutChannelStatus(any, statuses[next(5)]);
          break;
        case 4:
          track.SetEventTime(any, time, false);
          break;
        case 5:
          // On any status: the event keeps its place in whatever list holds it.
          track.SetNote(any, channel, time, time + next(20), 62, 80, false);
          break;
        case 6:
          // Taken out of the model only if the track did remove it, and looked for under every
          // channel, because SetNote may have given the event another channel than that of its
          // list.
          if (com::succeeded(track.RemoveEvent(any, false))) {
            for (auto& entries : model)
              std::erase(entries, any);
          }
          break;
        default:
          check(channel);
          break;
      }
    }
    // A round may end with edits that no check has followed, so every channel is looked at once
    // more.
    for (unsigned channel = 0; channel < kChannels; ++channel)
      check(channel);
  }
}

// Delta times as a field of every event that only reads, ComputeDeltaTimes and DeltaTime put
// write: inserts start at 0, while moves, removals and inserts around an event leave its value
// alone. The track derives most of them from the list instead; random edits compared with a
// plain map of stored values after every step.
TEST(LocalTrackDeltaTimes, KeepTheirLastSetValueThroughEdits) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    std::mt19937 rng(seed);
    const auto next = [&rng](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    CLocalMIDITrack track(0, nullptr);
    // The delta time expected of each live event, by event ID.
    std::map<std::uint32_t, std::uint32_t> stored;
    std::vector<std::uint32_t> ids;
    const auto any = [&] { return ids[next(static_cast<std::uint32_t>(ids.size()))]; };
    for (int step = 0; step < 1500; ++step) {
      // With fewer than five events the step is an insert, so any() does not draw from an empty
      // list.
      const std::uint32_t op = ids.size() < 5 ? 0 : next(7);
      if (op <= 1) {
        std::uint32_t id = kNoEvent;
        const std::uint8_t data[] = {7};
        if (next(4) == 0)
          ASSERT_EQ(track.InsertMetaEvent(0x01, next(400), data, 1, false, false, &id), com::S_OK);
        else
          ASSERT_EQ(track.InsertChannelEvent(0xB0, 0, next(400), 7, 1, false, &id), com::S_OK);
        // 0 wherever the event lands, not the gap to the event before it.
        stored[id] = 0;
        ids.push_back(id);
      } else if (op == 2) {
        const std::uint32_t id = any();
        ASSERT_EQ(track.RemoveEvent(id, false), com::S_OK);
        stored.erase(id);
        std::erase(ids, id);
      } else if (op == 3) {
        // The model is left as it is: the event takes its old value along to its new place.
        ASSERT_EQ(track.SetEventTime(any(), next(400), false), com::S_OK);
      } else if (op == 4) {
        const std::uint32_t id = any(), delta = next(50);
        track.SetDeltaTime(id, delta);
        stored[id] = delta;
      } else {
        // Over the whole list, or from one element to another.
        const std::vector<std::uint32_t> order = track.list().ids();
        const bool whole = op == 5;
        const std::size_t from = whole ? 0 : next(static_cast<std::uint32_t>(order.size()));
        // May equal from, which makes an empty range, or reach past the end, which turns stop into
        // kNone.
        const std::size_t to = whole ? order.size() : from + next(20);
        const CLocalMIDITrack::Position stop =
            to < order.size() ? order[to] : CLocalMIDITrack::kNone;
        // The element at stop is not written; it is the first one after the range.
        track.ComputeDeltaTimes(order[from], stop);
        // Counting starts from 0 and not from the event before the range, so the first event gets
        // its whole time: a range over times 300 and 310 stores 300 and 10.
        std::uint32_t previous = 0;
        for (std::size_t i = from; i < std::min(to, order.size()); ++i) {
          const std::uint32_t t = track.Find(order[i])->time_stamp();
          stored[order[i]] = t - previous;
          previous = t;
        }
      }
      // Each live event is compared after each step, because an edit could disturb the value of a
      // neighbour it did not name.
      for (const auto& [id, delta] : stored)
        ASSERT_EQ(track.DeltaTime(id), delta) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
}  // namespace tonebase
