// The merged time-ordered walk over all tracks that playback and the MIP computation make: a
// sequence of 16 tracks with a million events in total, enumerated through EnumMIDIEvents with
// every event object made and released, as a client sees them.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "platform/com/enum_unknown.h"
#include "tonebase/model/local_track.h"
#include "tonebase/sequence/midi_sequence.h"

namespace tonebase {
namespace {

constexpr std::uint32_t kTracks = 16;
constexpr std::uint32_t kEvents = 1'000'000;

// Each track a run of notes at its own random pace, so that the tracks interleave unevenly.
com::ComPtr<CMIDISequence> FilledSequence() {
  com::ComPtr<CMIDISequence> sequence = com::make<CMIDISequence>();
  for (std::uint32_t t = 1; t < kTracks; ++t)
    sequence->CreateTrack();
  std::mt19937 rng(3);
  std::uint32_t track_index = 0;
  for (const auto& [id, track] : sequence->tracks()) {
    const auto channel = static_cast<std::uint8_t>(track_index++ % 16);
    std::uint32_t time = 0;
    for (std::uint32_t i = 0; i < kEvents / kTracks; i += 2) {
      const auto pitch = static_cast<std::uint8_t>(40 + rng() % 48);
      const std::uint32_t length = 30 + rng() % 450;
      track->InsertChannelEvent(0x90, channel, time, pitch, 100, false);
      track->InsertChannelEvent(0x80, channel, time + length, pitch, 0, false);
      time += length;
    }
  }
  return sequence;
}

void Walk(benchmark::State& state, std::int32_t channel, std::int32_t command) {
  com::ComPtr<CMIDISequence> sequence = FilledSequence();
  std::int64_t handed_out = 0;
  for (auto _ : state) {
    com::ComPtr<com::IUnknown> unknown;
    sequence->EnumMIDIEvents(channel, command, 0, unknown.put());
    com::ComPtr<com::IEnumUnknown> events = unknown.query<com::IEnumUnknown>();
    com::IUnknown* batch[256];
    std::uint32_t fetched = 0;
    do {
      events->Next(256, batch, &fetched);
      for (std::uint32_t i = 0; i < fetched; ++i)
        batch[i]->Release();
      handed_out += fetched;
    } while (fetched == 256);
  }
  state.SetItemsProcessed(handed_out);
}

void BM_MergedEnumerationOfAllEvents(benchmark::State& state) {
  Walk(state, -1, -1);
}
BENCHMARK(BM_MergedEnumerationOfAllEvents)->Unit(benchmark::kMillisecond);

// The filtered snapshot walks the lists once more per track; note-ons are half the events.
void BM_MergedEnumerationOfNoteOns(benchmark::State& state) {
  Walk(state, -1, 9);
}
BENCHMARK(BM_MergedEnumerationOfNoteOns)->Unit(benchmark::kMillisecond);

// As playback walks: one event per Next, asked for its time and released before the next.
void BM_MergedEnumerationOneAtATime(benchmark::State& state) {
  com::ComPtr<CMIDISequence> sequence = FilledSequence();
  std::int64_t handed_out = 0;
  for (auto _ : state) {
    com::ComPtr<com::IUnknown> unknown;
    sequence->EnumMIDIEvents(-1, -1, 0, unknown.put());
    com::ComPtr<com::IEnumUnknown> events = unknown.query<com::IEnumUnknown>();
    std::uint64_t times = 0;
    for (;;) {
      com::ComPtr<com::IUnknown> item;
      std::uint32_t fetched = 0;
      events->Next(1, item.put(), &fetched);
      if (fetched == 0) break;
      std::uint32_t time = 0;
      item.query<IMIDIEvent>()->get_TimeStamp(&time);
      times += time;
      ++handed_out;
    }
    benchmark::DoNotOptimize(times);
  }
  state.SetItemsProcessed(handed_out);
}
BENCHMARK(BM_MergedEnumerationOneAtATime)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonebase
