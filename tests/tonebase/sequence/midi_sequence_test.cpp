/*
 * Checks how a CMIDISequence, its tracks and their events behave through the COM interfaces, with
 * inner state read directly from the object. The fixture builds a fresh sequence for each test,
 * and a test attaches recording sinks when it wants to see notifications. Sequence and track sinks
 * write to one shared log, so the order of entries across both sources is part of what is
 * compared. Tests therefore do their setup before attaching, or clear the log, to keep setup calls
 * out of the expected list. Many expected event ids follow from insertion order, with the first
 * event of a track getting id 0.
 */
#include "tonebase/sequence/midi_sequence.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/tonebase/support/recording_sinks.h"
#include "tonebase/model/byte_array.h"
#include "tonebase/model/midi_track.h"

namespace tonebase {
namespace {

using testing::CallLog;
using testing::Connection;
using testing::RecordingSequenceSink;
using testing::RecordingTrackSink;
using Log = std::vector<std::string>;

// The leading colons in ::testing::Test matter: inside this namespace, plain testing means
// tonebase::testing, where the recording sinks live.
class SequenceTest : public ::testing::Test {
 protected:
  // object_ and seq_ point at the same sequence, one as the concrete class and one as its
  // interface. Members are initialised in declaration order, so log_ exists by the time sink_
  // takes its share of it.
  SequenceTest()
      : object_(com::make<CMIDISequence>()),
        seq_(object_.query<IMIDISequence>()),
        log_(std::make_shared<CallLog>()),
        sink_(com::make<RecordingSequenceSink>(log_)) {}

  // Starts recording the sequence's notifications (and, given a track, the track's).
  void Listen() {
    // Notifications are recorded from this point on, so where a test calls this decides which
    // calls show up in the log.
    seq_connection_ =
        std::make_unique<Connection>(seq_.get(), IMIDISequenceEvents::iid, sink_.get());
  }
  // Uses the same log as the sequence sink, which lets a test compare the order of track and
  // sequence notifications in a single list.
  void ListenTo(IMIDITrack* track) {
    track_sink_ = com::make<RecordingTrackSink>(log_);
    track_connection_ =
        std::make_unique<Connection>(track, IMIDITrackEvents::iid, track_sink_.get());
  }

  // Uses EXPECT rather than ASSERT because a fatal assertion needs a void function. On failure the
  // test goes on with whatever pointer GetTrack left.
  com::ComPtr<IMIDITrack> Track(std::uint32_t id) {
    com::ComPtr<IMIDITrack> track;
    EXPECT_EQ(seq_->GetTrack(id, track.put()), com::S_OK);
    return track;
  }
  // Keeps the order in which tracks() yields its entries, so comparing the result checks order as
  // well as membership.
  std::vector<std::uint32_t> TrackIds() const {
    std::vector<std::uint32_t> ids;
    for (const auto& [id, track] : object_->tracks())
      ids.push_back(id);
    return ids;
  }
  // Searches tracks in order and, within a track, events in list order, and returns the first
  // match. The pointer is not owned and is good only as long as the event stays in its track.
  // AsMeta gives null for other kinds of event, hence the check on m before its type is read.
  const CLocalMetaEvent* MetaOfType(std::uint8_t type) const {
    for (const auto& [id, track] : object_->tracks())
      for (std::uint32_t e : track->list().ids())
        if (const CLocalMetaEvent* m = AsMeta(track->Find(e)); m && m->meta_type() == type)
          return m;
    return nullptr;
  }
  // The data of an event that MetaOfType found.
  std::vector<std::uint8_t> DataOf(const CLocalMIDIEvent* m) const {
    // The bytes are obtained through the track, and the event alone does not lead there, so the
    // owning track is found by comparing addresses.
    for (const auto& [id, track] : object_->tracks())
      for (std::uint32_t e : track->list().ids())
        if (track->Find(e) == m) {
          // The span only views the data, so it is copied into a vector that stays valid when the
          // event changes later.
          const std::span<const std::uint8_t> data = track->DataOf(*m);
          return {data.begin(), data.end()};
        }
    // An event that is not found and an event without data both give an empty vector, so check the
    // pointer from MetaOfType before indexing the result.
    return {};
  }

  com::ComPtr<CMIDISequence> object_;
  com::ComPtr<IMIDISequence> seq_;
  std::shared_ptr<CallLog> log_;
  com::ComPtr<RecordingSequenceSink> sink_;
  com::ComPtr<RecordingTrackSink> track_sink_;
  // Members are destroyed in reverse order, so the connections go first, while the sinks, the log
  // and the sequence they link still exist. Keep them declared last.
  std::unique_ptr<Connection> seq_connection_;
  std::unique_ptr<Connection> track_connection_;
};

TEST_F(SequenceTest, StartsWithOneCleanEmptyTrackAndTheDefaults) {
  EXPECT_EQ(TrackIds(), (std::vector<std::uint32_t>{0}));
  // The outputs start at values other than the expected ones, such as a duration of 1 where 0 is
  // expected, so a getter that writes nothing is caught.
  std::uint32_t tpqn = 0, duration = 1;
  MIDITYPES type = mtUnknown;
  std::int32_t mode = 0, numerator = 0, denominator = 0;
  EXPECT_EQ(seq_->get_TicksPerQuarterNote(&tpqn), com::S_OK);
  EXPECT_EQ(tpqn, 480u);
  EXPECT_EQ(seq_->get_PersistType(&type), com::S_OK);
  EXPECT_EQ(type, mtZero);
  EXPECT_EQ(seq_->get_OptimisedSaveMode(&mode), com::S_OK);
  EXPECT_EQ(mode, 1);
  EXPECT_FALSE(object_->dirty());
  // S_FALSE is a success code, so a caller testing only for failure would take this answer as a
  // yes. The exact value has to be compared.
  EXPECT_EQ(seq_->IsSPMIDI(), com::S_FALSE);
  EXPECT_EQ(seq_->get_Duration(&duration), com::S_OK);
  EXPECT_EQ(duration, 0u);
  EXPECT_EQ(seq_->get_TimeSigNumerator(&numerator), com::S_OK);
  EXPECT_EQ(seq_->get_TimeSigDenominator(&denominator), com::S_OK);
  EXPECT_EQ(numerator, 4);
  EXPECT_EQ(denominator, 4);
  // A name that was never set reads as an empty string with S_OK, unlike a name whose event has
  // been destroyed, which fails to read.
  com::Bstr name;
  EXPECT_EQ(seq_->get_SequenceName(name.put()), com::S_OK);
  EXPECT_TRUE(name.empty());
}

// Ids 0 to 3 are handed out, 2 is destroyed and leaves a gap, and even a Reset does not start the
// numbering again.
TEST_F(SequenceTest, TrackIdsAreNeverReused) {
  Listen();
  for (int i = 0; i < 3; ++i) {
    com::ComPtr<IMIDITrack> added;
    ASSERT_EQ(seq_->AddTrack(added.put()), com::S_OK);
  }
  EXPECT_EQ(TrackIds(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
  ASSERT_EQ(seq_->DestroyTrack(2), com::S_OK);
  EXPECT_EQ(TrackIds(), (std::vector<std::uint32_t>{0, 1, 3}));
  // Adding a track announces its id, while destroying one is announced as a sequence property
  // change that carries no track id.
  EXPECT_EQ(*log_, (Log{"seq.InstrumentAdded(1,0)", "seq.InstrumentAdded(2,0)",
                        "seq.InstrumentAdded(3,0)", "seq.SequencePropertyChanged(1)"}));

  log_->clear();
  // Destroying an id that is already gone fails and notifies nobody.
  EXPECT_EQ(seq_->DestroyTrack(2), com::E_FAIL);
  EXPECT_TRUE(log_->empty());

  ASSERT_EQ(seq_->Reset(), com::S_OK);
  // A reset sequence has no tracks at all, whereas a new one has track 0. Code that needs a first
  // track must add one after Reset.
  EXPECT_TRUE(TrackIds().empty());
  EXPECT_FALSE(object_->dirty());
  com::ComPtr<IMIDITrack> after_reset;
  ASSERT_EQ(seq_->AddTrack(after_reset.put()), com::S_OK);
  std::uint32_t id = 0;
  ASSERT_EQ(after_reset->get_TrackID(&id), com::S_OK);
  // Asks only for an id above 3, because Reset itself makes and destroys a default track on the
  // way and may use up an id.
  EXPECT_GT(id, 3u);
}

TEST_F(SequenceTest, ResetAnnouncesEveryDestroyedTrack) {
  com::ComPtr<IMIDITrack> t1, t2;
  seq_->AddTrack(t1.put());
  seq_->AddTrack(t2.put());
  Listen();
  ASSERT_EQ(seq_->Reset(), com::S_OK);
  // Three tracks go in the clear at the start, the default track again, then Reset itself.
  EXPECT_EQ(*log_, (Log(5, "seq.SequencePropertyChanged(1)")));
}

// The signature lives in one meta event of type 0x58 that later calls rewrite in place. For 3/8
// the data starts with 3, then 3 again because 8 is 2 to the power 3.
TEST_F(SequenceTest, TimeSignatureIsOneEventAtTheStart) {
  Listen();
  ASSERT_EQ(seq_->SetTimeSignature(3, 8), com::S_OK);
  const CLocalMetaEvent* ts = MetaOfType(0x58);
  ASSERT_NE(ts, nullptr);
  EXPECT_EQ(ts->time_stamp(), 0u);
  EXPECT_EQ(DataOf(ts), (std::vector<std::uint8_t>{3, 3, 24, 8}));
  // Looks at the last entry only, so the notifications for the new event itself are left open
  // here.
  EXPECT_EQ(log_->back(), "seq.SequencePropertyChanged(7)");

  ASSERT_EQ(seq_->SetTimeSignature(6, 8), com::S_OK);
  // The count stays at 1 and the pointer ts is still used below, which holds only because the
  // second call changes the existing event instead of replacing it.
  EXPECT_EQ(object_->FirstTrack()->event_count(), 1u);
  EXPECT_EQ(DataOf(ts), (std::vector<std::uint8_t>{6, 3, 24, 8}));
  std::int32_t numerator = 0, denominator = 0;
  seq_->get_TimeSigNumerator(&numerator);
  seq_->get_TimeSigDenominator(&denominator);
  EXPECT_EQ(numerator, 6);
  EXPECT_EQ(denominator, 8);

  // A zero numerator gives E_FAIL and leaves the stored 6 alone, while a zero denominator further
  // down gives E_INVALIDARG.
  EXPECT_EQ(seq_->SetTimeSignature(0, 4), com::E_FAIL);
  EXPECT_EQ(DataOf(ts)[0], 6);
  // 6 is not a power of two and is accepted all the same: it is rounded down to 4, stored as power
  // 2.
  ASSERT_EQ(seq_->SetTimeSignature(4, 6), com::S_OK);
  EXPECT_EQ(DataOf(ts)[1], 2);
  EXPECT_EQ(seq_->SetTimeSignature(4, 0), com::E_INVALIDARG);
}

// The stored power is the largest one that does not exceed the denominator: 12 lies between 8 and
// 16 and gives 3, and 3 lies between 2 and 4 and gives 1.
TEST_F(SequenceTest, DenominatorsAreStoredAsPowersOfTwoRoundedDown) {
  const std::pair<std::int32_t, std::uint8_t> rows[] = {{1, 0},  {2, 1},   {3, 1},  {4, 2},
                                                        {8, 3},  {12, 3},  {16, 4}, {32, 5},
                                                        {64, 6}, {128, 7}, {256, 8}};
  for (const auto& [denominator, power] : rows) {
    ASSERT_EQ(seq_->SetTimeSignature(4, denominator), com::S_OK);
    // The event is looked up again for each row, and the denominator is streamed so that a failure
    // names its row.
    EXPECT_EQ(DataOf(MetaOfType(0x58))[1], power) << denominator;
  }
}

TEST_F(SequenceTest, NameAndCopyrightLiveInMetaEventsOfTheFirstTrack) {
  ASSERT_EQ(seq_->put_SequenceName(com::Bstr(u"Intro").get()), com::S_OK);
  const CLocalMetaEvent* name = MetaOfType(0x03);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(DataOf(name), (std::vector<std::uint8_t>{'I', 'n', 't', 'r', 'o'}));
  com::Bstr read;
  ASSERT_EQ(seq_->get_SequenceName(read.put()), com::S_OK);
  EXPECT_EQ(read.view(), u"Intro");

  ASSERT_EQ(seq_->put_CopyrightNotice(com::Bstr(u"").get()), com::S_OK);
  EXPECT_EQ(MetaOfType(0x02), nullptr) << "an empty notice writes nothing";
  ASSERT_EQ(seq_->put_CopyrightNotice(com::Bstr(u"\u00A9 2026").get()), com::S_OK);
  EXPECT_EQ(DataOf(MetaOfType(0x02)), (std::vector<std::uint8_t>{0xA9, ' ', '2', '0', '2', '6'}));

  // With no tracks left after Reset there is no first track to hold the events, so both puts fail.
  seq_->Reset();
  EXPECT_EQ(seq_->put_SequenceName(com::Bstr(u"x").get()), com::E_FAIL);
  EXPECT_EQ(seq_->put_CopyrightNotice(com::Bstr(u"x").get()), com::E_FAIL);
}

// The sequence remembers the name by event id, and that reference can outlive the event. Reading
// then gives E_FAIL rather than an empty string, and the next put makes a new event and repairs
// the reference.
TEST_F(SequenceTest, ANameWhoseEventWasDestroyedFailsToReadAndIsWrittenAnew) {
  ASSERT_EQ(seq_->put_SequenceName(com::Bstr(u"Old").get()), com::S_OK);
  // The reference is set by the put above, so it can be dereferenced here. The id must be read
  // before the event is removed.
  const std::uint32_t id = object_->name_ref()->event_id;
  ASSERT_EQ(object_->FirstTrack()->RemoveEvent(id, false), com::S_OK);
  com::Bstr read;
  EXPECT_EQ(seq_->get_SequenceName(read.put()), com::E_FAIL);
  ASSERT_EQ(seq_->put_SequenceName(com::Bstr(u"New").get()), com::S_OK);
  ASSERT_EQ(seq_->get_SequenceName(read.put()), com::S_OK);
  EXPECT_EQ(read.view(), u"New");
}

// The result is the maximum over the tracks, not a sum: 960 in one and 1440 in the other give
// 1440.
TEST_F(SequenceTest, DurationIsTheLatestEventOfAnyTrack) {
  com::ComPtr<IMIDITrack> t0 = Track(0), t1;
  seq_->AddTrack(t1.put());
  com::ComPtr<IMIDIEvent> e;
  t0->InsertChannelEvent(mcNoteOn, 0, 960, 60, 100, e.put());
  t1->InsertChannelEvent(mcNoteOn, 0, 1440, 60, 100, e.put());
  std::uint32_t duration = 0;
  ASSERT_EQ(seq_->get_Duration(&duration), com::S_OK);
  EXPECT_EQ(duration, 1440u);
  EXPECT_EQ(seq_->get_Duration(nullptr), com::E_POINTER);
}

// Resolution and file type changes are announced with codes 0 and 2. The save mode neither marks
// the sequence dirty nor notifies anyone.
TEST_F(SequenceTest, PropertyPutsMarkAndAnnounce) {
  Listen();
  ASSERT_EQ(seq_->put_TicksPerQuarterNote(96), com::S_OK);
  EXPECT_TRUE(object_->dirty());
  ASSERT_EQ(seq_->put_PersistType(mtOne), com::S_OK);
  // Clears the mark left by the earlier puts, so the next check on dirty() speaks for the save
  // mode alone.
  object_->SetDirty(false);
  ASSERT_EQ(seq_->put_OptimisedSaveMode(0), com::S_OK);
  EXPECT_FALSE(object_->dirty());
  EXPECT_EQ(*log_, (Log{"seq.SequencePropertyChanged(0)", "seq.SequencePropertyChanged(2)"}));
  // The error code for a null output differs by getter: E_INVALIDARG here, E_FAIL for the
  // numerator and E_POINTER for the duration. Callers may depend on each, so keep them apart.
  EXPECT_EQ(seq_->get_OptimisedSaveMode(nullptr), com::E_INVALIDARG);
  EXPECT_EQ(seq_->get_TimeSigNumerator(nullptr), com::E_FAIL);
  std::int32_t count = 0;
  EXPECT_EQ(seq_->GetChannelEventCount(16, &count), com::E_INVALIDARG);
}

// Notes and controllers count alike, so channel 3 holds 2 events, and destroying the note brings
// it down to 1.
TEST_F(SequenceTest, ChannelEventCountsFollowInsertsAndRemovals) {
  com::ComPtr<IMIDITrack> track = Track(0);
  com::ComPtr<IMIDIEvent> a, b;
  track->InsertChannelEvent(mcNoteOn, 3, 0, 60, 100, a.put());
  track->InsertChannelEvent(mcControlChange, 3, 0, 7, 100, b.put());
  std::int32_t count = 0;
  seq_->GetChannelEventCount(3, &count);
  EXPECT_EQ(count, 2);
  std::uint32_t id = 0;
  a->get_EventID(&id);
  track->DestroyEvent(id);
  seq_->GetChannelEventCount(3, &count);
  EXPECT_EQ(count, 1);
}

TEST_F(SequenceTest, TempoListIsInTimeOrderOldestFirstOnTies) {
  com::ComPtr<IMIDITrack> track = Track(0);
  // All events carry the same data, so only time and age can decide their order.
  const com::VARIANT tempo = ByteArrayVariant(std::vector<std::uint8_t>{0x07, 0xA1, 0x20});
  std::vector<std::uint32_t> ids;
  // Events made at 480, 0, 960 and 480 are listed as ids[1], ids[0], ids[3], ids[2]: the two at
  // 480 keep their order of insertion.
  for (std::uint32_t t : {480u, 0u, 960u, 480u}) {
    com::ComPtr<IMIDIEvent> e;
    ASSERT_EQ(track->InsertMetaEvent(0x51, t, tempo, e.put()), com::S_OK);
    std::uint32_t id = 0;
    e->get_EventID(&id);
    ids.push_back(id);
  }
  std::vector<std::uint32_t> listed;
  for (const EventRef& ref : object_->tempo_list())
    listed.push_back(ref.event_id);
  EXPECT_EQ(listed, (std::vector{ids[1], ids[0], ids[3], ids[2]}));
  track->DestroyEvent(ids[0]);
  EXPECT_EQ(object_->tempo_list().size(), 3u);

  // A tempo event moved in time takes its new place in the list.
  com::ComPtr<IMIDIEvent> last;
  ASSERT_EQ(track->GetEvent(ids[2], last.put()), com::S_OK);
  ASSERT_EQ(last->put_TimeStamp(240), com::S_OK);
  listed.clear();
  for (const EventRef& ref : object_->tempo_list())
    listed.push_back(ref.event_id);
  // With ids[0] destroyed, moving ids[2] from 960 to 240 puts it between the events at 0 and 480.
  EXPECT_EQ(listed, (std::vector{ids[1], ids[2], ids[3]}));
}

// Each track gets tempo events at 0 and 480, four in all. Destroying the second track must take
// its two out of the shared list, or entries would point to a track that no longer exists.
TEST_F(SequenceTest, TempoListForgetsTheTracksThatAreGone) {
  const com::VARIANT tempo = ByteArrayVariant(std::vector<std::uint8_t>{0x07, 0xA1, 0x20});
  com::ComPtr<IMIDITrack> second;
  ASSERT_EQ(seq_->AddTrack(second.put()), com::S_OK);
  com::ComPtr<IMIDIEvent> e;
  for (std::uint32_t t : {0u, 480u}) {
    ASSERT_EQ(Track(0)->InsertMetaEvent(0x51, t, tempo, e.put()), com::S_OK);
    ASSERT_EQ(second->InsertMetaEvent(0x51, t, tempo, e.put()), com::S_OK);
  }
  std::uint32_t second_id = 0;
  second->get_TrackID(&second_id);
  ASSERT_EQ(seq_->DestroyTrack(second_id), com::S_OK);
  EXPECT_EQ(object_->tempo_list().size(), 2u);
  // A reset, like every load, starts from an empty list.
  ASSERT_EQ(seq_->Reset(), com::S_OK);
  EXPECT_TRUE(object_->tempo_list().empty());
}

TEST_F(SequenceTest, SwapChannelsExchangesTheChannelsOfEveryTrack) {
  com::ComPtr<IMIDITrack> t0 = Track(0), t1;
  seq_->AddTrack(t1.put());
  com::ComPtr<IMIDIEvent> a, b;
  t0->InsertChannelEvent(mcNoteOn, 0, 0, 60, 100, a.put());
  t1->InsertChannelEvent(mcNoteOn, 1, 0, 60, 100, b.put());
  Listen();
  ASSERT_EQ(seq_->SwapChannels(0, 1), com::S_OK);
  std::uint8_t ca = 0, cb = 0;
  a.query<IMIDIChannelEvent>()->get_Channel(&ca);
  b.query<IMIDIChannelEvent>()->get_Channel(&cb);
  EXPECT_EQ(ca, 1);
  EXPECT_EQ(cb, 0);
  // A swap over the whole sequence is announced once per track, in track order, with no
  // notification for single events.
  EXPECT_EQ(*log_, (Log{"seq.TrackPropertyChanged(0)", "seq.TrackPropertyChanged(1)"}));
  EXPECT_EQ(seq_->SwapChannels(0, 16), com::E_INVALIDARG);
}

// The counts for channels 0 and 1 start at 2 and 1. Swapping in the first track alone moves its
// two notes over, giving 0 and 3, and swapping in all tracks then gives 3 and 0.
TEST_F(SequenceTest, ChannelCountsFollowSwapsOfOneTrackAndOfAll) {
  com::ComPtr<IMIDITrack> t0 = Track(0), t1;
  seq_->AddTrack(t1.put());
  com::ComPtr<IMIDIEvent> e;
  t0->InsertChannelEvent(mcNoteOn, 0, 0, 60, 100, e.put());
  t0->InsertChannelEvent(mcNoteOn, 0, 10, 62, 100, e.put());
  t1->InsertChannelEvent(mcNoteOn, 1, 0, 60, 100, e.put());
  const auto counts = [&] {
    std::int32_t a = 0, b = 0;
    seq_->GetChannelEventCount(0, &a);
    seq_->GetChannelEventCount(1, &b);
    return std::pair{a, b};
  };
  ASSERT_EQ(t0->SwapChannels(0, 1), com::S_OK);
  EXPECT_EQ(counts(), (std::pair{0, 3}));
  ASSERT_EQ(seq_->SwapChannels(0, 1), com::S_OK);
  EXPECT_EQ(counts(), (std::pair{3, 0}));
}

// --- Notifications of track and event changes ----------------------------------------------

TEST_F(SequenceTest, TimeStampPutAnnouncesOrderThenPropertyWithTheOldState) {
  // In the log, the track sink gets event id and channel, here 0 and 2. The sequence sink gets
  // track id, event id and the old bytes: 60 is time 96, 92 a note-on for channel 2, 3C key 60 and
  // 64 velocity 100.
  com::ComPtr<IMIDITrack> track = Track(0);
  com::ComPtr<IMIDIEvent> early, late;
  track->InsertChannelEvent(mcNoteOn, 2, 96, 60, 100, early.put());
  track->InsertChannelEvent(mcNoteOn, 2, 480, 62, 100, late.put());
  Listen();
  ListenTo(track.get());
  ASSERT_EQ(early->put_TimeStamp(96), com::S_OK);  // keeps its place, still announced
  EXPECT_EQ(*log_, (Log{"seq.EventOrderChanged(0)", "track.EventPropertyChanged(0,2)",
                        "seq.EventPropertyChanged(0,0,[60 92 3C 64])"}));
}

// The note took id 0 and the program change gets id 1, so the marker uses no event id of its own.
TEST_F(SequenceTest, ProgramChangeInsertAnnouncesAddsThenTheInstrumentTwice) {
  com::ComPtr<IMIDITrack> track = Track(0);
  com::ComPtr<IMIDIEvent> note;
  track->InsertChannelEvent(mcNoteOn, 1, 0, 60, 100, note.put());  // the marker is in place
  Listen();
  ListenTo(track.get());
  com::ComPtr<IMIDIEvent> program;
  ASSERT_EQ(track->InsertChannelEvent(mcProgramChange, 1, 0, 5, 0, program.put()), com::S_OK);
  // The program change now comes first on channel 1: the marker goes, then the track says so
  // once more for the new instrument.
  EXPECT_EQ(*log_, (Log{"track.EventAdded(1,1)", "seq.EventAdded(0,1)",
                        "seq.TrackPropertyChanged(0)", "seq.TrackPropertyChanged(0)"}));
  EXPECT_TRUE(object_->FirstTrack()->modified());
}

// The event is gone once destroyed, so the sequence notification carries its channel and old bytes
// along: time 0, a program change on channel 3, and program 5.
TEST_F(SequenceTest, RemovalAnnouncesTheOldEventAndTheInstrument) {
  com::ComPtr<IMIDITrack> track = Track(0);
  com::ComPtr<IMIDIEvent> program;
  track->InsertChannelEvent(mcProgramChange, 3, 0, 5, 0, program.put());
  Listen();
  ListenTo(track.get());
  ASSERT_EQ(track->DestroyEvent(0), com::S_OK);
  EXPECT_EQ(*log_, (Log{"track.EventRemoved(0,3)", "seq.EventRemoved(0,0,3,[00 C3 05])",
                        "seq.TrackPropertyChanged(0)"}));
  EXPECT_EQ(track->DestroyEvent(0), com::E_FAIL);
}

// The note at 0 has no program change before it, as the only one is at 480, so the channel gets a
// marker to stand in. Only the sequence is listened to, hence no track entries.
TEST_F(SequenceTest, NoteBeforeTheOnlyProgramChangeAddsTheMarkerAndSaysSo) {
  com::ComPtr<IMIDITrack> track = Track(0);
  com::ComPtr<IMIDIEvent> program, note;
  track->InsertChannelEvent(mcProgramChange, 0, 480, 5, 0, program.put());
  Listen();
  ASSERT_EQ(track->InsertChannelEvent(mcNoteOn, 0, 0, 60, 90, note.put()), com::S_OK);
  EXPECT_EQ(*log_, (Log{"seq.EventAdded(0,1)", "seq.TrackPropertyChanged(0)"}));
  EXPECT_TRUE(object_->FirstTrack()->program_changes(0).has_marker());
}

TEST_F(SequenceTest, DataChangesAnnounceWithoutMovingTheEvent) {
  com::ComPtr<IMIDITrack> track = Track(0);
  com::ComPtr<IMIDIEvent> first, second, program;
  track->InsertChannelEvent(mcNoteOn, 0, 100, 60, 90, first.put());
  track->InsertChannelEvent(mcNoteOn, 0, 100, 65, 90, second.put());
  track->InsertChannelEvent(mcProgramChange, 0, 0, 1, 0, program.put());
  Listen();
  ListenTo(track.get());
  ASSERT_EQ(first.query<IMIDIChannelEvent>()->put_Data1(72), com::S_OK);
  // Both notes are at time 100, and the changed one stays ahead of its neighbour. The program
  // change has the highest id but comes first because it is at time 0.
  EXPECT_EQ(object_->FirstTrack()->list().ids(), (std::vector<std::uint32_t>{2, 0, 1}));
  ASSERT_EQ(program.query<IMIDIChannelEvent>()->put_Data1(9), com::S_OK);
  // The bytes show the state before each put: key 3C is 60, not 72, and the program is 1, not 9.
  // Only the program change also raises DataChanged, and it does so before the property
  // notifications.
  EXPECT_EQ(*log_,
            (Log{"track.EventPropertyChanged(0,0)", "seq.EventPropertyChanged(0,0,[64 90 3C 5A])",
                 "seq.DataChanged()", "track.DataChanged()", "track.EventPropertyChanged(2,0)",
                 "seq.EventPropertyChanged(0,2,[00 C0 01])"}));
}

TEST_F(SequenceTest, TracknamePutAnnouncesDataAndTrackChange) {
  com::ComPtr<IMIDITrack> track = Track(0);
  Listen();
  ListenTo(track.get());
  ASSERT_EQ(track->put_Trackname(com::Bstr(u"Bells").get()), com::S_OK);
  // The name is held in an event without a channel, which the track sink reports as -1. The event
  // is announced first, then its data, and the change to the track comes last.
  EXPECT_EQ(*log_, (Log{"track.EventAdded(0,-1)", "seq.EventAdded(0,0)", "seq.DataChanged()",
                        "track.DataChanged()", "seq.TrackPropertyChanged(0)"}));
  com::Bstr name;
  ASSERT_EQ(track->get_Trackname(name.put()), com::S_OK);
  EXPECT_EQ(name.view(), u"Bells");
  // A listener's error comes back as the put's result, though the name is set.
  sink_->answer = com::E_FAIL;
  EXPECT_EQ(track->put_Trackname(com::Bstr(u"Gongs").get()), com::E_FAIL);
  track->get_Trackname(name.put());
  EXPECT_EQ(name.view(), u"Gongs");
}

TEST_F(SequenceTest, DestroyTrackMarksTheSequenceAndTakesItsEventsOutOfTheChannelCounts) {
  com::ComPtr<IMIDITrack> added;
  ASSERT_EQ(seq_->AddTrack(added.put()), com::S_OK);
  // One InsertNote counts as two channel events, so channel 2 stands at 4 before the track is
  // destroyed and at 2 after. Channel 5 is used by the doomed track alone and must fall to 0.
  object_->FindTrack(0)->InsertNote(2, 0, 480, 60, 100, false);
  object_->FindTrack(1)->InsertNote(2, 0, 480, 64, 100, false);
  object_->FindTrack(1)->InsertChannelEvent(status::kProgramChange, 5, 0, 10, 0, false);
  // The inserts may have marked the sequence, so the flag is cleared to show that DestroyTrack
  // sets it by itself.
  object_->SetDirty(false);

  ASSERT_EQ(seq_->DestroyTrack(1), com::S_OK);
  EXPECT_TRUE(object_->dirty());
  std::int32_t count = -1;
  EXPECT_EQ(seq_->GetChannelEventCount(2, &count), com::S_OK);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(seq_->GetChannelEventCount(5, &count), com::S_OK);
  EXPECT_EQ(count, 0);
}

// Asking twice for a track gives the same COM object while someone holds it. The track does not
// keep that object alive, so it goes with its last holder and a later request gets a usable one
// again.
TEST_F(SequenceTest, TrackObjectsAreSharedWhileHeldAndOutliveTheirTrack) {
  com::ComPtr<IMIDITrack> added;
  seq_->AddTrack(added.put());
  com::ComPtr<IMIDITrack> again = Track(1);
  EXPECT_EQ(added.get(), again.get());
  ListenTo(added.get());
  // Both pointers, the connection and its sink are let go before the check, as anything still
  // holding the COM object would keep com_object() from being null.
  again.reset();
  track_connection_.reset();
  track_sink_.reset();
  added.reset();
  EXPECT_EQ(object_->FindTrack(1)->com_object(), nullptr);
  com::ComPtr<IMIDITrack> fresh = Track(1);

  ASSERT_EQ(seq_->DestroyTrack(1), com::S_OK);
  std::uint32_t id = 0;
  // A COM object whose track has been destroyed stays valid to call: operations on the track
  // return E_FAIL, while the parent sequence can still be reached.
  EXPECT_EQ(fresh->get_TrackID(&id), com::E_FAIL);
  com::ComPtr<IMIDIEvent> e;
  EXPECT_EQ(fresh->InsertChannelEvent(mcNoteOn, 0, 0, 60, 90, e.put()), com::E_FAIL);
  com::Bstr name;
  EXPECT_EQ(fresh->get_Trackname(name.put()), com::E_FAIL);
  com::ComPtr<IMIDISequence> parent;
  ASSERT_EQ(fresh->GetParentSequence(parent.put()), com::S_OK);
  EXPECT_EQ(parent.get(), seq_.get());
}

TEST_F(SequenceTest, MetaAndSystemInsertsRefuseDataThatIsNotBytes) {
  com::ComPtr<IMIDITrack> track = Track(0);
  // Resets the flag so that the later check proves the refused inserts did not touch the track.
  object_->FirstTrack()->set_modified(false);
  com::ComPtr<IMIDIEvent> e;
  EXPECT_EQ(track->InsertMetaEvent(0x01, 0, com::VARIANT(std::int32_t{5}), e.put()),
            com::E_INVALIDARG);
  const std::vector<std::int32_t> numbers{1};
  // An array of 32-bit integers is refused like a plain number: the element type must be bytes,
  // even when the values would fit.
  EXPECT_EQ(track->InsertSystemEvent(
                msSystemExclusive, 0,
                com::VARIANT(com::SafeArray::of(std::span<const std::int32_t>(numbers))), e.put()),
            com::E_INVALIDARG);
  EXPECT_FALSE(object_->FirstTrack()->modified());
  EXPECT_EQ(object_->FirstTrack()->event_count(), 0u);
  // A bad status is not checked: it is stored as given.
  ASSERT_EQ(track->InsertSystemEvent(static_cast<MIDISTATUS>(0x42), 0,
                                     ByteArrayVariant(std::vector<std::uint8_t>{}), e.put()),
            com::S_OK);
  ASSERT_TRUE(e);
}

// Channels run from 0 to 15, so 16 is the first bad value. It is refused before anything is
// stored.
TEST_F(SequenceTest, ChannelsBeyondFifteenAreRefused) {
  com::ComPtr<IMIDITrack> track = Track(0);
  com::ComPtr<IMIDIEvent> e;
  EXPECT_EQ(track->InsertChannelEvent(mcNoteOn, 16, 0, 60, 90, e.put()), com::E_INVALIDARG);
  EXPECT_EQ(object_->FirstTrack()->event_count(), 0u);
}

// Events are matched by content, not by id or owner. The probe comes from another sequence, where
// it is the first event, yet it is found here as id 1.
TEST_F(SequenceTest, FindEventFindsEqualContentAcrossSequences) {
  com::ComPtr<IMIDITrack> track = Track(0);
  com::ComPtr<IMIDIEvent> note, meta, empty_meta, sysex;
  track->InsertChannelEvent(mcNoteOn, 0, 0, 60, 100, note.put());
  track->InsertChannelEvent(mcNoteOn, 0, 480, 62, 100, note.put());
  track->InsertMetaEvent(0x01, 480, ByteArrayVariant(std::vector<std::uint8_t>{'a'}), meta.put());
  // Shares time 480 with three other events and has no data, so type and length must both take
  // part in the match for it to be found as id 3.
  track->InsertMetaEvent(0x06, 480, ByteArrayVariant(std::vector<std::uint8_t>{}),
                         empty_meta.put());
  track->InsertSystemEvent(msSystemExclusive, 480,
                           ByteArrayVariant(std::vector<std::uint8_t>{0x43, 0xF7}), sysex.put());

  auto other = com::make<CMIDISequence>();
  com::ComPtr<IMIDITrack> other_track;
  other->GetTrack(0, other_track.put());
  com::ComPtr<IMIDIEvent> probe;
  other_track->InsertChannelEvent(mcNoteOn, 0, 480, 62, 100, probe.put());
  std::uint32_t found = kNoEvent;
  ASSERT_EQ(track->FindEvent(probe.get(), &found), com::S_OK);
  EXPECT_EQ(found, 1u);
  ASSERT_EQ(track->FindEvent(meta.get(), &found), com::S_OK);
  EXPECT_EQ(found, 2u);
  ASSERT_EQ(track->FindEvent(empty_meta.get(), &found), com::S_OK);
  EXPECT_EQ(found, 3u);
  ASSERT_EQ(track->FindEvent(sysex.get(), &found), com::S_OK);
  EXPECT_EQ(found, 4u);
  // Differs from the stored note only in velocity, 99 against 100, which is enough for no match.
  other_track->InsertChannelEvent(mcNoteOn, 0, 480, 62, 99, probe.put());
  EXPECT_EQ(track->FindEvent(probe.get(), &found), com::E_FAIL);
  // The missing output is reported as E_POINTER even though this probe has no match and would
  // otherwise give E_FAIL.
  EXPECT_EQ(track->FindEvent(probe.get(), nullptr), com::E_POINTER);
}

// Latest means by time, not by insertion: id 0 at 480 wins over id 1 at 0. An empty track has no
// final event and gives E_FAIL.
TEST_F(SequenceTest, GetFinalEventIdNamesTheLatestEvent) {
  com::ComPtr<IMIDITrack> track = Track(0);
  std::uint32_t id = 0;
  EXPECT_EQ(track->GetFinalEventID(&id), com::E_FAIL);
  com::ComPtr<IMIDIEvent> e;
  track->InsertChannelEvent(mcNoteOn, 0, 480, 60, 100, e.put());
  track->InsertChannelEvent(mcNoteOn, 0, 0, 60, 100, e.put());
  ASSERT_EQ(track->GetFinalEventID(&id), com::S_OK);
  EXPECT_EQ(id, 0u);
}

}  // namespace
}  // namespace tonebase
