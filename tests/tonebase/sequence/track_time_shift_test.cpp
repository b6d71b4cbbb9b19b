/*
 * Checks ShiftTrackTime, which moves everything from a given tick on by a delta and closes up the
 * stretch that a negative delta deletes. The main test builds the same random track in two
 * sequences, shifts one with ShiftTrackTime and the other with a plain event-by-event model in
 * this file, and compares the full state dumps, results and progress after each of three rounds.
 * Each round works on what the one before left, so both sequences must stay equal throughout. The
 * smaller tests fix single rules with hand-made notes: halves of notes, progress values, and
 * shifts that are refused or aborted.
 */
#include "tonebase/sequence/track_time_shift.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/tonebase/sequence/sequence_invariants.h"
#include "tests/tonebase/sequence/track_state_text.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

using testing::BrokenInvariants;
using testing::EventTexts;
using testing::StateDump;
using Texts = std::vector<std::string>;

class ProgressLog final : public CommandReporter {
 public:
  void SetString(std::uint32_t, std::uint32_t, std::int32_t, std::int32_t) override {}
  void Progress(std::int32_t percent) override { values.push_back(percent); }
  void TrackState(std::uint32_t, com::IStream*) override {}
  std::vector<std::int32_t> values;
};

// The edit as the commands define it, one event at a time through the track's own operations:
// every move a SetEventTime that places the event by the ordering rule from the head.
com::HRESULT ShiftEventByEvent(CLocalMIDITrack& track, std::int64_t at, std::int64_t delta,
                               bool delete_controllers, CommandReporter& reporter) {
  // Times are widened to 64 bits signed, so that adding a negative delta gives a negative number
  // instead of wrapping round.
  const auto time = [&](std::uint32_t id) -> std::int64_t { return track.Find(id)->time_stamp(); };
  const auto channel_event = [&](std::uint32_t id) { return AsChannel(track.Find(id)); };
  const auto is = [&](std::uint32_t id, std::int32_t s) {
    return channel_event(id) && channel_event(id)->status() == s;
  };

  // A note-off belongs to the first note-on in list order that names it. A second note-on naming
  // the same one counts as having none, so that no note-off is moved or removed twice.
  std::set<std::uint32_t> claimed;
  std::map<std::uint32_t, std::uint32_t> note_off_of;
  // A copy, because the moves and removals below change the track's own list.
  const std::vector<std::uint32_t> ids = track.list().ids();
  for (const std::uint32_t id : ids) {
    if (!is(id, status::kNoteOn)) continue;
    const std::uint32_t off = channel_event(id)->note_off_id();
    if (track.Find(off) && is(off, status::kNoteOff) && claimed.insert(off).second)
      note_off_of[id] = off;
  }

  std::vector<std::uint32_t> notes, shift, destroy, system, tempo;
  std::map<std::uint32_t, std::vector<std::uint32_t>> controllers, programs;
  // Sorts the events before anything changes. Note-ons are set aside whatever their time; paired
  // note-offs go with them, and other events before at stay put. An event that would land beyond
  // at is shifted, the rest lie in the closed-up stretch. With at 480 and delta -240, tick 721
  // lands on 481 and is shifted, while 720 lands on 480 and is not. With delta 0, an event exactly
  // on at falls into the stretch too.
  for (const std::uint32_t id : ids) {
    const CLocalMIDIEvent* e = track.Find(id);
    if (is(id, status::kNoteOn)) {
      notes.push_back(id);
    } else if (claimed.count(id) || time(id) < at) {
    } else if (time(id) + delta > at) {
      shift.push_back(id);
    } else if (is(id, status::kProgramChange) || is(id, status::kControlChange)) {
      // Program changes are grouped by channel, controllers by number and channel: controller 7 on
      // channel 2 has the key 7 * 256 + 2 = 1794. Channels stay below 256, so no two pairs share a
      // key.
      const CLocalChannelEvent* c = channel_event(id);
      if (delete_controllers)
        destroy.push_back(id);
      else if (c->status() == status::kProgramChange)
        programs[c->channel()].push_back(id);
      else
        controllers[c->data1() * 256u + c->channel()].push_back(id);
    } else if (const CLocalMetaEvent* m = AsMeta(e)) {
      (m->meta_type() == meta_type::kTempo ? tempo : destroy).push_back(id);
    } else if (e->is_system() && e->status() > 0xF0) {
      // System events above 0xF0 survive and move to at. A system exclusive message, status 0xF0,
      // goes to destroy below, as do pitch bends and note-offs without a note.
      system.push_back(id);
    } else {
      destroy.push_back(id);
    }
  }

  bool changed = false;
  const auto remove = [&](std::uint32_t id) {
    track.RemoveEvent(id, false);
    changed = true;
  };
  // The cast needs a target of 0 or more. The calls below keep to that for an at of 0 or more:
  // they pass at itself, a time beyond at, or a note's own unchanged start.
  const auto move = [&](std::uint32_t id, std::int64_t to) {
    track.SetEventTime(id, static_cast<std::uint32_t>(to), false);
    changed = true;
  };
  // Of the values set within the stretch, the last in list order is the one in force at its end,
  // so it moves to at and the others go. Controllers at 500, 520 and 540 with at 480 and delta
  // -100 leave the third, now at 480. An empty group does nothing.
  const auto keep_last = [&](const std::vector<std::uint32_t>& group) {
    for (std::size_t k = 0; k + 1 < group.size(); ++k)
      remove(group[k]);
    if (!group.empty()) move(group.back(), at);
  };
  for (const std::uint32_t id : destroy)
    remove(id);
  for (const std::uint32_t id : system)
    move(id, at);
  for (const auto& [key, group] : controllers)
    keep_last(group);
  for (const auto& [key, group] : programs)
    keep_last(group);
  keep_last(tempo);
  for (const std::uint32_t id : shift)
    move(id, time(id) + delta);

  ProgressStep progress(&reporter);
  for (std::size_t k = 0; k < notes.size(); ++k) {
    // Rounded down, so three notes report 0, 33 and 66, and 100 is not reached. Without notes the
    // loop does not run and nothing is divided by 0.
    progress.Report(static_cast<std::int64_t>(100 * k / notes.size()));
    const std::uint32_t on = notes[k];
    const auto off = note_off_of.find(on);
    const std::int64_t start = time(on);
    // A note-on without a note-off is treated as a note of length 0.
    const std::int64_t stop = off != note_off_of.end() ? time(off->second) : start;
    // Read now, because the note-on may be gone by the time the channel is needed at the end of
    // the loop.
    const unsigned ch = channel_event(on)->channel();
    // With at 480 and delta -240: a note 300-480 is left alone; 500-720 would end on 480 and is
    // removed; 400-600 keeps its start and ends at 480; 500-900 becomes 480-660.
    if (stop <= at) continue;
    if (start >= at && stop + delta <= at) {
      remove(on);
      if (off != note_off_of.end()) remove(off->second);
    } else {
      move(on, start < at ? start : std::max(at, start + delta));
      if (off != note_off_of.end()) move(off->second, std::max(at, stop + delta));
    }
    track.CheckInstrumentStart(ch);
  }
  if (changed) track.MarkModified();
  return com::S_OK;
}

// Tracks with what files and editing leave behind: events of one time in any order, notes
// paired after reading, notes without note-offs and note-offs without notes, controllers moved
// out of their lists' order, markers that do and do not match the channel's start.
class RandomTrack {
 public:
  explicit RandomTrack(unsigned seed) : rng_(seed) {}

  void Build(CLocalMIDITrack& track) {
    struct Made {
      std::uint32_t time;
      DetachedEvent record;
    };
    // The records are collected first, since they have to be put in time order before they are
    // added; a note's note-off can lie up to 600 ticks after events that are made later.
    std::vector<Made> made;
    const int count = Pick(10, 60);
    for (int i = 0; i < count; ++i) {
      const std::uint32_t t = Time();
      const auto ch = static_cast<std::uint8_t>(Pick(0, 2));
      switch (Pick(0, 9)) {
        case 0:
        case 1:
        case 2: {
          const auto pitch = static_cast<std::uint8_t>(Pick(58, 62));
          made.push_back({t, Channel(t, status::kNoteOn, ch, pitch, 90)});
          const std::uint32_t off = t + 60 * static_cast<std::uint32_t>(Pick(0, 10));
          made.push_back({off, Channel(off, status::kNoteOff, ch, pitch, 0)});
          break;
        }
        case 3:
          made.push_back({t, Channel(t, status::kProgramChange, ch, Pick(0, 127), 0)});
          break;
        case 4: {
          // Controller 7 is listed twice so that it often comes up several times on one channel,
          // which gives the shift groups to thin out. 0 and 32 are the two bank select
          // controllers.
          static constexpr std::uint8_t kControllers[] = {7, 7, 10, 0, 32};
          const std::uint8_t cc = kControllers[Pick(0, 4)];
          const std::uint8_t value = cc == 0 ? 121 : cc == 32 ? (Pick(0, 1) ? 6 : 0) : Pick(0, 127);
          made.push_back({t, Channel(t, status::kControlChange, ch, cc, value)});
          break;
        }
        case 5:
          made.push_back({t, Channel(t, status::kPitchBend, ch, 0, 64)});
          break;
        case 6:
        case 7: {
          static constexpr std::uint8_t kTypes[] = {meta_type::kTempo, meta_type::kMarker, 0x03};
          made.push_back({t, {CLocalMIDIEvent::Meta(t, kTypes[Pick(0, 2)]), 0, {7, 0xA1, 0x20}}});
          break;
        }
        default: {
          // One status from each side of the limit in the event-by-event edit: 0xF0 is removed
          // within the stretch, 0xF8 is kept and moved.
          const std::int32_t s = Pick(0, 1) ? 0xF0 : 0xF8;
          DetachedEvent system{CLocalMIDIEvent::System(t, s), 0, {}};
          if (s == 0xF0) system.data = {0x7E, 0x01, 0xF7};
          made.push_back({t, std::move(system)});
        }
      }
    }
    std::stable_sort(made.begin(), made.end(),
                     [](const Made& a, const Made& b) { return a.time < b.time; });
    for (auto first = made.begin(); first != made.end();) {
      const auto last =
          std::find_if(first, made.end(), [&](const Made& m) { return m.time != first->time; });
      // Mixes only events of the same tick, so the times still rise while a note-off may stand
      // before a note-on of its tick.
      std::shuffle(first, last, rng_);
      first = last;
    }
    std::vector<std::uint32_t> ids;
    for (Made& m : made) {
      std::uint32_t id = kNoEvent;
      track.AddEvent(m.record, CLocalMIDITrack::kNone, false, false, &id);
      ids.push_back(id);
    }
    // Pairing waits until all the events are in the track, as it does for a file whose note-offs
    // are read after their note-ons.
    track.PairNotes(ids);

    for (int i = Pick(0, 12); i > 0; --i) {
      // The ID may belong to an event that is already removed. The test for 0 keeps Pick from
      // getting the range 0 to -1, which the distribution does not allow.
      const std::uint32_t some =
          track.next_event_id() > 0
              ? static_cast<std::uint32_t>(Pick(0, static_cast<int>(track.next_event_id()) - 1))
              : 0;
      switch (Pick(0, 3)) {
        case 0:
          track.InsertNote(static_cast<std::uint8_t>(Pick(0, 2)), Time(), Time() + 120, 60, 80,
                           false);
          break;
        case 1:
          track.InsertChannelEvent(Pick(0, 1) ? status::kProgramChange : status::kControlChange,
                                   static_cast<std::uint8_t>(Pick(0, 2)), Time(), 7, 50, false);
          break;
        case 2:
          track.RemoveEvent(some, false);
          break;
        default:
          // Channel events only: a tempo event moved alone would leave the sequence's tempo
          // list out of order, which no track operation repairs.
          if (AsChannel(track.Find(some))) track.SetEventTime(some, Time(), false);
      }
    }
    for (unsigned ch = 0; ch < 3; ++ch)
      if (Pick(0, 1)) track.CheckInstrumentStart(ch);
  }

  // Events are built on multiples of 60, so the other ticks can hit events exactly, while 500
  // falls between them. 1920 is the latest tick that Time gives.
  std::int64_t At() { return std::vector<std::int64_t>{0, 60, 480, 500, 960, 1920}[Pick(0, 5)]; }
  // Takes in no shift at all, single ticks, and -3000, which is longer than a freshly built track,
  // whose last possible tick is 1920 + 600 = 2520; everything from at on then falls into the
  // stretch.
  std::int64_t Delta() {
    return std::vector<std::int64_t>{
        480, 240, 60, 1, 0, -1, -60, -240, -480, -1000, -3000}[Pick(0, 10)];
  }
  bool Coin() { return Pick(0, 1) == 1; }

 private:
  // Both ends are included. The distribution's results depend on the standard library, so a seed
  // can build another track elsewhere, but two generators with one seed agree within a run.
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  std::uint32_t Time() { return 60 * static_cast<std::uint32_t>(Pick(0, 32)); }
  static DetachedEvent Channel(std::uint32_t t, std::int32_t s, std::uint8_t ch, int data1,
                               int data2) {
    DetachedEvent e{CLocalMIDIEvent::Channel(t, s), 0, {}};
    e.record.set_channel(ch);
    e.record.set_data1(static_cast<std::uint8_t>(data1));
    e.record.set_data2(static_cast<std::uint8_t>(data2));
    return e;
  }

  std::mt19937 rng_;
};

TEST(ShiftTrackTime, MatchesTheEventByEventEditOnRandomTracks) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    com::ComPtr<CMIDISequence> fast = com::make<CMIDISequence>();
    com::ComPtr<CMIDISequence> slow = com::make<CMIDISequence>();
    RandomTrack(seed).Build(*fast->FindTrack(0));
    RandomTrack(seed).Build(*slow->FindTrack(0));
    // Makes sure both sequences start out equal; otherwise a difference in building would look
    // like one in shifting.
    ASSERT_EQ(StateDump(*fast, 0), StateDump(*slow, 0)) << "seed " << seed;
    ASSERT_EQ(BrokenInvariants(*fast), Texts{}) << "seed " << seed;

    // Seeds from 7919 up do not meet the 1 to 300 used for building, so the edits do not repeat
    // the draws that made the track.
    RandomTrack parameters(seed * 7919);
    // Several edits in a row, as crop makes two.
    for (int round = 0; round < 3; ++round) {
      const std::int64_t at = parameters.At();
      const std::int64_t delta = parameters.Delta();
      const bool delete_controllers = parameters.Coin();
      ProgressLog fast_progress, slow_progress;
      EXPECT_EQ(
          ShiftTrackTime(*fast->FindTrack(0), at, delta, delete_controllers, nullptr,
                         &fast_progress),
          ShiftEventByEvent(*slow->FindTrack(0), at, delta, delete_controllers, slow_progress));
      // Stops the test at the first difference, since later rounds would start from unequal
      // tracks. The message gives the seed, round and arguments needed to repeat it.
      ASSERT_EQ(StateDump(*fast, 0), StateDump(*slow, 0))
          << "seed " << seed << " round " << round << ": at " << at << " delta " << delta
          << (delete_controllers ? " deleting controllers" : "");
      EXPECT_EQ(fast_progress.values, slow_progress.values);
      EXPECT_EQ(BrokenInvariants(*fast), Texts{}) << "seed " << seed;
    }
  }
}

class ShiftTrackTimeTest : public ::testing::Test {
 protected:
  ShiftTrackTimeTest() : sequence_(com::make<CMIDISequence>()), track_(*sequence_->FindTrack(0)) {}

  std::uint32_t Note(std::uint32_t on, std::uint32_t off, std::uint8_t pitch = 60) {
    std::uint32_t id = kNoEvent;
    track_.InsertNote(0, on, off, pitch, 100, false, &id);
    return id;
  }

  // Declared before track_, because members are initialised in that order and the reference is
  // taken from this sequence.
  com::ComPtr<CMIDISequence> sequence_;
  CLocalMIDITrack& track_;
};

TEST_F(ShiftTrackTimeTest, NoteHalvesWithoutTheirPartnerMoveAsPoints) {
  // Note-ons whose note-off is gone, and the note-off left behind by a removed note-on.
  // A note's note-off has the ID before its note-on's.
  track_.RemoveEvent(Note(500, 900, 61) - 1, false);
  track_.RemoveEvent(Note(1100, 1300, 62) - 1, false);
  track_.RemoveEvent(Note(600, 1200, 63), false);
  track_.RemoveEvent(Note(700, 800, 64), false);
  ASSERT_EQ(EventTexts(track_),
            (Texts{"note 0:61 500-500", "off 0:64 800", "note 0:62 1100-1100", "off 0:63 1200"}));

  // The stretch from 480 to 960 closes up. The note-on at 500 and the note-off at 800 lie inside
  // and go; 1100 moves to 620 and 1200 to 720.
  ASSERT_EQ(ShiftTrackTime(track_, 480, -480, false, nullptr, nullptr), com::S_OK);
  // Inside the deleted stretch they go, after it they move back, and no note-off is made up.
  EXPECT_EQ(EventTexts(track_), (Texts{"note 0:62 620-620", "off 0:63 720"}));
  EXPECT_EQ(BrokenInvariants(*sequence_), Texts{});
}

TEST_F(ShiftTrackTimeTest, ReportsEachNewPercentageOfTheNotesPlaced) {
  for (std::uint32_t t = 0; t < 3; ++t)
    Note(100 * t, 100 * t + 50);
  ProgressLog progress;
  ASSERT_EQ(ShiftTrackTime(track_, 0, 10, false, nullptr, &progress), com::S_OK);
  // 0 for the first note is where every step starts, so it is not passed on.
  EXPECT_EQ(progress.values, (std::vector<std::int32_t>{33, 66}));
}

TEST_F(ShiftTrackTimeTest, RefusedOrAbortedShiftsChangeNothing) {
  Note(0, 480);
  Note(0xFFFFFF00u, 0xFFFFFFF0u, 62);
  // Cleared so that the dump, which includes this flag, also shows a refused shift that marks the
  // track as modified.
  track_.set_modified(false);
  const Texts before = StateDump(*sequence_, 0);

  // Past the last tick the list could no longer be kept in time order.
  EXPECT_EQ(ShiftTrackTime(track_, 480, 0x100, false, nullptr, nullptr), com::E_INVALIDARG);
  EXPECT_EQ(ShiftTrackTime(track_, -1, 10, false, nullptr, nullptr), com::E_INVALIDARG);
  // Already set when the shift starts. The shift by -240 would otherwise change the track, so the
  // equal dump below shows that the abort came before any edit.
  msgqueue::ManualResetEvent abort(true);
  EXPECT_EQ(ShiftTrackTime(track_, 0, -240, false, &abort, nullptr), com::S_FALSE);
  EXPECT_EQ(StateDump(*sequence_, 0), before);

  // Up to the last tick is fine.
  EXPECT_EQ(ShiftTrackTime(track_, 480, 0xF, false, nullptr, nullptr), com::S_OK);
  // 0xFFFFFF00 + 0xF is 4294967055 and 0xFFFFFFF0 + 0xF is 4294967295, the largest 32-bit time.
  // The first note ends exactly on at and stays as it is.
  EXPECT_EQ(EventTexts(track_), (Texts{"note 0:60 0-480", "note 0:62 4294967055-4294967295"}));
}

}  // namespace
}  // namespace tonebase
