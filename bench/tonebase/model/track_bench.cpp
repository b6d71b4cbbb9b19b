// Editing cost and memory of one track of a million events: inserts at random times, time
// changes and removals through the track's own operations; the same edits on loaded tracks of
// one and four million events, whose costs should be nearly equal; a million control changes
// of one controller at random times; many events inserted at one time stamp; and edits of a
// controller list of a million entries, out of time order against in order.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/tonebase/support/process_figures.h"
#include "platform/com/memory_stream.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

constexpr std::uint32_t kSpan = 480 * 4 * 2000;  // two thousand bars of 4/4 at 480 ticks

std::unique_ptr<CLocalMIDITrack> FilledTrack(std::size_t events, std::mt19937& rng) {
  auto track = std::make_unique<CLocalMIDITrack>(0, nullptr);
  const std::int32_t statuses[] = {0x80, 0x90, 0x90, 0x80, 0xB0, 0xE0, 0xC0};
  for (std::size_t i = 0; i < events; ++i) {
    track->InsertChannelEvent(statuses[rng() % 7], static_cast<std::uint8_t>(rng() % 16),
                              rng() % kSpan, static_cast<std::uint8_t>(rng() % 128),
                              static_cast<std::uint8_t>(rng() % 128), false);
  }
  return track;
}

// The memory figure is the growth of the resident set over the one iteration, which counts the
// track's record pages and the tables the allocator maps on its own. It runs first in the
// program, so no room freed by an earlier benchmark can hide part of it.
void BM_InsertMillionChannelEvents(benchmark::State& state) {
  const auto events = static_cast<std::size_t>(state.range(0));
  std::size_t bytes_per_event = 0;
  for (auto _ : state) {
    std::mt19937 rng(1);
    const std::size_t before = bench::ResidentBytes();
    auto track = FilledTrack(events, rng);
    bytes_per_event = (bench::ResidentBytes() - before) / events;
    benchmark::DoNotOptimize(track.get());
    state.PauseTiming();
    track.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
  state.counters["bytes_per_event"] = static_cast<double>(bytes_per_event);
  state.counters["ns_per_insert"] =
      benchmark::Counter(static_cast<double>(state.iterations() * events),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InsertMillionChannelEvents)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_TimeStampPuts(benchmark::State& state) {
  std::mt19937 rng(2);
  auto track = FilledTrack(1'000'000, rng);
  const std::vector<std::uint32_t> ids = track->list().ids();
  for (auto _ : state) {
    track->SetEventTime(ids[rng() % ids.size()], rng() % kSpan, true);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TimeStampPuts)->Iterations(100'000);

void BM_Removals(benchmark::State& state) {
  std::mt19937 rng(3);
  auto track = FilledTrack(1'000'000, rng);
  std::vector<std::uint32_t> ids = track->list().ids();
  std::shuffle(ids.begin(), ids.end(), rng);
  std::size_t next = 0;
  for (auto _ : state)
    track->RemoveEvent(ids[next++], true);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Removals)->Iterations(100'000);

// One "MTrk" chunk of `events` events as a sequencer writes it: notes on 16 channels a few
// ticks apart, with a control change or program change now and then, status bytes always.
std::vector<std::uint8_t> TrackChunk(std::size_t events) {
  std::vector<std::uint8_t> bytes = {'M', 'T', 'r', 'k', 0, 0, 0, 0};
  std::mt19937 rng(5);
  for (std::size_t i = 0; i < events; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(rng() % 8));  // delta, one byte
    const auto channel = static_cast<std::uint8_t>(rng() % 16);
    const std::uint32_t kind = rng() % 16;
    const auto value = static_cast<std::uint8_t>(rng() % 128);
    if (kind == 0) {
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0xC0 | channel), value});
    } else if (kind == 1) {
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(0xB0 | channel), 7, value});
    } else {
      const std::uint8_t status = kind % 2 ? 0x90 : 0x80;
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(status | channel), value, 100});
    }
  }
  bytes.insert(bytes.end(), {0, 0xFF, 0x2F, 0});
  const std::size_t length = bytes.size() - 8;
  for (int i = 0; i < 4; ++i)
    bytes[4 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
  return bytes;
}

// A track of a sequence read from a chunk of `events` events, as a file load leaves it; null
// track when the chunk did not load.
struct LoadedTrack {
  explicit LoadedTrack(std::size_t events) : sequence(com::make<CMIDISequence>()) {
    CLocalMIDITrack* first = sequence->tracks().begin()->second.get();
    const auto stream = com::CreateMemoryStream(TrackChunk(events));
    if (first->Load(stream.get()) == com::S_OK && first->event_count() == events) track = first;
  }
  com::ComPtr<CMIDISequence> sequence;
  CLocalMIDITrack* track = nullptr;
};

// The read of the edit benchmark's chunk into a track of a sequence: its program changes (one
// event in sixteen) go into their lists' ordered trees as they are read.
void BM_LoadTrackChunk(benchmark::State& state) {
  const auto events = static_cast<std::size_t>(state.range(0)) * 1'000'000;
  const std::vector<std::uint8_t> chunk = TrackChunk(events);
  for (auto _ : state) {
    state.PauseTiming();
    auto sequence = com::make<CMIDISequence>();
    CLocalMIDITrack* track = sequence->tracks().begin()->second.get();
    const auto stream = com::CreateMemoryStream(chunk);
    state.ResumeTiming();
    if (track->Load(stream.get()) != com::S_OK || track->event_count() != events)
      state.SkipWithError("the track did not load");
    state.PauseTiming();
    sequence = nullptr;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
}
BENCHMARK(BM_LoadTrackChunk)
    ->ArgName("millions")
    ->Arg(4)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

enum class Edit { kInsert, kMove, kRemove };

// One insert, time change or removal at a random place of a loaded track of range(0) million
// events: the cost of one edit must barely grow with the track (4 million against 1 million).
// Both tracks are read by the track's own reader from one chunk of the same shape (notes on 16
// channels, a control change or program change now and then), and see the same edits: random
// times over the whole track, events chosen in a random order, each moved or removed once, with
// notification asked for (the sequence has no listeners). The time is the mean over all the edits,
// so it includes what the first edits after a read do once: the program changes of each channel go
// into their ordered tree, and the leaves the read filled split as edits first reach them
// (more of them at 4 million). The late_us counter is the mean over the second half of the
// edits alone, the cost of an edit once that is done.
void BM_EditLoadedTrack(benchmark::State& state) {
  const auto events = static_cast<std::size_t>(state.range(0)) * 1'000'000;
  const auto edit = static_cast<Edit>(state.range(1));
  const LoadedTrack loaded(events);
  CLocalMIDITrack* track = loaded.track;
  if (!track) {
    state.SkipWithError("the track did not load");
    return;
  }
  std::uint32_t duration = 0;
  track->GetFinalEventID(&duration);
  duration = track->Find(duration)->time_stamp();
  std::mt19937 rng(6);
  std::vector<std::uint32_t> ids = track->list().ids();
  std::shuffle(ids.begin(), ids.end(), rng);
  std::size_t next = 0;
  std::size_t done = 0;
  const std::size_t half = static_cast<std::size_t>(state.max_iterations) / 2;
  std::chrono::steady_clock::time_point halfway;
  for (auto _ : state) {
    if (done++ == half) halfway = std::chrono::steady_clock::now();
    switch (edit) {
      case Edit::kInsert:
        track->InsertChannelEvent(0x90, static_cast<std::uint8_t>(rng() % 16), rng() % duration,
                                  static_cast<std::uint8_t>(rng() % 128), 100, true);
        break;
      case Edit::kMove:
        track->SetEventTime(ids[next++ % ids.size()], rng() % duration, true);
        break;
      case Edit::kRemove:
        track->RemoveEvent(ids[next++ % ids.size()], true);
        break;
    }
  }
  const std::chrono::duration<double, std::micro> late = std::chrono::steady_clock::now() - halfway;
  state.counters["late_us"] = late.count() / static_cast<double>(done - half);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditLoadedTrack)
    ->ArgNames({"millions", "edit"})
    ->ArgsProduct({{1, 4}, {0, 1, 2}})
    ->Iterations(100'000)
    ->Unit(benchmark::kMicrosecond);

// One controller list of a million entries, filled in random time order: each insert finds its
// place in the list by time.
void BM_FillOneController(benchmark::State& state) {
  const auto events = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    std::mt19937 rng(4);
    auto track = std::make_unique<CLocalMIDITrack>(0, nullptr);
    for (std::size_t i = 0; i < events; ++i) {
      track->InsertChannelEvent(0xB0, 0, rng() % kSpan, 7, static_cast<std::uint8_t>(rng() % 128),
                                false);
    }
    if (track->controllers(7, 0).ids.size() != events) state.SkipWithError("entries lost");
    state.PauseTiming();
    track.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
}
BENCHMARK(BM_FillOneController)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// N channel events of the kinds the ordering rule sorts (note-ons and note-offs of random
// pitch, program and control changes) inserted at one time stamp, as an OTA ringtone at a
// resolution of 0 or a big paste makes them: each insert searches only the events of that time,
// so the cost per insert tells whether the search is logarithmic in N.
void BM_SameTimeInserts(benchmark::State& state) {
  const auto events = static_cast<std::size_t>(state.range(0));
  const std::int32_t statuses[] = {0x80, 0x90, 0x90, 0x80, 0xB0, 0xC0};
  for (auto _ : state) {
    std::mt19937 rng(5);
    auto track = std::make_unique<CLocalMIDITrack>(0, nullptr);
    for (std::size_t i = 0; i < events; ++i) {
      track->InsertChannelEvent(statuses[rng() % 6], 0, 0, static_cast<std::uint8_t>(rng() % 128),
                                64, false);
    }
    if (track->event_count() != events) state.SkipWithError("events lost");
    state.PauseTiming();
    track.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * events));
  state.counters["ns_per_insert"] =
      benchmark::Counter(static_cast<double>(state.iterations() * events),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SameTimeInserts)
    ->RangeMultiplier(8)
    ->Range(1'024, 524'288)
    ->Unit(benchmark::kMillisecond);

// One insert and one removal at random places of a controller list of a million entries: in
// time order (filled so), or driven out of it by time changes of one entry in a hundred, after
// which the list is no longer sorted and each insert still finds the first entry not earlier
// than its time. The two should cost nearly the same.
void BM_EditOneController(benchmark::State& state) {
  const auto entries = static_cast<std::size_t>(state.range(0));
  const bool out_of_order = state.range(1) != 0;
  std::mt19937 rng(8);
  auto track = std::make_unique<CLocalMIDITrack>(0, nullptr);
  std::vector<std::uint32_t> live(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    const auto t = static_cast<std::uint32_t>(static_cast<std::uint64_t>(i) * kSpan / entries);
    track->InsertChannelEvent(0xB0, 0, t, 7, 0, false, &live[i]);
  }
  if (out_of_order) {
    for (std::size_t i = 0; i < entries / 100; ++i)
      track->SetEventTime(live[rng() % entries], rng() % kSpan, false);
  }
  if (track->controllers(7, 0).in_time_order == out_of_order) {
    state.SkipWithError("the list is not in the order asked for");
    return;
  }
  for (auto _ : state) {
    std::uint32_t id = kNoEvent;
    track->InsertChannelEvent(0xB0, 0, rng() % kSpan, 7, 0, false, &id);
    std::uint32_t& doomed = live[rng() % live.size()];
    track->RemoveEvent(doomed, false);
    doomed = id;
  }
  if (track->controllers(7, 0).ids.size() != entries) state.SkipWithError("entries lost");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EditOneController)
    ->ArgNames({"entries", "out_of_order"})
    ->ArgsProduct({{1'000'000}, {0, 1}})
    ->Iterations(20'000)
    ->Unit(benchmark::kMicrosecond);

// What the side pane and the status bar ask after each edit of a loaded track of a million
// events on 16 channels: the polyphony of every channel.
void BM_PolyphonyAfterAnEdit(benchmark::State& state) {
  const LoadedTrack loaded(1'000'000);
  CLocalMIDITrack* track = loaded.track;
  if (!track) {
    state.SkipWithError("the track did not load");
    return;
  }
  std::mt19937 rng(7);
  const std::vector<std::uint32_t> ids = track->list().ids();
  for (auto _ : state) {
    const std::uint32_t id = ids[rng() % ids.size()];
    track->SetEventTime(id, track->Find(id)->time_stamp() + 1, true);
    for (std::int32_t channel = 0; channel < 16; ++channel)
      benchmark::DoNotOptimize(track->GetPolyphony(channel));
  }
}
BENCHMARK(BM_PolyphonyAfterAnEdit)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonebase
