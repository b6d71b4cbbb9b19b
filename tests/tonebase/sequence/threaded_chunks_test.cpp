// Loads and saves that handle the chunks of a file on several threads give exactly what the
// chunk-by-chunk way gives: the same tracks (records, IDs, order, indexes, counts, flags), the
// same references, tempo list and priority list, the same notifications, stream position and
// next track ID, and the same saved bytes; also for broken, cut and foreign chunks, slots that
// hold no track chunk, and SP-MIDI files whose listeners hear of every channel as it arrives.

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/tonebase/sequence/midi_file_bytes.h"
#include "tests/tonebase/sequence/track_state_text.h"
#include "tests/tonebase/support/recording_sinks.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

using file_testing::Bytes;
using file_testing::operator+;
using file_testing::FileHeader;
using file_testing::TrackChunk;

// n events of every kind, with the meta events the sequence records now and then.
Bytes RandomBody(std::uint32_t seed, std::size_t n) {
  std::mt19937 random(seed);
  // Each call takes one draw, so seed and n alone settle a body, and a failing case comes back
  // with the same bytes when the same build runs again.
  const auto pick = [&](std::uint32_t below) { return random() % below; };
  Bytes body;
  std::uint8_t running = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // At least a third of the delta times are 0, so many events share a tick and their order in
    // the list counts. The others go up to 299; from 128 on the variable-length form takes two
    // bytes.
    file_testing::PutVariableLength(body, pick(3) == 0 ? 0 : pick(300));
    const std::uint32_t kind = pick(100);
    if (kind < 94) {
      static constexpr std::uint8_t kStatuses[] = {0x80, 0x90, 0x90, 0xB0, 0xC0, 0xE0, 0xD0};
      const auto status = static_cast<std::uint8_t>(kStatuses[pick(sizeof kStatuses)] | pick(4));
      // Running status: an event with the same status as the channel event before it leaves its
      // status byte out about half the time. A reader that starts in the wrong place or loses the
      // last status then misreads everything that follows.
      if (status != running || pick(2)) body.push_back(status);
      running = status;
      const bool control = (status & 0xF0) == 0xB0;
      // Controllers come out as 0, 16 or 32, other first data bytes as 60 to 63. With four pitches
      // on four channels, notes of one pitch often repeat and overlap, which puts the pairing of
      // note-ons with note-offs to work.
      body.push_back(static_cast<std::uint8_t>(control ? pick(3) * 16 : 60 + pick(4)));
      // Program changes and channel pressure have one data byte. For the others the second byte is
      // 0 in over a quarter of cases; on status 0x90 that is a note-on with velocity 0, which MIDI
      // takes as a note-off.
      if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0)
        body.push_back(static_cast<std::uint8_t>(pick(4) == 0 ? 0 : pick(128)));
    } else if (kind < 98) {
      static constexpr std::uint8_t kTypes[] = {0x01, 0x02, 0x03, 0x51, 0x58};
      const std::uint8_t type = kTypes[pick(sizeof kTypes)];
      file_testing::PutMetaEvent(body, type, Bytes(type == 0x51 ? 3 : 4, 0x11));
    } else {
      file_testing::PutSysExEvent(body, {0x7E, static_cast<std::uint8_t>(pick(128))});
      // No channel status equals 0, so the next channel event writes its status byte. A meta event
      // leaves running as it is, and the channel event after one may still go without.
      running = 0;
    }
  }
  return body;
}

// A MIP message for channels 0, 1 and 9 (9 carries no events in the files below).
Bytes MipEvent() {
  Bytes event = {0x00};
  // After the four bytes that mark the message come pairs of channel and value: 0 with 4, 1 with
  // 8, 9 with 0x10. RandomBody also uses channels 2 and 3, which have no pair here.
  file_testing::PutSysExEvent(event, {0x7F, 0x7F, 0x0B, 0x01, 0x00, 0x04, 0x01, 0x08, 0x09, 0x10});
  return event;
}

// The events in before come ahead of the random ones. RandomBody starts without a running status,
// so its first channel event carries its own status byte whatever before ends with.
Bytes Chunk(std::uint32_t seed, std::size_t n, const Bytes& before = {}) {
  return TrackChunk(before + RandomBody(seed, n));
}

// Changes the length a chunk states but none of its data, so the stated end and the real end
// differ by change bytes. A chunk of 108 bytes with change -3 states 108 - 8 - 3 = 97. The chunk
// must have its 8 header bytes, and change must not take the length below 0.
Bytes WithLength(Bytes chunk, std::int64_t change) {
  const auto length =
      static_cast<std::uint32_t>(static_cast<std::int64_t>(chunk.size()) - 8 + change);
  // The length is stored high byte first in bytes 4 to 7: 97 becomes 0, 0, 0, 0x61.
  for (int i = 0; i < 4; ++i)
    chunk[4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  return chunk;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts)
    out = out + part;
  return out;
}

// Everything a load leaves behind, and the bytes a save of it gives.
std::vector<std::string> Describe(CMIDISequence& sequence) {
  std::vector<std::string> out;
  for (const auto& [id, track] : sequence.tracks()) {
    out.push_back("track " + std::to_string(id) + " name event " +
                  std::to_string(track->trackname_event_id()) + " size " +
                  std::to_string(track->GetSizeMax()));
    for (std::string& line : testing::StateDump(sequence, id))
      out.push_back(std::move(line));
    std::string besides = "read besides channels:";
    // A track without this list gives the same text as one whose list is empty, so the comparison
    // does not tell the two apart.
    if (const auto* ids = track->events_read_besides_channels())
      for (const std::uint32_t event : *ids)
        besides += " " + std::to_string(event);
    out.push_back(besides);
  }
  const auto ref = [](const char* what, const std::optional<EventRef>& r) {
    return std::string(what) +
           (r ? " " + std::to_string(r->track_id) + "/" + std::to_string(r->event_id) : " none");
  };
  out.push_back(ref("name", sequence.name_ref()));
  out.push_back(ref("copyright", sequence.copyright_ref()));
  out.push_back(ref("time signature", sequence.time_signature_ref()));
  out.push_back(ref("mip", sequence.mip_ref()));
  CMIDISequence::PriorityList priorities;
  std::string line = "priorities " + std::to_string(sequence.GetPriorityList(&priorities)) + ":";
  for (const auto& entry : priorities)
    line += " " + std::to_string(entry.channel) + "=" + std::to_string(entry.mip);
  out.push_back(line);
  // Both getters' results are dropped. The starting values make sure that a getter which sets
  // nothing still gives a fixed text instead of an uninitialised number.
  std::uint32_t ticks = 0;
  MIDITYPES type = mtZero;
  sequence.get_TicksPerQuarterNote(&ticks);
  sequence.get_PersistType(&type);
  out.push_back("dirty " + std::to_string(sequence.IsDirty()) + " ticks " + std::to_string(ticks) +
                " type " + std::to_string(type));
  return out;
}

std::string SavedBytes(CMIDISequence& sequence, ChunkThreads threads, bool clear) {
  // The mode stays set on the sequence after the call.
  sequence.set_chunk_threads(threads);
  auto stream = com::CreateMemoryStream();
  // The result code stands in front of the bytes, so saves that fail are compared as well, along
  // with whatever they had written by then.
  std::string text = "saved " + std::to_string(sequence.Save(stream.get(), clear)) + ":";
  for (const std::uint8_t byte : file_testing::BytesOf(*stream))
    text += " " + testing::Hex(byte);
  return text;
}

// The count of tracks read ahead is kept out of state because it is the one value in which the two
// ways are meant to differ; everything in state has to be equal.
struct Loaded {
  std::vector<std::string> state;
  std::size_t read_ahead = 0;
};

// Loads the file into a new sequence and writes down what can be observed. The order matters: the
// stream position is taken straight after the load, the description and the log before the save,
// and the added track comes last, because it changes the sequence. The load's result is recorded
// and not checked, since broken files need only give the same result both ways.
Loaded LoadOneWay(const Bytes& file, ChunkThreads threads, bool listened) {
  com::ComPtr<CMIDISequence> sequence = com::make<CMIDISequence>();
  auto log = std::make_shared<testing::CallLog>();
  auto sink = com::make<testing::RecordingSequenceSink>(log);
  std::unique_ptr<testing::Connection> connection;
  if (listened)
    connection = std::make_unique<testing::Connection>(sequence->keep_alive(),
                                                       IMIDISequenceEvents::iid, sink.get());
  sequence->set_chunk_threads(threads);
  const auto stream = file_testing::StreamOf(file);
  Loaded loaded;
  loaded.state.push_back("load " + std::to_string(sequence->Load(stream.get())));
  loaded.read_ahead = sequence->tracks_read_ahead();
  std::uint64_t position = 0;
  // Seeking by 0 from the current place reports the position without moving it.
  stream->Seek(0, com::STREAM_SEEK_CUR, &position);
  loaded.state.push_back("stream at " + std::to_string(position));
  for (std::string& line : Describe(*sequence))
    loaded.state.push_back(std::move(line));
  // Copied before the save and AddTrack below, so notifications those two may cause stay out of
  // the list. Without a listener the log is empty.
  loaded.state.insert(loaded.state.end(), log->begin(), log->end());
  loaded.state.push_back(SavedBytes(*sequence, ChunkThreads::kNever, false));
  com::ComPtr<IMIDITrack> added;
  sequence->AddTrack(added.put());
  // The tracks are ordered by ID, so the last key shows the ID the new track got, provided it is
  // the highest so far. A load that used up a different number of IDs shows up here.
  loaded.state.push_back("next track " + std::to_string(sequence->tracks().rbegin()->first));
  return loaded;
}

struct LoadCase {
  const char* name;
  Bytes file;
  // Tracks read on other threads without and with a listener.
  std::size_t ahead;
  std::size_t ahead_listened;
};

std::vector<LoadCase> LoadCases() {
  const Bytes name = {0x00, 0xFF, 0x03, 0x02, 'A', 'b'};
  const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
  const Bytes signature = {0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08};
  const Bytes copyright = {0x00, 0xFF, 0x02, 0x01, 'c'};
  const std::vector<Bytes> regular = {
      Chunk(1, 300, name + tempo + signature + copyright),
      Chunk(2, 1500, tempo + name),
      Chunk(3, 700, signature + tempo),
      TrackChunk({}),
      Chunk(5, 5000),
      Chunk(6, 400, copyright),
  };
  const Bytes header = FileHeader(1, 6, 96);
  const Bytes foreign = {'X', 'F', 'I', 'H', 0, 0, 0, 3, 1, 2, 3};
  // The last event is a system exclusive message of two bytes, 7E and 90: its data holds a status
  // byte and does not end with F7.
  const Bytes broken = TrackChunk(RandomBody(7, 900) + Bytes{0x00, 0xF0, 0x02, 0x7E, 0x90});
  // A note-on and its note-off 16 ticks later, without a chunk header. The 8 bytes are just as
  // long as a header; read as one, they would state a length of 0x10803C00, far past the end of
  // the file.
  const Bytes bare = {0x00, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x00};
  std::vector<Bytes> spmidi = regular;
  spmidi[0] = Chunk(1, 300, MipEvent() + name);

  // The counts are exact. A wrong length or a file header in a slot ends the reading ahead at 2,
  // while foreign chunks are passed over and not counted. With a listener, the count ends with the
  // chunk that holds the MIP message: 1 if it is the first chunk, 3 if it is the third, against 6
  // and 4 without one. The shared header announces 6 tracks, so several cases also hold fewer
  // chunks than announced.
  std::vector<LoadCase> cases = {
      {"regular chunks", Concat({header, Concat(regular)}), 6, 6},
      {"a broken chunk in the middle",
       Concat({header, regular[0], regular[1], broken, regular[4], regular[5], regular[2]}), 6, 6},
      {"a length that cuts the last event",
       Concat({header, regular[0], WithLength(regular[1], -3), regular[2], regular[4]}), 2, 2},
      {"a length that runs into the next chunk",
       Concat({header, regular[0], WithLength(regular[1], 6), regular[2], regular[4]}), 2, 2},
      {"a length past the end of the file",
       Concat({header, regular[0], regular[4], WithLength(regular[1], 50)}), 3, 3},
      {"foreign chunks between and after",
       Concat({header, regular[0], foreign, regular[1], foreign, foreign, regular[2], regular[3],
               regular[4], regular[5], foreign}),
       6, 6},
      {"a file header in a slot",
       Concat({header, regular[0], regular[1], FileHeader(0, 1, 96), regular[2], regular[4]}), 2,
       2},
      {"bare events in a slot", Concat({header, regular[0], regular[4], bare, regular[1]}), 2, 2},
      {"fewer chunks than announced",
       Concat({FileHeader(1, 9, 96), regular[0], regular[1], regular[4]}), 3, 3},
      {"a chunk header cut at the end",
       Concat({header, regular[0], regular[1], Bytes{'M', 'T', 'r', 'k', 0, 0}}), 2, 2},
      {"an SP-MIDI file", Concat({header, Concat(spmidi)}), 6, 1},
      {"an SP-MIDI message in a later chunk",
       Concat({header, regular[0], regular[1], TrackChunk(MipEvent() + RandomBody(9, 500)),
               regular[4]}),
       4, 3},
      {"a format 0 file of several chunks", Concat({FileHeader(0, 2, 480), regular[4], regular[1]}),
       2, 2},
  };
  for (std::uint32_t seed = 0; seed < 30; ++seed) {
    const Bytes file = file_testing::RandomMidiFile(seed);
    // Bytes 10 and 11 of the file hold the header's track count, high byte first; the low byte is
    // enough up to 255. A file of one chunk is expected to read nothing ahead.
    const std::size_t chunks = file[11];
    cases.push_back({"a random file", file, chunks > 1 ? chunks : 0, chunks > 1 ? chunks : 0});
  }
  return cases;
}

TEST(ThreadedChunksTest, LoadsGiveWhatChunkByChunkLoadsGive) {
  for (const LoadCase& c : LoadCases()) {
    for (const bool listened : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (listened ? ", listened" : ""));
      const Loaded threaded = LoadOneWay(c.file, ChunkThreads::kAlways, listened);
      const Loaded sequential = LoadOneWay(c.file, ChunkThreads::kNever, listened);
      EXPECT_EQ(threaded.state, sequential.state);
      // Shows that the threaded way really ran. If it quietly fell back to chunk by chunk, the
      // states would still be equal and the comparison above would prove nothing.
      EXPECT_EQ(threaded.read_ahead, listened ? c.ahead_listened : c.ahead);
      EXPECT_EQ(sequential.read_ahead, 0u);
    }
  }
}

TEST(ThreadedChunksTest, SmallFilesAreReadChunkByChunkUnlessAsked) {
  const Bytes file = Concat({FileHeader(1, 3, 96), Chunk(1, 100), Chunk(2, 100), Chunk(3, 100)});
  EXPECT_EQ(LoadOneWay(file, ChunkThreads::kBySize, false).read_ahead, 0u);
  // Big by its bytes: a system exclusive message of 300 KiB.
  Bytes long_message = {0x00};
  file_testing::PutSysExEvent(long_message, Bytes(300 << 10, 0x11));
  // About 210 events against 300 in the file above, yet this one is read ahead, so the choice goes
  // by bytes and not by the number of events.
  const Bytes big =
      Concat({FileHeader(1, 3, 96), Chunk(1, 100), Chunk(2, 100, long_message), Chunk(3, 9)});
  EXPECT_EQ(LoadOneWay(big, ChunkThreads::kBySize, false).read_ahead, 3u);
  // One chunk has nothing to share.
  EXPECT_EQ(LoadOneWay(Concat({FileHeader(1, 1, 96), Chunk(1, 100, long_message)}),
                       ChunkThreads::kAlways, false)
                .read_ahead,
            0u);
}

// A loaded file, changed the ways that give a track's write work to do: delta times of their
// own, modified records, a gap that no delta time holds.
enum class Change { kNone, kEdited, kGapInThirdTrack };

// Loads chunk by chunk whatever the save will use, so two calls with the same arguments give equal
// sequences and a later difference comes from the save. The edits index up to the fourth track,
// and that track needs at least six events.
com::ComPtr<CMIDISequence> LoadedForSaving(const Bytes& file, Change change, MIDITYPES type,
                                           std::int32_t optimised) {
  com::ComPtr<CMIDISequence> sequence = com::make<CMIDISequence>();
  sequence->set_chunk_threads(ChunkThreads::kNever);
  EXPECT_EQ(sequence->Load(file_testing::StreamOf(file).get()), com::S_OK);
  sequence->put_PersistType(type);
  sequence->put_OptimisedSaveMode(optimised);
  std::vector<CLocalMIDITrack*> tracks;
  for (const auto& [id, track] : sequence->tracks())
    tracks.push_back(track.get());
  if (change == Change::kEdited) {
    // The second track gets a delta time of its own, the fourth a moved event.
    tracks[1]->SetDeltaTime(*tracks[1]->list().begin(), 7);
    tracks[3]->SetEventTime(tracks[3]->list().ids()[5], 40, false);
  } else if (change == Change::kGapInThirdTrack) {
    // The longest delta time a MIDI file can hold is 0x0FFFFFFF. The events before this one end
    // below tick 150000, so the gap to 0x7FFFFFFF is about eight times too long. Tracks before and
    // after this one still have to be written or given up in the same way.
    tracks[2]->InsertChannelEvent(status::kPitchBend, 0, 0x7FFFFFFF, 0, 64, false);
  }
  return sequence;
}

TEST(ThreadedChunksTest, SavesGiveWhatChunkByChunkSavesGive) {
  const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
  const Bytes file = Concat({FileHeader(1, 5, 480), TrackChunk(tempo), Chunk(2, 1500),
                             Chunk(3, 500, tempo), Chunk(4, 900), Chunk(5, 10)});
  const Bytes mixed_first = Concat({FileHeader(1, 4, 480), Chunk(1, 300, MipEvent()),
                                    Chunk(2, 1500), Chunk(3, 500), Chunk(4, 900)});
  for (const Bytes* f : {&file, &mixed_first}) {
    for (const Change change : {Change::kNone, Change::kEdited, Change::kGapInThirdTrack}) {
      for (const MIDITYPES type : {mtOne, mtZero}) {
        for (const std::int32_t optimised : {1, 0}) {
          for (const bool clear : {true, false}) {
            SCOPED_TRACE("file " + std::to_string(f == &file ? 0 : 1) + " change " +
                         std::to_string(static_cast<int>(change)) + " type " +
                         std::to_string(type) + " optimised " + std::to_string(optimised) +
                         " clear " + std::to_string(clear));
            // Each combination loads both sequences anew, because a save can change flags and
            // delta times that the next combination would otherwise start from.
            const auto threaded = LoadedForSaving(*f, change, type, optimised);
            const auto sequential = LoadedForSaving(*f, change, type, optimised);
            EXPECT_EQ(SavedBytes(*threaded, ChunkThreads::kAlways, clear),
                      SavedBytes(*sequential, ChunkThreads::kNever, clear));
            // Comes after the saves, so it compares what they leave behind, the dirty flag with
            // clear on and off included.
            EXPECT_EQ(Describe(*threaded), Describe(*sequential));
            // Describe does not print delta times, so they are compared here, event by event.
            for (const auto& [id, track] : threaded->tracks())
              for (const std::uint32_t event : track->list().ids())
                ASSERT_EQ(track->DeltaTime(event), sequential->FindTrack(id)->DeltaTime(event));
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tonebase
