// Reading and writing track chunks of many events through memory streams, and inserting an
// event stream into a large track: events per second and bytes per second, and whether reading
// stays linear in the number of events (the complexity fit over 100k and 1M events); single
// edits on large loaded tracks.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "platform/com/memory_stream.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

// A track of typical content in time order: notes with their note-offs on a few channels,
// controllers and pitch bends between them.
void Fill(CLocalMIDITrack& track, std::size_t events) {
  std::mt19937 rng(7);
  std::uint32_t time = 0;
  std::size_t added = 0;
  while (added < events) {
    time += rng() % 60;
    const auto channel = static_cast<std::uint8_t>(rng() % 4);
    const auto pitch = static_cast<std::uint8_t>(40 + rng() % 40);
    if (added + 2 <= events && rng() % 4 != 0) {
      track.InsertNote(channel, time, time + 30 + rng() % 200, pitch, 100, false);
      added += 2;
    } else {
      track.InsertChannelEvent(rng() % 2 ? 0xB0 : 0xE0, channel, time, 7,
                               static_cast<std::uint8_t>(rng() % 128), false);
      added += 1;
    }
  }
}

com::ComPtr<com::MemoryStream> WrittenChunk(std::size_t events) {
  auto sequence = com::make<CMIDISequence>();
  CLocalMIDITrack& track = *sequence->FirstTrack();
  Fill(track, events);
  auto stream = com::CreateMemoryStream();
  track.WriteTrackChunk(stream.get(), true);
  return stream;
}

void BM_WriteTrackChunk(benchmark::State& state) {
  const auto events = static_cast<std::size_t>(state.range(0));
  auto sequence = com::make<CMIDISequence>();
  CLocalMIDITrack& track = *sequence->FirstTrack();
  Fill(track, events);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto stream = com::CreateMemoryStream();
    stream->reserve(track.GetSizeMax() + 4);
    track.WriteTrackChunk(stream.get(), true);
    bytes = stream->bytes().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteTrackChunk)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_ReadTrackChunk(benchmark::State& state) {
  const auto events = static_cast<std::size_t>(state.range(0));
  const auto chunk = WrittenChunk(events);
  const std::size_t bytes = chunk->bytes().size();
  auto sequence = com::make<CMIDISequence>();
  CLocalMIDITrack& track = *sequence->FirstTrack();
  for (auto _ : state) {
    state.PauseTiming();
    track.ClearEvents();
    chunk->Seek(0, com::STREAM_SEEK_SET, nullptr);
    state.ResumeTiming();
    std::uint32_t first = kNoEvent;
    track.InsertFromStream(chunk.get(), InsertionParameters{}, false, &first);
    benchmark::DoNotOptimize(first);
  }
  if (track.event_count() != events) state.SkipWithError("the chunk did not read back whole");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetComplexityN(static_cast<std::int64_t>(events));
}
BENCHMARK(BM_ReadTrackChunk)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// An event stream of 10,000 events pasted into the middle of a track of 1,000,000, with the
// announcements a paste makes (a listener-free sequence makes no old-state streams).
void BM_InsertStreamIntoLargeTrack(benchmark::State& state) {
  auto sequence = com::make<CMIDISequence>();
  CLocalMIDITrack& track = *sequence->FirstTrack();
  Fill(track, 1'000'000);
  const std::uint32_t middle = track.Find(track.list().back())->time_stamp() / 2;
  const auto paste = WrittenChunk(10'000);
  for (auto _ : state) {
    paste->Seek(8, com::STREAM_SEEK_SET, nullptr);  // past the chunk header: a bare stream
    std::uint32_t first = kNoEvent;
    track.InsertFromStream(paste.get(), InsertionParameters{middle, -1, -1, -1}, true, &first);
    benchmark::DoNotOptimize(first);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 10'000));
}
BENCHMARK(BM_InsertStreamIntoLargeTrack)->Iterations(20)->Unit(benchmark::kMillisecond);

// One edit on a track loaded from a chunk of 1M or 4M events (both beyond the caches): an insert
// at a random time, a move of a random event to a random time, a removal of a random event. The
// per-edit times at the two sizes show how the cost grows with the track.
enum class Edit { Insert, Move, Remove };

const com::ComPtr<com::MemoryStream>& CachedChunk(std::size_t events) {
  static std::map<std::size_t, com::ComPtr<com::MemoryStream>> chunks;
  auto& chunk = chunks[events];
  if (!chunk) chunk = WrittenChunk(events);
  return chunk;
}

void BM_EditLoadedTrack(benchmark::State& state) {
  const auto edit = static_cast<Edit>(state.range(0));
  const auto events = static_cast<std::size_t>(state.range(1));
  auto sequence = com::make<CMIDISequence>();
  CLocalMIDITrack& track = *sequence->FirstTrack();
  const auto& chunk = CachedChunk(events);
  chunk->Seek(0, com::STREAM_SEEK_SET, nullptr);
  if (track.Load(chunk.get()) != com::S_OK || track.event_count() != events) {
    state.SkipWithError("the chunk did not load");
    return;
  }
  const std::uint32_t span = track.Find(track.list().back())->time_stamp() + 1;
  std::mt19937 rng(5);
  std::vector<std::uint32_t> ids = track.list().ids();
  std::shuffle(ids.begin(), ids.end(), rng);
  std::size_t next = 0;
  const std::int32_t statuses[] = {0x80, 0x90, 0xB0, 0xE0, 0xC0};
  for (auto _ : state) {
    switch (edit) {
      case Edit::Insert:
        track.InsertChannelEvent(statuses[rng() % 5], static_cast<std::uint8_t>(rng() % 16),
                                 rng() % span, static_cast<std::uint8_t>(rng() % 128),
                                 static_cast<std::uint8_t>(rng() % 128), true);
        break;
      case Edit::Move:
        track.SetEventTime(ids[rng() % ids.size()], rng() % span, true);
        break;
      case Edit::Remove:
        track.RemoveEvent(ids[next++], true);
        break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditLoadedTrack)
    ->ArgNames({"edit", "events"})
    ->ArgsProduct({{static_cast<int>(Edit::Insert), static_cast<int>(Edit::Move),
                    static_cast<int>(Edit::Remove)},
                   {1'000'000, 4'000'000}})
    ->Iterations(20'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tonebase
