/*
 * Exercises how a CMIDISequence keeps its SP-MIDI message, a system exclusive event holding one
 * channel and MIP pair per listed channel in order of priority. The tests put notes into tracks,
 * change priorities through the COM interface or the object itself, and then compare the bytes of
 * the message that the sequence's MIP reference points at. Further tests follow that message
 * through saving, loading, channel swaps, replays and the loss of its track or event. Where
 * announcements or the dirty flag matter, the set-up runs first, then the flag is cleared and the
 * sink connected, so that only the step under test shows.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/com/enum_unknown.h"
#include "platform/com/memory_stream.h"
#include "platform/com/persist.h"
#include "tests/tonebase/support/recording_sinks.h"
#include "tonebase/midi_event.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

using testing::CallLog;
using testing::Connection;
using testing::RecordingSequenceSink;
using Log = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;
using List = CMIDISequence::PriorityList;

// "7F 7F 0B" as bytes.
Bytes Hex(const std::string& text) {
  // Tokens are split at white space and read in base 16, so "0B" gives 11. A token that is no hex
  // number becomes 0 without an error.
  Bytes bytes;
  std::istringstream in(text);
  std::string byte;
  while (in >> byte)
    bytes.push_back(static_cast<std::uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
  return bytes;
}

// The data of a MIP message with these entry bytes.
Bytes Message(const std::string& entries) {
  // Entries are pairs of channel and MIP: "09 02 00 04" lists channel 9 with MIP 2, then channel 0
  // with MIP 4. The status byte F0 is absent because the event keeps it apart from its data.
  return Hex("7F 7F 0B 01 " + entries + " F7");
}

// object_ and seq_ are two views of one sequence: object_ reaches what the interface does not
// offer, such as the MIP reference and the raw list. Tests use track 0 without creating it, so
// they rely on a new sequence having one.
class SpMidiTest : public ::testing::Test {
 protected:
  SpMidiTest()
      : object_(com::make<CMIDISequence>()),
        seq_(object_.query<IMIDISequence>()),
        log_(std::make_shared<CallLog>()),
        sink_(com::make<RecordingSequenceSink>(log_)) {}

  void Listen() {
    // The log gets calls only from here on, so a test connects after its set-up. The connection
    // then lasts until the fixture goes.
    connection_ = std::make_unique<Connection>(seq_.get(), IMIDISequenceEvents::iid, sink_.get());
  }
  // The result of FindTrack is dereferenced unchecked, so the ID must belong to a track that still
  // exists.
  CLocalMIDITrack& Local(std::uint32_t id) { return *object_->FindTrack(id); }
  CLocalMIDITrack& NewTrack() { return *object_->CreateTrack(); }

  // A note, answering its note-on ID.
  static std::uint32_t Note(CLocalMIDITrack& track, std::uint8_t channel, std::uint32_t on,
                            std::uint32_t off, std::uint8_t pitch = 60) {
    // One note is two events, on and off, which is why event counts in the tests go up by two per
    // note. The ID answered is the one DestroyNote takes.
    std::uint32_t id = kNoEvent;
    EXPECT_EQ(track.InsertNote(channel, on, off, pitch, 100, true, &id), com::S_OK);
    return id;
  }
  // Makes the channel a vibra-alert channel of the track: bank 121/6, program 124.
  static void MakeVibra(CLocalMIDITrack& track, std::uint8_t channel) {
    // Controllers 0 and 32 are the high and low halves of the bank number. They go in ahead of the
    // program change because a bank selection only takes effect with the next program change.
    track.InsertChannelEvent(status::kControlChange, channel, 0, 0, 121, false);
    track.InsertChannelEvent(status::kControlChange, channel, 0, 32, 6, false);
    track.InsertChannelEvent(status::kProgramChange, channel, 0, 124, 0, false);
  }
  // Points the MIP reference at a new system event with this data in track 0.
  void PlantMessage(const Bytes& data) {
    // This bypasses the list writer, so a test can plant bytes that the writer would not produce.
    // If the insertion fails, the ASSERT leaves only this helper: the reference stays as it was
    // and the calling test runs on.
    std::uint32_t id = kNoEvent;
    ASSERT_EQ(Local(0).InsertSystemEvent(status::kSystemExclusive, 0, data.data(), data.size(),
                                         false, &id),
              com::S_OK);
    object_->set_mip_ref({0, id});
  }

  Bytes MipData() const {
    // The span is copied into a vector so that the result does not depend on the event's storage,
    // which the next change to the message may replace.
    const std::span<const std::uint8_t> data = object_->ResolvedData(object_->mip_ref());
    return Bytes(data.begin(), data.end());
  }
  std::int32_t Priority(std::uint8_t channel) {
    // Starts at -2 because -1 is a real answer, that of an unlisted channel; an output left
    // unwritten can thus be told apart.
    std::int32_t priority = -2;
    EXPECT_EQ(seq_->GetSPPriority(channel, &priority), com::S_OK);
    return priority;
  }
  std::int32_t Mip(std::uint8_t channel, bool cumulative) {
    // The call is expected to succeed, so the channel must be in the list; tests of the failures
    // call GetMIP directly.
    std::int32_t mip = -1;
    EXPECT_EQ(seq_->GetMIP(channel, cumulative ? 1 : 0, &mip), com::S_OK);
    return mip;
  }
  std::int32_t Count(std::uint8_t channel) {
    // The result code is not checked, but -1 is no possible count and would show that nothing was
    // written.
    std::int32_t count = -1;
    seq_->GetChannelEventCount(channel, &count);
    return count;
  }

  // The order of these members matters. seq_ is initialised from object_ and sink_ from log_, and
  // destruction runs in reverse, so the connection ends before the sink and the sequence that it
  // ties together are released.
  com::ComPtr<CMIDISequence> object_;
  com::ComPtr<IMIDISequence> seq_;
  std::shared_ptr<CallLog> log_;
  com::ComPtr<RecordingSequenceSink> sink_;
  std::unique_ptr<Connection> connection_;
};

// --- The message and its list --------------------------------------------------------------

TEST_F(SpMidiTest, FirstPriorityPutMakesTheMessageAheadOfTrackZero) {
  // Channels 0 and 9 have events, so the first put lists both: 9 at the place asked for and 0
  // after it. Channel 5 has none and stays out, with priority -1.
  Note(Local(0), 0, 0, 480);
  Note(Local(0), 9, 0, 480, 36);
  EXPECT_EQ(seq_->IsSPMIDI(), com::S_FALSE);
  object_->SetDirty(false);
  Listen();

  ASSERT_EQ(seq_->PutSPPriority(9, 0), com::S_OK);
  EXPECT_EQ(seq_->IsSPMIDI(), com::S_OK);
  const EventRef ref = object_->mip_ref();
  EXPECT_EQ(ref.track_id, 0u);
  EXPECT_EQ(Local(0).list().front(), ref.event_id);
  const CLocalMIDIEvent* message = object_->Resolve(ref);
  ASSERT_NE(AsSystem(message), nullptr);
  EXPECT_EQ(message->status(), 0xF0);
  EXPECT_EQ(message->time_stamp(), 0u);
  EXPECT_EQ(MipData(), Hex("7F 7F 0B 01 09 00 00 00 F7"));
  EXPECT_EQ(Priority(0), 1);
  EXPECT_EQ(Priority(9), 0);
  EXPECT_EQ(Priority(5), -1);
  EXPECT_TRUE(object_->dirty());
  // The message goes in silently; its data change and the priority change are announced.
  EXPECT_EQ(*log_,
            (Log{"seq.EventPropertyChanged(0,4,[00 F0 00])", "seq.SequencePropertyChanged(4)"}));

  std::uint8_t channel = 255;
  EXPECT_EQ(seq_->GetChannelByPriority(0, &channel), com::S_OK);
  EXPECT_EQ(channel, 9);
  EXPECT_EQ(seq_->GetChannelByPriority(1, &channel), com::S_OK);
  EXPECT_EQ(channel, 0);
  EXPECT_EQ(seq_->GetChannelByPriority(2, &channel), com::E_INVALIDARG);
  EXPECT_EQ(seq_->GetChannelByPriority(-1, &channel), com::E_INVALIDARG);

  // A channel without events may be given a priority too; far beyond the end means last.
  ASSERT_EQ(seq_->PutSPPriority(5, 99), com::S_OK);
  EXPECT_EQ(MipData(), Message("09 00 00 00 05 00"));
  // Four note events and one message: the second put rewrote the existing event instead of adding
  // another.
  EXPECT_EQ(Local(0).event_count(), 5u);
}

TEST_F(SpMidiTest, WithoutMessageTheListQueriesFail) {
  // Asking for a priority succeeds with -1 even when there is no message, unlike the queries
  // below, which fail.
  EXPECT_EQ(Priority(0), -1);
  std::uint8_t channel = 0;
  std::int32_t mip = 0;
  EXPECT_EQ(seq_->GetChannelByPriority(0, &channel), com::E_FAIL);
  EXPECT_EQ(seq_->GetMIP(0, 1, &mip), com::E_FAIL);
  EXPECT_EQ(object_->AddPriorityChannel(0), com::E_FAIL);
  EXPECT_EQ(object_->RemovePriorityChannel(0), com::E_FAIL);

  EXPECT_EQ(seq_->GetSPPriority(0, nullptr), com::E_POINTER);
  EXPECT_EQ(seq_->GetChannelByPriority(0, nullptr), com::E_POINTER);
  // A null result pointer gives E_FAIL here, where the two getters above give E_POINTER.
  EXPECT_EQ(seq_->GetMIP(0, 1, nullptr), com::E_FAIL);
  // Channels run from 0 to 15. The rejected put must not leave a message behind, which the last
  // two checks of this test confirm.
  EXPECT_EQ(seq_->PutSPPriority(16, 0), com::E_INVALIDARG);
  EXPECT_EQ(seq_->IsSPMIDI(), com::S_FALSE);
  EXPECT_EQ(Local(0).event_count(), 0u);
}

// Each case starts from the list 0, 9, 3 with the MIPs 2, 3 and 1 that the test writes first.
struct PutCase {
  const char* name;
  std::uint8_t channel;
  std::int32_t priority;
  const char* entries;  // the list afterwards
};

class PriorityPutTest : public SpMidiTest, public ::testing::WithParamInterface<PutCase> {};

// The new priority is a position in the list without the moved channel. Moving channel 0 to 2
// first leaves 9, 3 and then inserts at index 2, giving 9, 3, 0. The MIP travels with its channel,
// and only a newly listed channel gets 0.
TEST_P(PriorityPutTest, ReordersTheListKeepingEachMip) {
  ASSERT_EQ(object_->WritePriorityList({{0, 2}, {9, 3}, {3, 1}}), com::S_OK);
  ASSERT_EQ(seq_->PutSPPriority(GetParam().channel, GetParam().priority), com::S_OK);
  EXPECT_EQ(MipData(), Message(GetParam().entries));
}

INSTANTIATE_TEST_SUITE_P(
    SpMidi, PriorityPutTest,
    ::testing::Values(PutCase{"MovesUp", 3, 0, "03 01 00 02 09 03"},
                      PutCase{"MovesDown", 0, 2, "09 03 03 01 00 02"},
                      PutCase{"StaysInPlace", 9, 1, "00 02 09 03 03 01"},
                      PutCase{"BeyondTheEndGoesLast", 0, 99, "09 03 03 01 00 02"},
                      PutCase{"NewChannelJoinsWithMipZero", 5, 1, "00 02 05 00 09 03 03 01"},
                      PutCase{"NegativeRemoves", 9, -1, "00 02 03 01"},
                      PutCase{"NegativeForUnlistedChangesNothing", 5, -1, "00 02 09 03 03 01"}),
    [](const auto& info) { return std::string(info.param.name); });

// The list is compared only when the result is S_OK, so a failing case leaves it empty.
struct MessageCase {
  const char* name;
  const char* data;
  com::HRESULT result;
  List list;
};

class MessageReadTest : public SpMidiTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageReadTest, TakesTheEntriesBetweenHeaderAndLastByte) {
  PlantMessage(Hex(GetParam().data));
  // Starts with an entry that no case expects, so a reader that appended to the list or left it
  // untouched would be noticed.
  List list{{99, 99}};
  EXPECT_EQ(object_->GetPriorityList(&list), GetParam().result);
  if (GetParam().result == com::S_OK) {
    EXPECT_EQ(list, GetParam().list);
  }
}

// In UncheckedLastByte the bytes after the header are 00 05 02 07. 07 is set aside as the closing
// byte, 00 05 becomes channel 0 with MIP 5, and 02 has no partner. HeaderOnly lacks even a closing
// byte and still reads as an empty list.
INSTANTIATE_TEST_SUITE_P(
    SpMidi, MessageReadTest,
    ::testing::Values(
        MessageCase{"ShorterThanTheHeader", "7F 7F 0B", com::E_FAIL, {}},
        MessageCase{"HeaderOnly", "7F 7F 0B 01", com::S_OK, {}},
        MessageCase{"NoEntries", "7F 7F 0B 01 F7", com::S_OK, {}},
        MessageCase{"TwoEntries", "7F 7F 0B 01 09 02 00 04 F7", com::S_OK, {{9, 2}, {0, 4}}},
        // The closing byte is not looked at, and a half entry before it is dropped.
        MessageCase{"UncheckedLastByte", "7F 7F 0B 01 00 05 02 07", com::S_OK, {{0, 5}}},
        MessageCase{"ChannelTwice", "7F 7F 0B 01 00 05 00 07 F7", com::S_OK, {{0, 5}, {0, 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Channel 3 comes first, so channel 0 is found at position 1. The put moves only that entry with
// its MIP 5; the later one with MIP 7 keeps its place at the end.
TEST_F(SpMidiTest, AChannelListedTwiceIsFoundAtItsFirstEntry) {
  PlantMessage(Message("03 01 00 05 00 07"));
  EXPECT_EQ(Priority(0), 1);
  ASSERT_EQ(seq_->PutSPPriority(0, 0), com::S_OK);
  EXPECT_EQ(MipData(), Message("00 05 03 01 00 07"));
}

// --- MIP -----------------------------------------------------------------------------------

// Two overlapping notes on channel 0, one note on channel 9 sounding during both, and the
// priority list (0, 9).
class MipTest : public SpMidiTest {
 protected:
  // The notes of channel 0 overlap from 240 to 480, and the one on channel 9 sounds throughout
  // that span, so the peaks are 2 and 1 alone and 3 together. The list is written with MIPs of 0
  // so that a computed value cannot be mistaken for a stored one.
  MipTest() {
    Note(Local(0), 0, 0, 480);
    Note(Local(0), 0, 240, 720, 64);
    Note(Local(0), 9, 100, 700, 36);
    EXPECT_EQ(object_->WritePriorityList({{0, 0}, {9, 0}}), com::S_OK);
  }
};

// Channel 0 is first and counts only itself, so both of its values are 2. Channel 9 is second and
// adds the notes of channel 0: 1 alone, 3 cumulative. Channel 5 is not listed and has no MIP.
TEST_F(MipTest, CountsTheHigherPrioritiesWhenCumulative) {
  EXPECT_EQ(Mip(0, true), 2);
  EXPECT_EQ(Mip(9, true), 3);
  EXPECT_EQ(Mip(9, false), 1);
  EXPECT_EQ(Mip(0, false), 2);
  std::int32_t mip = 0;
  EXPECT_EQ(seq_->GetMIP(5, 1, &mip), com::E_FAIL);
}

// The first refresh replaces the zeros. The second finds the same values and must write nothing,
// or a refresh without any change would mark the sequence dirty and notify its listeners.
TEST_F(MipTest, RefreshWritesTheCumulativeValuesOnceAndThenLeavesThemAlone) {
  object_->RefreshMIP();
  EXPECT_EQ(MipData(), Message("00 02 09 03"));

  object_->SetDirty(false);
  Listen();
  object_->RefreshMIP();
  EXPECT_TRUE(log_->empty());
  EXPECT_FALSE(object_->dirty());
}

// The vibra set-up sits in another track than the notes and still applies to them. Channel 0 then
// adds 0 to the running total, so channel 9 falls from 3 to 1, while the value of channel 0 on its
// own stays 2.
TEST_F(MipTest, AVibraAlertChannelCountsInNoCumulativeValue) {
  MakeVibra(NewTrack(), 0);
  EXPECT_EQ(Mip(0, true), 0);
  EXPECT_EQ(Mip(9, true), 1);
  EXPECT_EQ(Mip(0, false), 2);
}

struct TieCase {
  const char* name;
  bool ending_note_in_first_track;
  std::int32_t mip;
};

class MipTieTest : public SpMidiTest, public ::testing::WithParamInterface<TieCase> {};

// A note on channel 0 ends at 100 where a note on channel 1 starts, in another track: the
// earlier track's event counts first.
TEST_P(MipTieTest, EarlierTrackComesFirstOnEqualTimes) {
  // At time 100 the earlier track's event is counted first. With the ending note there, the total
  // goes 1, 0, 1 and peaks at 1; with the starting note there, it goes 1, 2, 1 and peaks at 2.
  CLocalMIDITrack& first = Local(0);
  CLocalMIDITrack& second = NewTrack();
  CLocalMIDITrack& ending = GetParam().ending_note_in_first_track ? first : second;
  CLocalMIDITrack& starting = GetParam().ending_note_in_first_track ? second : first;
  Note(ending, 0, 0, 100);
  Note(starting, 1, 100, 200);
  ASSERT_EQ(object_->WritePriorityList({{0, 0}, {1, 0}}), com::S_OK);
  EXPECT_EQ(Mip(1, true), GetParam().mip);
}

INSTANTIATE_TEST_SUITE_P(SpMidi, MipTieTest,
                         ::testing::Values(TieCase{"EndFirst", true, 1},
                                           TieCase{"StartFirst", false, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The MIP of every channel, counted by walking the sequence's own event enumerator.
std::int32_t MipByEnumerator(IMIDISequence& seq, const List& list, std::size_t priority) {
  // One bit per channel, from the top of the list down to the given priority. For the list 2, 0,
  // 3, 1 and priority 1, bits 2 and 0 are set, which gives 5.
  std::uint32_t counted = 0;
  for (std::size_t i = 0; i <= priority; ++i)
    counted |= 1u << list[i].channel;
  com::ComPtr<com::IUnknown> unknown;
  EXPECT_EQ(seq.EnumMIDIEvents(-1, -1, 0, unknown.put()), com::S_OK);
  com::ComPtr<com::IEnumUnknown> events = unknown.query<com::IEnumUnknown>();
  std::int32_t running = 0, maximum = 0;
  for (;;) {
    com::ComPtr<com::IUnknown> item;
    std::uint32_t fetched = 0;
    events->Next(1, item.put(), &fetched);
    // The end is recognised by nothing having been fetched, not by the result of Next.
    if (fetched == 0) break;
    com::ComPtr<IMIDIChannelEvent> e = item.query<IMIDIChannelEvent>();
    // Events that are not channel events, such as the MIP message in track 0, do not offer this
    // interface and are passed over.
    if (!e) continue;
    MIDISTATUS s = mcUnknown;
    std::uint8_t channel = 0;
    e->get_Status(&s);
    e->get_Channel(&channel);
    if (!(counted & (1u << channel))) continue;
    // The peak is updated after every single event rather than once per time stamp, so the order
    // of events at equal times affects the result. That is what makes this a check on the
    // ordering.
    running += s == mcNoteOn ? 1 : s == mcNoteOff ? -1 : 0;
    maximum = std::max(maximum, running);
  }
  return maximum;
}

TEST_F(SpMidiTest, MipFollowsTheOrderOfTheSequenceEventEnumerator) {
  // Four tracks of notes on a coarse grid, so that many events share their time stamps.
  std::vector<CLocalMIDITrack*> tracks = {&Local(0), &NewTrack(), &NewTrack(), &NewTrack()};
  // A fixed seed and unsigned arithmetic that wraps at 32 bits give the same series of numbers in
  // each run.
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  for (int i = 0; i < 400; ++i) {
    // Starts fall on 0 to 390 in steps of 10 and lengths on 10 to 50. The start has a variable of
    // its own because the end is computed from it. The draws inside the call below may run in an
    // order the compiler chooses, so the test compares two counts of the same notes and expects no
    // fixed figures.
    const std::uint32_t on = next(40) * 10;
    Note(*tracks[next(4)], static_cast<std::uint8_t>(next(4)), on, on + (1 + next(5)) * 10,
         static_cast<std::uint8_t>(60 + next(3)));
  }
  // The order differs from the channel numbers, so counting by channel number instead of by
  // priority would not pass.
  const List list = {{2, 0}, {0, 0}, {3, 0}, {1, 0}};
  ASSERT_EQ(object_->WritePriorityList(list), com::S_OK);
  for (std::size_t p = 0; p < list.size(); ++p)
    EXPECT_EQ(Mip(list[p].channel, true), MipByEnumerator(*seq_, list, p)) << "priority " << p;
}

// Saving also refreshes the message in memory, not only in the file. In the file a length follows
// F0: 09 for four header bytes, two pairs and the closing F7.
TEST_F(MipTest, SavingWritesTheCumulativeValuesIntoTheFile) {
  com::ComPtr<com::MemoryStream> file = com::CreateMemoryStream();
  ASSERT_EQ(object_.query<com::IPersistStream>()->Save(file.get(), true), com::S_OK);
  EXPECT_EQ(MipData(), Message("00 02 09 03"));
  const Bytes sysex = Hex("F0 09 7F 7F 0B 01 00 02 09 03 F7");
  const auto bytes = file->bytes();
  EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), sysex.begin(), sysex.end()) != bytes.end());
}

struct MipClampCase {
  std::int32_t held_notes;
  std::uint8_t stored;
};

class MipClampTest : public SpMidiTest, public ::testing::WithParamInterface<MipClampCase> {};

// Drum notes held together on channel 9 give a cumulative MIP of their number; the message can
// only carry 7 bits, and a file that holds more must still read back whole and SP-MIDI.
TEST_P(MipClampTest, StoresAtMost127AndTheSavedFileReadsBackWhole) {
  CLocalMIDITrack& drums = NewTrack();
  // Pitches run from 35 to 74 and then repeat, so 200 notes put five on each pitch. Notes of equal
  // pitch and time still count one by one.
  for (std::int32_t k = 0; k < GetParam().held_notes; ++k)
    Note(drums, 9, 0, 480, static_cast<std::uint8_t>(35 + k % 40));
  ASSERT_EQ(seq_->PutSPPriority(9, 0), com::S_OK);
  ASSERT_EQ(seq_->put_PersistType(mtOne), com::S_OK);
  // The computed value is not limited: 300 notes give 300. Only the stored byte stops at 127,
  // since 128 would be 80 in hex, which in a MIDI stream is a status byte and not data.
  EXPECT_EQ(Mip(9, true), GetParam().held_notes);

  com::ComPtr<com::MemoryStream> file = com::CreateMemoryStream();
  ASSERT_EQ(object_.query<com::IPersistStream>()->Save(file.get(), true), com::S_OK);
  EXPECT_EQ(MipData(), (Bytes{0x7F, 0x7F, 0x0B, 0x01, 0x09, GetParam().stored, 0xF7}));

  const com::ComPtr<CMIDISequence> reread = com::make<CMIDISequence>();
  // Saving leaves the stream positioned behind the written bytes, so it has to go back to the
  // start before it is read.
  file->Seek(0, com::STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(reread.query<com::IPersistStream>()->Load(file.get()), com::S_OK);
  ASSERT_EQ(reread->tracks().size(), 2u);
  // Track IDs are taken from the loaded sequence, not assumed. The first track holds just the
  // message, the second an on and an off event per held note, so 600 for 300 notes.
  EXPECT_EQ(reread->FindTrack(reread->tracks().begin()->first)->event_count(), 1u);
  EXPECT_EQ(reread->FindTrack(std::next(reread->tracks().begin())->first)->event_count(),
            static_cast<std::size_t>(2 * GetParam().held_notes));
  EXPECT_EQ(reread->IsSPMIDI(), com::S_OK);
  const CLocalSystemEvent* message = AsSystem(reread->Resolve(reread->mip_ref()));
  ASSERT_NE(message, nullptr);
  const std::span<const std::uint8_t> data = reread->ResolvedData(reread->mip_ref());
  EXPECT_EQ(Bytes(data.begin(), data.end()), MipData());
}

INSTANTIATE_TEST_SUITE_P(SpMidi, MipClampTest,
                         ::testing::Values(MipClampCase{5, 5}, MipClampCase{127, 127},
                                           MipClampCase{128, 127}, MipClampCase{200, 127},
                                           MipClampCase{300, 127}),
                         [](const auto& info) { return std::to_string(info.param.held_notes); });

// --- Keeping the list in step with the channels --------------------------------------------

TEST_F(SpMidiTest, FirstAndLastEventOfAChannelAddAndRemoveIt) {
  // Joining and leaving go by the events of the whole sequence, not of one track. Channel 3 joins
  // last with MIP 0 at its first note, is not added again by the second track, and leaves only
  // when the last of its notes is gone from both.
  Note(Local(0), 0, 0, 480);
  ASSERT_EQ(seq_->PutSPPriority(0, 0), com::S_OK);

  const std::uint32_t first = Note(Local(0), 3, 0, 240);
  EXPECT_EQ(MipData(), Message("00 00 03 00"));
  CLocalMIDITrack& other = NewTrack();
  const std::uint32_t second = Note(other, 3, 240, 480);
  EXPECT_EQ(MipData(), Message("00 00 03 00"));

  ASSERT_EQ(Local(0).DestroyNote(first, true), com::S_OK);
  EXPECT_EQ(MipData(), Message("00 00 03 00"));
  ASSERT_EQ(other.DestroyNote(second, true), com::S_OK);
  EXPECT_EQ(MipData(), Message("00 00"));
}

TEST_F(SpMidiTest, AReplayHoldsTheUpkeepAndTheCountsStillFollow) {
  Note(Local(0), 0, 0, 480);
  ASSERT_EQ(seq_->PutSPPriority(0, 0), com::S_OK);
  auto replay = seq_.query<IMIDISequenceReplay>();
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(replay->EndReplay(), com::E_UNEXPECTED);

  // Replays nest: two begins need two ends, and the upkeep stays held until the outer one ends.
  ASSERT_EQ(replay->BeginReplay(), com::S_OK);
  ASSERT_EQ(replay->BeginReplay(), com::S_OK);
  const std::uint32_t on3 = Note(Local(0), 3, 0, 240);
  ASSERT_EQ(replay->EndReplay(), com::S_OK);
  // Still held by the outer replay.
  ASSERT_EQ(Local(0).DestroyNote(on3, true), com::S_OK);
  Note(Local(0), 5, 0, 240);
  EXPECT_EQ(MipData(), Message("00 00"));
  EXPECT_EQ(Count(3), 0);
  EXPECT_EQ(Count(5), 2);
  ASSERT_EQ(replay->EndReplay(), com::S_OK);

  // Once the replay is over the upkeep runs again.
  Note(Local(0), 7, 0, 240);
  // Channel 5 still has events but is not listed. Ending a replay does not catch up on what was
  // held back; only channel 7, whose first event comes afterwards, joins.
  EXPECT_EQ(MipData(), Message("00 00 07 00"));
}

TEST_F(SpMidiTest, LoadingDropsListedChannelsWithoutEvents) {
  // One track: a MIP message listing channels 0, 1 and 2, then a note on 0 and a note on 2.
  const Bytes file =
      Hex("4D 54 68 64 00 00 00 06 00 00 00 01 00 60 "
          "4D 54 72 6B 00 00 00 22 "
          "00 F0 0B 7F 7F 0B 01 00 01 01 02 02 03 F7 "
          "00 90 3C 64 60 80 3C 40 00 92 40 64 60 82 40 40 00 FF 2F 00");
  // The lengths in the bytes must match any edit: the track has 22 hex, or 34, bytes and the
  // message 0B, or 11.
  com::ComPtr<com::MemoryStream> stream = com::CreateMemoryStream(file);
  ASSERT_EQ(object_.query<com::IPersistStream>()->Load(stream.get()), com::S_OK);
  EXPECT_EQ(seq_->IsSPMIDI(), com::S_OK);
  // The pair 01 02 is dropped, which moves channel 2 from priority 2 to 1. The other MIPs stay as
  // the file had them, because loading does not compute them again.
  EXPECT_EQ(MipData(), Message("00 01 02 03"));
  EXPECT_EQ(Priority(1), -1);
  EXPECT_EQ(Priority(2), 1);
}

TEST_F(SpMidiTest, SwapChannelsCarriesPrioritiesAndCountsWithTheEvents) {
  // Without a message the swap succeeds and does not create one.
  ASSERT_EQ(seq_->SwapChannels(0, 9), com::S_OK);
  EXPECT_EQ(seq_->IsSPMIDI(), com::S_FALSE);

  Note(Local(0), 0, 0, 480);
  Note(Local(0), 0, 480, 960);
  Note(Local(0), 9, 0, 480, 36);
  const std::uint32_t on3 = Note(Local(0), 3, 0, 480);
  ASSERT_EQ(object_->WritePriorityList({{0, 2}, {9, 3}, {3, 4}}), com::S_OK);

  ASSERT_EQ(seq_->SwapChannels(0, 9), com::S_OK);
  // The two pairs change places whole. Priority thus follows the events to their new channel,
  // while each MIP stays beside its channel number.
  EXPECT_EQ(MipData(), Message("09 03 00 02 03 04"));
  EXPECT_EQ(Count(9), 4);
  EXPECT_EQ(Count(0), 2);

  // Channel 5 has no priority: 3's place goes to 5, which now has 3's events, and 3 leaves the
  // list. The MIP starts again from 0 (the next save computes it).
  ASSERT_EQ(seq_->SwapChannels(3, 5), com::S_OK);
  EXPECT_EQ(MipData(), Message("09 03 00 02 05 00"));
  EXPECT_EQ(Count(5), 2);
  EXPECT_EQ(Count(3), 0);
  // The note keeps its ID through the swap although it is now on channel 5, so destroying it takes
  // away that channel's last events.
  ASSERT_EQ(Local(0).DestroyNote(on3, true), com::S_OK);
  EXPECT_EQ(MipData(), Message("09 03 00 02"));
}

TEST_F(SpMidiTest, AChannelSwapInOneTrackKeepsTheListToTheChannelsInUse) {
  Note(Local(0), 0, 0, 480);
  CLocalMIDITrack& other = NewTrack();
  Note(other, 9, 0, 480, 36);
  Note(other, 2, 0, 480);
  ASSERT_EQ(object_->WritePriorityList({{0, 2}, {9, 3}, {2, 4}}), com::S_OK);
  const struct {
    CLocalMIDITrack* track;
    std::uint8_t a, b;
    const char* list;
  } steps[] = {
      // Channel 0 has no events left and leaves; 5 has its first ones and joins last.
      {&Local(0), 0, 5, "09 03 02 04 05 00"},
      {&Local(0), 5, 0, "09 03 02 04 00 00"},
      // Channel 2 keeps the other track's events: only 0 leaves.
      {&Local(0), 0, 2, "09 03 02 04"},
      // Both channels keep events: the list stays.
      {&other, 9, 2, "09 03 02 04"},
  };
  // Each step starts from the state that the previous one left, so the steps cannot be reordered
  // or run singly.
  for (const auto& step : steps) {
    ASSERT_EQ(step.track->SwapChannels(step.a, step.b), com::S_OK);
    EXPECT_EQ(MipData(), Message(step.list)) << int(step.a) << " and " << int(step.b);
  }
  // Two notes are now on channel 2, one in each track, which makes four events.
  EXPECT_EQ(Count(0), 0);
  EXPECT_EQ(Count(2), 4);

  // The instrument dialog's change of a channel: the swap, then the old channel's priority.
  ASSERT_EQ(Priority(9), 0);
  // The priority has to be known before the swap, because channel 9 leaves the list with its last
  // events. Channel 11 joins at the end as 0B 00, and the put then moves it to the old place.
  ASSERT_EQ(other.SwapChannels(9, 11), com::S_OK);
  ASSERT_EQ(seq_->PutSPPriority(11, 0), com::S_OK);
  EXPECT_EQ(MipData(), Message("0B 00 02 04"));
}

// --- Destroying the message ----------------------------------------------------------------

TEST_F(SpMidiTest, DestroyMipEventRemovesTheMessageAndAnnouncesIt) {
  Note(Local(0), 0, 0, 480);
  ASSERT_EQ(seq_->PutSPPriority(0, 0), com::S_OK);
  object_->SetDirty(false);
  Listen();

  ASSERT_EQ(seq_->DestroyMIPEvent(), com::S_OK);
  EXPECT_EQ(seq_->IsSPMIDI(), com::S_FALSE);
  EXPECT_EQ(Local(0).event_count(), 2u);
  EXPECT_TRUE(object_->dirty());
  // The removed event is logged with its bytes as a file has them: F0, the length 07, then the
  // seven data bytes.
  EXPECT_EQ(*log_, (Log{"seq.EventRemoved(0,2,-1,[00 F0 07 7F 7F 0B 01 00 00 F7])",
                        "seq.SequencePropertyChanged(6)"}));

  // Without a message there is nothing to remove, and the change is still announced.
  log_->clear();
  object_->SetDirty(false);
  EXPECT_EQ(seq_->DestroyMIPEvent(), com::S_OK);
  EXPECT_TRUE(object_->dirty());
  EXPECT_EQ(*log_, (Log{"seq.SequencePropertyChanged(6)"}));
}

// A destroyed track takes its channel events out of the counts: a channel that no other track
// uses leaves the priority list, one that another track still uses stays.
TEST_F(SpMidiTest, DestroyedTrackTakesItsChannelsOutOfTheCountsAndTheList) {
  Note(Local(0), 0, 0, 480);
  CLocalMIDITrack& other = NewTrack();
  Note(other, 0, 480, 960);
  Note(other, 3, 0, 480);
  ASSERT_EQ(seq_->PutSPPriority(3, 0), com::S_OK);
  ASSERT_EQ(MipData(), Message("03 00 00 00"));
  object_->SetDirty(false);
  Listen();

  ASSERT_EQ(seq_->DestroyTrack(other.track_id()), com::S_OK);
  // Channel 0 had four events and loses the two in the destroyed track, so it stays listed,
  // whereas channel 3 had events only there.
  EXPECT_EQ(Count(0), 2);
  EXPECT_EQ(Count(3), 0);
  EXPECT_EQ(MipData(), Message("00 00"));
  EXPECT_EQ(Priority(3), -1);
  EXPECT_TRUE(object_->dirty());
  // Guards the call to back() below. Only the last announcement is fixed by this test, not those
  // before it.
  ASSERT_FALSE(log_->empty());
  EXPECT_EQ(log_->back(), "seq.SequencePropertyChanged(1)");

  // A note on channel 3 afterwards joins it again, as for a channel never used before.
  Note(Local(0), 3, 0, 480);
  EXPECT_EQ(MipData(), Message("00 00 03 00"));
}

TEST_F(SpMidiTest, MessageWhoseTrackIsGoneCannotBeDestroyed) {
  // A second track, so that one remains when track 0 is destroyed.
  NewTrack();
  // Writing an empty list still creates the message, with no entries, and sets the reference.
  ASSERT_EQ(object_->WritePriorityList({}), com::S_OK);
  ASSERT_EQ(object_->mip_ref().track_id, 0u);
  ASSERT_EQ(seq_->DestroyTrack(0), com::S_OK);
  Listen();
  EXPECT_EQ(seq_->DestroyMIPEvent(), com::E_FAIL);
  // IsSPMIDI goes by the reference being set, not by whether it still leads to an event. With the
  // track gone the reference is kept, and the failed removal announces nothing.
  EXPECT_EQ(seq_->IsSPMIDI(), com::S_OK);
  EXPECT_TRUE(log_->empty());
}

TEST_F(SpMidiTest, MessageDestroyedAsAnEventLeavesAReferenceThatTheNextPutRenews) {
  Note(Local(0), 0, 0, 480);
  ASSERT_EQ(seq_->PutSPPriority(0, 0), com::S_OK);
  const std::uint32_t old_id = object_->mip_ref().event_id;
  // Removing the message through its track does not clear the reference, so the sequence still
  // reports SP-MIDI while it has no list to read.
  ASSERT_EQ(Local(0).RemoveEvent(old_id, true), com::S_OK);

  EXPECT_EQ(seq_->IsSPMIDI(), com::S_OK);
  EXPECT_EQ(Priority(0), -1);
  std::uint8_t channel = 0;
  EXPECT_EQ(seq_->GetChannelByPriority(0, &channel), com::E_FAIL);
  EXPECT_EQ(object_->AddPriorityChannel(1), com::E_FAIL);
  // Upkeep has no list to work on either: a new channel does not fail or make a message.
  Note(Local(0), 4, 0, 480);
  EXPECT_EQ(Local(0).event_count(), 4u);

  // The put builds a new list from the channels that have events, 0 and 4, and places 4 first.
  ASSERT_EQ(seq_->PutSPPriority(4, 0), com::S_OK);
  EXPECT_NE(object_->mip_ref().event_id, old_id);
  EXPECT_EQ(MipData(), Message("04 00 00 00"));

  // Gone again: the removal fails, and the reference is dropped all the same.
  ASSERT_EQ(Local(0).RemoveEvent(object_->mip_ref().event_id, false), com::S_OK);
  // Here the track still exists and only the event is gone. The call fails as it does for a
  // missing track, but this time it clears the reference.
  EXPECT_EQ(seq_->DestroyMIPEvent(), com::E_FAIL);
  EXPECT_EQ(seq_->IsSPMIDI(), com::S_FALSE);
}

}  // namespace
}  // namespace tonebase
