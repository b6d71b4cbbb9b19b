// Editing cost and memory of one track of a million events: inserts at random times, time
// changes and removals through the track's own operations, and a million control changes of
// one controller at random times.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/tonebase/support/process_figures.h"
#include "tonebase/model/local_track.h"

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
// record pool's slabs and the tables the allocator maps on its own. It runs first in the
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

}  // namespace
}  // namespace tonebase
