/*
 * Checks notes as pairs of a note-on and a note-off: inserting, moving, destroying and pairing
 * them on the track, and then the notifications sent when the track object does the same. The link
 * is kept in the note-on, as the ID of its note-off. The first fixture works on the first track of
 * its own sequence. The second adds one sink on the sequence and one on the track object, both
 * writing to one log, so that the order of calls across the two can be compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/tonebase/model/track_text.h"
#include "tests/tonebase/support/recording_sinks.h"
#include "tonebase/model/local_track.h"
#include "tonebase/model/midi_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

using testing::CallLog;
using testing::Connection;
using testing::RecordingSequenceSink;
using testing::RecordingTrackSink;
using testing::Texts;
using testing::TrackText;

class NotesTest : public ::testing::Test {
 protected:
  NotesTest() : sequence_(com::make<CMIDISequence>()), track_(*sequence_->FirstTrack()) {}

  std::uint32_t Insert(std::int32_t st, std::uint8_t channel, std::uint32_t time,
                       std::uint8_t pitch, std::uint8_t velocity = 100) {
    std::uint32_t id = kNoEvent;
    EXPECT_EQ(track_.InsertChannelEvent(st, channel, time, pitch, velocity, false, &id), com::S_OK);
    return id;
  }
  // The ID must name a channel event that is still in the track, since the result is dereferenced
  // unchecked.
  const CLocalChannelEvent& Event(std::uint32_t id) const { return *AsChannel(track_.Find(id)); }
  // Starts from -1, which is no count, so a call that fails without writing cannot pass for an
  // empty channel.
  std::int32_t ChannelCount(std::uint8_t channel) {
    std::int32_t count = -1;
    EXPECT_EQ(sequence_->GetChannelEventCount(channel, &count), com::S_OK);
    return count;
  }

  // Declared before track_, which refers to a track inside the sequence; members are built in this
  // order.
  com::ComPtr<CMIDISequence> sequence_;
  CLocalMIDITrack& track_;
};

TEST_F(NotesTest, InsertNoteLinksANoteOnToANoteOffWithTheLowerId) {
  struct Row {
    std::uint32_t on, off;
    Texts events;
  };
  // A line reads time, status with channel, pitch, velocity: 92 is a note-on on channel 2, 3C is
  // 60 and 50 is 80. The number after the arrow is the note-off's position in the list and not its
  // ID: in the first row the note-off has the first ID but stands at position 1.
  const Row rows[] = {
      {100, 200, {"100 92 3C 50 ->#1", "200 82 3C 50"}},
      // At one time the note-off comes first: it was added first, and note-ons follow note-offs.
      {100, 100, {"100 82 3C 50", "100 92 3C 50 ->#0"}},
  };
  for (const Row& row : rows) {
    track_.ClearEvents();
    // Read anew for each row, because ClearEvents does not set the counter back. The note-off
    // takes n and the note-on n + 1.
    const std::uint32_t n = track_.next_event_id();
    std::uint32_t on = kNoEvent;
    bool changed = false;
    ASSERT_EQ(track_.InsertNote(2, row.on, row.off, 60, 80, false, &on, &changed), com::S_OK);
    EXPECT_EQ(on, n + 1);
    EXPECT_EQ(Event(on).note_off_id(), n);
    EXPECT_EQ(TrackText(track_), row.events);
  }
  // Channels run from 0 to 15, so 16 is the first one refused.
  EXPECT_EQ(track_.InsertNote(16, 0, 10, 60, 80, false), com::E_INVALIDARG);
}

TEST_F(NotesTest, SetNoteMovesBothHalvesAndGivesAnUnpairedNoteOnItsNoteOff) {
  const std::uint32_t on = Insert(0x90, 0, 0, 60);
  // The lone note-on moves to 480, and a note-off is made at 960 with the same pitch and velocity,
  // 64 and 90, written 40 and 5A.
  ASSERT_EQ(track_.SetNote(on, 0, 480, 960, 64, 90, false), com::S_OK);
  EXPECT_EQ(TrackText(track_), (Texts{"480 90 40 5A ->#1", "960 80 40 5A"}));
  EXPECT_TRUE(track_.modified());

  // A paired note moves as a whole; the note-off takes the note-on's velocity.
  std::uint32_t paired = kNoEvent;
  ASSERT_EQ(track_.InsertNote(0, 0, 100, 50, 70, false, &paired), com::S_OK);
  ASSERT_EQ(track_.SetNote(paired, 0, 1000, 1200, 52, 30, false), com::S_OK);
  EXPECT_EQ(TrackText(track_),
            (Texts{"480 90 40 5A ->#1", "960 80 40 5A", "1000 90 34 1E ->#3", "1200 80 34 1E"}));

  const std::uint8_t data[] = {1};
  std::uint32_t meta = kNoEvent;
  ASSERT_EQ(track_.InsertMetaEvent(1, 0, data, 1, false, false, &meta), com::S_OK);
  // A meta event, an ID without an event and channel 16 are refused alike.
  EXPECT_EQ(track_.SetNote(meta, 0, 0, 1, 60, 1, false), com::E_INVALIDARG);
  EXPECT_EQ(track_.SetNote(12345, 0, 0, 1, 60, 1, false), com::E_INVALIDARG);
  EXPECT_EQ(track_.SetNote(on, 16, 0, 1, 60, 1, false), com::E_INVALIDARG);
}

TEST_F(NotesTest, SetNoteToAnotherChannelRechecksOnlyTheNewChannelAndMovesItsCounts) {
  Insert(0xC0, 3, 480, 10);  // channel 3 starts with a program change
  std::uint32_t on = kNoEvent;
  ASSERT_EQ(track_.InsertNote(2, 0, 100, 60, 80, false, &on), com::S_OK);
  // The insert alone is enough to give channel 2 its marker, -(2 + 1); no sorting call is needed.
  ASSERT_EQ(track_.program_changes(2).entries(), (std::vector<std::int32_t>{-3}));
  ASSERT_EQ(ChannelCount(2), 2);

  ASSERT_EQ(track_.SetNote(on, 3, 0, 100, 60, 80, false), com::S_OK);
  // A note now sounds on channel 3 before its program change; channel 2 is not looked at.
  EXPECT_EQ(track_.program_changes(3).entries().front(), -4);
  // Channel 2 has no note left and still keeps its marker, because SetNote rechecks the channel
  // the note went to.
  EXPECT_EQ(track_.program_changes(2).entries(), (std::vector<std::int32_t>{-3}));
  // Both halves count as events: channel 2 goes from 2 to 0, and channel 3 from its one program
  // change to 3.
  EXPECT_EQ(ChannelCount(2), 0);
  EXPECT_EQ(ChannelCount(3), 3);
  // The list knows the note is on channel 3 now.
  EXPECT_EQ(track_.list().first_instrument_event(3).position(), on);
  EXPECT_TRUE(track_.list().first_instrument_event(2).at_end());
}

TEST_F(NotesTest, DestroyNoteRemovesBothHalvesOrNothing) {
  std::uint32_t on = kNoEvent;
  ASSERT_EQ(track_.InsertNote(0, 0, 100, 60, 80, false, &on), com::S_OK);
  const std::uint32_t off = Event(on).note_off_id();
  const std::uint32_t lonely = Insert(0x90, 0, 50, 62);

  EXPECT_EQ(track_.DestroyNote(lonely, false), com::E_FAIL);  // unpaired
  ASSERT_EQ(track_.DestroyNote(on, false), com::S_OK);
  EXPECT_EQ(TrackText(track_), (Texts{"50 90 3E 64"}));

  std::uint32_t second = kNoEvent;
  ASSERT_EQ(track_.InsertNote(0, 200, 300, 60, 80, false, &second), com::S_OK);
  // With its note-off taken away the note-on can no longer be destroyed as a note. The call fails
  // and the note-on stays in the track.
  ASSERT_EQ(track_.RemoveEvent(Event(second).note_off_id(), false), com::S_OK);
  EXPECT_EQ(track_.DestroyNote(second, false), com::E_FAIL);
  EXPECT_EQ(TrackText(track_), (Texts{"50 90 3E 64", "200 90 3C 50"}));
  EXPECT_EQ(track_.DestroyNote(off, false), com::E_FAIL);  // gone already
}

TEST_F(NotesTest, PairNotesIsFirstInFirstOutPerChannelAndPitch) {
  struct Note {
    std::int32_t status;
    std::uint8_t channel, pitch, velocity;
  };
  struct Row {
    const char* what;
    std::vector<Note> notes;  // at times 0, 10, 20, ...
    std::vector<int> links;   // per note: index of its note-off, -1 for none
  };
  // In the first row the note-ons at 0 and 10 are both open when the note-off at 20 comes. It
  // closes the older one, index 0, and the note-off at 30 closes index 1. Links are indexes into
  // the row, since the IDs go on growing from row to row.
  const Row rows[] = {
      {"two open notes close in order",
       {{0x90, 0, 60, 90}, {0x90, 0, 60, 90}, {0x80, 0, 60, 0}, {0x80, 0, 60, 0}},
       {2, 3, -1, -1}},
      {"a note-off before any note-on stays unpaired",
       {{0x80, 0, 60, 0}, {0x90, 0, 60, 90}, {0x80, 0, 60, 0}},
       {-1, 2, -1}},
      {"a note-on of velocity 0 closes like a note-off",
       {{0x90, 0, 60, 90}, {0x90, 0, 60, 0}},
       {1, -1}},
      {"other pitches and channels do not close",
       {{0x90, 0, 60, 90}, {0x80, 0, 61, 0}, {0x80, 1, 60, 0}, {0x80, 0, 60, 0}},
       {3, -1, -1, -1}},
      {"note-ons left open keep no note-off", {{0x90, 5, 60, 90}}, {-1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    track_.ClearEvents();
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 0; i < row.notes.size(); ++i) {
      const Note& n = row.notes[i];
      // Times rise by 10 with the index, so the IDs handed to PairNotes are in time order and no
      // two events share a time.
      ids.push_back(
          Insert(n.status, n.channel, static_cast<std::uint32_t>(10 * i), n.pitch, n.velocity));
    }
    track_.PairNotes(ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::uint32_t expected = row.links[i] < 0 ? kNoEvent : ids[row.links[i]];
      EXPECT_EQ(Event(ids[i]).note_off_id(), expected) << i;
    }
  }
}

TEST_F(NotesTest, PairNotesLooksOnlyAtTheEventsItIsGiven) {
  // The note-on would match by channel and pitch, but it is not among the IDs passed in, so it
  // stays unpaired.
  const std::uint32_t old_on = Insert(0x90, 0, 0, 60);
  const std::uint32_t new_off = Insert(0x80, 0, 10, 60);
  track_.PairNotes(std::vector<std::uint32_t>{new_off});
  EXPECT_EQ(Event(old_on).note_off_id(), kNoEvent);
}

// The notes made through the track object, as its listeners and the sequence's hear of them.
class TrackNotesTest : public NotesTest {
 protected:
  TrackNotesTest()
      : object_(sequence_->TrackObjectFor(0)),
        log_(std::make_shared<CallLog>()),
        sequence_sink_(com::make<RecordingSequenceSink>(log_)),
        track_sink_(com::make<RecordingTrackSink>(log_)),
        sequence_connection_(sequence_->keep_alive(), IMIDISequenceEvents::iid,
                             sequence_sink_.get()),
        track_connection_(static_cast<IMIDITrack*>(object_.get()), IMIDITrackEvents::iid,
                          track_sink_.get()) {}

  com::ComPtr<CMIDITrack> object_;
  std::shared_ptr<CallLog> log_;
  com::ComPtr<RecordingSequenceSink> sequence_sink_;
  com::ComPtr<RecordingTrackSink> track_sink_;
  // The connections come last among the members and so are destroyed first, while the sinks and
  // the track object still exist.
  Connection sequence_connection_;
  Connection track_connection_;
};

TEST_F(TrackNotesTest, InsertSetAndDestroyNoteAnnounceTheirChanges) {
  com::ComPtr<IMIDIChannelEvent> note;
  // The note-off is added first and takes ID 0, so the note returned is event 1.
  ASSERT_EQ(object_->InsertNote(0, 480, 960, 60, 100, note.put()), com::S_OK);
  std::uint32_t id = kNoEvent;
  ASSERT_EQ(note->get_EventID(&id), com::S_OK);
  EXPECT_EQ(id, 1u);
  // The first note of channel 0 gives it an implicit instrument.
  EXPECT_EQ(*log_,
            (CallLog{"track.NoteAdded(1,0)", "seq.NoteAdded(0,1)", "seq.TrackPropertyChanged(0)"}));

  log_->clear();
  // Cleared so that the check below shows SetNote itself marking the sequence as changed.
  sequence_->SetDirty(false);
  com::ComPtr<IMIDIChannelEvent> moved;
  ASSERT_EQ(object_->SetNote(1, 4, 0, 240, 62, 90, moved.put()), com::S_OK);
  // The old state: the note-on at 480 (delta 83 60), the note-off 480 later.
  EXPECT_EQ(*log_, (CallLog{"track.EventPropertyChanged(1,4)",
                            "seq.NotePropertyChanged(0,1,[83 60 90 3C 64 83 60 80 3C 64])",
                            "seq.TrackPropertyChanged(0)"}));
  EXPECT_TRUE(sequence_->dirty());

  log_->clear();
  ASSERT_EQ(object_->DestroyNote(1), com::S_OK);
  // The bytes describe the note as it was just before removal. It started at 0, hence delta 00; 94
  // 3E 5A is a note-on on channel 4 with pitch 62 and velocity 90; 81 70 is 1 * 128 + 112 = 240
  // ticks up to the note-off. The note-on is reported as removed before the note-off.
  EXPECT_EQ(*log_, (CallLog{"track.EventRemoved(1,4)", "track.EventRemoved(0,4)",
                            "seq.NoteRemoved(0,1,4,[00 94 3E 5A 81 70 84 3E 5A])"}));
  EXPECT_EQ(track_.event_count(), 0u);

  log_->clear();
  EXPECT_EQ(object_->DestroyNote(1), com::E_FAIL);
  EXPECT_EQ(object_->SetNote(1, 0, 0, 1, 60, 1, moved.put()), com::E_FAIL);
  // Note 1 is gone here too, yet the answer is E_POINTER, so the null result pointer is noticed
  // before the note is looked up.
  EXPECT_EQ(object_->SetNote(1, 0, 0, 1, 60, 1, nullptr), com::E_POINTER);
  EXPECT_TRUE(log_->empty());
}

TEST_F(TrackNotesTest, NoteMembersFailOnceTheTrackIsGone) {
  // The test's reference keeps the track object alive after its track is destroyed, and each note
  // member must then fail instead of reaching for the track.
  ASSERT_EQ(sequence_->DestroyTrack(0), com::S_OK);
  com::ComPtr<IMIDIChannelEvent> note;
  EXPECT_EQ(object_->InsertNote(0, 0, 10, 60, 100, note.put()), com::E_FAIL);
  EXPECT_EQ(object_->SetNote(0, 0, 0, 10, 60, 100, note.put()), com::E_FAIL);
  EXPECT_EQ(object_->DestroyNote(0), com::E_FAIL);
}

}  // namespace
}  // namespace tonebase
