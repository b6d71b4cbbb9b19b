/*
 * Exercises what a track answers about its MIDI channels: instruments, program changes, polyphony,
 * controllers, and the vibra-alert and LED set-ups. Tests insert events through the fixture, call
 * the track by its COM interface or directly as local(), and compare the answers, the event list
 * and the log of notifications. Listening starts after the preparing inserts, so the log holds
 * what the tested call announced. The later tests put a listener in the sinks that removes events
 * in the middle of an operation, then check the sequence for broken invariants. The last two tests
 * pin the error codes for bad channels and for a track that has been destroyed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tests/tonebase/model/track_fixture.h"
#include "tests/tonebase/sequence/sequence_invariants.h"

namespace tonebase {
namespace {

using testing::Drain;
using testing::Log;

// Adds to the track fixture helpers that turn each kind of answer (collection, array, flag) into
// plain values. They check result codes and types with EXPECT, so a wrong answer is reported and
// the test still goes on to its own comparison.
class ChannelQueries : public testing::TrackFixture {
 protected:
  // The values an IEnumVARIANT collection handed out as IUnknown holds, each checked for type.
  static std::vector<std::int64_t> Values(com::IUnknown* collection, com::VARTYPE type) {
    com::ComPtr<com::IEnumVARIANT> e =
        com::ComPtr<com::IUnknown>::share(collection).query<com::IEnumVARIANT>();
    EXPECT_TRUE(e);
    std::vector<std::int64_t> out;
    if (!e) return out;
    // Reads four at a time until a call fetches fewer. Next must answer S_OK for the short last
    // batch too, and for an empty one: with exactly four values a second call fetches 0 and ends
    // the loop. A fetched count of 0 at the start also ends it when a failing call leaves the
    // count alone.
    com::VARIANT items[4];
    std::uint32_t fetched = 0;
    do {
      EXPECT_EQ(e->Next(4, items, &fetched), com::S_OK);
      for (std::uint32_t i = 0; i < fetched; ++i) {
        EXPECT_EQ(items[i].vt(), type);
        // Unsigned channels and signed program-change entries are both widened to 64 bits, so one
        // return type serves both and negative markers keep their sign.
        if (auto* v = items[i].get_if<std::uint32_t>()) out.push_back(*v);
        if (auto* v = items[i].get_if<std::int32_t>()) out.push_back(*v);
      }
    } while (fetched == 4);
    return out;
  }
  // A channel's program-change list as GetProgChanges hands it out. A channel without entries must
  // still give an array of 32-bit integers with lower bound 0, just with no elements; an empty
  // VARIANT would fail the type check.
  std::vector<std::int32_t> ProgChangesOf(std::uint8_t channel) {
    com::VARIANT value;
    EXPECT_EQ(track_->GetProgChanges(channel, &value), com::S_OK);
    EXPECT_EQ(value.vt(), com::VT_ARRAY | com::VT_I4);
    const com::SafeArray* array = value.get_if<com::SafeArray>();
    if (!array) return {};
    EXPECT_EQ(array->lower_bound(), 0);
    const auto entries = array->elements<std::int32_t>();
    // Copies the elements out, because array points into value, which ends with this method.
    return {entries.begin(), entries.end()};
  }
  // The event IDs of a collection, in the order it hands them out, so that callers can check the
  // order as well as the content. An item that does not write its ID shows up as kNoEvent.
  std::vector<std::uint32_t> EventIds(com::IUnknown* collection) {
    com::ComPtr<com::IEnumUnknown> e =
        com::ComPtr<com::IUnknown>::share(collection).query<com::IEnumUnknown>();
    std::vector<std::uint32_t> ids;
    for (const auto& item : Drain(e.get())) {
      std::uint32_t id = kNoEvent;
      item.query<IMIDIEvent>()->get_EventID(&id);
      ids.push_back(id);
    }
    return ids;
  }
  // Calls IsVibraAlert or IsLED through a pointer to member. The answer starts at -1, so a query
  // that reports S_OK without writing anything cannot pass for a 0 or a 1.
  std::int32_t Flag(com::HRESULT (IMIDITrack::*query)(std::uint8_t, std::int32_t*),
                    std::uint8_t channel) {
    std::int32_t answer = -1;
    EXPECT_EQ((track_.get()->*query)(channel, &answer), com::S_OK);
    return answer;
  }
  // Clears both marks of unsaved change, the track's own and the sequence object's. Tests call it
  // after their inserts, which would otherwise leave the marks set and make a later check of them
  // prove nothing.
  void ClearModified() {
    local().set_modified(false);
    object_->SetDirty(false);
  }
};

// Channel 9 is used twice and first in time, yet the answer is 2, 9: one entry a channel, ordered
// by number and not by time. The meta event belongs to no channel and adds nothing.
TEST_F(ChannelQueries, InstrumentsAreTheChannelsOfChannelEventsAscending) {
  Insert(mcNoteOn, 9, 0);
  Insert(mcNoteOn, 2, 480);
  Insert(mcNoteOn, 9, 960);
  InsertMeta(0x03, 0);
  com::ComPtr<com::IUnknown> instruments;
  ASSERT_EQ(track_->get_Instruments(instruments.put()), com::S_OK);
  EXPECT_EQ(Values(instruments.get(), com::VT_UI4), (std::vector<std::int64_t>{2, 9}));
  EXPECT_EQ(track_->get_Instruments(nullptr), com::E_POINTER);
}

// The marker stands for notes that sound before any program change of their channel. Its value is
// -(channel + 1), so channel 5 has -6; being negative, it stays apart from small event IDs in the
// same list.
TEST_F(ChannelQueries, ProgramChangesStartWithTheMarkerWhenNotesComeFirst) {
  Insert(mcNoteOn, 5, 0);
  Insert(mcNoteOff, 5, 480, 60, 0);
  const auto program = static_cast<std::int32_t>(Insert(mcProgramChange, 5, 480, 7, 0));
  const auto other = static_cast<std::int32_t>(Insert(mcProgramChange, 1, 0, 3, 0));

  // The note at 0 comes before the program change at 480, so the marker leads the list. Channel 4
  // has no events and gets no marker either.
  EXPECT_EQ(ProgChangesOf(5), (std::vector<std::int32_t>{-6, program}));
  EXPECT_EQ(ProgChangesOf(4), std::vector<std::int32_t>{});
  std::int32_t previous = 0, next = 0;
  // Time 100 lies between the note and the program change: the marker is in force and the change
  // is still to come.
  ASSERT_EQ(track_->GetProgChangeID(100, 5, &previous, &next), com::S_OK);
  EXPECT_EQ(previous, -6);
  EXPECT_EQ(next, program);
  // A change at exactly the time asked for counts as the previous one. Nothing follows it, and
  // next then comes back as the channel's marker, not as 0.
  ASSERT_EQ(track_->GetProgChangeID(480, 5, &previous, &next), com::S_OK);
  EXPECT_EQ(previous, program);
  EXPECT_EQ(next, -6);

  // All channels one after another, channel 0 first.
  com::ComPtr<com::IUnknown> all;
  ASSERT_EQ(track_->get_ProgChanges(all.put()), com::S_OK);
  // The change on channel 1 leads because channels go in ascending order; channel 5 then adds its
  // marker and its own change.
  EXPECT_EQ(Values(all.get(), com::VT_I4), (std::vector<std::int64_t>{other, -6, program}));

  EXPECT_EQ(track_->GetProgChanges(5, nullptr), com::E_POINTER);
  EXPECT_EQ(track_->GetProgChangeID(0, 5, nullptr, &next), com::E_POINTER);
}

// Counts notes that overlap in time, one channel at a time. In the first row three notes end at
// 480, just where the fourth begins, and the answer is 3 and not 4: an end at the same time counts
// before a start. Channels 16 and -1 are no error here; they answer S_OK with 0.
TEST_F(ChannelQueries, PolyphonyIsTheMostNotesSoundingAtOnce) {
  struct Note {
    std::uint8_t channel;
    std::uint32_t on, off;
    std::uint8_t pitch, velocity;
  };
  const struct {
    const char* name;
    std::vector<Note> notes;
    std::int32_t channel;
    std::int32_t expected;
  } rows[] = {
      {"a chord, then a note where it ends",
       {{0, 0, 480, 60, 90}, {0, 0, 480, 64, 90}, {0, 0, 480, 67, 90}, {0, 480, 960, 72, 90}},
       0,
       3},
      {"notes end to end", {{1, 0, 480, 60, 90}, {1, 480, 960, 62, 90}}, 1, 1},
      {"a note-on of velocity 0 still counts", {{2, 0, 480, 60, 90}, {2, 100, 480, 62, 0}}, 2, 2},
      {"another channel's notes", {{3, 0, 480, 60, 90}}, 4, 0},
      {"a channel above 15", {{0, 0, 480, 60, 90}}, 16, 0},
      {"a negative channel", {{0, 0, 480, 60, 90}}, -1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a track of its own, so notes of earlier rows cannot add to its count.
    com::ComPtr<IMIDITrack> track = AddTrack();
    for (const Note& n : row.notes) {
      Insert(mcNoteOn, n.channel, n.on, n.pitch, n.velocity, track.get());
      Insert(mcNoteOff, n.channel, n.off, n.pitch, 0, track.get());
    }
    std::int32_t polyphony = -1;
    ASSERT_EQ(track->GetPolyphony(row.channel, &polyphony), com::S_OK);
    EXPECT_EQ(polyphony, row.expected);
  }
  EXPECT_EQ(track_->GetPolyphony(0, nullptr), com::E_POINTER);
}

// The answer is kept between edits: every kind of edit that can change it must be seen.
TEST_F(ChannelQueries, PolyphonyFollowsEveryKindOfEdit) {
  // The IDs of the six events each row starts from: pitches 60 and 64 together on channel 0, and
  // pitch 50 on channel 1, all sounding from 0 to 480.
  struct Base {
    std::uint32_t on60, off60, on64, off64, on_other, off_other;
  };
  using Edit = std::function<void(IMIDITrack&, const Base&)>;
  // Gets a handle to an event of the row's track, for the rows that edit an event in place instead
  // of calling the track.
  const auto event = [](IMIDITrack& track, std::uint32_t id) {
    com::ComPtr<IMIDIEvent> e;
    EXPECT_EQ(track.GetEvent(id, e.put()), com::S_OK);
    return e;
  };
  // channel0 and channel1 are the polyphony expected after the edit; before it they are 2 and 1.
  const struct {
    const char* name;
    Edit edit;
    std::int32_t channel0, channel1;
  } rows[] = {
      {"a note added into the chord",
       [](IMIDITrack& t, const Base&) {
         // From 100 to 400 the new note sounds inside both others, which makes three at once.
         com::ComPtr<IMIDIChannelEvent> on;
         EXPECT_EQ(t.InsertNote(0, 100, 400, 67, 90, on.put()), com::S_OK);
       },
       3, 1},
      {"a note-on destroyed",
       [](IMIDITrack& t, const Base& b) { EXPECT_EQ(t.DestroyEvent(b.on64), com::S_OK); }, 1, 1},
      {"a note-on moved past the chord's end",
       [&](IMIDITrack& t, const Base& b) {
         // Only the note-on moves; its note-off stays at 480. Pitch 60 has ended by 600, so no two
         // notes overlap any more.
         EXPECT_EQ(event(t, b.on64)->put_TimeStamp(600), com::S_OK);
       },
       1, 1},
      {"a note-on made a note-off",
       [&](IMIDITrack& t, const Base& b) {
         // Channel 1 is left with two note-offs and no note-on, so nothing sounds there.
         EXPECT_EQ(event(t, b.on_other)->put_Status(mcNoteOff), com::S_OK);
       },
       2, 0},
      {"a note moved to the other channel",
       [](IMIDITrack& t, const Base& b) {
         com::ComPtr<IMIDIChannelEvent> on;
         // Takes pitch 64 out of the chord and puts it beside pitch 50 over the same span, so the
         // two counts trade places: 1 and 2.
         EXPECT_EQ(t.SetNote(b.on64, 1, 0, 480, 64, 90, on.put()), com::S_OK);
       },
       1, 2},
      {"the channels swapped",
       [](IMIDITrack& t, const Base&) { EXPECT_EQ(t.SwapChannels(0, 1), com::S_OK); }, 1, 2},
      {"a pitch changed",
       [&](IMIDITrack& t, const Base& b) {
         // Only the note-on gets the new pitch, while its note-off keeps 60. The two notes of
         // channel 0 must still count as overlapping.
         EXPECT_EQ(event(t, b.on60).query<IMIDIChannelEvent>()->put_Data1(62), com::S_OK);
       },
       2, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    com::ComPtr<IMIDITrack> track = AddTrack();
    // The inserts in a braced list run from left to right, so every ID lands in the field of its
    // name. The same calls as function arguments would have no fixed order.
    const Base base{
        Insert(mcNoteOn, 0, 0, 60, 90, track.get()), Insert(mcNoteOff, 0, 480, 60, 0, track.get()),
        Insert(mcNoteOn, 0, 0, 64, 90, track.get()), Insert(mcNoteOff, 0, 480, 64, 0, track.get()),
        Insert(mcNoteOn, 1, 0, 50, 90, track.get()), Insert(mcNoteOff, 1, 480, 50, 0, track.get())};
    const auto polyphony = [&](std::int32_t channel) {
      std::int32_t n = -1;
      EXPECT_EQ(track->GetPolyphony(channel, &n), com::S_OK);
      return n;
    };
    // Asking before the edit matters: it makes the track work out an answer it can keep. Without
    // these two calls the edit would meet no kept answer, and a stale one could not show.
    ASSERT_EQ(polyphony(0), 2);
    ASSERT_EQ(polyphony(1), 1);
    row.edit(*track, base);
    EXPECT_EQ(polyphony(0), row.channel0);
    EXPECT_EQ(polyphony(1), row.channel1);
    // Edits on channels 0 and 1 must not leak into the counts of the other fourteen.
    for (std::int32_t channel = 2; channel < 16; ++channel)
      EXPECT_EQ(polyphony(channel), 0) << "channel " << channel;
  }
}

// Follows one set-up on and off again. The four inserts take IDs 0 to 3, so the bank select pair
// becomes 4 and 5 and the new program change 6, which is how the log below can name them. Entries
// in Events() read time:status:channel:data, where 176 is a control change, 192 a program change
// and 144 a note-on on any channel.
TEST_F(ChannelQueries, VibraAlertSetUpGoesAheadOfTheNotesAndComesOffAgain) {
  InsertMeta(0x03, 0);                   // 0: stays ahead of the set-up
  Insert(mcProgramChange, 3, 0, 10, 0);  // 1: replaced
  Insert(mcNoteOn, 3, 0, 60, 100);       // 2
  Insert(mcNoteOff, 3, 480, 60, 0);      // 3
  Listen();
  ASSERT_EQ(track_->EnableVibraAlert(3, 1), com::S_OK);
  // All three set-up events stand at time 0, after the meta event and ahead of the note that
  // shares that time, so the note already sounds with them. The old program 10 is gone.
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"0:meta:3", "0:176:3:0:121", "0:176:3:32:6", "0:192:3:124:0",
                                      "0:144:3:60:100", "480:128:3:60:0"}));
  // The order is part of what is checked: both bank selects, removal of the old program change,
  // the new one, and the data-changed calls once at the very end. A removal carries the event's
  // bytes, since it can no longer be looked up: 00 C3 0A is time 0, a program change on channel 3,
  // and program 10.
  EXPECT_EQ(
      *log_,
      (Log{"track.EventAdded(4,3)", "seq.EventAdded(0,4)", "track.EventAdded(5,3)",
           "seq.EventAdded(0,5)", "track.EventRemoved(1,3)", "seq.EventRemoved(0,1,3,[00 C3 0A])",
           "seq.TrackPropertyChanged(0)", "track.EventAdded(6,3)", "seq.EventAdded(0,6)",
           "seq.TrackPropertyChanged(0)", "seq.DataChanged()", "track.DataChanged()"}));
  EXPECT_EQ(Flag(&IMIDITrack::IsVibraAlert, 3), 1);
  EXPECT_EQ(Flag(&IMIDITrack::IsLED, 3), 0);
  EXPECT_TRUE(local().modified());

  log_->clear();
  ASSERT_EQ(track_->EnableVibraAlert(3, 0), com::S_OK);
  EXPECT_EQ(Events(), (std::vector<std::string>{"0:meta:3", "0:144:3:60:100", "480:128:3:60:0"}));
  // Switching off removes the second bank select (5) before the first (4), then the program change
  // (6). The bytes match what was added: 20 06 is controller 32 with value 6, 79 is 121 and 7C is
  // 124. The replaced program 10 is not brought back.
  EXPECT_EQ(*log_,
            (Log{"track.EventRemoved(5,3)", "seq.EventRemoved(0,5,3,[00 B3 20 06])",
                 "track.EventRemoved(4,3)", "seq.EventRemoved(0,4,3,[00 B3 00 79])",
                 "track.EventRemoved(6,3)", "seq.EventRemoved(0,6,3,[00 C3 7C])",
                 "seq.TrackPropertyChanged(0)", "seq.DataChanged()", "track.DataChanged()"}));
  EXPECT_EQ(Flag(&IMIDITrack::IsVibraAlert, 3), 0);
  // The notes sound with the channel's implicit instrument again.
  EXPECT_EQ(ProgChangesOf(3), (std::vector<std::int32_t>{-4}));
}

// Three events inserted by hand count as a set-up without any call to EnableVibraAlert. The
// program here is 125, whereas enabling writes 124, so recognition accepts more than the one
// program.
TEST_F(ChannelQueries, LoadedSetUpIsRecognisedAndEnablingItAgainOnlyMarks) {
  const std::uint32_t msb = Insert(mcControlChange, 2, 0, 0, 121);
  Insert(mcControlChange, 2, 0, 32, 6);
  Insert(mcProgramChange, 2, 0, 125, 0);
  EXPECT_EQ(Flag(&IMIDITrack::IsVibraAlert, 2), 1);

  // Recognition happens when an event is added; editing its data later does not undo it.
  com::ComPtr<IMIDIEvent> handle;
  ASSERT_EQ(track_->GetEvent(msb, handle.put()), com::S_OK);
  ASSERT_EQ(handle.query<IMIDIChannelEvent>()->put_Data2(5), com::S_OK);
  EXPECT_EQ(Flag(&IMIDITrack::IsVibraAlert, 2), 1);

  // Taken after the edit above, so it holds the changed bank value 5: enabling must leave even
  // that as it is.
  const std::vector<std::string> before = Events();
  ClearModified();
  Listen();
  // The channel already counts as set up, so no event is added or replaced and nobody is notified.
  // The track and the sequence are still marked as changed.
  ASSERT_EQ(track_->EnableVibraAlert(2, 1), com::S_OK);
  EXPECT_EQ(Events(), before);
  EXPECT_TRUE(log_->empty());
  EXPECT_TRUE(local().modified());
  EXPECT_TRUE(object_->dirty());
}

// The channel has half a bank select, at 500, and a note at 0. The set-up keeps that event and
// adds only its partner there, while the program change goes to time 0 ahead of the note. Placing
// all three together would break the time order on which searches rely.
TEST_F(ChannelQueries, BankSelectThatStandsLaterIsReusedAndTheListStaysInTimeOrder) {
  Insert(mcNoteOn, 6, 0);
  Insert(mcControlChange, 6, 500, 0, 121);
  Insert(mcNoteOn, 6, 900);
  ASSERT_EQ(track_->EnableVibraAlert(6, 1), com::S_OK);
  // The new LSB follows the MSB where it stands, at its time rather than at 0.
  EXPECT_EQ(Events(),
            (std::vector<std::string>{"0:192:6:124:0", "0:144:6:60:100", "500:176:6:0:121",
                                      "500:176:6:32:6", "900:144:6:60:100"}));
  EXPECT_EQ(Flag(&IMIDITrack::IsVibraAlert, 6), 1);
  // Searches by time still find what is there.
  std::int32_t previous = 0, next = 0;
  // At 600 the latest program change is the one the set-up placed at 0. The table keeps its event
  // ID for each channel, which is what the search has to return.
  ASSERT_EQ(track_->GetProgChangeID(600, 6, &previous, &next), com::S_OK);
  EXPECT_EQ(previous, static_cast<std::int32_t>(local().vibra_table().program_change[6]));
}

// The same steps as for vibra-alert, but with bank 121, 0 and program 72. The two roles are kept
// apart: an LED channel does not answer as vibra-alert. Channel 200 is answered with S_OK and 0,
// unlike EnableLED, which refuses channels above 15.
TEST_F(ChannelQueries, LedChannelsAnswerFromTheLedTable) {
  Insert(mcNoteOn, 5, 0);
  ASSERT_EQ(track_->EnableLED(5, 1), com::S_OK);
  EXPECT_EQ(Events(), (std::vector<std::string>{"0:176:5:0:121", "0:176:5:32:0", "0:192:5:72:0",
                                                "0:144:5:60:100"}));
  EXPECT_EQ(Flag(&IMIDITrack::IsLED, 5), 1);
  EXPECT_EQ(Flag(&IMIDITrack::IsVibraAlert, 5), 0);
  EXPECT_EQ(Flag(&IMIDITrack::IsLED, 4), 0);
  EXPECT_EQ(Flag(&IMIDITrack::IsLED, 200), 0);
  EXPECT_EQ(Flag(&IMIDITrack::IsVibraAlert, 200), 0);
  ASSERT_EQ(track_->EnableLED(5, 0), com::S_OK);
  EXPECT_EQ(Flag(&IMIDITrack::IsLED, 5), 0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"0:144:5:60:100"}));
  EXPECT_EQ(track_->IsLED(5, nullptr), com::E_POINTER);
}

// Once the last interface pointer goes there is no track object to announce anything, so the
// set-up is called on local() directly. The sequence still hears of the change, as a track
// property change, and the closing DataChanged call does not come.
TEST_F(ChannelQueries, SetUpOfATrackWithoutObjectIsAnnouncedAsATrackChange) {
  Listen();
  // The listener's connection is dropped before the pointer, so that the pointer below really is
  // the last reference; the assertion after it confirms that.
  track_connection_.reset();
  track_ = nullptr;  // the last reference: the track has no object now
  ASSERT_EQ(local().com_object(), nullptr);
  ASSERT_EQ(local().EnableVibraAlert(1, 1), com::S_OK);
  EXPECT_EQ(log_->back(), "seq.TrackPropertyChanged(0)");
  EXPECT_EQ(std::count(log_->begin(), log_->end(), "seq.DataChanged()"), 0);
}

TEST_F(ChannelQueries, FailingListenerMakesTheSetUpFailButTheTrackStaysMarked) {
  Insert(mcControlChange, 3, 0, 0, 121);
  Insert(mcControlChange, 3, 0, 32, 6);
  Insert(mcProgramChange, 3, 0, 124, 0);
  ClearModified();
  Listen();
  // Every notification to the track's listener now answers E_FAIL, and that code has to come back
  // out of EnableVibraAlert.
  track_sink_->answer = com::E_FAIL;
  EXPECT_EQ(track_->EnableVibraAlert(3, 0), com::E_FAIL);
  // The events are gone all the same, so the document must still be saved.
  EXPECT_TRUE(Events().empty());
  EXPECT_TRUE(local().modified());
  EXPECT_TRUE(object_->dirty());
}

// The command filter is the upper half of the status byte: 9 finds note-ons, whose status is 144 =
// 9 * 16, whereas 144 itself finds nothing. A filter of -1 lets everything through, and with both
// at -1 the meta event is included. Results come in time order: off0 at 480 is last although it
// was inserted third.
TEST_F(ChannelQueries, EnumEventsFiltersByChannelAndCommand) {
  const std::uint32_t meta = InsertMeta(0x03, 0);
  const std::uint32_t on0 = Insert(mcNoteOn, 0, 0);
  const std::uint32_t off0 = Insert(mcNoteOff, 0, 480, 60, 0);
  const std::uint32_t cc1 = Insert(mcControlChange, 1, 0, 7, 100);
  const std::uint32_t on1 = Insert(mcNoteOn, 1, 240);
  const struct {
    std::int32_t channel, command;
    std::vector<std::uint32_t> expected;
  } rows[] = {
      {-1, -1, {meta, on0, cc1, on1, off0}},
      {-1, 9, {on0, on1}},
      {-1, 144, {}},
      {1, -1, {cc1, on1}},
      {0, 8, {off0}},
      {5, -1, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.channel) + ", " + std::to_string(row.command));
    com::ComPtr<com::IUnknown> events;
    ASSERT_EQ(track_->EnumEvents(row.channel, row.command, events.put()), com::S_OK);
    EXPECT_EQ(EventIds(events.get()), row.expected);
  }
  EXPECT_EQ(track_->EnumEvents(-1, -1, nullptr), com::E_POINTER);
}

// A control change whose controller number or status changes in place belongs to the list of
// what it is now; once destroyed it is in no list (an ID left behind would end every later walk
// of that list with E_FAIL).
TEST_F(ChannelQueries, ControllerListsFollowChangesOfControllerAndStatus) {
  // The controller list of channel 2, the one channel this test uses, as event IDs in list order.
  const auto controllers = [&](std::uint8_t controller) {
    com::ComPtr<com::IUnknown> events;
    EXPECT_EQ(track_->EnumControllers(2, controller, events.put()), com::S_OK);
    return EventIds(events.get());
  };
  const auto channel_event = [&](std::uint32_t id) {
    com::ComPtr<IMIDIEvent> e;
    EXPECT_EQ(track_->GetEvent(id, e.put()), com::S_OK);
    return e.query<IMIDIChannelEvent>();
  };
  const std::uint32_t volume = Insert(mcControlChange, 2, 0, 7, 90);
  const std::uint32_t later = Insert(mcControlChange, 2, 480, 10, 64);
  const std::uint32_t pan = Insert(mcControlChange, 2, 960, 10, 30);

  // Changing the controller number from 7 to 10 must take the event out of one list and put it
  // into the other at its time. At time 0 it goes to the front, ahead of events that were in the
  // list before it.
  ASSERT_EQ(channel_event(volume)->put_Data1(10), com::S_OK);
  EXPECT_EQ(controllers(7), std::vector<std::uint32_t>{});
  EXPECT_EQ(controllers(10), (std::vector<std::uint32_t>{volume, later, pan}));

  // As a pitch bend the event is in no controller list. Turned back into a control change it
  // returns to its place at 480, between the other two, and not to the end.
  ASSERT_EQ(channel_event(later)->put_Status(mcPitchBend), com::S_OK);
  EXPECT_EQ(controllers(10), (std::vector<std::uint32_t>{volume, pan}));
  ASSERT_EQ(channel_event(later)->put_Status(mcControlChange), com::S_OK);
  EXPECT_EQ(controllers(10), (std::vector<std::uint32_t>{volume, later, pan}));

  // Both destroyed events had been changed in place, which is where a leftover entry could remain;
  // pan was never touched and has to survive alone.
  ASSERT_EQ(track_->DestroyEvent(volume), com::S_OK);
  ASSERT_EQ(track_->DestroyEvent(later), com::S_OK);
  EXPECT_EQ(controllers(10), std::vector<std::uint32_t>{pan});
  EXPECT_EQ(controllers(7), std::vector<std::uint32_t>{});
}

// The later event is inserted first, so the result shows the order of time and not of insertion.
// The controller on channel 3 and controller 10 on channel 2 are there to be filtered out.
TEST_F(ChannelQueries, EnumControllersCopiesOneControllerOfOneChannelInTimeOrder) {
  const std::uint32_t late = Insert(mcControlChange, 2, 480, 7, 90);
  const std::uint32_t early = Insert(mcControlChange, 2, 0, 7, 80);
  Insert(mcControlChange, 3, 0, 7, 80);
  Insert(mcControlChange, 2, 0, 10, 64);
  com::ComPtr<com::IUnknown> events;
  ASSERT_EQ(track_->EnumControllers(2, 7, events.put()), com::S_OK);
  EXPECT_EQ(EventIds(events.get()), (std::vector<std::uint32_t>{early, late}));

  // Here -1 is no wildcard as it is in EnumEvents: a real channel from 0 to 15 and a controller
  // below 128 are required.
  for (const auto& [channel, controller] :
       {std::pair<std::int32_t, std::uint8_t>{-1, 7}, {16, 7}, {2, 128}}) {
    EXPECT_EQ(track_->EnumControllers(channel, controller, events.put()), com::E_INVALIDARG);
  }
  EXPECT_EQ(track_->EnumControllers(2, 7, nullptr), com::E_POINTER);
}

// The program change goes first, with its property change, then the notes in order, and
// InstrumentRemoved closes the run once the channel is empty. In the last removal 83 60 is the
// time as a variable-length number, 3 * 128 + 96 = 480. Events of channel 5 and the meta event
// stay.
TEST_F(ChannelQueries, RemoveInstrumentAnnouncesEachRemovalThenTheInstrument) {
  Insert(mcProgramChange, 4, 0, 10, 0);  // 0
  Insert(mcNoteOn, 4, 0, 60, 100);       // 1
  Insert(mcNoteOff, 4, 480, 60, 0);      // 2
  InsertMeta(0x03, 0);                   // 3
  Insert(mcNoteOn, 5, 0, 62, 100);       // 4
  ClearModified();
  Listen();
  ASSERT_EQ(track_->RemoveInstrument(4), com::S_OK);
  EXPECT_EQ(*log_, (Log{"track.EventRemoved(0,4)", "seq.EventRemoved(0,0,4,[00 C4 0A])",
                        "seq.TrackPropertyChanged(0)", "track.EventRemoved(1,4)",
                        "seq.EventRemoved(0,1,4,[00 94 3C 64])", "track.EventRemoved(2,4)",
                        "seq.EventRemoved(0,2,4,[83 60 84 3C 00])", "seq.InstrumentRemoved(0,4)"}));
  EXPECT_EQ(Events(), (std::vector<std::string>{"0:meta:3", "0:144:5:62:100"}));
  EXPECT_TRUE(local().modified());
}

// The program-change list moves as it is: channel 1 ends up with the marker -1 made for channel 0,
// not with -2, which its own number would give. Code reading a list therefore cannot derive the
// marker from the channel after a swap.
TEST_F(ChannelQueries, SwapChannelsMovesTheNotesAndTheProgramChangeLists) {
  Insert(mcNoteOn, 0, 0);
  Insert(mcProgramChange, 0, 480, 7, 0);
  const std::vector<std::int32_t> before = ProgChangesOf(0);
  ASSERT_EQ(before.size(), 2u);
  ASSERT_EQ(track_->SwapChannels(0, 1), com::S_OK);
  EXPECT_EQ(ProgChangesOf(1), before);
  EXPECT_EQ(ProgChangesOf(0), std::vector<std::int32_t>{});
  com::ComPtr<com::IUnknown> instruments;
  ASSERT_EQ(track_->get_Instruments(instruments.put()), com::S_OK);
  EXPECT_EQ(Values(instruments.get(), com::VT_UI4), (std::vector<std::int64_t>{1}));
}

// After a swap, the marker a channel's list brought along is its marker: notes inserted on the
// channel find it and add no other, and a program change ahead of them takes it out.
TEST_F(ChannelQueries, MarkerThatCameWithASwapIsTheListsOneMarker) {
  Insert(mcNoteOn, 0, 0);
  ASSERT_EQ(ProgChangesOf(0), std::vector<std::int32_t>{-1});
  ASSERT_EQ(track_->SwapChannels(0, 1), com::S_OK);
  Listen();
  for (std::uint32_t k = 1; k <= 5; ++k) {
    com::ComPtr<IMIDIChannelEvent> note;
    ASSERT_EQ(track_->InsertNote(1, 100 * k, 100 * k + 50, 60, 90, note.put()), com::S_OK);
  }
  EXPECT_EQ(ProgChangesOf(1), std::vector<std::int32_t>{-1});
  // Adding a marker would be announced as a property change of the track, so a count of 0 shows
  // that none of the five notes added one.
  EXPECT_EQ(std::count(log_->begin(), log_->end(), "seq.TrackPropertyChanged(0)"), 0);

  // The program change shares time 0 with the swapped note and still counts as ahead of it, so no
  // note is left without a program and the marker goes.
  const std::uint32_t program = Insert(mcProgramChange, 1, 0, 9, 0);
  EXPECT_EQ(ProgChangesOf(1), std::vector<std::int32_t>{static_cast<std::int32_t>(program)});
}

// One channel role as a pair of member functions, the query and the switch, so that a single test
// body covers both. The name becomes the end of the test's name and so may hold only letters and
// digits.
struct ChannelRoleCase {
  const char* name;
  com::HRESULT (IMIDITrack::*is)(std::uint8_t, std::int32_t*);
  com::HRESULT (IMIDITrack::*enable)(std::uint8_t, std::int32_t);
};

// The leading :: picks GoogleTest's namespace, since plain testing in this code means the one that
// holds TrackFixture, Drain and Log.
class ClearedChannelRoles : public ChannelQueries,
                            public ::testing::WithParamInterface<ChannelRoleCase> {};

// Replacing the events forgets the set-ups found in the old ones: the channel is no longer a
// vibra-alert (LED) channel, and enabling it makes its three events again.
TEST_P(ClearedChannelRoles, ReplacedEventsTakeTheSetUpWithThem) {
  Insert(mcNoteOn, 3, 0);
  ASSERT_EQ((track_.get()->*GetParam().enable)(3, 1), com::S_OK);
  ASSERT_EQ(Flag(GetParam().is, 3), 1);

  // A stream of one note on channel 3.
  const auto stream = com::CreateMemoryStream(
      std::vector<std::uint8_t>{0x00, 0x93, 0x3C, 0x64, 0x60, 0x83, 0x3C, 0x40});
  // The bytes are a note-on 93 3C 64 at 0 (channel 3, pitch 60, velocity 100) and its note-off
  // 0x60 = 96 ticks later. The channel is used again, but without a set-up.
  ASSERT_EQ(track_->ReplaceDataFromStream(stream.get()), com::S_OK);
  EXPECT_EQ(Flag(GetParam().is, 3), 0);
  // Counted after the replacement, so that the difference below is the set-up alone. Were the old
  // set-up still remembered, enabling would only mark the track and add no events.
  const std::size_t before = local().event_count();
  ASSERT_EQ((track_.get()->*GetParam().enable)(3, 1), com::S_OK);
  EXPECT_EQ(Flag(GetParam().is, 3), 1);
  EXPECT_EQ(local().event_count(), before + 3);
}

INSTANTIATE_TEST_SUITE_P(ChannelQueries, ClearedChannelRoles,
                         ::testing::Values(ChannelRoleCase{"VibraAlert", &IMIDITrack::IsVibraAlert,
                                                           &IMIDITrack::EnableVibraAlert},
                                           ChannelRoleCase{"Led", &IMIDITrack::IsLED,
                                                           &IMIDITrack::EnableLED}),
                         [](const auto& info) { return std::string(info.param.name); });

// The name event goes with the events, so that a name put afterwards makes a new one.
TEST_F(ChannelQueries, ReplacedEventsTakeTheTrackNameWithThem) {
  // The first name creates the name event that the replacement below then takes away. If the track
  // still remembered that event's ID, the second name would have no event to go into.
  ASSERT_EQ(track_->put_Trackname(com::Bstr(u"Lead").get()), com::S_OK);
  const auto stream = com::CreateMemoryStream(
      std::vector<std::uint8_t>{0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40});
  ASSERT_EQ(track_->ReplaceDataFromStream(stream.get()), com::S_OK);
  ASSERT_EQ(track_->put_Trackname(com::Bstr(u"Bass").get()), com::S_OK);
  com::Bstr name;
  ASSERT_EQ(track_->get_Trackname(name.put()), com::S_OK);
  EXPECT_EQ(com::bstr_view(name.get()), u"Bass");
}

// The number that follows the prefix in a recorded call: "seq.EventAdded(0,7)" with the prefix
// "seq.EventAdded(0," gives 7; -1 when the call does not start with the prefix.
std::int64_t IdAfter(const std::string& call, const std::string& prefix) {
  // Searching backwards from position 0 can match only at the start, which makes this a test for
  // the prefix.
  if (call.rfind(prefix, 0) != 0) return -1;
  // Parsing stops at the first character that is no digit, so the closing bracket or further
  // arguments do no harm. At least one digit has to follow the prefix, or stoll throws.
  return std::stoll(call.substr(prefix.size()));
}

// Picks the moment at which the listener steps in, by counting additions.
struct RemovalCase {
  const char* name;
  // Which of the events added during the operation the listener removes (1 = the first).
  int removed;
};

class ListenerRemovesWhatWasAdded : public ChannelQueries,
                                    public ::testing::WithParamInterface<RemovalCase> {};

// A listener that removes an event the set-up has just added, from inside EventAdded: the set-up
// goes on with what is left or stops, and the track stays whole either way.
TEST_P(ListenerRemovesWhatWasAdded, VibraAlertSetUpLeavesTheTrackWhole) {
  Insert(mcProgramChange, 3, 0, 5, 0);
  Insert(mcNoteOn, 3, 0);
  Listen();
  int added = 0;
  seq_sink_->on_call = [&](const std::string& call) {
    // Every recorded call passes through here, including the removal this listener causes itself.
    // That one has another prefix, gives -1, and so is neither counted nor acted on.
    const std::int64_t id = IdAfter(call, "seq.EventAdded(0,");
    // The counter moves only for additions, as the test of id comes first, and equality holds for
    // just one of them, so a single event is removed.
    if (id >= 0 && ++added == GetParam().removed)
      local().RemoveEvent(static_cast<std::uint32_t>(id), true);
  };
  // The result is deliberately left unchecked, since the set-up may finish or give up. What must
  // hold in each case is that the channel does not count as vibra-alert and that the invariants
  // stand.
  track_->EnableVibraAlert(3, 1);
  EXPECT_EQ(Flag(&IMIDITrack::IsVibraAlert, 3), 0);
  EXPECT_EQ(testing::BrokenInvariants(*object_), std::vector<std::string>{});
}

// The numbers follow the order in which a set-up adds its events: the two bank selects, then the
// program change.
INSTANTIATE_TEST_SUITE_P(ChannelQueries, ListenerRemovesWhatWasAdded,
                         ::testing::Values(RemovalCase{"BankMsb", 1}, RemovalCase{"BankLsb", 2},
                                           RemovalCase{"Program", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// On an SP-MIDI sequence the first event of a channel rewrites the priority message before the
// insert is done; a listener of that change removes the event being inserted.
TEST_F(ChannelQueries, ListenerOfThePriorityUpkeepRemovesTheEventBeingInserted) {
  Insert(mcNoteOn, 0, 0);
  ASSERT_EQ(seq_->PutSPPriority(0, 0), com::S_OK);
  // The ID of the priority message that the upkeep rewrites; the listener uses it to tell this
  // change from those of other events.
  const std::uint32_t message = object_->mip_ref().event_id;
  Listen();
  // Lets the listener act once, since removing an event may itself bring further changes of the
  // message.
  bool removing = true;
  seq_sink_->on_call = [&](const std::string& call) {
    // Calls of another kind give -1, which cannot equal the ID: the unsigned 32-bit value is
    // widened to 64 bits for the comparison.
    if (removing && IdAfter(call, "seq.EventPropertyChanged(0,") == message) {
      removing = false;
      // IDs are handed out in ascending order, so the one before the next is the event being
      // inserted, whose ID the caller has not yet received.
      local().RemoveEvent(local().next_event_id() - 1, true);
    }
  };
  com::ComPtr<IMIDIChannelEvent> note;
  track_->InsertNote(5, 0, 480, 60, 90, note.put());
  EXPECT_EQ(testing::BrokenInvariants(*object_), std::vector<std::string>{});

  // A note moved onto a channel of its own: the upkeep comes once both halves are moved, and
  // its listener removes the note-on.
  const std::uint32_t on = Insert(mcNoteOn, 0, 960);
  ASSERT_EQ(local().SetNote(on, 0, 960, 1000, 60, 90, false), com::S_OK);
  // Armed again only after the note has been prepared on channel 0, so that the new listener acts
  // on the move and not on the preparation.
  removing = true;
  seq_sink_->on_call = [&](const std::string& call) {
    if (removing && IdAfter(call, "seq.EventPropertyChanged(0,") == message) {
      removing = false;
      local().RemoveEvent(on, true);
    }
  };
  // Channel 7 has no events yet, so the move makes it a new channel and sets off the upkeep. The
  // listener then removes the very note-on that SetNote is working on.
  local().SetNote(on, 7, 960, 1000, 60, 90, true);
  EXPECT_EQ(testing::BrokenInvariants(*object_), std::vector<std::string>{});
}

// Events read from a stream are announced one by one; a listener removes each as it hears of
// it, and the read goes on after the next one.
TEST_F(ChannelQueries, ListenerRemovesEachEventReadFromAStream) {
  // Inserted before the listener is in place, so it survives; it is the one event the count below
  // expects.
  Insert(mcNoteOn, 1, 2000);
  Listen();
  track_sink_->on_call = [&](const std::string& call) {
    // Listens at the track's sink, where the ID is the first argument; in the sequence's calls the
    // track number stands before it.
    if (const std::int64_t id = IdAfter(call, "track.EventAdded("); id >= 0)
      local().RemoveEvent(static_cast<std::uint32_t>(id), true);
  };
  const auto stream = com::CreateMemoryStream(
      std::vector<std::uint8_t>{0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x40, 0x00, 0x90, 0x3E,
                                0x64, 0x60, 0x80, 0x3E, 0x40});
  com::ComPtr<IMIDIEvent> first;
  // The stream holds two notes of 96 ticks, pitches 60 and 62, so four events are announced and
  // removed in turn. The read has to carry on from a place that does not depend on the event just
  // removed.
  track_->InsertStream(stream.get(), 0, -1, -1, -1, first.put());
  EXPECT_EQ(local().event_count(), 1u);
  EXPECT_EQ(testing::BrokenInvariants(*object_), std::vector<std::string>{});
}

// A listener of the reordering removes the event whose time was put.
TEST_F(ChannelQueries, ListenerRemovesTheEventWhoseTimeMoves) {
  const std::uint32_t id = Insert(mcNoteOn, 1, 0);
  Insert(mcNoteOn, 1, 480, 62);
  Listen();
  seq_sink_->on_call = [&](const std::string& call) {
    if (call == "seq.EventOrderChanged(0)") local().RemoveEvent(id, true);
  };
  com::ComPtr<IMIDIEvent> event;
  ASSERT_EQ(track_->GetEvent(id, event.put()), com::S_OK);
  // Moving from 0 to 960 passes the other note at 480, so the order really changes and the
  // listener is called while the put is still under way. The handle is then used on an event that
  // is already gone from the track.
  event->put_TimeStamp(960);
  // Shows that the listener did run; otherwise the check of the invariants would pass without
  // having tested anything.
  EXPECT_EQ(local().Find(id), nullptr);
  EXPECT_EQ(testing::BrokenInvariants(*object_), std::vector<std::string>{});
}

// These calls refuse channel 16 with E_INVALIDARG, whereas GetPolyphony and the flag queries
// answer 0 for such channels. Channel 0 holds a note, so a swap that went halfway before refusing
// would show in the event list.
TEST_F(ChannelQueries, ChannelsAboveFifteenAreRefusedAndChangeNothing) {
  Insert(mcNoteOn, 0, 0);
  const std::vector<std::string> before = Events();
  ClearModified();
  Listen();
  const struct {
    const char* name;
    std::function<com::HRESULT(IMIDITrack&)> call;
  } rows[] = {
      {"EnableVibraAlert", [](IMIDITrack& t) { return t.EnableVibraAlert(16, 1); }},
      {"EnableLED", [](IMIDITrack& t) { return t.EnableLED(16, 1); }},
      {"SwapChannels", [](IMIDITrack& t) { return t.SwapChannels(0, 16); }},
      {"RemoveInstrument", [](IMIDITrack& t) { return t.RemoveInstrument(16); }},
      {"GetProgChanges",
       [](IMIDITrack& t) {
         // The out-pointers in these rows are valid, so the channel is the only reason left for
         // the refusal.
         com::VARIANT v;
         return t.GetProgChanges(16, &v);
       }},
      {"GetProgChangesTest",
       [](IMIDITrack& t) {
         com::ComPtr<com::IDispatch> c;
         return t.GetProgChangesTest(16, c.put());
       }},
      {"GetProgChangeID",
       [](IMIDITrack& t) {
         std::int32_t previous = 0, next = 0;
         return t.GetProgChangeID(0, 16, &previous, &next);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(*track_), com::E_INVALIDARG);
  }
  EXPECT_EQ(Events(), before);
  EXPECT_TRUE(log_->empty());
  EXPECT_FALSE(local().modified());
}

// The interface pointer outlives its track, and each member has to notice that. The codes for a
// null pointer differ from member to member because their order of checks differs; the table pins
// that order, so moving a check in one of them fails its row.
TEST_F(ChannelQueries, EveryQueryFailsOnceTheTrackIsGoneSomeCheckingTheirPointerFirst) {
  com::ComPtr<IMIDITrack> gone = AddTrack();
  // The fixture's own track has number 0, so the one just added is number 1.
  ASSERT_EQ(seq_->DestroyTrack(1), com::S_OK);
  // Each call with a real out-pointer and with none; the gone track answers E_FAIL unless the
  // member tests its pointer before it looks the track up.
  const struct {
    const char* name;
    // The flag says whether to pass a real out-pointer. Rows for members without one ignore it and
    // expect E_FAIL both times.
    std::function<com::HRESULT(IMIDITrack&, bool)> call;
    com::HRESULT without_out;
  } rows[] = {
      {"EnumEvents",
       [](IMIDITrack& t, bool out) {
         com::ComPtr<com::IUnknown> e;
         return t.EnumEvents(-1, -1, out ? e.put() : nullptr);
       },
       com::E_FAIL},
      {"Instruments",
       [](IMIDITrack& t, bool out) {
         com::ComPtr<com::IUnknown> e;
         return t.get_Instruments(out ? e.put() : nullptr);
       },
       com::E_FAIL},
      {"ProgChanges",
       [](IMIDITrack& t, bool out) {
         com::ComPtr<com::IUnknown> e;
         return t.get_ProgChanges(out ? e.put() : nullptr);
       },
       com::E_FAIL},
      {"GetProgChangesTest",
       [](IMIDITrack& t, bool out) {
         com::ComPtr<com::IDispatch> e;
         return t.GetProgChangesTest(0, out ? e.put() : nullptr);
       },
       com::E_FAIL},
      {"GetProgChanges",
       [](IMIDITrack& t, bool out) {
         com::VARIANT v;
         return t.GetProgChanges(0, out ? &v : nullptr);
       },
       com::E_POINTER},
      {"GetProgChangeID",
       [](IMIDITrack& t, bool out) {
         // Only the pointer for the previous change is withheld; next is valid in both calls.
         std::int32_t previous = 0, next = 0;
         return t.GetProgChangeID(0, 0, out ? &previous : nullptr, &next);
       },
       com::E_FAIL},
      {"EnumControllers",
       [](IMIDITrack& t, bool out) {
         com::ComPtr<com::IUnknown> e;
         return t.EnumControllers(0, 7, out ? e.put() : nullptr);
       },
       com::E_POINTER},
      {"GetPolyphony",
       [](IMIDITrack& t, bool out) {
         std::int32_t n = 0;
         return t.GetPolyphony(0, out ? &n : nullptr);
       },
       com::E_POINTER},
      {"IsVibraAlert",
       [](IMIDITrack& t, bool out) {
         std::int32_t flag = 0;
         return t.IsVibraAlert(0, out ? &flag : nullptr);
       },
       com::E_POINTER},
      {"IsLED",
       [](IMIDITrack& t, bool out) {
         std::int32_t flag = 0;
         // Unlike IsVibraAlert above, IsLED looks for the track first. On a living track it does
         // answer E_POINTER, as the LED test shows.
         return t.IsLED(0, out ? &flag : nullptr);
       },
       com::E_FAIL},
      {"RemoveInstrument", [](IMIDITrack& t, bool) { return t.RemoveInstrument(0); }, com::E_FAIL},
      {"EnableVibraAlert", [](IMIDITrack& t, bool) { return t.EnableVibraAlert(0, 1); },
       com::E_FAIL},
      {"EnableLED", [](IMIDITrack& t, bool) { return t.EnableLED(0, 1); }, com::E_FAIL},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.call(*gone, true), com::E_FAIL);
    EXPECT_EQ(row.call(*gone, false), row.without_out);
  }
}

}  // namespace
}  // namespace tonebase
