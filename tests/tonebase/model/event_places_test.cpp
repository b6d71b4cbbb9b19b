// Places among the events of one time stamp: the old states of removals and changes tell where
// their events stood, and InsertStreamAt, FindEventAt and ChangeEventFromStream put them back and
// find them there, so that a change undone leaves the events of a time in the order they had.

#include <gtest/gtest.h>

#include "platform/com/dispatch_sink.h"
#include "platform/com/memory_stream.h"
#include "tests/tonebase/model/track_fixture.h"
#include "tonebase/event_places.h"
#include "tonebase/sequence_replay.h"

namespace tonebase::testing {
namespace {

// Keeps the old state of the latest removal or change.
class OldStateSink final : public com::DispatchSink<IMIDISequenceEvents> {
 public:
  // Replaced at each removal or change, so a test that needs an earlier state must copy this
  // pointer before its next edit.
  com::ComPtr<com::IUnknown> old;

  // The callbacks that bring no old state leave the kept one alone, so inserting events between a
  // removal and PutBack does not lose it.
  com::HRESULT DataChanged() override { return com::S_OK; }
  com::HRESULT Loaded() override { return com::S_OK; }
  com::HRESULT EventPropertyChanged(std::uint32_t, std::uint32_t, com::IUnknown* o) override {
    return Keep(o);
  }
  com::HRESULT EventAdded(std::uint32_t, std::uint32_t) override { return com::S_OK; }
  com::HRESULT EventRemoved(std::uint32_t, std::uint32_t, std::int32_t, com::IUnknown* o) override {
    return Keep(o);
  }
  com::HRESULT InstrumentAdded(std::uint32_t, std::uint8_t) override { return com::S_OK; }
  com::HRESULT TrackPropertyChanged(std::uint32_t) override { return com::S_OK; }
  com::HRESULT SequencePropertyChanged(SEQUENCEPROPTYPE) override { return com::S_OK; }
  com::HRESULT EventOrderChanged(std::uint32_t) override { return com::S_OK; }
  com::HRESULT InstrumentRemoved(std::uint32_t, std::uint8_t) override { return com::S_OK; }
  com::HRESULT NoteAdded(std::uint32_t, std::uint32_t) override { return com::S_OK; }
  com::HRESULT NoteRemoved(std::uint32_t, std::uint32_t, std::int32_t, com::IUnknown* o) override {
    return Keep(o);
  }
  com::HRESULT NotePropertyChanged(std::uint32_t, std::uint32_t, com::IUnknown* o) override {
    return Keep(o);
  }
  com::HRESULT EventsAdded(std::uint32_t, std::int32_t, const com::VARIANT&,
                           com::IUnknown*) override {
    return com::S_OK;
  }
  com::HRESULT GlobalChange(std::uint32_t, com::IUnknown*) override { return com::S_OK; }

 private:
  com::HRESULT Keep(com::IUnknown* o) {
    // The caller's pointer is on loan for the call. share adds a reference, which lets the state
    // outlive the event it describes.
    old = com::ComPtr<com::IUnknown>::share(o);
    return com::S_OK;
  }
};

// The members are built in the order of their declaration: sink_ must come before connection_,
// which is given its pointer, and it is also destroyed after it.
class EventPlacesTest : public TrackFixture {
 protected:
  EventPlacesTest()
      : sink_(com::make<OldStateSink>()),
        connection_(seq_.get(), IMIDISequenceEvents::iid, sink_.get()),
        places_(track_.query<IMIDITrackPlaces>()) {}

  // Gives one place for each event in the kept state, counted from 0 among the events of the same
  // time. An empty result means that the state has no places to tell.
  std::vector<std::uint32_t> OldPlaces() {
    auto places = sink_->old.query<IMIDIEventPlaces>();
    com::VARIANT array;
    if (!places || com::failed(places->GetPlaces(&array))) return {};
    const auto values = array.get_if<com::SafeArray>()->elements<std::uint32_t>();
    return {values.begin(), values.end()};
  }
  // The kept old state read back into the track at its places.
  com::HRESULT PutBack() {
    auto stream = sink_->old.query<com::IStream>();
    if (!stream) return com::E_FAIL;
    // The stream may stand anywhere after an earlier read, so it is rewound first.
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    com::ComPtr<IMIDIEvent> first;
    // The number of places must match the number of events in the stream, or the call refuses them
    // all.
    return places_->InsertStreamAt(stream.get(), com::VARIANT(com::SafeArray::of(OldPlaces())),
                                   first.put());
  }
  // The index counts from the start of the whole track. It equals a place only for events that
  // share the track's first time stamp, as in the tests that use it.
  std::uint32_t IdAt(std::size_t index) const { return local().list().ids()[index]; }

  com::ComPtr<OldStateSink> sink_;
  Connection connection_;
  com::ComPtr<IMIDITrackPlaces> places_;
};

TEST_F(EventPlacesTest, ARemovedEventComesBackToItsPlaceAmongTheEventsOfItsTime) {
  ASSERT_TRUE(places_);
  InsertMeta(1, 480);
  InsertMeta(6, 480);
  Insert(mcControlChange, 0, 480, 7, 100);
  InsertMeta(7, 480);
  Insert(mcNoteOn, 0, 960, 60, 100);
  const std::vector<std::string> before = Events();
  // The strings read time, status, channel and two data bytes, or time and type for a meta event.
  // Events of one time stand in the order they were inserted, so a plain insertion could not put
  // an event back before its neighbours.
  ASSERT_EQ(before, (std::vector<std::string>{"480:meta:1", "480:meta:6", "480:176:0:7:100",
                                              "480:meta:7", "960:144:0:60:100"}));
  // At place 1, for instance, meta 6 is removed, the old state tells 1, and reading it back sets
  // it between meta 1 and the controller again. IDs are looked up anew in each round, as the event
  // put back need not have its old one.
  for (std::uint32_t place = 0; place < 4; ++place) {
    std::uint32_t answered = 99;
    ASSERT_EQ(places_->GetEventPlace(IdAt(place), &answered), com::S_OK);
    EXPECT_EQ(answered, place);
    ASSERT_EQ(track_->DestroyEvent(IdAt(place)), com::S_OK);
    EXPECT_EQ(OldPlaces(), std::vector<std::uint32_t>{place});
    ASSERT_EQ(PutBack(), com::S_OK);
    EXPECT_EQ(Events(), before) << "place " << place;
  }
  std::uint32_t place = 0;
  // An ID the track does not hold is an error, not place 0.
  EXPECT_EQ(places_->GetEventPlace(12345, &place), com::E_FAIL);
}

TEST_F(EventPlacesTest, AChangedEventTellsThePlaceItHadBeforeTheChange) {
  InsertMeta(1, 480);
  const std::uint32_t cc = Insert(mcControlChange, 0, 480, 7, 100);
  InsertMeta(6, 480);
  com::ComPtr<IMIDIEvent> event;
  ASSERT_EQ(track_->GetEvent(cc, event.put()), com::S_OK);
  // A change of data leaves the event where it stands, so the old place is also the present one.
  ASSERT_EQ(event.query<IMIDIChannelEvent>()->put_Data2(50), com::S_OK);
  EXPECT_EQ(OldPlaces(), std::vector<std::uint32_t>{1});
  // A move: the place it left, not the one it took.
  ASSERT_EQ(event->put_TimeStamp(0), com::S_OK);
  // The controller stood second at 480, and that is what is told, although it is now alone at time
  // 0 with place 0.
  EXPECT_EQ(OldPlaces(), std::vector<std::uint32_t>{1});
  std::uint32_t now = 99;
  ASSERT_EQ(places_->GetEventPlace(cc, &now), com::S_OK);
  EXPECT_EQ(now, 0u);
}

TEST_F(EventPlacesTest, TheOldStateOfANoteOnWithoutNoteOffIsTheNoteOnAlone) {
  // SetNote makes the missing note-off, here before the note-on's old time; it is no part of
  // what the note was.
  const std::uint32_t on = Insert(mcNoteOn, 0, 2346, 60, 100);
  com::ComPtr<IMIDIChannelEvent> changed;
  // Moves the note-on from 2346 to 2163 and ends it at 2181 with a note-off that did not exist
  // before.
  ASSERT_EQ(track_->SetNote(on, 0, 2163, 2181, 31, 95, changed.put()), com::S_OK);
  // A single place means a single event in the state: the new note-off was left out.
  EXPECT_EQ(OldPlaces(), std::vector<std::uint32_t>{0});
  // DestroyNote announces a state of its own, which would replace this one, so it is set aside
  // here and put back below.
  const com::ComPtr<com::IUnknown> before = sink_->old;
  ASSERT_EQ(track_->DestroyNote(on), com::S_OK);
  sink_->old = before;
  ASSERT_EQ(PutBack(), com::S_OK);
  // One event with the first time, pitch and velocity: neither the new note-off nor the values of
  // SetNote came back.
  EXPECT_EQ(Events(), std::vector<std::string>{"2346:144:0:60:100"});
}

TEST_F(EventPlacesTest, ANoteWhoseNoteOffStandsFirstKeepsBothTimes) {
  const std::uint32_t off = Insert(mcNoteOff, 0, 100, 60, 0);
  const std::uint32_t on = Insert(mcNoteOn, 0, 480, 60, 100);
  // Links the pair directly on the record. The cast needs an event that exists and is a channel
  // event, which the insertion above provides.
  static_cast<CLocalChannelEvent*>(local().Find(on))->set_note_off_id(off);
  // Removes both events, so the state holds two events with different times, the note-off at 100
  // ahead of its note-on at 480.
  ASSERT_EQ(track_->DestroyNote(on), com::S_OK);
  ASSERT_EQ(PutBack(), com::S_OK);
  EXPECT_EQ(Events(), (std::vector<std::string>{"100:128:0:60:0", "480:144:0:60:100"}));
}

TEST_F(EventPlacesTest, FindEventAtPrefersTheEqualEventAtThePlace) {
  const std::uint32_t first = Insert(mcControlChange, 0, 480, 7, 100);
  InsertMeta(1, 480);
  const std::uint32_t second = Insert(mcControlChange, 0, 480, 7, 100);
  ASSERT_EQ(Events(),
            (std::vector<std::string>{"480:176:0:7:100", "480:meta:1", "480:176:0:7:100"}));
  com::ComPtr<IMIDIEvent> probe;
  // The probe is the second controller itself, but the search goes by equal content: asked for
  // place 0, it finds the first one.
  ASSERT_EQ(track_->GetEvent(second, probe.put()), com::S_OK);
  const struct {
    std::uint32_t place, found;
  } cases[] = {{2, second}, {0, first}, {1, first}, {7, first}};
  for (const auto& c : cases) {
    std::uint32_t id = kNoEvent;
    EXPECT_EQ(places_->FindEventAt(probe.get(), c.place, &id), com::S_OK);
    EXPECT_EQ(id, c.found) << "place " << c.place;
  }
}

TEST_F(EventPlacesTest, InsertStreamAtRefusesAWrongCountAndAddsNothing) {
  InsertMeta(1, 0);
  ASSERT_EQ(track_->DestroyEvent(IdAt(0)), com::S_OK);
  auto stream = sink_->old.query<com::IStream>();
  stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
  com::ComPtr<IMIDIEvent> first;
  // Two places for a state of one event.
  const std::vector<std::uint32_t> two{0, 0};
  EXPECT_EQ(
      places_->InsertStreamAt(stream.get(), com::VARIANT(com::SafeArray::of(two)), first.put()),
      com::E_INVALIDARG);
  // The count is checked before anything reaches the track, so a refusal leaves no part of the
  // stream behind.
  EXPECT_TRUE(Events().empty());
  EXPECT_FALSE(first);
}

TEST_F(EventPlacesTest, AChangeFromAStreamKeepsTheIdAndPutsTheEventAtItsPlace) {
  InsertMeta(1, 480);
  const std::uint32_t cc = Insert(mcControlChange, 0, 480, 7, 100);
  InsertMeta(6, 480);
  const std::vector<std::string> before = Events();
  com::ComPtr<IMIDIEvent> event;
  ASSERT_EQ(track_->GetEvent(cc, event.put()), com::S_OK);
  ASSERT_EQ(event->put_TimeStamp(0), com::S_OK);
  // The next put replaces the kept state, and this one, with time 480 and data 100, is the one to
  // return to.
  const com::ComPtr<com::IUnknown> moved = sink_->old;
  ASSERT_EQ(OldPlaces(), std::vector<std::uint32_t>{1});
  ASSERT_EQ(event.query<IMIDIChannelEvent>()->put_Data2(50), com::S_OK);

  // The time, the data and the place of the state before both changes.
  auto stream = moved.query<com::IStream>();
  stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
  // One call undoes both puts: the time goes from 0 to 480, the data from 50 to 100, and the event
  // returns between the two meta events.
  ASSERT_EQ(places_->ChangeEventFromStream(cc, stream.get(), 1), com::S_OK);
  EXPECT_EQ(Events(), before);
  // The event is changed and not replaced, so handles and links that go by its ID still find it.
  EXPECT_EQ(IdAt(1), cc);
  // Its own change was announced with the state it left.
  EXPECT_EQ(OldPlaces(), std::vector<std::uint32_t>{0});
}

TEST_F(EventPlacesTest, AChangeFromAStreamLeavesTheVibraAlertTableAsThePutsDo) {
  const std::uint32_t msb = Insert(mcControlChange, 3, 0, 0, 121);
  Insert(mcControlChange, 3, 0, 32, 6);
  Insert(mcProgramChange, 3, 0, 124, 0);
  std::int32_t vibra = 0;
  ASSERT_EQ(track_->IsVibraAlert(3, &vibra), com::S_OK);
  // The two controllers and the program change together make channel 3 a vibra-alert channel. The
  // rest of the test shows that later changes of the value do not undo this.
  ASSERT_EQ(vibra, 1);
  const std::vector<std::string> before = Events();
  com::ComPtr<IMIDIEvent> event;
  ASSERT_EQ(track_->GetEvent(msb, event.put()), com::S_OK);
  ASSERT_EQ(event.query<IMIDIChannelEvent>()->put_Data2(5), com::S_OK);
  // This state still holds 121. The one kept after the next put holds 5.
  const com::ComPtr<com::IUnknown> recognised = sink_->old;
  ASSERT_EQ(event.query<IMIDIChannelEvent>()->put_Data2(7), com::S_OK);
  const com::ComPtr<com::IUnknown> changed = sink_->old;

  // Newest first, as an undo goes: the value runs from 7 to 5 and then to 121, and the channel
  // stays recognised at both steps.
  for (const auto& state : {changed, recognised}) {
    auto stream = state.query<com::IStream>();
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(places_->ChangeEventFromStream(msb, stream.get(), 0), com::S_OK);
    ASSERT_EQ(track_->IsVibraAlert(3, &vibra), com::S_OK);
    EXPECT_EQ(vibra, 1);
  }
  EXPECT_EQ(Events(), before);
}

TEST_F(EventPlacesTest, ATrackReadAgainInAReplayKeepsWhatTheTablesMadeOfItsEvents) {
  InsertMeta(1, 0);
  const std::uint32_t msb = Insert(mcControlChange, 3, 0, 0, 121);
  Insert(mcControlChange, 3, 0, 32, 6);
  Insert(mcProgramChange, 3, 0, 124, 0);
  com::ComPtr<IMIDIEvent> event;
  ASSERT_EQ(track_->GetEvent(msb, event.put()), com::S_OK);
  // Still a vibra-alert channel: the table does not follow the value.
  ASSERT_EQ(event.query<IMIDIChannelEvent>()->put_Data2(33), com::S_OK);
  auto chunk = com::CreateMemoryStream();
  // The saved chunk holds 33, not 121, so its values alone no longer say vibra-alert.
  ASSERT_EQ(track_.query<com::IPersistStream>()->Save(chunk.get(), false), com::S_OK);
  // The state a replay puts back may hold other events at the time of the set-up.
  auto state = com::CreateMemoryStream();
  InsertMeta(2, 0);
  ASSERT_EQ(track_.query<com::IPersistStream>()->Save(state.get(), false), com::S_OK);
  const auto vibra = [&] {
    // Starts at -1, so a call that writes nothing is not taken for either answer.
    std::int32_t value = -1;
    EXPECT_EQ(track_->IsVibraAlert(3, &value), com::S_OK);
    return value;
  };
  auto replay = seq_.query<IMIDISequenceReplay>();
  // While the replay is open, a read of the track keeps what its table already says instead of
  // working it out from the values.
  ASSERT_EQ(replay->BeginReplay(), com::S_OK);
  // Both streams hold 33. The first also has the extra meta event at time 0, so the answer must
  // not depend on the events there being the same as before.
  for (auto* stream : {state.get(), chunk.get()}) {
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    ASSERT_EQ(track_->ReplaceDataFromStream(stream), com::S_OK);
    EXPECT_EQ(vibra(), 1);
  }
  // Must come before the last read, which is to follow the values again.
  ASSERT_EQ(replay->EndReplay(), com::S_OK);
  // Outside a replay a read recognises what the values say, as a load does.
  chunk->Seek(0, com::STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(track_->ReplaceDataFromStream(chunk.get()), com::S_OK);
  EXPECT_EQ(vibra(), 0);
}

TEST_F(EventPlacesTest, AChangeFromAStreamOfAnotherEventChangesNothing) {
  const std::uint32_t cc = Insert(mcControlChange, 0, 480, 7, 100);
  const std::uint32_t meta = InsertMeta(6, 960);
  // Old states of a program change on channel 0, a control change on channel 1 and a marker.
  const auto old_state_of = [&](std::uint32_t id) {
    // Destroying the event is what yields its state, so the events inserted for this leave the
    // track again and only cc and meta remain.
    EXPECT_EQ(track_->DestroyEvent(id), com::S_OK);
    return sink_->old;
  };
  const auto program = old_state_of(Insert(mcProgramChange, 0, 480, 5, 0));
  const auto other_channel = old_state_of(Insert(mcControlChange, 1, 480, 7, 100));
  const auto marker = old_state_of(InsertMeta(6, 480));
  const auto other_type = old_state_of(InsertMeta(1, 960));
  const std::vector<std::string> before = Events();
  const struct {
    std::uint32_t id;
    com::ComPtr<com::IUnknown> state;
    com::HRESULT result;
  } cases[] = {{cc, program, com::E_INVALIDARG},         {cc, other_channel, com::E_INVALIDARG},
               {cc, marker, com::E_INVALIDARG},          {meta, other_type, com::E_INVALIDARG},
               {meta, other_channel, com::E_INVALIDARG}, {12345, marker, com::E_FAIL}};
  for (const auto& c : cases) {
    auto stream = c.state.query<com::IStream>();
    // Some states serve in two cases, so each use starts by rewinding the stream.
    stream->Seek(0, com::STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(places_->ChangeEventFromStream(c.id, stream.get(), 0), c.result);
    // Checked after each case, so that a refused change cannot be hidden by a later one.
    EXPECT_EQ(Events(), before);
  }
  // Two events are not one.
  auto two = com::CreateMemoryStream();
  const std::vector<std::uint32_t> both{cc, meta};
  ASSERT_EQ(track_->SaveEvents(two.get(), com::VARIANT(com::SafeArray::of(both))), com::S_OK);
  two->Seek(0, com::STREAM_SEEK_SET, nullptr);
  // The first event in the stream is cc itself and would fit, so it is the second one that makes
  // the call refuse.
  EXPECT_EQ(places_->ChangeEventFromStream(cc, two.get(), 0), com::E_INVALIDARG);
  EXPECT_EQ(places_->ChangeEventFromStream(cc, nullptr, 0), com::E_POINTER);
  EXPECT_EQ(Events(), before);
}

}  // namespace
}  // namespace tonebase::testing
