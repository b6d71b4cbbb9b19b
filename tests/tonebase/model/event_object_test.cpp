/*
 * Checks the handles a track gives out for its channel, meta and system events. The tests insert
 * events through the track's interface, then read, change, save or destroy them through the
 * returned handles. Where the outcome has to be seen from outside, they look at the stored record
 * or the modified flag of the local track instead. A handle finds its event again at each call, so
 * the tests also destroy the event or its track, or drop the outer references to the sequence, and
 * check what the handle still answers.
 */
#include "tonebase/model/midi_event_object.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/com/enum_unknown.h"
#include "platform/com/memory_stream.h"
#include "tonebase/model/byte_array.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

// Each test gets a new sequence and the interface of its track 0. Tests that need a second track
// create it themselves.
class EventObjectTest : public ::testing::Test {
 protected:
  // The result of GetTrack is not checked here, so a new sequence must already have a track 0:
  // Note, Meta and Sysex use track_ without looking.
  EventObjectTest() : object_(com::make<CMIDISequence>()) { object_->GetTrack(0, track_.put()); }

  // The note-on is on channel 0 with velocity 100 and gets no note-off, so it stays unpaired until
  // a test links one to it.
  com::ComPtr<IMIDIChannelEvent> Note(std::uint32_t time, std::uint8_t pitch) {
    com::ComPtr<IMIDIEvent> e;
    EXPECT_EQ(track_->InsertChannelEvent(mcNoteOn, 0, time, pitch, 100, e.put()), com::S_OK);
    return e.query<IMIDIChannelEvent>();
  }
  // The type and the time are fixed, and the data may have any length, including none.
  com::ComPtr<IMIDIEvent> Meta(std::vector<std::uint8_t> data) {
    com::ComPtr<IMIDIEvent> e;
    EXPECT_EQ(track_->InsertMetaEvent(0x51, 0, ByteArrayVariant(data), e.put()), com::S_OK);
    return e;
  }
  // The data starts after the status byte: with 0x43 first, 0x43 is what the event answers as its
  // manufacturer.
  com::ComPtr<IMIDIEvent> Sysex(std::vector<std::uint8_t> data) {
    com::ComPtr<IMIDIEvent> e;
    EXPECT_EQ(track_->InsertSystemEvent(msSystemExclusive, 0, ByteArrayVariant(data), e.put()),
              com::S_OK);
    return e;
  }
  // The reference points into the sequence, so it may be used only while something keeps object_'s
  // sequence alive.
  CLocalMIDITrack& Local() { return *object_->FirstTrack(); }

  com::ComPtr<CMIDISequence> object_;
  com::ComPtr<IMIDITrack> track_;
};

TEST_F(EventObjectTest, HandleOfADestroyedEventFailsButKeepsItsIds) {
  com::ComPtr<IMIDIChannelEvent> note = Note(0, 60);
  std::uint32_t id = 0;
  note->get_EventID(&id);
  ASSERT_EQ(track_->DestroyEvent(id), com::S_OK);

  std::uint32_t value = 0;
  std::uint8_t byte = 0;
  MIDISTATUS st = mcUnknown;
  // The two IDs are still answered once the record is gone, while the calls below that need the
  // record fail.
  EXPECT_EQ(note->get_EventID(&value), com::S_OK);
  EXPECT_EQ(value, id);
  EXPECT_EQ(note->get_TrackID(&value), com::S_OK);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(note->get_Status(&st), com::E_FAIL);
  EXPECT_EQ(note->get_TimeStamp(&value), com::E_FAIL);
  EXPECT_EQ(note->put_TimeStamp(10), com::E_FAIL);
  EXPECT_EQ(note->get_Data1(&byte), com::E_FAIL);
  EXPECT_EQ(note->put_Data2(1), com::E_FAIL);
  EXPECT_EQ(note->get_StopTimeStamp(&value), com::E_FAIL);
  // The missing event decides the answer even though the stream is null.
  EXPECT_EQ(note.query<com::IPersistStream>()->Load(nullptr), com::E_FAIL);
}

TEST_F(EventObjectTest, HandlesAnswerForTheirTrackUntilItIsDestroyed) {
  CLocalMIDITrack* second = object_->CreateTrack();
  ASSERT_EQ(second->InsertChannelEvent(mcNoteOn, 1, 40, 62, 90, false), com::S_OK);
  Note(20, 60);
  // Handles of both tracks, from the track and from a walk of the whole sequence.
  com::ComPtr<IMIDIEvent> kept, doomed;
  ASSERT_EQ(track_->GetEvent(0, kept.put()), com::S_OK);
  std::vector<com::ComPtr<IMIDIEvent>> walked;
  {
    com::ComPtr<com::IUnknown> unknown;
    ASSERT_EQ(object_->EnumMIDIEvents(-1, -1, 0, unknown.put()), com::S_OK);
    const auto events = unknown.query<com::IEnumUnknown>();
    com::IUnknown* items[4] = {};
    std::uint32_t fetched = 0;
    // Four are asked for where two exist, so a count of two shows that the walk ended by itself.
    events->Next(4, items, &fetched);
    ASSERT_EQ(fetched, 2u);
    for (std::uint32_t i = 0; i < fetched; ++i) {
      // Next hands over a reference with each item. adopt takes it without adding one, so the
      // pointer releases it in the end.
      walked.push_back(com::ComPtr<com::IUnknown>::adopt(items[i]).query<IMIDIEvent>());
      std::uint32_t track_id = 0;
      walked.back()->get_TrackID(&track_id);
      if (track_id == second->track_id()) doomed = walked.back();
    }
  }
  ASSERT_TRUE(doomed);
  // The ID is read before the track goes, and second is not used after this call.
  ASSERT_EQ(object_->DestroyTrack(second->track_id()), com::S_OK);

  std::uint32_t value = 0;
  EXPECT_EQ(doomed->get_TimeStamp(&value), com::E_FAIL);
  EXPECT_EQ(doomed->put_TimeStamp(5), com::E_FAIL);
  // The null output pointer is refused before the event is looked for, otherwise the answer would
  // be E_FAIL as two lines below.
  EXPECT_EQ(doomed.query<IMIDIChannelEvent>()->get_Data1(nullptr), com::E_POINTER);
  std::uint8_t pitch = 0;
  EXPECT_EQ(doomed.query<IMIDIChannelEvent>()->get_Data1(&pitch), com::E_FAIL);
  EXPECT_EQ(doomed->get_TrackID(&value), com::S_OK);
  // The other track's handles still reach their event, and changes through them land there.
  for (const auto& handle : {kept, walked.front()}) {
    ASSERT_EQ(handle->get_TimeStamp(&value), com::S_OK);
    EXPECT_EQ(value, 20u);
  }
  // The handle came from the walk of the sequence, yet the change shows in the track's own record:
  // event 0 moves from 20 to 30.
  ASSERT_EQ(walked.front()->put_TimeStamp(30), com::S_OK);
  EXPECT_EQ(Local().Find(0)->time_stamp(), 30u);
}

TEST_F(EventObjectTest, TwoHandlesOfOneEventAreDistinctButAgree) {
  com::ComPtr<IMIDIChannelEvent> a = Note(0, 60);
  com::ComPtr<IMIDIEvent> b;
  ASSERT_EQ(track_->GetEvent(0, b.put()), com::S_OK);
  // Asking for the event again makes another object, so callers must compare event IDs and not
  // handles. The values live in the record, which is why 33 written through one is read through
  // the other.
  EXPECT_FALSE(com::same_object(a, b));
  ASSERT_EQ(a->put_Data2(33), com::S_OK);
  std::uint8_t velocity = 0;
  b.query<IMIDIChannelEvent>()->get_Data2(&velocity);
  EXPECT_EQ(velocity, 33);
}

TEST_F(EventObjectTest, ObjectsAnswerTheirInterfacesAndClasses) {
  struct Row {
    com::ComPtr<IMIDIEvent> event;
    com::CLSID clsid;
    com::IID own;
  };
  const Row rows[] = {
      {Note(0, 60), CLSID_MIDIChannelEvent, IMIDIChannelEvent::iid},
      {Meta({1, 2, 3}), CLSID_MIDIMetaEvent, IMIDIMetaEvent::iid},
      {Sysex({0x43, 0xF7}), CLSID_MIDISystemEvent, IMIDISystemEvent::iid},
  };
  for (const Row& row : rows) {
    com::ComPtr<com::IUnknown> own;
    EXPECT_EQ(row.event->QueryInterface(row.own, own.put_void()), com::S_OK);
    EXPECT_TRUE(row.event.query<com::IDispatch>());
    auto persist = row.event.query<com::IPersistStream>();
    ASSERT_TRUE(persist);
    com::CLSID clsid{};
    persist->GetClassID(&clsid);
    EXPECT_EQ(clsid, row.clsid);
  }
  // A handle offers the interface of its own kind, not those of the other kinds.
  EXPECT_FALSE(rows[0].event.query<IMIDIMetaEvent>());
}

TEST_F(EventObjectTest, MetaDataOfEmptyEventsDiffersByKind) {
  com::ComPtr<IMIDIMetaEvent> meta = Meta({}).query<IMIDIMetaEvent>();
  // The 7 is there to show whether get_MetaData writes: S_OK is answered for an empty meta event
  // too, with the caller's value left alone.
  com::VARIANT untouched(std::int32_t{7});
  ASSERT_EQ(meta->get_MetaData(&untouched), com::S_OK);
  EXPECT_EQ(untouched, com::VARIANT(std::int32_t{7}));

  com::ComPtr<IMIDISystemEvent> system = Sysex({}).query<IMIDISystemEvent>();
  com::VARIANT data;
  ASSERT_EQ(system->get_MetaData(&data), com::S_OK);
  EXPECT_EQ(data.vt(), kByteArrayType);
  EXPECT_EQ(BytesOf(data)->size(), 0u);
  std::uint32_t manufacturer = 0;
  // With no data there is no first byte to answer from, so this fails although the event exists.
  EXPECT_EQ(system->get_ManufacturerID(&manufacturer), com::E_UNEXPECTED);
  ASSERT_EQ(Sysex({0x43, 0x10, 0xF7}).query<IMIDISystemEvent>()->get_ManufacturerID(&manufacturer),
            com::S_OK);
  EXPECT_EQ(manufacturer, 0x43u);
}

TEST_F(EventObjectTest, MetaDataPutTakesOnlyByteArrays) {
  com::ComPtr<IMIDIMetaEvent> meta = Meta({1, 2, 3}).query<IMIDIMetaEvent>();
  EXPECT_EQ(meta->put_MetaData(com::VARIANT(std::uint32_t{1})), com::E_INVALIDARG);
  // The new data replaces the old as a whole: three bytes become two, with nothing left of the
  // longer array.
  ASSERT_EQ(meta->put_MetaData(ByteArrayVariant(std::vector<std::uint8_t>{9, 8})), com::S_OK);
  com::VARIANT data;
  meta->get_MetaData(&data);
  EXPECT_EQ(*BytesOf(data), (std::vector<std::uint8_t>{9, 8}));
}

TEST_F(EventObjectTest, StopTimeStampBelongsToNoteOns) {
  com::ComPtr<IMIDIChannelEvent> note = Note(100, 60);
  std::uint32_t stop = 0;
  ASSERT_EQ(note->get_StopTimeStamp(&stop), com::S_OK);
  EXPECT_EQ(stop, 100u) << "an unpaired note ends where it starts";
  // Clears the flag the insertion may have set, so that it speaks for the next put alone.
  Local().set_modified(false);
  EXPECT_EQ(note->put_StopTimeStamp(400), com::S_OK);
  EXPECT_FALSE(Local().modified()) << "an unpaired note has no end to move";

  com::ComPtr<IMIDIEvent> off;
  track_->InsertChannelEvent(mcNoteOff, 0, 200, 60, 0, off.put());
  std::uint32_t off_id = 0;
  off->get_EventID(&off_id);
  // Links the two events. From here on a put of the stop time moves the note-off, here from 200 to
  // 300.
  ASSERT_EQ(note->put_EventStopID(off_id), com::S_OK);
  ASSERT_EQ(note->put_StopTimeStamp(300), com::S_OK);
  std::uint32_t off_time = 0;
  off->get_TimeStamp(&off_time);
  EXPECT_EQ(off_time, 300u);

  com::ComPtr<IMIDIChannelEvent> controller;
  com::ComPtr<IMIDIEvent> cc;
  track_->InsertChannelEvent(mcControlChange, 0, 0, 7, 1, cc.put());
  controller = cc.query<IMIDIChannelEvent>();
  // The stop calls depend on the status: a control change has neither an end to read nor one to
  // set.
  EXPECT_EQ(controller->get_StopTimeStamp(&stop), com::E_FAIL);
  EXPECT_EQ(controller->put_EventStopID(1), com::E_FAIL);
}

TEST_F(EventObjectTest, StatusAndDeltaPutsChangeNothingElse) {
  com::ComPtr<IMIDIEvent> program;
  track_->InsertChannelEvent(mcProgramChange, 0, 0, 1, 0, program.put());
  Local().set_modified(false);
  ASSERT_EQ(program->put_Status(mcNoteOn), com::S_OK);
  ASSERT_EQ(program->put_DeltaTime(55), com::S_OK);
  // Neither put marks the track as modified, unlike what a caller may expect of a change.
  EXPECT_FALSE(Local().modified());
  MIDISTATUS st = mcUnknown;
  program->get_Status(&st);
  EXPECT_EQ(st, mcNoteOn);
  std::uint32_t stop = 0;
  EXPECT_EQ(program.query<IMIDIChannelEvent>()->get_StopTimeStamp(&stop), com::S_OK)
      << "it is a note-on now";
  EXPECT_EQ(Meta({1})->put_Status(mcNoteOn), com::E_NOTIMPL);
  EXPECT_EQ(Sysex({1})->put_Status(mcNoteOn), com::E_NOTIMPL);
}

TEST_F(EventObjectTest, PersistStreamSavesWithTheStoredDeltaAndIsNeverDirty) {
  com::ComPtr<IMIDIChannelEvent> note = Note(480, 60);
  note->put_Data2(90);
  auto persist = note.query<com::IPersistStream>();
  EXPECT_EQ(persist->IsDirty(), com::S_FALSE);
  // The stored delta is set apart from the time stamp, which stays 480. Save writes the former, so
  // the first byte is 5.
  ASSERT_EQ(note->put_DeltaTime(5), com::S_OK);
  auto stream = com::CreateMemoryStream();
  ASSERT_EQ(persist->Save(stream.get(), true), com::S_OK);
  const auto bytes = stream->bytes();
  // Delta 5, status 0x90 for a note-on on channel 0, pitch 60 as 0x3C and velocity 90 as 0x5A.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()),
            (std::vector<std::uint8_t>{0x05, 0x90, 0x3C, 0x5A}));

  auto reading = com::CreateMemoryStream(std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_EQ(persist->Load(reading.get()), com::S_OK);
  EXPECT_EQ(reading->position(), 0u) << "Load reads nothing";

  struct Row {
    com::ComPtr<IMIDIEvent> event;
    std::uint64_t size;
  };
  // The sizes are upper bounds: a note answers 7 where the one saved above took 4 bytes.
  const Row rows[] = {{Note(0, 1), 7}, {Meta({1, 2, 3}), 13}, {Sysex({1, 2, 3, 4, 5}), 14}};
  for (const Row& row : rows) {
    std::uint64_t size = 0;
    ASSERT_EQ(row.event.query<com::IPersistStream>()->GetSizeMax(&size), com::S_OK);
    EXPECT_EQ(size, row.size);
  }
}

TEST_F(EventObjectTest, HandlesKeepTheirSequenceAlive) {
  com::ComPtr<IMIDIChannelEvent> note = Note(0, 60);
  track_.reset();
  // Holds no reference, so it may be used only as long as the note keeps the sequence.
  CMIDISequence* raw = object_.get();
  object_.reset();
  // The handle's reference is the last one: the sequence is still there to answer.
  std::uint32_t time = 1;
  EXPECT_EQ(note->get_TimeStamp(&time), com::S_OK);
  EXPECT_EQ(time, 0u);
  EXPECT_NE(raw->FirstTrack(), nullptr);
}

}  // namespace
}  // namespace tonebase
