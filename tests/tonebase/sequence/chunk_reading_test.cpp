// A track chunk read from the bytes of a file in memory (a load's way, in bulk) gives the same
// track as the same chunk read from a stream byte by byte: the same records, IDs, note pairs,
// indexes, counts, size estimate and written bytes, for broken chunks as for whole ones.

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/com/file_stream.h"
#include "tests/support/temp_dir.h"
#include "tests/tonebase/sequence/midi_file_bytes.h"
#include "tests/tonebase/sequence/track_state_text.h"
#include "tonebase/model/local_track.h"

namespace tonebase {
namespace {

using file_testing::Bytes;
using file_testing::TrackChunk;

// Everything a read leaves in the track and its sequence.
std::vector<std::string> ReadState(CMIDISequence& sequence, CLocalMIDITrack& track) {
  std::vector<std::string> out = testing::StateDump(sequence, track.track_id());
  out.push_back("size " + std::to_string(track.GetSizeMax()));
  std::string besides = "read besides channels:";
  if (const auto* ids = track.events_read_besides_channels())
    for (const std::uint32_t id : *ids)
      besides += " " + std::to_string(id);
  out.push_back(besides);
  for (const int optimised : {1, 0}) {
    sequence.set_optimised_save_mode(optimised);
    auto written = com::CreateMemoryStream();
    EXPECT_EQ(track.WriteTrackChunk(written.get(), false), com::S_OK);
    std::string line = "written:";
    for (const std::uint8_t byte : file_testing::BytesOf(*written))
      line += " " + testing::Hex(byte);
    out.push_back(line);
  }
  return out;
}

class ChunkReadingTest : public ::testing::Test {
 protected:
  // Loads each chunk in turn into the first track of a new sequence, through a memory stream or
  // through a file stream, and answers the state after every load.
  std::vector<std::vector<std::string>> LoadAll(const std::vector<Bytes>& chunks, bool in_memory,
                                                std::vector<com::HRESULT>* results) {
    com::ComPtr<CMIDISequence> sequence = com::make<CMIDISequence>();
    CLocalMIDITrack& track = *sequence->FirstTrack();
    std::vector<std::vector<std::string>> states;
    for (const Bytes& chunk : chunks) {
      com::ComPtr<com::IStream> stream;
      if (in_memory) {
        stream = file_testing::StreamOf(chunk);
      } else {
        const auto path = folder_ / "chunk.bin";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(chunk.data()),
                   static_cast<std::streamsize>(chunk.size()));
        EXPECT_EQ(com::OpenFileStream(path, com::FileStreamMode::Read, stream.put()), com::S_OK);
      }
      results->push_back(track.Load(stream.get()));
      std::uint64_t position = 0;
      stream->Seek(0, com::STREAM_SEEK_CUR, &position);
      states.push_back(ReadState(*sequence, track));
      states.back().push_back("stream at " + std::to_string(position));
    }
    return states;
  }

  void ExpectSameBothWays(const std::vector<Bytes>& chunks) {
    std::vector<com::HRESULT> bulk_results, stream_results;
    const auto bulk = LoadAll(chunks, true, &bulk_results);
    const auto streamed = LoadAll(chunks, false, &stream_results);
    EXPECT_EQ(bulk_results, stream_results);
    ASSERT_EQ(bulk.size(), streamed.size());
    for (std::size_t i = 0; i < bulk.size(); ++i) {
      SCOPED_TRACE("after chunk " + std::to_string(i));
      EXPECT_EQ(bulk[i], streamed[i]);
    }
  }

  test_support::TempDir folder_;
};

TEST_F(ChunkReadingTest, SmallChunksOfEveryCaseReadAlikeBothWays) {
  const std::vector<Bytes> chunks = {
      // Running status, a note-on of velocity 0 ending a note, notes before any program change.
      TrackChunk({0x00, 0x90, 0x3C, 0x40, 0x10, 0x3C, 0x00, 0x00, 0xC0, 0x05}),
      // Notes of one pitch overlapping (paired oldest first), a stray note-off, an open note.
      TrackChunk({0x00, 0x91, 0x40, 0x50, 0x05, 0x91, 0x40, 0x51, 0x05, 0x81, 0x40, 0x00,
                  0x05, 0x81, 0x40, 0x00, 0x05, 0x81, 0x40, 0x00, 0x00, 0x91, 0x41, 0x10}),
      // The vibra-alert and LED set-ups, controllers, meta events the sequence records, a
      // system exclusive that looks like a MIP message, real-time messages.
      TrackChunk({0x00, 0xFF, 0x03, 0x02, 'H',  'i',  0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1,
                  0x20, 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x02,
                  0x01, 'c',  0x00, 0xB5, 0x00, 0x79, 0x00, 0xB5, 0x20, 0x06, 0x00, 0xC5,
                  0x7C, 0x00, 0xB6, 0x20, 0x00, 0x00, 0xC6, 0x48, 0x00, 0xF0, 0x06, 0x7F,
                  0x7F, 0x0B, 0x01, 0x10, 0xF7, 0x00, 0xF8, 0x00, 0xF2, 0x01, 0x02, 0x03,
                  0xB5, 0x07, 0x64, 0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}),
      // A broken event after a few good ones: notes stay unpaired, the rest stays.
      TrackChunk({0x00, 0x92, 0x30, 0x40, 0x00, 0xC2, 0x01, 0x10, 0x82, 0x30, 0x40, 0x00, 0xF0,
                  0x02, 0x7E, 0x90}),
      // A data byte where no running status is in force.
      TrackChunk({0x00, 0x3C, 0x40}),
      // An end-of-track event in the middle, events after it.
      {'M',  'T',  'r',  'k',  0,    0,    0,    12,   0x00, 0xC3,
       0x02, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0xC3, 0x03, 0x00, 0x00},
      // A chunk whose length cuts its last event, and one without events.
      {'M', 'T', 'r', 'k', 0, 0, 0, 5, 0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07, 0x64},
      TrackChunk({}),
      // Delta times of every length, up to the longest.
      TrackChunk({0x7F, 0x90, 0x3C, 0x40, 0x81, 0x00, 0x80, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F,
                  0xE0, 0x00, 0x40}),
  };
  ExpectSameBothWays(chunks);
}

// A chunk of n events of every kind, with many notes of few pitches so that note-ons queue up.
Bytes RandomChunkBody(std::uint32_t seed, std::size_t n) {
  std::mt19937 random(seed);
  const auto pick = [&](std::uint32_t below) { return random() % below; };
  Bytes body;
  std::uint8_t running = 0;
  for (std::size_t i = 0; i < n; ++i) {
    body.push_back(static_cast<std::uint8_t>(pick(4) == 0 ? 0 : pick(100)));
    const std::uint32_t kind = pick(40);
    if (kind < 36) {
      static constexpr std::uint8_t kStatuses[] = {0x80, 0x80, 0x90, 0x90, 0x90, 0xB0,
                                                   0xB0, 0xC0, 0xE0, 0xA0, 0xD0};
      const auto status = static_cast<std::uint8_t>(kStatuses[pick(sizeof kStatuses)] | pick(3));
      if (status != running || pick(2)) body.push_back(status);
      running = status;
      const bool control = (status & 0xF0) == 0xB0;
      body.push_back(static_cast<std::uint8_t>(control ? (pick(2) ? 0 : 32) : 60 + pick(3)));
      if ((status & 0xF0) != 0xC0 && (status & 0xF0) != 0xD0)
        body.push_back(static_cast<std::uint8_t>(pick(4) == 0 ? 0 : pick(128)));
    } else if (kind < 38) {
      body.insert(body.end(), {0xFF, 0x51, 0x03, 0x07, 0xA1, static_cast<std::uint8_t>(pick(128))});
    } else {
      body.insert(body.end(), {0xF0, 0x02, 0x7E, 0xF7});
      running = 0;
    }
  }
  return body;
}

TEST_F(ChunkReadingTest, LargeRandomChunksAndRandomFilesReadAlikeBothWays) {
  // Larger than a leaf of the list and a page of the table, loaded one after another into one
  // track so that the IDs run on.
  std::vector<Bytes> chunks;
  for (const std::size_t n : {1u, 200u, 5000u, 9000u})
    chunks.push_back(TrackChunk(RandomChunkBody(static_cast<std::uint32_t>(n), n)));
  // The same cut short inside an event.
  Bytes cut = TrackChunk(RandomChunkBody(7, 3000));
  cut.resize(cut.size() - 7);
  chunks.push_back(cut);
  ExpectSameBothWays(chunks);

  // The chunks of random valid files.
  for (std::uint32_t seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const Bytes file = file_testing::RandomMidiFile(seed);
    std::vector<Bytes> file_chunks;
    for (std::size_t at = 14; at + 8 <= file.size();) {
      const std::size_t length = (std::size_t{file[at + 4]} << 24) | (file[at + 5] << 16) |
                                 (file[at + 6] << 8) | file[at + 7];
      file_chunks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(at),
                               file.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
      at += 8 + length;
    }
    ExpectSameBothWays(file_chunks);
  }
}

}  // namespace
}  // namespace tonebase
